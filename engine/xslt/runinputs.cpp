// The run's inputs of an outputter, read from the situation and its processor.
#include "engine/xslt/runinputs.h"

#include "engine/base/situation.h"

ProcessorRunInputs& ProcessorRunInputs::instance()
{
    static ProcessorRunInputs inputs;
    return inputs;
}

const Str* ProcessorRunInputs::outputEncodingOverride(Situation&) { return nullptr; }

Processor* ProcessorRunInputs::processor(Situation& situation) { return situation.getProcessor(); }

bool ProcessorRunInputs::suppressHtmlMeta(Situation& situation)
{
    return situation.hasFlag(SITUATION_NO_HTML_META) != 0;
}

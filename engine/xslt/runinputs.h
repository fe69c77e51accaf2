// What the outputters of a run take from it: the run's processor for the
// SAX callbacks, no output-encoding override (the processor keeps none), and
// the situation's option 0x4 for the html meta element.
#pragma once

#include "engine/output/outputter.h"

class ProcessorRunInputs : public OutputRunInputs {
public:
    // The one instance; it holds no state (everything is read from the situation).
    static ProcessorRunInputs& instance();
    const Str* outputEncodingOverride(Situation& situation) override;
    Processor* processor(Situation& situation) override;
    bool suppressHtmlMeta(Situation& situation) override;
};

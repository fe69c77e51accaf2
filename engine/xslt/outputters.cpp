// The processor's outputter stack: the run's serialising outputter, the
// outputters that build result tree fragments, and the SAX handler that a
// host registers for the run's events.
#include "engine/base/situation.h"
#include "engine/output/outputter.h"
#include "engine/tree/tree.h"
#include "engine/tree/treebuilder.h"
#include "engine/xslt/processor.h"
#include "engine/xslt/runinputs.h"
#include "engine/xslt/stylesheet.h"

// Pushes a serialising outputter. Without a definition it takes the output settings of the loaded
// stylesheet, if there is one.
int Processor::pushOutputter(Situation& situation, DataLine* line, const OutputDefinition* definition)
{
    if (!definition && stylesheetTree_)
        if (Stylesheet* sheet = Stylesheet::of(*stylesheetTree_))
            definition = &sheet->output;
    Holder<OutputterObj> out(new OutputterObj());
    // Nothing has been pushed yet, so a failure leaves both stacks as they were and the Holder
    // frees the outputter.
    if (out->initialise(situation, line, definition, &ProcessorRunInputs::instance()))
        return 1;
    // The handler is handed over only at this point; registering one later does not reach
    // outputters already on the stack.
    if (sax_)
        out->setSAXHandler(sax_, saxData_, SAX_HOST_BRIDGE);
    // targets_ runs parallel to outputters_, one entry each. Null marks an outputter that has no
    // tree to flush.
    targets_.append(nullptr);
    outputters_.appendOwned(out.release());
    return 0;
}

// On success the caller holds the builder and gives it back through popTreeOutputter; on failure
// out is unchanged.
int Processor::pushTreeOutputter(Situation& situation, TreeBuilder*& out, Tree& target, int handlerKind)
{
    Holder<TreeBuilder> builder(new TreeBuilder(situation));
    Holder<OutputterObj> outputter(new OutputterObj());
    if (outputter->initialise(situation, nullptr, nullptr, &ProcessorRunInputs::instance()))
        return 1;
    OutputterObj* raw = outputter.get();
    targets_.append(&target);
    outputters_.appendOwned(outputter.release());
    // The outputter is already on the stack here, so a failed attach has to pop it again to keep
    // the stacks balanced.
    if (builder->attachToOutputter(situation, &target, raw, static_cast<std::uint32_t>(handlerKind))) {
        popOutputter(situation);
        return 1;
    }
    out = builder.release();
    return 0;
}

OutputterObj* Processor::topOutputter() const
{
    return outputters_.count() ? outputters_.last() : nullptr;
}

int Processor::popOutputter(Situation&)
{
    if (!outputters_.count())
        return 0;
    delete outputters_.last();
    outputters_.removeLast();
    targets_.removeLast();
    return 0;
}

int Processor::popTreeOutputter(Situation& situation, TreeBuilder* builder)
{
    // Takes over the builder, which is freed on return, after popOutputter has deleted the
    // outputter it was attached to.
    Holder<TreeBuilder> owned(builder);
    OutputterObj* top = topOutputter();
    // A failure is only remembered, so that the flush and the pop still happen.
    int failed = top ? top->endOutput(situation) : 0;
    // Text at the end of the fragment is still pending in its tree.
    if (targets_.count() && targets_.last())
        targets_.last()->flushText(situation);
    popOutputter(situation);
    return failed;
}

int Processor::setHandler(Situation& situation, int type, const SAXHandler* handler, void* userData)
{
    if (type != 2) {
        situation.reportMessage(MT_ERROR, 68, Str(type), Str());
        return 1;
    }
    // A registered handler is not replaced: a second one gives warning 81 and is ignored, still
    // with result 0. To change handlers, pass null first.
    if (sax_) {
        if (!handler) {
            sax_ = nullptr;
            saxData_ = nullptr;
        } else {
            situation.reportMessage(MT_WARNING, 81, Str("SAX"), Str());
        }
        return 0;
    }
    if (handler) {
        sax_ = handler;
        saxData_ = userData;
    }
    return 0;
}

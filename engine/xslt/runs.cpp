// The runs: a stylesheet executed over a source (or from a start node) into
// a data line or to a SAX handler, and the parser-limit glue for the host.
#include "engine/base/dataline.h"
#include "engine/base/situation.h"
#include "engine/base/stackguard.h"
#include "engine/output/outputter.h"
#include "engine/tree/tree.h"
#include "engine/tree/treebuilder.h"
#include "engine/tree/vertex.h"
#include "engine/xslt/processor.h"
#include "engine/xslt/stylesheet.h"
#include "engine/xslt/variables.h"

namespace {

void placeAtStylesheet(Situation& situation, Tree* stylesheet)
{
    situation.setCurrentFile(stylesheet ? Str(stylesheet->module(0)->baseURI) : Str());
    situation.setCurrentLine(0);
    situation.setCurrentColumn(0);
}

}  // namespace

int Processor::runCore(Situation& situation, DataLine* out, NodeHandle start)
{
    StackLimitScope stack(situation);
    if (!stylesheetTree_ || !vars_.get()) {
        situation.reportMessage(MT_ERROR, 1, Str(), Str());
        return 1;
    }
    if (sourceTree_ && stripSourceSpace(situation, *sourceTree_))
        return 1;
    if (start <= 1) {
        if (!sourceTree_) {
            // No start node and no source tree: nothing to run over.
            situation.reportMessage(MT_ERROR, 1, Str(), Str());
            return 1;
        }
        start = reinterpret_cast<NodeHandle>(&sourceTree_->getRoot());
    }
    if (pushOutputter(situation, out, nullptr) || topOutputter()->beginOutput(situation))
        return 1;
    currentNode_ = start;
    Holder<Context> context(new Context(start));
    context->set(start);
    vars_->openLevel();
    if (stylesheetTree_->getRoot().execute(situation, *context, 0))
        return 1;
    vars_->closeLevelWithPrebindings();
    context.reset();
    OutputterObj* top = topOutputter();
    if (top->writeFinalNewline(situation) || top->endOutput(situation))
        return 1;
    return popOutputter(situation);
}

int Processor::runToDataLine(Situation& situation, DataLine& out, NodeHandle start)
{
    placeAtStylesheet(situation, stylesheetTree_);
    if (runCore(situation, &out, start))
        return 1;
    return out.close(situation) ? 1 : 0;
}

int Processor::runWithSourceToDataLine(Situation& situation, Tree* source, bool keepLoadedSource, DataLine& out,
                                       NodeHandle start)
{
    placeAtStylesheet(situation, stylesheetTree_);
    if (!keepLoadedSource)
        sourceTree_ = source;
    return runCore(situation, &out, start);
}

namespace {

// 108 for html and text output, which a DOM cannot take.
int refuseTextOutput(Situation& situation, Tree* stylesheet, const char* argument)
{
    Stylesheet* sheet = stylesheet ? Stylesheet::of(*stylesheet) : nullptr;
    const int method = sheet ? sheet->output.getMethod(situation) : OUTPUT_UNKNOWN;
    if (method != OUTPUT_HTML && method != OUTPUT_TEXT)
        return 0;
    situation.reportMessage(MT_ERROR, 108, Str(argument), Str());
    return 1;
}

}  // namespace

// The handler of a SAX run stands in for the registered one until the run
// ends, so that no later run writes to a handler its caller has dropped.
struct Processor::RunHandler {
    RunHandler(Processor& p, const SAXHandler* handler, void* userData) : p(p), saved(p.sax_), savedData(p.saxData_)
    {
        p.sax_ = handler;
        p.saxData_ = userData;
    }
    ~RunHandler()
    {
        p.sax_ = saved;
        p.saxData_ = savedData;
    }
    RunHandler(const RunHandler&) = delete;
    RunHandler& operator=(const RunHandler&) = delete;
    Processor& p;
    const SAXHandler* saved;
    void* savedData;
};

// Both SAX runs: the handler serves this run only; a text output method is
// refused with the run's own message.
int Processor::runSAX(Situation& situation, const SAXHandler* handler, void* userData, NodeHandle start,
                      const char* textRefusal)
{
    placeAtStylesheet(situation, stylesheetTree_);
    if (!handler) {
        situation.reportMessage(MT_ERROR, 1, Str(), Str());
        return 1;
    }
    RunHandler registration(*this, handler, userData);
    if (refuseTextOutput(situation, stylesheetTree_, textRefusal))
        return 1;
    return runCore(situation, nullptr, start);
}

int Processor::runToSAX(Situation& situation, const SAXHandler* handler, void* userData)
{
    return runSAX(situation, handler, userData, 0, "Text format specified by 'xsl:output method=' is not appropriate.");
}

int Processor::runFromNodeToSAX(Situation& situation, const SAXHandler* handler, void* userData, NodeHandle start)
{
    return runSAX(situation, handler, userData, start,
                  "Value specified by 'xsl:output method=' is not appropriate for a DOM.");
}

std::uint64_t Processor::getParserLimit(int kind) const
{
    return currentBuilder_ ? currentBuilder_->getParserLimit(kind) : 0;
}

void Processor::updateParserLimitHandler(Situation& situation, int on)
{
    if (currentBuilder_)
        currentBuilder_->setParserLimitHandler(situation, on);
}

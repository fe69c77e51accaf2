// The engine's entry functions over one table and one skeleton.
#include "engine/xslt/entries.h"

#include "engine/base/dataline.h"
#include "engine/base/holder.h"
#include "engine/base/stackguard.h"
#include "engine/xslt/processor.h"

// Runs whole XSLT jobs. Each engineTransform function packs its arguments into an EntryArgs and
// passes it to runEntry with its row of this table; the row picks the case in load, the case in
// run, whether the host node is the start and whether the output gets closed. runEntry clears old
// state, loads, applies the global parameters, runs, and leaves the ending to JobEnd. Compiling
// and parsing ahead go through readAhead, which keeps the tree it read. Rows are fetched by
// TransformEntry value, so their order must match that enum.
const EntryRow kTransformEntries[ENTRY_COUNT] = {
    {"engineTransformWithCS", EntryLoad::SourceThenCompiled, EntryRun::WithSourceKeep, true, false},
    {"engineTransformPSWithCS", EntryLoad::ParsedThenCompiled, EntryRun::ToDataLine, true, false},
    {"engineTransformPSWithStream", EntryLoad::StylesheetLine, EntryRun::WithSourceGiven, true, false},
    {"engineTransformDOMWithCS", EntryLoad::Compiled, EntryRun::FromNodeToSAX, false, true},
    {"engineTransformExtDOMWithCSToStream", EntryLoad::Compiled, EntryRun::ToDataLine, true, true},
    {"engineTransformExtWithCS", EntryLoad::SourceThenCompiled, EntryRun::ToSAX, false, false},
    {"engineTransformExt", EntryLoad::StylesheetAndSource, EntryRun::ToSAX, false, false},
    {"engineTransformDOMWithCSToStream", EntryLoad::Compiled, EntryRun::WithSourceKeep, true, true},
    {"engineTransformDOMWithStreamToStream", EntryLoad::StylesheetLine, EntryRun::ToDataLine, false, true},
    {"engineTransformDOMWithStream", EntryLoad::StylesheetLine, EntryRun::FromNodeToSAX, false, true},
    {"engineTransform", EntryLoad::StylesheetAndSource, EntryRun::ToDataLine, true, false},
    {"engineTransformWithPI", EntryLoad::SourceWithPI, EntryRun::ToDataLine, true, false},
};

// For a maskBit from 1 to 30, moves the lowest bit of host up to maskBit and sets bit 0. With
// maskBit 4, 0x1000 becomes 0x1001 and 0x1001 becomes 0x1011, so the two stay distinct. What host
// held in the mask bit itself is lost: 0x1010 also becomes 0x1001, so that bit must carry no
// information.
NodeHandle encodeHostNode(std::uintptr_t host, int maskBit)
{
    const auto bit = static_cast<std::uintptr_t>(static_cast<std::intptr_t>(static_cast<std::int32_t>(1u << maskBit)));
    return ((host & 1) << maskBit) | 1 | (host & ~bit);
}

namespace {

// Answers 1 so that callers can return it directly; load and run also end here when the row
// matches no case.
int missing(Situation& situation)
{
    situation.reportMessage(MT_ERROR, 1, Str(), Str());
    return 1;
}

// The || chains stop at the first failure, so the stylesheet is not set once the source has
// failed. Data lines are checked for null here; the compiled and parsed trees are passed on as
// given.
int load(const EntryRow& row, Situation& s, Processor& p, const EntryArgs& a)
{
    switch (row.load) {
    case EntryLoad::SourceThenCompiled:
        if (!a.sourceLine)
            return missing(s);
        return p.loadFromDataLine(s, *a.sourceLine, false) || p.setStylesheetTree(s, a.compiled);
    case EntryLoad::ParsedThenCompiled:
        return p.setSourceTree(s, a.parsed) || p.setStylesheetTree(s, a.compiled);
    case EntryLoad::StylesheetLine:
        return a.stylesheetLine ? p.loadFromDataLine(s, *a.stylesheetLine, true) : missing(s);
    case EntryLoad::Compiled:
        return p.setStylesheetTree(s, a.compiled);
    case EntryLoad::StylesheetAndSource:
        if (!a.stylesheetLine || !a.sourceLine)
            return missing(s);
        return p.loadStylesheetAndSource(s, *a.stylesheetLine, *a.sourceLine);
    case EntryLoad::SourceWithPI:
        // The source is read first, while the collect flag set by runEntry is still on, because
        // the stylesheet is found through the references in it. A missing source gives a bare 1,
        // which runEntry turns into code 1.
        if (!a.sourceLine || p.loadFromDataLine(s, *a.sourceLine, false))
            return 1;
        // Documents read during the run are not searched for references.
        s.clearFlag(SITUATION_COLLECT_PI);
        return engineLoadPIStylesheet(s, p, *a.sourceLine);
    }
    return missing(s);
}

int run(const EntryRow& row, Situation& s, Processor& p, const EntryArgs& a, NodeHandle start)
{
    switch (row.run) {
    case EntryRun::ToDataLine:
        return a.outputLine ? p.runToDataLine(s, *a.outputLine, start) : missing(s);
    case EntryRun::WithSourceKeep:
        // No tree is handed over here; WithSourceGiven uses the same method with the caller's
        // parsed tree and the flag reversed.
        return a.outputLine ? p.runWithSourceToDataLine(s, nullptr, true, *a.outputLine, start) : missing(s);
    case EntryRun::WithSourceGiven:
        if (!a.parsed || !a.outputLine)
            return missing(s);
        return p.runWithSourceToDataLine(s, a.parsed, false, *a.outputLine, start);
    case EntryRun::ToSAX:
        return p.runToSAX(s, a.handler, a.userData);
    case EntryRun::FromNodeToSAX:
        return p.runFromNodeToSAX(s, a.handler, a.userData, start);
    }
    return missing(s);
}

// The end of every transform job, also when an exception leaves it.
struct JobEnd {
    const EntryRow& row;
    Situation& s;
    Processor& p;
    const EntryArgs& a;
    bool done = false;
    void finish(std::uint32_t code)
    {
        // Set before the work, so that an exception thrown by closing or cleanup does not make the
        // destructor run the ending twice.
        done = true;
        if (row.close && a.outputLine)
            a.outputLine->close(s);
        p.cleanupAfterRun(&s);
        // After a success the data lines stay with the processor until the next job, a read-ahead
        // or engineFreeDataLines frees them.
        if (code)
            p.freeDataLines(p.situation());
    }
    ~JobEnd()
    {
        // Only an exception gets here with done unset; passing 1 makes finish treat the job as
        // failed and free the data lines.
        if (!done)
            finish(1);
    }
};

}  // namespace

std::uint32_t runEntry(const EntryRow& row, Situation& s, Processor& p, const EntryArgs& a)
{
    s.clearError();
    if (row.load == EntryLoad::SourceWithPI)
        s.setFlag(SITUATION_COLLECT_PI);
    // Frees what an earlier job or read-ahead left in this processor. Trees read ahead live in
    // their processor's data lines, so a compiled or parsed tree passed in must not be one that p
    // itself holds.
    p.freeDataLines(p.situation());
    p.reset();
    StackLimitScope stack(s);
    // Declared after the stack scope and so destroyed before it: the ending after an exception
    // still runs inside that scope.
    JobEnd end{row, s, p, a};
    int failed = 0;
    NodeHandle start = 0;
    if (row.domStart) {
        if (!a.domNode)
            failed = missing(s);
        else
            start = encodeHostNode(a.domNode, s.getTQPMaskBit());
    }
    if (!failed)
        failed = load(row, s, p, a) || p.applyGlobalParams(s) || run(row, s, p, a, start);
    // A step that failed without recording an error gives 1, while a recorded error is returned
    // even if each step answered 0. The code is read before finish, so closing the output does not
    // change it.
    std::uint32_t code = s.getError();
    if (failed && !code)
        code = 1;
    end.finish(code);
    return code;
}

std::uint32_t engineTransformWithCS(Situation& s, Processor& p, Tree* compiled, DataLine& source, DataLine& out)
{
    EntryArgs a;
    a.compiled = compiled;
    a.sourceLine = &source;
    a.outputLine = &out;
    return runEntry(kTransformEntries[ENTRY_WITH_CS], s, p, a);
}

std::uint32_t engineTransformPSWithCS(Situation& s, Processor& p, Tree* compiled, Tree* parsed, DataLine& out)
{
    EntryArgs a;
    a.compiled = compiled;
    a.parsed = parsed;
    a.outputLine = &out;
    return runEntry(kTransformEntries[ENTRY_PS_WITH_CS], s, p, a);
}

// Here parsed is handed over only at the run; engineTransformPSWithCS sets it as the source tree
// during load.
std::uint32_t engineTransformPSWithStream(Situation& s, Processor& p, DataLine& stylesheet, Tree* parsed,
                                          DataLine& out)
{
    EntryArgs a;
    a.stylesheetLine = &stylesheet;
    a.parsed = parsed;
    a.outputLine = &out;
    return runEntry(kTransformEntries[ENTRY_PS_WITH_STREAM], s, p, a);
}

std::uint32_t engineTransformDOMWithCS(Situation& s, Processor& p, Tree* compiled, const SAXHandler* handler,
                                       void* userData, std::uintptr_t domNode)
{
    EntryArgs a;
    a.compiled = compiled;
    a.handler = handler;
    a.userData = userData;
    a.domNode = domNode;
    return runEntry(kTransformEntries[ENTRY_DOM_WITH_CS], s, p, a);
}

std::uint32_t engineTransformExtDOMWithCSToStream(Situation& s, Processor& p, Tree* compiled, DataLine& out,
                                                  std::uintptr_t domNode)
{
    EntryArgs a;
    a.compiled = compiled;
    a.outputLine = &out;
    a.domNode = domNode;
    return runEntry(kTransformEntries[ENTRY_EXT_DOM_WITH_CS_TO_STREAM], s, p, a);
}

std::uint32_t engineTransformExtWithCS(Situation& s, Processor& p, DataLine& source, Tree* compiled,
                                       const SAXHandler* handler, void* userData)
{
    EntryArgs a;
    a.sourceLine = &source;
    a.compiled = compiled;
    a.handler = handler;
    a.userData = userData;
    return runEntry(kTransformEntries[ENTRY_EXT_WITH_CS], s, p, a);
}

std::uint32_t engineTransformExt(Situation& s, Processor& p, DataLine& source, DataLine& stylesheet,
                                 const SAXHandler* handler, void* userData)
{
    EntryArgs a;
    a.sourceLine = &source;
    a.stylesheetLine = &stylesheet;
    a.handler = handler;
    a.userData = userData;
    return runEntry(kTransformEntries[ENTRY_EXT], s, p, a);
}

// Takes the same arguments as engineTransformExtDOMWithCSToStream; only the row differs, running
// through runWithSourceToDataLine instead of runToDataLine.
std::uint32_t engineTransformDOMWithCSToStream(Situation& s, Processor& p, Tree* compiled, DataLine& out,
                                               std::uintptr_t domNode)
{
    EntryArgs a;
    a.compiled = compiled;
    a.outputLine = &out;
    a.domNode = domNode;
    return runEntry(kTransformEntries[ENTRY_DOM_WITH_CS_TO_STREAM], s, p, a);
}

// The row has close off, so out is still open on return and closing it is left to the caller.
std::uint32_t engineTransformDOMWithStreamToStream(Situation& s, Processor& p, DataLine& stylesheet, DataLine& out,
                                                   std::uintptr_t domNode)
{
    EntryArgs a;
    a.stylesheetLine = &stylesheet;
    a.outputLine = &out;
    a.domNode = domNode;
    return runEntry(kTransformEntries[ENTRY_DOM_WITH_STREAM_TO_STREAM], s, p, a);
}

std::uint32_t engineTransformDOMWithStream(Situation& s, Processor& p, DataLine& stylesheet,
                                           const SAXHandler* handler, void* userData, std::uintptr_t domNode)
{
    EntryArgs a;
    a.stylesheetLine = &stylesheet;
    a.handler = handler;
    a.userData = userData;
    a.domNode = domNode;
    return runEntry(kTransformEntries[ENTRY_DOM_WITH_STREAM], s, p, a);
}

std::uint32_t engineTransform(Situation& s, Processor& p, DataLine& stylesheet, DataLine& source, DataLine& out)
{
    EntryArgs a;
    a.stylesheetLine = &stylesheet;
    a.sourceLine = &source;
    a.outputLine = &out;
    return runEntry(kTransformEntries[ENTRY_TRANSFORM], s, p, a);
}

std::uint32_t engineTransformWithPI(Situation& s, Processor& p, DataLine& source, DataLine& out)
{
    EntryArgs a;
    a.sourceLine = &source;
    a.outputLine = &out;
    return runEntry(kTransformEntries[ENTRY_WITH_PI], s, p, a);
}

namespace {

// There is no JobEnd here, since the tree handed out lives in p's data lines and must outlast the
// call. The next job or read-ahead on p frees it.
std::uint32_t readAhead(Situation& s, Processor& p, DataLine& line, bool isStylesheet, Tree*& out)
{
    s.clearError();
    if (!isStylesheet)
        s.setFlag(SITUATION_COLLECT_PI);
    p.freeDataLines(p.situation());
    p.reset();
    out = nullptr;
    StackLimitScope stack(s);
    const int failed = p.parseToTree(s, line, isStylesheet, out);
    const std::uint32_t code = s.getError();
    return failed && !code ? 1 : code;
}

}  // namespace

std::uint32_t engineCompileStylesheet(Situation& s, Processor& p, DataLine& stylesheet, Tree*& out)
{
    return readAhead(s, p, stylesheet, true, out);
}

std::uint32_t engineParseSource(Situation& s, Processor& p, DataLine& source, Tree*& out)
{
    return readAhead(s, p, source, false, out);
}

std::uint32_t engineAddParam(Situation& s, Processor& p, const char* name, const char* value)
{
    s.clearError();
    p.addGlobalParam(s, name, value);
    return 0;
}

// Pointers obtained from engineCompileStylesheet or engineParseSource on this processor must not
// be used after this.
std::uint32_t engineFreeDataLines(Processor& p)
{
    p.freeDataLines(p.situation());
    return 0;
}

int engineRegisterEncodingHandler(Processor& p, EncOpenProc open, EncConvertProc convert, EncCloseProc close,
                                  const char* name, int flag, void* userData)
{
    Situation* s = p.situation();
    if (!s)
        return 1;
    // Turns flag round, 0 to 1 and 1 to 0. Callers must keep to these two values: 2 would wrap to
    // 4294967295.
    return s->registerHandler(open, convert, close, name, static_cast<std::uint32_t>(1 - flag), userData);
}

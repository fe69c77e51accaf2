// The transform variants' table and the one skeleton that runs a row:
// checks, preparation of the situation and processor, the source, stylesheet
// and result, the engine entry in a guard, delivery, and the teardown that
// leaves a transformer spent after a failed run.
#include "component/api/compiledobjects.h"
#include "component/api/hostmemory.h"
#include "component/api/kyrdataline.h"
#include "component/api/kyrtransformer.h"
#include "component/api/saxforwarders.h"
#include "component/api/stringclient.h"
#include "component/api/transcoderbridge.h"
#include "component/api/transformvariants.h"
#include "engine/xslt/processor.h"

#include <string>

namespace MOK_T_NMT {

using VS = VariantSource;
using VSh = VariantSheet;
using VR = VariantResult;
using VC = VariantCheck;

// Runs a transform through one routine steered by a table row. A row names its source, stylesheet
// and result kinds, the engine entry and the arguments that must not be null. run tests those
// arguments, prepares situation and processor, wraps the client's streams or handler and calls the
// entry; success is flagged only after the collected errors were checked. A failed engine run
// tears down processor and situation together, and once both are gone further runs are refused.
const TransformVariant kTransformVariants[TV_COUNT] = {
    {"transform", VS::Stream, VSh::Stream, VR::Stream, true, ENTRY_TRANSFORM, {}},
    {"transformDOMWithCS", VS::HostDOM, VSh::Compiled, VR::DOM, false, ENTRY_DOM_WITH_CS,
     {{VC::Source, "transformDOMWithCS invalid source param"},
      {VC::Sheet, "transformDOMWithCS invalid xsl param"},
      {VC::ResultPointer, "transformDOMWithCS invalid output pointer"}}},
    {"transformDOMWithCSToStream", VS::HostDOM, VSh::Compiled, VR::Stream, false, ENTRY_DOM_WITH_CS_TO_STREAM,
     {{VC::Source, "transformDOMWithCSToStream invalid source param"},
      {VC::Sheet, "transformDOMWithCSToStream invalid xsl param"}}},
    {"transformDOMWithStream", VS::HostDOM, VSh::Stream, VR::DOM, true, ENTRY_DOM_WITH_STREAM,
     {{VC::Source, "transformDOMWithStream invalid source param"},
      {VC::ResultPointer, "transformDOMWithStream invalid output pointer"}}},
    {"transformDOMWithStreamToStream", VS::HostDOM, VSh::Stream, VR::Stream, true, ENTRY_DOM_WITH_STREAM_TO_STREAM,
     {{VC::Source, "transformDOMWithStreamToStream invalid source param"}}},
    {"transformPSWithCS", VS::Parsed, VSh::Compiled, VR::Stream, false, ENTRY_PS_WITH_CS,
     {{VC::Source, "transformPSWithCS invalid source param"}, {VC::Sheet, "transformPSWithCS invalid xsl param"}}},
    {"transformPSWithStream", VS::Parsed, VSh::Stream, VR::Stream, true, ENTRY_PS_WITH_STREAM,
     {{VC::Source, "transformPSWithStream invalid source param"}}},
    {"transformWithCS", VS::Stream, VSh::Compiled, VR::Stream, true, ENTRY_WITH_CS,
     {{VC::Sheet, "transformWithCS invalid xsl param"}}},
    {"transformWithPI", VS::Stream, VSh::PI, VR::Stream, true, ENTRY_WITH_PI, {}},
    {"transformExtDOMWithStreamToStream", VS::DOMTable, VSh::Stream, VR::Stream, true,
     ENTRY_DOM_WITH_STREAM_TO_STREAM,
     {{VC::DOMTable, "transformExtDOMWithStreamToStream invalid DOMHandler param"},
      {VC::StartNode, "transformExtDOMWithStreamToStream(): null documentElement*"}}},
    {"transformExt", VS::Stream, VSh::Stream, VR::Handler, true, ENTRY_EXT, {}},
    {"transformExtDOMWithStreamToExtDOM", VS::DOMTable, VSh::Stream, VR::Handler, true, ENTRY_DOM_WITH_STREAM,
     {{VC::DOMTable, "transformExtDOMWithStreamToExtDOM invalid DOMHandler param"},
      {VC::StartNode, "transformDOMWithStreamToStream(): null documentElement*"}}},
    {"transformExtDOMWithCSToStream", VS::DOMTable, VSh::Compiled, VR::Stream, false,
     ENTRY_EXT_DOM_WITH_CS_TO_STREAM,
     {{VC::DOMTable, "transformExtDOMWithStreamToStream invalid DOMHandler param"},
      {VC::StartNode, "transformExtDOMWithStreamToStream(): null documentElement*"}}},
    {"transformExtWithCS", VS::Stream, VSh::Compiled, VR::Handler, true, ENTRY_EXT_WITH_CS, {}},
    {"transformExtDOMWithCSToExtDOM", VS::DOMTable, VSh::Compiled, VR::Handler, false, ENTRY_DOM_WITH_CS,
     {{VC::DOMTable, "transformExtDOMWithStreamToExtDOM invalid DOMHandler param"},
      {VC::StartNode, "transformDOMWithStreamToStream(): null documentElement*"}}},
};

namespace {

// The row texts begin with a method name, so "transformWithCS invalid xsl param" is thrown as
// "KYRTransformer::transformWithCS invalid xsl param".
[[noreturn]] void throwCheck(const char* text)
{
    const std::string message = std::string("KYRTransformer::") + text;
    throwNewError(message.c_str(), "KYR", 2);
}

[[noreturn]] void throwNotImplemented(const char* method)
{
    const std::string message = std::string("KYR: Not implemented: KYRTransformer::") + method;
    throwNewError(message.c_str(), "OZM", 0);
}

// Presence is all that is tested: a null pointer or a start node of 0 counts as missing, while
// None never does.
bool isMissing(VariantCheck what, const TransformArgs& a)
{
    switch (what) {
    case VC::None:
        return false;
    case VC::Source:
        return !a.sourceNode;
    case VC::Sheet:
        return !a.compiled;
    case VC::ResultPointer:
        return !a.result;
    case VC::DOMTable:
        return !a.domTable;
    case VC::StartNode:
        return !a.startNode;
    }
    return false;
}

// Lets a later failure reuse the row's own wording, as when the situation turns down a DOM table;
// a row without such a check yields the bare method name.
const char* checkText(const TransformVariant& v, VariantCheck what)
{
    for (const auto& c : v.checks)
        if (c.what == what)
            return c.text;
    return v.method;
}

// A reading line over a new wrapper of the client's stream.
KYRDataLine* readLine(const ClientArgs& c, const char* name)
{
    // The unique_ptr guards the stream until the line exists: if building the line throws, the
    // stream is deleted. Afterwards the line owns it, and release prevents a second delete.
    std::unique_ptr<WKYRBinInputStream> stream(new WKYRBinInputStream(c.instance, c.factory, c.methods));
    auto* line = new KYRDataLine(stream.get(), name);
    stream.release();
    return line;
}

KYRDataLine* writeLine(const ClientArgs& c)
{
    std::unique_ptr<WKYRBinOutputStream> stream(new WKYRBinOutputStream(c.instance, c.factory, c.methods));
    auto* line = new KYRDataLine(stream.get());
    stream.release();
    return line;
}

// What one call makes; all of it goes when the call returns.
struct RunObjects {
    // The engine entry works with raw pointers to these objects or to what they hold, so they must
    // stay until it has returned.
    std::unique_ptr<KYRDataLine> source, stylesheet, output;
    std::unique_ptr<CKYRCompiledObject> parsed, compiled;
    std::unique_ptr<WKYRXMLOutputHandler> handler;

    // The output line first, then the input lines; nothing they throw passes.
    void closeLines(Situation& situation)
    {
        for (KYRDataLine* line : {output.get(), source.get(), stylesheet.get()}) {
            // A variant with a handler result has no output line, and one with a compiled sheet
            // has no stylesheet line.
            if (!line)
                continue;
            // Each line has its own try, so one that fails to close does not keep the next from
            // being closed.
            try {
                line->close(situation);
            } catch (...) {
                // The error being handled is the one the call reports.
            }
        }
    }
};

// The text of a string container read through a copy (the holder keeps the container it was given).
std::string utf8Of(MOKContainer string)
{
    CKYRString copy(string);
    const char* text = copy.getCString();
    return text ? text : "";
}

}  // namespace

char KYRTransformer::prepareTransform(bool registerTranscoders)
{
    // Once tearDownProcessor has destroyed the processor, processor_ is null, so a spent
    // transformer stops here with this error on later runs.
    if (!processor_)
        throwNewError("Invalid Transformer Instance.", KYR_DOMAIN_XSLT, 1);
    if (!contextObject_)
        throwNewError("Invalid ParsingContext Instance.", KYR_DOMAIN_XSLT, 1);
    if (!situation_)
        throwNewError("Invalid Situation Instance.", KYR_DOMAIN_XSLT, 1);
    // The flag is set in the rows that read a client stream, as source or as stylesheet; the
    // others take only trees or DOM nodes and have no input bytes to decode.
    if (registerTranscoders)
        registerContextTranscoders(*situation_, *contextObject_);
    situation_->takeContextResolver();
    situation_->setMargin(static_cast<std::uint32_t>(margin_));
    situation_->setIndent(static_cast<std::uint32_t>(indent_));
    situation_->setMemoryHooks(const_cast<XML_MemorySuite*>(&kParserMemorySuite));
    if (params_) {
        for (std::uint32_t slot = 0; slot < params_->capacity(); ++slot) {
            const char* name = nullptr;
            // The std::string behind c_str() dies at the end of this statement, so the pointer
            // must not be kept beyond the call.
            if (auto* value = static_cast<CKYRString*>(params_->getAt(slot, &name)))
                engineAddParam(*situation_, *processor_, name, utf8Of(value->container()).c_str());
        }
    }
    processor_->setHandler(*situation_, 2, nullptr, nullptr);
    return KYR_TRUE;
}

void KYRTransformer::run(const TransformVariant& v, const TransformArgs& a)
{
    *a.ok = 0;
    // Checks go in row order and before anything is prepared: the first missing argument is
    // reported, and the processor is left as it was.
    for (const auto& c : v.checks)
        if (isMissing(c.what, a))
            throwCheck(c.text);
    // Host DOM documents are read through the host's DOM component, which this
    // library does not reach yet.
    if (v.source == VS::HostDOM)
        throwNotImplemented(v.method);
    prepareTransform(v.transcoders);

    RunObjects made;
    EntryArgs e;
    switch (v.source) {
    case VS::Stream:
        made.source.reset(readLine(a.source, "~XML"));
        e.sourceLine = made.source.get();
        break;
    case VS::DOMTable:
        // A host value whose mask bit is set would lose it in its handle.
        if (a.startNode & (std::uintptr_t(1) << situation_->getTQPMaskBit())) {
            const std::string text = std::string(v.method) + " invalid start node";
            throwCheck(text.c_str());
        }
        if (situation_->setDOMHandler(a.domTable, a.domUserData))
            throwCheck(checkText(v, VC::DOMTable));
        e.domNode = a.startNode;
        break;
    case VS::Parsed:
        // In this variant sourceNode holds a parsed-source container. The wrapper is kept in made
        // because the engine only borrows its tree.
        made.parsed = std::make_unique<CKYRCompiledObject>(a.sourceNode, kParsedSourceKind);
        e.parsed = made.parsed->object()->tree();
        break;
    case VS::HostDOM:
        break;
    }
    switch (v.sheet) {
    case VSh::Stream:
        made.stylesheet.reset(readLine(a.stylesheet, "~XSL"));
        e.stylesheetLine = made.stylesheet.get();
        break;
    case VSh::Compiled:
        // The rows transformExtDOMWithCSToStream, transformExtWithCS and
        // transformExtDOMWithCSToExtDOM have no Sheet check, so their null sheet is caught here,
        // after the source was prepared.
        if (!a.compiled)
            throwNewError("KYRTransformer::transform invalid compiled stylesheet", "KYR", 2);
        made.compiled = std::make_unique<CKYRCompiledObject>(a.compiled, kCompiledStylesheetKind);
        e.compiled = made.compiled->object()->tree();
        break;
    case VSh::PI:
        break;
    }
    switch (v.result) {
    case VR::Stream:
        made.output.reset(writeLine(a.output));
        e.outputLine = made.output.get();
        break;
    case VR::Handler:
        made.handler = std::make_unique<WKYRXMLOutputHandler>(a.handler.instance, selector_, a.handler.factory,
                                                              a.handler.methods);
        // A client table longer than known fails the call before the engine runs.
        throwDeferredError();
        e.handler = &kXMLOutputForwarders;
        e.userData = made.handler.get();
        break;
    case VR::DOM:
        break;
    }

    // Starts as a failure: when handleTransformError records the error and returns, code is still
    // 1 and the end of the method throws. Errors raised before this point leave the processor in
    // place.
    std::uint32_t code = 1;
    try {
        code = runEntry(kTransformEntries[v.entry], *situation_, *processor_, e);
    } catch (const CMOKError& error) {
        // The lines close first, because closing needs *situation_ and handleTransformError may
        // delete it.
        made.closeLines(*situation_);
        // What this throws leaves run directly; the catch (...) below does not catch from a
        // sibling handler, so the teardown is not repeated.
        handleTransformError(error);
    } catch (...) {
        made.closeLines(*situation_);
        tearDownProcessor();
        throw;
    }
    made.handler.reset();
    try {
        // Also reached after a recorded error; one thrown here goes to the caller in place of the
        // generic error below, and the success flag stays 0.
        situation_->checkErrorAndWarningHandlers();
    } catch (...) {
        tearDownProcessor();
        throw;
    }
    // A failed run is never reported as success, also when nothing was delivered.
    if (code) {
        tearDownProcessor();
        throwGenericError();
    }
    *a.ok = KYR_TRUE;
}

void KYRTransformer::transformPSWithPI(MOKContainer parsed)
{
    if (!parsed)
        throwNewError("KYRTransformer::transformPSWithPI invalid source param", "KYR", 2);
    throwNotImplemented("transformPSWithPI");
}

void KYRTransformer::handleTransformError(const CMOKError& error)
{
    try {
        NameAtom component = error.getComponent();
        // Returning means that the situation has recorded the error, and run must still fail the
        // call. Components that skip the client handler go on to the teardown, and the error is
        // thrown directly.
        if (!skipsClientHandler(component.text()) && situation_) {
            situation_->recordFatalError(error, component);
            return;
        }
    } catch (...) {
        // Recording failed: the error is thrown as it came.
    }
    tearDownProcessor();
    throw CMOKError(error);
}

void KYRTransformer::tearDownProcessor()
{
    // The cleanup uses both processor and situation, so it has to come before either is destroyed.
    if (processor_ && processor_->variables() && processor_->cleanupState() != 1) {
        try {
            processor_->cleanupAfterRun(situation_);
        } catch (...) {
            // The processor goes anyway.
        }
    }
    // Only a result of 0 clears the pointers, and the situation is deleted after the processor. A
    // second call then finds processor_ null and does nothing.
    if (processor_ && KYRSituation::destroyProcessor(processor_) == 0) {
        processor_ = nullptr;
        delete situation_;
        situation_ = nullptr;
    }
}

}  // namespace MOK_T_NMT

// The resolver, error handler, transcoder and XML output handler wrappers.
#include "component/api/clientobjects.h"

namespace MOK_T_NMT {

// Forwards the engine's calls for entity resolution, error reporting, transcoding and XML output
// to procedures that a client supplies in tables. Each constructor wraps the client's instance
// into a container, and later calls look up a procedure by its position and pass that container
// along. Without a container a call does nothing or answers null, false or 0. The error a
// procedure returns goes through checkHostError, which throws it; only retire drops it instead. A
// table refused during construction shows up as a deferred error, which code that builds a wrapper
// must raise with throwDeferredError before relying on it.
WKYREntityResolver::WKYREntityResolver(void* instance, const MOKProc* factory, const MOKProc* methods,
                                       const MOKProc* streamFactory, const MOKProc* streamMethods)
    : WKYRClient("WKYREntityResolver"), streamFactory_(streamFactory), streamMethods_(streamMethods)
{
    wrap(instance, factory, methods, procs_, kProcCount, &entityResolverHelper(), nullptr);
}

void WKYREntityResolver::takeOver(WKYREntityResolver& other)
{
    takeClient(other);
    // Only the pointers are copied, so the client's stream tables must outlive this wrapper as
    // well.
    streamFactory_ = other.streamFactory_;
    streamMethods_ = other.streamMethods_;
}

void* WKYREntityResolver::resolve(const CKYRString& publicId, const CKYRString& systemId)
{
    if (!hasContainer())
        return nullptr;
    // Starts as null, so a client that leaves it untouched has declined to resolve the entity.
    void* instance = nullptr;
    checkHostError(required<KYREntityResolverResolveProc>(KYR_RESOLVER_RESOLVE, "resolveEntity")(
        &instance, container(), publicId.container(), systemId.container()));
    return instance;
}

KYR_InputSource* WKYREntityResolver::resolveEntity(const char* publicId, const char* systemId)
{
    // A null identifier reaches the client as the container of a default-constructed string, not
    // as a null argument.
    CKYRString pub = publicId ? newStringUTF8(publicId) : CKYRString();
    CKYRString sys = systemId ? newStringUTF8(systemId) : CKYRString();
    void* instance = resolve(pub, sys);
    if (!instance)
        return nullptr;
    // The registered interface is used only when both tables are null; if just one is given, both
    // pointers are passed on as they are.
    WKYRBinInputStream* stream = !streamFactory_ && !streamMethods_
                                     ? new WKYRBinInputStream(instance)
                                     : new WKYRBinInputStream(instance, streamFactory_, streamMethods_);
    // Owns the source while later steps can still throw; deleting the source also deletes its
    // stream.
    struct Holder {
        KYR_InputSource* source;
        ~Holder() { delete source; }
    } held{nullptr};
    try {
        held.source = new KYR_InputSource(stream);
    } catch (...) {
        // Until the source exists nothing else owns the stream, so a failed allocation has to free
        // it here.
        delete stream;
        throw;
    }
    // Raises a refusal of the stream tables recorded while the wrapper was built. It comes after
    // the holder has taken the source, so nothing leaks.
    throwDeferredError();
    // Keeps a system identifier that the client's stream already reports. Otherwise both
    // identifiers are set, and with a null systemId neither is.
    if (systemId && !held.source->stream()->getSystemID())
        held.source->stream()->setIDs(sys, pub);
    KYR_InputSource* source = held.source;
    // Clears the holder so that its destructor does not delete the source now passed to the
    // caller.
    held.source = nullptr;
    return source;
}

WKYRErrorHandler::WKYRErrorHandler(void* instance, KYR_CharSelector selector, const MOKProc* factory,
                                   const MOKProc* methods)
    : WKYRClient("WKYRErrorHandler"), selector_(selector)
{
    wrap(instance, factory, methods, procs_, kProcCount, &errorHandlerHelper(), nullptr);
}

void WKYRErrorHandler::takeOver(WKYRErrorHandler& other)
{
    takeClient(other);
    selector_ = other.selector_;
    lastError_ = other.lastError_;
}

void WKYRErrorHandler::replace(void* instance, KYR_CharSelector selector, const MOKProc* factory,
                               const MOKProc* methods)
{
    // Only the container goes; the selector and the last error keep their values.
    if (!instance) {
        releaseContainer();
        return;
    }
    // Built aside first, so a throw on the next line leaves this wrapper unchanged. After takeOver
    // the local has no container left to release.
    WKYRErrorHandler made(instance, selector, factory, methods);
    throwDeferredError();
    takeOver(made);
}

void WKYRErrorHandler::call(std::size_t position, const CMOKError& error)
{
    auto proc = optional<KYRErrorHandlerProc>(position);
    if (!hasContainer() || !proc)
        return;
    // The client gets a reference of its own, so the caller's error remains valid whatever the
    // client does with its copy.
    checkHostError(proc(container(), host::errorAddRef(error.handle())));
}

void WKYRErrorHandler::warning(const CMOKError& e) { call(KYR_HANDLER_WARNING, e); }
void WKYRErrorHandler::error(const CMOKError& e) { call(KYR_HANDLER_ERROR, e); }
// Only forwards the error; lastError_ is stored separately, through setLastError.
void WKYRErrorHandler::fatalError(const CMOKError& e) { call(KYR_HANDLER_FATAL_ERROR, e); }

WKYRTranscoder::WKYRTranscoder(void* instance, const MOKProc* factory, const MOKProc* methods,
                               const CKYRString& name)
    : WKYRClient("WKYRTranscoder"), name_(name)
{
    wrap(instance, factory, methods, procs_, kProcCount, nullptr, "KYRTranscoder");
}

void WKYRTranscoder::retire()
{
    // Makes at most one extra close, however many are outstanding: after two opens and no close,
    // the client sees a single call.
    if (opens_ > closes_) {
        ++closes_;
        auto close = optional<KYRTranscoderCloseProc>(KYR_TRANSCODER_CLOSE);
        // Runs from the destructor, so a returned error is released rather than thrown.
        if (hasContainer() && close)
            host::errorRelease(close(container()));
    }
    // Must come last, because the close procedure still needs the container.
    releaseContainer();
}

bool WKYRTranscoder::query(std::uint32_t value)
{
    if (!hasContainer())
        return false;
    char answer = 0;
    checkHostError(required<KYRTranscoderQueryProc>(KYR_TRANSCODER_QUERY, "query")(&answer, container(), value));
    // Only 'T' means yes; an answer the client never writes stays 0 and reads as false.
    return answer == 'T';
}

void WKYRTranscoder::open(std::uint32_t direction)
{
    if (!hasContainer())
        return;
    // Counted before the call, so even an open that fails is matched by a close in retire.
    ++opens_;
    checkHostError(required<KYRTranscoderOpenProc>(KYR_TRANSCODER_OPEN, "open")(nullptr, container(), direction));
}

void WKYRTranscoder::close()
{
    if (!hasContainer())
        return;
    // Counted before the call, so a close that throws is not repeated by retire.
    ++closes_;
    checkHostError(required<KYRTranscoderCloseProc>(KYR_TRANSCODER_CLOSE, "close")(container()));
}

std::uint64_t WKYRTranscoder::convert(const void* input, std::uint32_t inputLength, void* output,
                                      std::uint32_t outputLength, std::uint32_t* produced)
{
    *produced = 0;
    if (!hasContainer())
        return 0;
    std::uint64_t status = 0;
    checkHostError(required<KYRTranscoderConvertProc>(KYR_TRANSCODER_CONVERT, "convert")(
        &status, container(), input, inputLength, output, outputLength, produced));
    // Callers may use the count as a length into output, so a larger one must not get through:
    // with room for 256, a count of 256 passes and 257 throws.
    if (*produced > outputLength)
        throwNewError("WKYRTranscoder::convert, produced count larger than offered", "KYR", 2);
    return status;
}

WKYRXMLOutputHandler::WKYRXMLOutputHandler(void* instance, KYR_CharSelector selector, const MOKProc* factory,
                                           const MOKProc* methods)
    : WKYRClient("WKYRXMLOutputHandler"), selector_(selector)
{
    wrap(instance, factory, methods, procs_, kProcCount, &xmlOutputHandlerHelper(), nullptr);
}

// Text and length go on unchanged, with no copy or conversion here, so the text needs no
// terminator on this side.
void WKYRXMLOutputHandler::characters(const char* text, std::int64_t length)
{
    if (hasContainer())
        checkHostError(
            required<KYRXMLOutputCharactersProc>(KYR_XOH_CHARACTERS, "characters")(container(), text, length));
}

void WKYRXMLOutputHandler::endDocument()
{
    if (hasContainer())
        checkHostError(required<KYRXMLOutputEventProc>(KYR_XOH_END_DOCUMENT, "endDocument")(container()));
}

void WKYRXMLOutputHandler::endElement(const char* name)
{
    if (hasContainer())
        checkHostError(required<KYRXMLOutputNameProc>(KYR_XOH_END_ELEMENT, "endElement")(container(), name));
}

void WKYRXMLOutputHandler::endNamespace(const char* prefix)
{
    if (hasContainer())
        checkHostError(required<KYRXMLOutputNameProc>(KYR_XOH_END_NAMESPACE, "endNamespace")(container(), prefix));
}

void WKYRXMLOutputHandler::processingInstruction(const char* target, const char* data)
{
    if (hasContainer())
        checkHostError(required<KYRXMLOutputPairProc>(KYR_XOH_PROCESSING_INSTRUCTION, "processingInstruction")(
            container(), target, data));
}

void WKYRXMLOutputHandler::startDocument()
{
    if (hasContainer())
        checkHostError(required<KYRXMLOutputEventProc>(KYR_XOH_START_DOCUMENT, "startDocument")(container()));
}

// The attribute array is handed over as received, so it must stay valid until the client's
// procedure returns.
void WKYRXMLOutputHandler::startElement(const char* name, const char** attributes)
{
    if (hasContainer())
        checkHostError(required<KYRXMLOutputStartElementProc>(KYR_XOH_START_ELEMENT, "startElement")(
            container(), name, attributes));
}

void WKYRXMLOutputHandler::comment(const char* text)
{
    if (hasContainer())
        checkHostError(required<KYRXMLOutputNameProc>(KYR_XOH_COMMENT, "comment")(container(), text));
}

}  // namespace MOK_T_NMT

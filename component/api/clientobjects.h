// Wrappers of the other client objects: the entity resolver (and the input
// source it answers), the error handler, transcoders and the XML output
// handler.
#pragma once

#include "component/api/clientstreams.h"

namespace MOK_T_NMT {

// What a resolver answers: one input stream wrapper, owned until taken.
class KYR_InputSource : public Allocated {
public:
    explicit KYR_InputSource(WKYRBinInputStream* stream) : stream_(stream) {}
    KYR_InputSource(const KYR_InputSource&) = delete;
    KYR_InputSource& operator=(const KYR_InputSource&) = delete;
    virtual ~KYR_InputSource() { delete stream_; }
    WKYRBinInputStream* stream() const { return stream_; }
    // Gives the stream to the caller, who then owns it.
    WKYRBinInputStream* takeStream()
    {
        WKYRBinInputStream* s = stream_;
        stream_ = nullptr;
        return s;
    }

private:
    WKYRBinInputStream* stream_;
};

class WKYREntityResolver : public WKYRClient<KYR_RESOLVER_METHODS> {
public:
    // Resolved streams are wrapped with the stream tables given here (kept,
    // not copied), or over the registered input stream interface when both
    // are null.
    WKYREntityResolver(void* instance, const MOKProc* factory, const MOKProc* methods, const MOKProc* streamFactory,
                       const MOKProc* streamMethods);
    // No resolver: no container, no procedures.
    WKYREntityResolver() : WKYRClient("WKYREntityResolver"), streamFactory_(nullptr), streamMethods_(nullptr) {}
    ~WKYREntityResolver() override = default;

    // Takes the other's container, procedures and stream tables; the other
    // is left without a container.
    void takeOver(WKYREntityResolver& other);

    // The resolved document, or null when the client gives none. Either
    // identifier may be null.
    virtual KYR_InputSource* resolveEntity(const char* publicId, const char* systemId);
    // The client's resolve procedure: the instance it answers, or null.
    virtual void* resolve(const CKYRString& publicId, const CKYRString& systemId);

private:
    const MOKProc* streamFactory_;
    const MOKProc* streamMethods_;
};

class WKYRErrorHandler : public WKYRClient<KYR_HANDLER_METHODS> {
public:
    WKYRErrorHandler(void* instance, KYR_CharSelector selector, const MOKProc* factory, const MOKProc* methods);
    // No handler: no container, no procedures.
    explicit WKYRErrorHandler(KYR_CharSelector selector) : WKYRClient("WKYRErrorHandler"), selector_(selector) {}

    // Takes the other's container, procedures, selector and last error; the
    // other is left without a container.
    void takeOver(WKYRErrorHandler& other);
    // A client's setter: a null instance releases the container; otherwise a
    // new wrapper is built and taken over, unless its table was refused (the
    // deferred error is thrown and this wrapper stays as it was).
    void replace(void* instance, KYR_CharSelector selector, const MOKProc* factory, const MOKProc* methods);

    // Hand the error to the client with a reference for it; a null entry is
    // not called. An error the client answers is thrown.
    void warning(const CMOKError& error);
    void error(const CMOKError& error);
    void fatalError(const CMOKError& error);

    KYR_CharSelector selector() const { return selector_; }
    // The last error handed to fatalError.
    const CMOKError& lastError() const { return lastError_; }
    void setLastError(const CMOKError& error) { lastError_ = error; }

private:
    void call(std::size_t position, const CMOKError& error);
    KYR_CharSelector selector_;
    CMOKError lastError_ = CMOKError::adopt(nullptr);
};

class WKYRTranscoder : public WKYRClient<KYR_TRANSCODER_METHODS> {
public:
    WKYRTranscoder(void* instance, const MOKProc* factory, const MOKProc* methods, const CKYRString& name);
    // Closes once more when opened more often than closed (a null close is
    // skipped, an error it answers dropped), then releases the container.
    ~WKYRTranscoder() override { retire(); }
    // What destruction does to the client, leaving a wrapper without a
    // transcoder that answers nothing.
    void retire();

    bool query(std::uint32_t value);
    void open(std::uint32_t direction);
    void close();
    // Throws when the client reports more output than the room offered.
    std::uint64_t convert(const void* input, std::uint32_t inputLength, void* output, std::uint32_t outputLength,
                          std::uint32_t* produced);

    std::uint64_t opens() const { return opens_; }
    std::uint64_t closes() const { return closes_; }
    const CKYRString& name() const { return name_; }

private:
    std::uint64_t opens_ = 0;
    std::uint64_t closes_ = 0;
    CKYRString name_;
};

class WKYRXMLOutputHandler : public WKYRClient<KYR_XOH_METHODS> {
public:
    WKYRXMLOutputHandler(void* instance, KYR_CharSelector selector, const MOKProc* factory, const MOKProc* methods);
    ~WKYRXMLOutputHandler() override = default;

    // Each calls the client's procedure of the same name; nothing without a
    // container. startNamespace has no operation: its caller uses entry 7 of
    // procedures() directly.
    virtual void characters(const char* text, std::int64_t length);
    virtual void endDocument();
    virtual void endElement(const char* name);
    virtual void endNamespace(const char* prefix);
    virtual void processingInstruction(const char* target, const char* data);
    virtual void startDocument();
    virtual void startElement(const char* name, const char** attributes);
    virtual void comment(const char* text);

    KYR_CharSelector selector() const { return selector_; }

private:
    KYR_CharSelector selector_;
};

}  // namespace MOK_T_NMT

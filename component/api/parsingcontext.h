// KYRParsingContext: the client's per-document services that compiles,
// parse-aheads and transforms use (character selector, entity resolver,
// error handler, DTD token callback, transcoders by encoding name), the
// procedures of its two interfaces, and the client wrapper that its users
// hold.
#pragma once

#include "component/api/clientobjects.h"
#include "component/api/omokhashtable.h"
#include "component/broker/containerbase.h"
#include "engine/base/list.h"
#include "kyr/parsingcontext.h"

namespace MOK_T_NMT {

class KYRParsingContext : public Allocated {
public:
    // A selector of 0 is taken as 1; any other is stored as passed.
    explicit KYRParsingContext(KYR_CharSelector selector);
    KYRParsingContext(const KYRParsingContext&) = delete;
    KYRParsingContext& operator=(const KYRParsingContext&) = delete;
    // Transcoders first (current and replaced ones), then the resolver's and
    // the error handler's containers.
    virtual ~KYRParsingContext();

    KYR_CharSelector getCharSelector() const { return selector_; }
    void getDTDTokenCallback(void** first, void** second) const;
    // Client instances (borrowed), null when none is set.
    void* getEntityResolver() const;
    void* getErrorHandler() const;
    void* getTranscoder(MOKContainer encoding) const;
    // The index-th registered name in slot order ('T' into found), not counted
    // for the caller; found stays 0 beyond the count.
    void getTranscoderNameListEntry(char* found, std::uint64_t index, MOKContainer* name) const;
    std::uint64_t getTranscoderNameListLength() const;

    // The old callback, when one is set, is told of its replacement (196)
    // and whatever it answers is dropped.
    void setDTDTokenCallback(KYRDTDTokenProc proc, void* first, void* second);
    // A null instance removes the object. A client table longer than known
    // throws the deferred error and keeps the old object.
    void setEntityResolver(void* instance, const MOKProc* factory, const MOKProc* methods,
                           const MOKProc* streamFactory, const MOKProc* streamMethods);
    void setErrorHandler(void* instance, const MOKProc* factory, const MOKProc* methods);
    // Instance and name are checked before anything is built or called. A
    // transcoder replaced under the same upper-cased name releases its client
    // at once; its wrapper stays until the context goes, so that encoding
    // handlers that still point at it find no transcoder.
    void setTranscoder(MOKContainer encoding, void* instance, const MOKProc* factory, const MOKProc* methods);

    // For the situations of the context's users. The wrappers stay at their
    // addresses for the context's life.
    WKYRErrorHandler* errorHandlerWrapper() { return errorHandler_.hasContainer() ? &errorHandler_ : nullptr; }
    WKYREntityResolver* entityResolverWrapper()
    {
        return entityResolver_.hasContainer() ? &entityResolver_ : nullptr;
    }
    KYRDTDTokenProc dtdProc() const { return dtdProc_; }
    void* dtdFirst() const { return dtdFirst_; }
    void* dtdSecond() const { return dtdSecond_; }
    std::uint32_t dtdState() const { return dtdState_; }
    // The transcoder table (null before the first setTranscoder); values are
    // WKYRTranscoder wrappers.
    const OMOKHashtable* transcoders() const { return transcoders_; }

private:
    WKYRTranscoder* findTranscoder(MOKContainer encoding, const char* method) const;

    KYR_CharSelector selector_;
    WKYRErrorHandler errorHandler_;
    WKYREntityResolver entityResolver_;
    void* dtdSecond_ = nullptr;
    void* dtdFirst_ = nullptr;
    KYRDTDTokenProc dtdProc_ = nullptr;
    std::uint32_t dtdState_ = 0;
    OMOKHashtable* transcoders_ = nullptr;
    PList<WKYRTranscoder*> replaced_;
};

// The context's procedures of "ZKYRParsingContextInterface", for its users.
class CKYRParsingContext : public TMOKContainerBase<KYRParsingContext> {
public:
    // Takes a reference; a container without the interface throws "invalid container".
    explicit CKYRParsingContext(MOKContainer container);
    KYRParsingContext* object() const { return object_; }

private:
    KYRParsingContext* object_;
};

// The factory and the object interface: 1 only when both tables were accepted.
int registerParsingContextInterfaces();
void unregisterParsingContextInterfaces();

// The context in a container of class "KYRParsingContext"; "invalid container" when none.
KYRParsingContext* parsingContextOf(MOKContainer container);

}  // namespace MOK_T_NMT

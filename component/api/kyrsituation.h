// KYRSituation: the host layer's situation. It turns every engine message
// into a broker error, keeps the job's pending error and first warning with
// the handlers chosen for them, and after the engine returns hands them to
// the client's error handler and fails the call with the error.
#pragma once

#include "component/api/clientobjects.h"
#include "component/api/messages.h"
#include "engine/base/situation.h"

namespace MOK_T_NMT {

// Errors of these components skip every client handler: "KYRDOM", "", "MOK", "OZM".
bool skipsClientHandler(const char* component);

class KYRSituation : public Situation {
public:
    // keepDOMErrors: "KYRDOM" errors stay as they are (query situations);
    // noConverters as for the base.
    KYRSituation(bool keepDOMErrors, int noConverters);
    ~KYRSituation() override;

    // Records an engine message as an error (any type but 2) or as the job's
    // first warning. A message other than an error that no handler could take
    // is dropped; so is a warning while an error is pending, so that the error
    // is what the job delivers.
    void reportMessage(int type, int code, const Str& arg1, const Str& arg2) override;

    virtual MappedError mapEngineError(int type, std::uint32_t code, const char* arg1);
    // The handlers an error can go to; null here. A handler counts only
    // while it holds a container.
    virtual WKYRErrorHandler* ownErrorHandler() { return nullptr; }
    virtual WKYRErrorHandler* contextErrorHandler() { return nullptr; }
    virtual WKYRErrorHandler* runErrorHandler() { return nullptr; }
    // Records a caught error as the pending fatal error: a "KYRXSLT" error
    // goes to the run's handler, any other (and a "KYRXSLT" one without it)
    // to the context's; errors of "KYRDOM", "", "MOK" and "OZM" to none.
    virtual void recordFatalError(const CMOKError& error, const NameAtom& component);
    // Ends the job: a pending error is handed to its handler (fatalError once
    // per error) and thrown, the handler's own error in its place; otherwise
    // the first warning goes to its handler's warning procedure. Leaves the
    // pending state empty.
    virtual void checkErrorAndWarningHandlers();

    // The pending state, for owners and tests.
    const CMOKError& pendingError() const { return pending_; }
    bool isFatal() const { return fatal_; }
    const CMOKError& firstWarning() const { return firstWarning_; }
    std::uint32_t warningCount() const { return warningCount_; }
    WKYRErrorHandler* pendingErrorHandler() const { return errorHandler_; }
    WKYRErrorHandler* pendingWarningHandler() const { return warningHandler_; }

    // A new processor bound to this situation, which it does not own; the
    // situation's processor field and *out get it.
    void createProcessor(Processor** out) override;
    // Frees the processor's data lines (with the trees read through them),
    // deletes it and clears its situation's processor field. Answers the
    // freeing's result; 1 for a processor without a situation, which stays.
    static int destroyProcessor(Processor* processor);

    // The processor a query situation makes for itself; others leave it null.
    Processor* queryProcessor() const { return queryProcessor_; }
    void setQueryProcessor(Processor* processor) { queryProcessor_ = processor; }

protected:
    static bool present(const WKYRErrorHandler* handler) { return handler && handler->hasContainer(); }
    void clearWarningState();
    // The pending error becomes this one, for that handler (may be null).
    void setPending(const CMOKError& error, WKYRErrorHandler* handler, bool fatal);

private:
    // Hands the error to the handler's fatalError, once per error; throws.
    [[noreturn]] static void deliverFatal(WKYRErrorHandler* handler, const CMOKError& error);

    WKYRErrorHandler* errorHandler_ = nullptr;  // not owned
    CMOKError pending_ = CMOKError::adopt(nullptr);
    bool fatal_ = false;
    WKYRErrorHandler* warningHandler_ = nullptr;  // not owned
    CMOKError firstWarning_ = CMOKError::adopt(nullptr);
    std::uint32_t warningCount_ = 0;
    Processor* queryProcessor_ = nullptr;  // not owned here
    bool keepDOMErrors_;
};

}  // namespace MOK_T_NMT

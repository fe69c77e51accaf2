// Message recording, the routing of errors to handlers, and their delivery
// at the end of a job.
#include "component/api/kyrsituation.h"

#include "engine/xslt/entries.h"
#include "engine/xslt/processor.h"

#include <cstring>

namespace MOK_T_NMT {

namespace {
bool isXSLT(const char* domain) { return domain && std::strcmp(domain, KYR_DOMAIN_XSLT) == 0; }
}  // namespace

KYRSituation::KYRSituation(bool keepDOMErrors, int noConverters)
    : Situation(noConverters), keepDOMErrors_(keepDOMErrors)
{
}

KYRSituation::~KYRSituation() = default;

MappedError KYRSituation::mapEngineError(int type, std::uint32_t code, const char* arg1)
{
    return MOK_T_NMT::mapEngineError(type, code, arg1);
}

void KYRSituation::clearWarningState()
{
    warningHandler_ = nullptr;
    firstWarning_ = CMOKError::adopt(nullptr);
    warningCount_ = 0;
}

void KYRSituation::setPending(const CMOKError& error, WKYRErrorHandler* handler, bool fatal)
{
    if (warningHandler_ || firstWarning_.handle() || warningCount_)
        clearWarningState();
    pending_ = error;
    errorHandler_ = handler;
    if (fatal)
        fatal_ = true;
}

void KYRSituation::reportMessage(int type, int code, const Str& arg1, const Str& arg2)
{
    if (type != MT_WARNING)
        setErrorCode(static_cast<std::uint32_t>(code));
    // A warning after an error would keep the error from being delivered.
    if (type == MT_WARNING && pending_.handle())
        return;
    const char* a1 = arg1;
    const char* a2 = arg2;
    MappedError mapped = mapEngineError(type, static_cast<std::uint32_t>(code), a1);
    const char* domain = domainName(mapped.domain);
    const bool xslt = isXSLT(domain);

    WKYRErrorHandler* own = ownErrorHandler();
    WKYRErrorHandler* run = runErrorHandler();
    WKYRErrorHandler* context = contextErrorHandler();
    WKYRErrorHandler* chosen = nullptr;
    if (xslt)
        chosen = present(own) ? own : present(run) ? run : present(context) ? context : nullptr;
    else
        chosen = present(context) ? context : nullptr;
    if (type != MT_ERROR && !chosen)
        return;

    MessageText text = makeMessageText(domain, mapped.code, a1, a2);
    const char* file = getCurrentFile();
    ErrorPlace place{file, getCurrentLine(), getCurrentColumn(), getCurrentVertex(), keepDOMErrors_};
    CMOKError error = CMOKError::adopt(nullptr);
    constructKyrErrorObjForDomain(error, domain, mapped.code, text.text, place);

    if (type != MT_WARNING) {
        setPending(error, chosen, type == MT_ERROR);
        return;
    }
    if (!warningHandler_) {
        firstWarning_ = error;
        warningHandler_ = chosen;
    }
    ++warningCount_;
}

bool skipsClientHandler(const char* component)
{
    static const char* const unrouted[] = {KYR_DOMAIN_DOM, "", "MOK", "OZM"};
    for (const char* u : unrouted)
        if (std::strcmp(component ? component : "", u) == 0)
            return true;
    return false;
}

void KYRSituation::createProcessor(Processor** out)
{
    auto* processor = new Processor();
    processor->attachSituation(*this, 1);
    setProcessor(processor);
    if (out)
        *out = processor;
}

int KYRSituation::destroyProcessor(Processor* processor)
{
    Situation* situation = processor ? processor->situation() : nullptr;
    if (!situation)
        return 1;
    // Every processor made here is marked as not owning its situation, so
    // the situation always stays with its owner.
    const int result = static_cast<int>(engineFreeDataLines(*processor));
    delete processor;
    if (situation->getProcessor() == processor)
        situation->forgetProcessor();
    return result;
}

void KYRSituation::recordFatalError(const CMOKError& error, const NameAtom& component)
{
    WKYRErrorHandler* handler = nullptr;
    const char* name = component.text() ? component.text() : "";
    if (!skipsClientHandler(name)) {
        WKYRErrorHandler* run = runErrorHandler();
        WKYRErrorHandler* context = contextErrorHandler();
        if (isXSLT(name) && present(run))
            handler = run;
        else if (present(context))
            handler = context;
    }
    setPending(error, handler, true);
}

void KYRSituation::deliverFatal(WKYRErrorHandler* handler, const CMOKError& error)
{
    if (!handler->hasContainer())
        throw error;
    if (handler->lastError().handle() == error.handle()) {
        handler->setLastError(CMOKError::adopt(nullptr));
        throw error;
    }
    handler->setLastError(error);
    handler->fatalError(error);  // throws the client's own error, if it answers one
    throw error;
}

void KYRSituation::checkErrorAndWarningHandlers()
{
    // Any pending error is delivered: a job that recorded one never succeeds.
    if (pending_.handle()) {
        CMOKError error = std::move(pending_);
        pending_ = CMOKError::adopt(nullptr);
        WKYRErrorHandler* handler = errorHandler_;
        errorHandler_ = nullptr;
        clearWarningState();
        const bool fatal = fatal_;
        fatal_ = false;
        if (!handler)
            throw error;
        if (fatal)
            deliverFatal(handler, error);
        if (handler->hasContainer())
            handler->error(error);
        return;
    }
    fatal_ = false;
    errorHandler_ = nullptr;
    if (!warningHandler_ || !firstWarning_.handle() || !warningCount_)
        return;
    CMOKError warning = std::move(firstWarning_);
    firstWarning_ = CMOKError::adopt(nullptr);
    WKYRErrorHandler* handler = warningHandler_;
    clearWarningState();
    if (handler->hasContainer())
        handler->warning(warning);
}

}  // namespace MOK_T_NMT

// CMOKError, the throw procedures and the answer of a procedure boundary.
#include "component/broker/error.h"

#include "component/broker/holders.h"

namespace MOK_T_NMT {

CMOKError::CMOKError(const char* message, const char* component, int32_t code, void* info,
                     MOKInfoReleaseProc release)
    : CMOKErrorParent(host::newError(message, component, code, info, release))
{
}

NameAtom CMOKError::getComponent() const
{
    if (!handle_)
        return NameAtom("");
    return NameAtom(host::errorComponent(handle_), false);
}

const char* CMOKError::getMessage() const
{
    MOKStringAtom a = handle_ ? host::errorMessage(handle_) : nullptr;
    const char* text = a ? host::cString(a) : nullptr;
    return text ? text : "";
}

void throwHostError(MOKError handle) { throw CMOKError::adopt(handle); }

void throwNewError(const char* message, const char* component, int32_t code, void* info, MOKInfoReleaseProc release)
{
    throw CMOKError(message, component, code, info, release);
}

void throwInvalidContainer() { throw CMOKError("invalid container", "", 0); }

void throwNoSignature() { throw CMOKError("couldn't get signature", "", 0); }

void throwOutOfMemory() { throw CMOKError::adopt(host::errorAddRef(broker.outOfMemoryError)); }

void throwComponentError(const char* message)
{
    throw CMOKError(message ? message : "KYR: Component is not usable!", "KYR", 1);
}

MOKError getOutOfMemoryError() { return broker.outOfMemoryError; }

namespace {
// The generic error with one reference for the caller. Without a held one
// (before start-up, after shut-down) it is asked of the broker afresh, so a
// boundary never reports a failure as success while a broker is reachable.
MOKError genericError()
{
    if (broker.genericError)
        return host::errorAddRef(broker.genericError);
    if (MOKError e = host::getCoreError(0))
        return e;
    return host::newError("KYR: unexpected exception", "KYR", 1, nullptr, nullptr);
}
}  // namespace

void throwGenericError() { throw CMOKError::adopt(genericError()); }

MOKError currentExceptionAsError() noexcept
{
    try {
        throw;
    } catch (const CMOKErrorParent& e) {
        if (e.handle())
            return host::errorAddRef(e.handle());
        return genericError();
    } catch (...) {
        return genericError();
    }
}

}  // namespace MOK_T_NMT

// CMOKError, the host layer's exception holding one reference to a broker
// error; the throw procedures; and the catching at procedure boundaries that
// turns any exception back into an error handle.
#pragma once

#include "component/broker/client.h"

#include <utility>

namespace MOK_T_NMT {

class NameAtom;

// Base under which every CMOKError is also caught; holds the handle.
class CMOKErrorParent {
public:
    MOKError handle() const { return handle_; }

protected:
    explicit CMOKErrorParent(MOKError handle) : handle_(handle) {}
    MOKError handle_;
};

class CMOKError : public CMOKErrorParent {
public:
    // Takes over one reference (the handle may be null).
    static CMOKError adopt(MOKError handle) { return CMOKError(handle, 0); }
    // A new error through NewError.
    CMOKError(const char* message, const char* component, int32_t code, void* info = nullptr,
              MOKInfoReleaseProc release = nullptr);
    CMOKError(const CMOKError& other) : CMOKErrorParent(host::errorAddRef(other.handle_)) {}
    CMOKError(CMOKError&& other) noexcept : CMOKErrorParent(other.handle_) { other.handle_ = nullptr; }
    CMOKError& operator=(const CMOKError& other)
    {
        CMOKError copy(other);
        std::swap(handle_, copy.handle_);
        return *this;
    }
    ~CMOKError() { host::errorRelease(handle_); }

    // Gives the reference to the caller.
    MOKError release()
    {
        MOKError h = handle_;
        handle_ = nullptr;
        return h;
    }
    int32_t getID() const { return handle_ ? host::errorID(handle_) : 0; }
    // The component's name, or the empty name for a null holder.
    NameAtom getComponent() const;
    // The message text ("" for a null holder); valid while the error lives.
    const char* getMessage() const;

private:
    CMOKError(MOKError handle, int) : CMOKErrorParent(handle) {}
};

// Thrown for arithmetic overflow in size computations.
struct OZMException {
    const char* message;
};

[[noreturn]] void throwHostError(MOKError handle);
inline void checkHostError(MOKError handle)
{
    if (handle)
        throwHostError(handle);
}
[[noreturn]] void throwNewError(const char* message, const char* component, int32_t code, void* info = nullptr,
                                MOKInfoReleaseProc release = nullptr);
[[noreturn]] void throwInvalidContainer();
[[noreturn]] void throwNoSignature();
[[noreturn]] void throwOutOfMemory();
[[noreturn]] void throwComponentError(const char* message);
MOKError getOutOfMemoryError();
// Throws the held generic error (asked of the broker when none is held).
[[noreturn]] void throwGenericError();

// The answer of a procedure boundary to the exception being handled: a
// CMOKError gives AddRef of its handle, anything else the generic error; never
// null while a broker has been reached. Call only inside a catch block.
MOKError currentExceptionAsError() noexcept;

// An out parameter of a registered procedure: null throws "KYR: bad output parameter pointer".
template <typename T>
T* checkedOut(T* out)
{
    if (!out)
        throwNewError("KYR: bad output parameter pointer", "KYR", 2);
    return out;
}

// Runs body and answers null, or the error of whatever it threw.
template <typename Body>
MOKError mokBoundary(Body&& body) noexcept
{
    try {
        body();
        return nullptr;
    } catch (...) {
        return currentExceptionAsError();
    }
}

}  // namespace MOK_T_NMT

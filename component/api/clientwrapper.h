// What every wrapper of a client-implemented object shares: the container
// made for the instance, the fixed-length copy of the client's procedure
// table, the helper singletons holding the class names, and the process-wide
// slot of a deferred client-interface error.
#pragma once

#include "component/broker/error.h"
#include "component/broker/holders.h"
#include "component/broker/lazy.h"
#include "kyr/clients.h"

#include <cstddef>

namespace MOK_T_NMT {

// The deferred client-interface error: one handle with one reference, null
// when empty. Released at shut-down, dropped at unload.
void setDeferredError(MOKError handle);  // takes over the reference; releases what it replaces
MOKError takeDeferredError();            // the caller owns the answer; the slot is empty after
// Throws the deferred error, if any, emptying the slot.
void throwDeferredError();

// A helper singleton of a wrapper kind: the class name registered for its
// instances (and the interface name), acquired on first use.
class WKYRHelper : public MOKHelper {
public:
    WKYRHelper(const char* className, const char* interfaceName, std::uint32_t procCount = 0)
        : MOKHelper(procCount), class_(className), interface_(interfaceName)
    {
    }
    const NameAtom& classAtom()
    {
        acquireNames(class_, interface_);
        return *className();
    }
    const NameAtom& interfaceAtom()
    {
        acquireNames(class_, interface_);
        return *interfaceName();
    }

private:
    const char* class_;
    const char* interface_;
};
WKYRHelper& binInputStreamHelper();
WKYRHelper& binOutputStreamHelper();
WKYRHelper& entityResolverHelper();
WKYRHelper& errorHandlerHelper();
WKYRHelper& xmlOutputHandlerHelper();

class WKYRClientBase : public Allocated {
public:
    WKYRClientBase(const WKYRClientBase&) = delete;
    WKYRClientBase& operator=(const WKYRClientBase&) = delete;
    // Releasing the container lets the broker delete the instance.
    virtual ~WKYRClientBase() = default;

    MOKContainer container() const { return container_.get(); }
    bool hasContainer() const { return container_.get() != nullptr; }
    // Releases the container, which lets the broker delete the instance.
    void releaseContainer() { container_ = ContainerRef(); }

protected:
    explicit WKYRClientBase(const char* wrapperName) : name_(wrapperName) {}

    // Copies at most count entries of table into procs, looking at entry
    // count only to see whether the table is longer; a longer or a null
    // table stores the "newer client interface not supported" error in the
    // deferred slot. Answers whether the table was accepted.
    bool copyTable(const MOKProc* table, MOKProc* procs, std::size_t count);
    // NewContainer, RegisterInstance with the factory's Delete, then
    // DecrementWithoutDelete: the holder has the only reference. Any failure
    // leaves no container and is not reported. The class name comes from the
    // helper, or is interned here when there is none.
    void makeContainer(void* instance, const MOKProc* factory, WKYRHelper* helper, const char* className);
    // Both steps for a wrapper over (instance, factory table, method table):
    // a null factory table counts as a null method table.
    void wrap(void* instance, const MOKProc* factory, const MOKProc* methods, MOKProc* procs, std::size_t count,
              WKYRHelper* helper, const char* className);
    // "<wrapper>::<method>, client procedure missing".
    [[noreturn]] void missing(const char* method) const;

    ContainerRef container_;
    const char* name_;
};

// N known procedures, positions as in kyr/clients.h.
template <std::size_t N>
class WKYRClient : public WKYRClientBase {
public:
    static constexpr std::size_t kProcCount = N;
    // The wrapper's own copy of the client's table (entries past it are null).
    const MOKProc* procedures() const { return table_; }

protected:
    using WKYRClientBase::WKYRClientBase;
    // The procedure at i; a null entry throws the missing-procedure error.
    template <typename P>
    P required(std::size_t i, const char* method) const
    {
        if (!table_[i])
            missing(method);
        return kyr::mok::procAs<P>(table_[i]);
    }
    template <typename P>
    P optional(std::size_t i) const
    {
        return kyr::mok::procAs<P>(table_[i]);
    }
    // Releases this wrapper's container, then takes the other's (which is
    // left without one) and copies its procedures.
    void takeClient(WKYRClient& other)
    {
        container_ = ContainerRef();
        container_ = std::move(other.container_);
        for (std::size_t i = 0; i < N; ++i)
            procs_[i] = other.procs_[i];
    }

    MOKProc procs_[N] = {};
    const MOKProc* table_ = procs_;
};

}  // namespace MOK_T_NMT

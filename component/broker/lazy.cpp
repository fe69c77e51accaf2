// The LazyTerminate list's walks and the helper singletons' base.
#include "component/broker/lazy.h"

#include "component/broker/error.h"
#include "component/broker/holders.h"

#include <new>

namespace MOK_T_NMT {

// Constant-initialised, so static helpers in other source files can link themselves here whatever
// order their constructors run in.
constinit LazyTerminateList lazyTerminateList{nullptr, 0};

bool startLazyTerminateList(LazyTerminateList& list)
{
    for (LazyTerminate* e = list.head; e; e = e->next) {
        bool ok = false;
        try {
            ok = e->start();
        } catch (...) {
            ok = false;
        }
        if (ok)
            continue;
        // Undoes the starts from the head up to e, not including it: if A and B started and C
        // failed, A and B are terminated and C is not.
        for (LazyTerminate* done = list.head; done != e; done = done->next) {
            try {
                done->terminate();
            } catch (...) {
            }
        }
        return false;
    }
    return true;
}

void terminateLazyTerminateList(LazyTerminateList& list)
{
    // The next link is read after terminate() returns, so an element must not unlink or delete
    // itself there.
    for (LazyTerminate* e = list.head; e; e = e->next) {
        try {
            e->terminate();
        } catch (...) {
        }
    }
}

void forgetLazyTerminateList(LazyTerminateList& list)
{
    for (LazyTerminate* e = list.head; e; e = e->next)
        e->forget();
}

namespace {
// A NameAtom in a block of its own, from the library's allocation.
NameAtom* newNameBlock(const char* text)
{
    void* block = allocateMemory(sizeof(NameAtom));
    try {
        return new (block) NameAtom(text);
    } catch (...) {
        // Placement new does not free the block when the constructor throws.
        releaseMemory(block);
        throw;
    }
}

void deleteNameBlock(NameAtom*& name)
{
    if (!name)
        return;
    name->~NameAtom();
    releaseMemory(name);
    name = nullptr;
}
}  // namespace

void MOKHelper::acquireNames(const char* className, const char* interfaceName)
{
    if (namesAcquired_)
        return;
    // Held in a local until the second name succeeds, so a throw leaves both members null and a
    // later call starts over.
    NameAtom* cls = newNameBlock(className);
    try {
        interfaceName_ = newNameBlock(interfaceName);
    } catch (...) {
        deleteNameBlock(cls);
        throw;
    }
    className_ = cls;
    namesAcquired_ = true;
}

void MOKHelper::terminate()
{
    deleteVTabs(tables_);
    deleteNameBlock(className_);
    deleteNameBlock(interfaceName_);
    namesAcquired_ = false;
}

void MOKHelper::forget()
{
    // Only the pointers are dropped, since destroying a NameAtom would call the host.
    className_ = nullptr;
    interfaceName_ = nullptr;
    namesAcquired_ = false;
    factory_ = nullptr;
}

}  // namespace MOK_T_NMT

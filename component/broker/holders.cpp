// ContainerRef, NameAtom and the object lookup of procedure shims.
#include "component/broker/holders.h"

#include "component/broker/error.h"

namespace MOK_T_NMT {

ContainerRef::ContainerRef(MOKContainer container)
{
    if (!host::containerAddRef(container))
        throwInvalidContainer();
    // Set only once the reference is counted: if the AddRef fails, the throw leaves nothing for a
    // release to undo.
    handle_ = container;
}

ContainerRef::ContainerRef(const ContainerRef& other)
{
    if (!other.handle_)
        return;
    if (!host::containerAddRef(other.handle_))
        throwInvalidContainer();
    handle_ = other.handle_;
}

NameAtom::NameAtom(const char* text) : atom_(host::newStringAtom(text))
{
    if (!atom_)
        throwOutOfMemory();
    text_ = host::cString(atom_);
}

NameAtom::NameAtom(MOKStringAtom atom, bool adopt) : atom_(atom)
{
    if (!atom_)
        return;
    if (!adopt)
        host::stringAddRef(atom_);
    text_ = host::cString(atom_);
}

void* getObject(MOKContainer container, const char* className)
{
    NameAtom cls(className);
    // Interned names share one pointer, so comparing addresses is enough; a match is answered from
    // the primary record without NGetInstance. A null container skips this test and goes to the
    // broker.
    if (container && primaryRecord(container)->className == cls.text())
        return primaryRecord(container)->instance;
    void* instance = nullptr;
    checkHostError(host::nGetInstance(&instance, container, cls.atom()));
    return instance;
}

void* requireObject(MOKContainer container, const char* className)
{
    // Checked here because getObject would pass a null container on to the broker.
    if (!container)
        throwInvalidContainer();
    void* object = getObject(container, className);
    if (!object)
        throwInvalidContainer();
    return object;
}

}  // namespace MOK_T_NMT

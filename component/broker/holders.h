// Owning holders of one container reference (ContainerRef) and of one
// interned name (NameAtom); both release what they hold when destroyed.
#pragma once

#include "component/broker/client.h"

#include <utility>

namespace MOK_T_NMT {

class ContainerRef {
public:
    ContainerRef() = default;
    // Takes a reference of its own; a dead or null container throws "invalid container".
    explicit ContainerRef(MOKContainer container);
    // A null source gives a null holder; a dead one throws "invalid container".
    ContainerRef(const ContainerRef& other);
    ContainerRef(ContainerRef&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
    ContainerRef& operator=(const ContainerRef& other)
    {
        ContainerRef copy(other);
        std::swap(handle_, copy.handle_);
        return *this;
    }
    ContainerRef& operator=(ContainerRef&& other) noexcept
    {
        std::swap(handle_, other.handle_);
        return *this;
    }
    ~ContainerRef()
    {
        if (handle_)
            host::containerRelease(handle_);
    }
    // Takes over a reference the caller holds (a new container, for example).
    static ContainerRef adopt(MOKContainer container)
    {
        ContainerRef r;
        r.handle_ = container;
        return r;
    }

    MOKContainer get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }
    MOKContainer release()
    {
        MOKContainer h = handle_;
        handle_ = nullptr;
        return h;
    }

private:
    MOKContainer handle_ = nullptr;
};

class NameAtom {
public:
    // Interns text; a broker that cannot throws the out-of-memory error.
    explicit NameAtom(const char* text);
    // Counts the atom with AddRef, unless the caller hands its own reference over.
    NameAtom(MOKStringAtom atom, bool adopt);
    NameAtom(const NameAtom& other) : NameAtom(other.atom_, false) {}
    NameAtom(NameAtom&& other) noexcept : atom_(other.atom_), text_(other.text_)
    {
        other.atom_ = nullptr;
        other.text_ = nullptr;
    }
    NameAtom& operator=(const NameAtom& other)
    {
        NameAtom copy(other);
        std::swap(atom_, copy.atom_);
        std::swap(text_, copy.text_);
        return *this;
    }
    ~NameAtom()
    {
        if (atom_)
            host::deleteStringAtom(atom_);
    }

    MOKStringAtom atom() const { return atom_; }
    // The interned text: equal names have the same pointer.
    const char* text() const { return text_; }
    bool operator==(const NameAtom& other) const { return text_ == other.text_; }

private:
    MOKStringAtom atom_ = nullptr;
    const char* text_ = nullptr;
};

// The instance of class className in a container: the primary record's when it
// names that class, else the broker's NGetInstance (an error is thrown).
void* getObject(MOKContainer container, const char* className);
// The same for an object the caller needs: a null container or no such
// object throws "invalid container".
void* requireObject(MOKContainer container, const char* className);

}  // namespace MOK_T_NMT

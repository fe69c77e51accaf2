// The LazyTerminate list: helper singletons and other process-wide holders of
// host objects, started with the broker client, terminated at shut-down and
// told to forget the host at unload.
#pragma once

#include "component/broker/vtab.h"
#include "engine/base/memory.h"

namespace MOK_T_NMT {

class NameAtom;

// An intrusive list {head, count} of elements that unlink themselves.
template <class T>
struct double_linked_list {
    T* head;
    std::uint32_t count;

    void pushFront(T* e)
    {
        e->next = head;
        e->prev = nullptr;
        e->list = this;
        if (head)
            head->prev = e;
        head = e;
        ++count;
    }
    void remove(T* e)
    {
        if (e->list != this)
            return;
        if (e->prev)
            e->prev->next = e->next;
        else if (head == e)
            head = e->next;
        if (e->next)
            e->next->prev = e->prev;
        e->next = e->prev = nullptr;
        e->list = nullptr;
        --count;
    }
    // Drops every element without touching it.
    void clear()
    {
        head = nullptr;
        count = 0;
    }
};

struct MOKDLLEParent {};

template <class T, class Parent>
struct double_linked_list_element : Parent {
    T* next = nullptr;
    T* prev = nullptr;
    double_linked_list<T>* list = nullptr;
};

class LazyTerminate;
using LazyTerminateList = double_linked_list<LazyTerminate>;
// Ready before any static constructor runs.
extern constinit LazyTerminateList lazyTerminateList;

class LazyTerminate : public double_linked_list_element<LazyTerminate, MOKDLLEParent> {
public:
    // Links the element at the head of the list.
    explicit LazyTerminate(LazyTerminateList& list = lazyTerminateList) { list.pushFront(this); }
    LazyTerminate(const LazyTerminate&) = delete;
    LazyTerminate& operator=(const LazyTerminate&) = delete;
    virtual ~LazyTerminate()
    {
        if (list)
            list->remove(this);
    }
    virtual bool start() { return true; }
    // Releases the host objects held (the broker is still there).
    virtual void terminate() {}
    // Drops the host objects held without calling the host (it may be gone).
    virtual void forget() {}
};

// Starts every element from the head; when one answers false or throws, the
// elements before it are terminated and the answer is false.
bool startLazyTerminateList(LazyTerminateList& list = lazyTerminateList);
void terminateLazyTerminateList(LazyTerminateList& list = lazyTerminateList);
void forgetLazyTerminateList(LazyTerminateList& list = lazyTerminateList);

// Base of the helper singletons: the class and interface names acquired on
// first use, the cached method tables of the class, and the cached table of
// its factory interface.
class MOKHelper : public LazyTerminate {
public:
    explicit MOKHelper(std::uint32_t procCount, LazyTerminateList& list = lazyTerminateList)
        : LazyTerminate(list), tables_{nullptr, 0, procCount}
    {
    }
    // Interns both names unless they are held already.
    void acquireNames(const char* className, const char* interfaceName);
    bool namesAcquired() const { return namesAcquired_; }
    const NameAtom* className() const { return className_; }
    const NameAtom* interfaceName() const { return interfaceName_; }
    MOKVTabList& tables() { return tables_; }
    void*& factory() { return factory_; }

    void terminate() override;
    void forget() override;

private:
    bool namesAcquired_ = false;
    NameAtom* className_ = nullptr;      // each in a block of its own
    NameAtom* interfaceName_ = nullptr;
    MOKVTabList tables_;
    void* factory_ = nullptr;
};

// A list of cached tables of one host interface, for objects the library
// reaches without a helper of their own.
template <class Traits>
class TDelVTabList : public LazyTerminate {
public:
    explicit TDelVTabList(LazyTerminateList& list = lazyTerminateList)
        : LazyTerminate(list), tables_{nullptr, 0, Traits::procCount}
    {
    }
    MOKVTabList& tables() { return tables_; }
    void terminate() override { deleteVTabs(tables_); }
    void forget() override { tables_.head = nullptr, tables_.count = 0; }

private:
    MOKVTabList tables_;
};

struct MOKDataStoreTraits {
    static constexpr std::uint32_t procCount = 1;
    static constexpr ProcName rows[] = {{"GetBlock", "MOKDataStoreGetBlockProcV2"}};
};
struct MOKSizedDataStoreTraits {
    static constexpr std::uint32_t procCount = 1;
    static constexpr ProcName rows[] = {{"GetSize", "MOKSizedDataStoreGetSizeProc"}};
};
struct MOKDataBlockStreamTraits {
    static constexpr std::uint32_t procCount = 2;
    static constexpr ProcName rows[] = {{"GetNextBlock", "MOKDataBlockStreamGetNextBlockProc"},
                                        {"Rewind", "MOKDataBlockStreamRewindProc"}};
};

// An object that a terminate element deletes at shut-down.
class MOKListedObject;
using MOKObjectList = double_linked_list<MOKListedObject>;
class MOKListedObject : public double_linked_list_element<MOKListedObject, Allocated> {
public:
    explicit MOKListedObject(MOKObjectList& list) { list.pushFront(this); }
    MOKListedObject(const MOKListedObject&) = delete;
    MOKListedObject& operator=(const MOKListedObject&) = delete;
    virtual ~MOKListedObject()
    {
        if (list)
            list->remove(this);
    }
};

// Deletes every member at shut-down; forgets them at unload.
class CMOKObjectListTerminate : public LazyTerminate {
public:
    using LazyTerminate::LazyTerminate;
    MOKObjectList& objects() { return objects_; }
    void terminate() override
    {
        while (objects_.head)
            delete objects_.head;
    }
    void forget() override { objects_.clear(); }

private:
    MOKObjectList objects_{nullptr, 0};
};

class CMOKSimpleStreamTerminate : public CMOKObjectListTerminate {
public:
    using CMOKObjectListTerminate::CMOKObjectListTerminate;
};
class CMOKRewindableStreamTerminate : public CMOKObjectListTerminate {
public:
    using CMOKObjectListTerminate::CMOKObjectListTerminate;
};
class CMOKPositionableStreamTerminate : public CMOKObjectListTerminate {
public:
    using CMOKObjectListTerminate::CMOKObjectListTerminate;
};

}  // namespace MOK_T_NMT

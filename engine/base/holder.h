// Holder: the owning holder of one temporary object or plain buffer (a
// pointer and an ownership flag), so that an exception passing through an
// engine function frees what the function made; and deleteOwned, the one way
// the engine frees such an item.
#pragma once

#include <type_traits>

#include "engine/base/memory.h"

// Plain buffers (char, void) go back through releaseMemory, objects through delete.
template <typename T>
void deleteOwned(T* item)
{
    using Target = std::remove_cv_t<T>;
    if constexpr (std::is_same_v<Target, char> || std::is_same_v<Target, void>)
        releaseMemory(const_cast<void*>(static_cast<const void*>(item)));
    else
        delete item;
}

template <typename T>
class Holder {
public:
    Holder() = default;
    explicit Holder(T* item, bool owns = true) : item_(item), owns_(owns) {}
    ~Holder() { reset(); }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;

    // Frees the item when owned, then holds item.
    void assign(T* item, bool owns)
    {
        reset();
        item_ = item;
        owns_ = owns;
    }
    // Frees the item when owned; both fields are cleared.
    void reset()
    {
        if (owns_ && item_)
            deleteOwned(item_);
        item_ = nullptr;
        owns_ = false;
    }
    // Hands the item to the caller, who owns it from now on.
    T* release()
    {
        T* item = item_;
        item_ = nullptr;
        owns_ = false;
        return item;
    }

    T* get() const { return item_; }
    T* operator->() const { return item_; }
    T& operator*() const { return *item_; }
    bool owns() const { return owns_; }

private:
    T* item_ = nullptr;
    bool owns_ = false;
};

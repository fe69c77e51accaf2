// The list templates: List<T> (a growable block of trivially copyable items),
// PList<T> (pointers whose objects the list's owner deletes) and SList<T> (a
// PList with a virtual comparison for sorting). Blocks grow by doubling from a
// first-allocation hint and are obtained through virtual operations, so that
// a subclass can place them in an arena. A list never frees what its items
// point to (PList::freeAll aside).
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "engine/base/holder.h"
#include "engine/base/memory.h"

// The bodies shared by every list whose items have S bytes.
template <std::size_t S>
class ListBody : public Allocated {
public:
    // The hint is 2^log2Hint items, log2Hint taken within 0 to 29.
    explicit ListBody(int log2Hint) : hint_(1 << (log2Hint < 0 ? 0 : log2Hint > 29 ? 29 : log2Hint)) {}
    ListBody(const ListBody&) = delete;
    ListBody& operator=(const ListBody&) = delete;

    virtual void swap(int i, int j)
    {
        checkIndex(i);
        checkIndex(j);
        unsigned char tmp[S];
        std::memcpy(tmp, at(i), S);
        std::memcpy(at(i), at(j), S);
        std::memcpy(at(j), tmp, S);
    }
    virtual ~ListBody()
    {
        count_ = 0;
        allocated_ = 0;
        freeBlock(&items_);
    }
    // Block operations; a subclass may take its blocks elsewhere (an arena).
    virtual void* allocBlock(int bytes) { return allocateMemory(static_cast<std::size_t>(bytes)); }
    // Never shrinks: a smaller or equal size answers the same block.
    virtual void* reallocBlock(void* block, int newBytes, int oldBytes)
    {
        if (newBytes <= oldBytes)
            return block;
        void* grown = allocBlock(newBytes);
        if (block) {
            std::memcpy(grown, block, static_cast<std::size_t>(oldBytes));
            freeBlock(&block);
        }
        return grown;
    }
    virtual void freeBlock(void** block)
    {
        if (*block)
            releaseMemory(*block);
        *block = nullptr;
    }

    int count() const { return count_; }
    int allocated() const { return allocated_; }
    int hint() const { return hint_; }

    // Empties the list and frees its block (count and allocated 0).
    void clear()
    {
        count_ = 0;
        allocated_ = 0;
        freeBlock(&items_);
    }
    void removeLast()
    {
        if (count_ <= 0)
            throw int(-1);
        --count_;
        shrink();
    }
    void removeAt(int index)
    {
        checkIndex(index);
        std::memmove(at(index), at(index + 1), S * static_cast<std::size_t>(count_ - index - 1));
        --count_;
        shrink();
    }

protected:
    void checkIndex(int index) const
    {
        if (index < 0 || index >= count_)
            throw int(-1);
    }
    unsigned char* at(int index) const { return static_cast<unsigned char*>(items_) + S * static_cast<std::size_t>(index); }

    // Room for one more item. A failure (the host's out-of-memory error, or
    // std::bad_alloc when the block would reach 2^31 bytes) leaves the list as it was.
    void grow()
    {
        if (!items_) {
            std::int64_t bytes = std::int64_t(hint_) * std::int64_t(S);
            if (bytes > INT32_MAX)
                throw std::bad_alloc();
            items_ = allocBlock(static_cast<int>(bytes));
            allocated_ = hint_;
            return;
        }
        std::int64_t more = std::int64_t(allocated_) * 2;
        std::int64_t bytes = more * std::int64_t(S);
        if (bytes > INT32_MAX)
            throw std::bad_alloc();
        items_ = reallocBlock(items_, static_cast<int>(bytes), static_cast<int>(allocated_ * S));
        allocated_ = static_cast<int>(more);
    }
    // After a removal: bookkeeping shrinks to a power of two at or above the
    // hint; the base block operations keep the memory.
    void shrink()
    {
        int c = count_;
        if (c >= hint_ && (c & (c - 1)) == 0) {
            int old = allocated_;
            items_ = reallocBlock(items_, static_cast<int>(c * S), static_cast<int>(old * S));
            allocated_ = c;
        }
    }
    int count_ = 0;
    void* items_ = nullptr;
    int allocated_ = 0;
    int hint_;
};

template <typename T>
class List : public ListBody<sizeof(T)> {
    static_assert(std::is_trivially_copyable_v<T>, "list items are copied as bytes");
    using Body = ListBody<sizeof(T)>;

public:
    // The first block holds 2^log2Hint items (log2Hint below 30).
    explicit List(int log2Hint = 2) : Body(log2Hint) {}

    void append(T item)
    {
        if (this->count_ >= this->allocated_)
            this->grow();
        items()[this->count_++] = item;
    }
    // Bad index, or last() of an empty list: throws int -1.
    T& operator[](int index)
    {
        this->checkIndex(index);
        return items()[index];
    }
    const T& operator[](int index) const
    {
        this->checkIndex(index);
        return items()[index];
    }
    T& last()
    {
        this->checkIndex(this->count_ - 1);
        return items()[this->count_ - 1];
    }
    const T& last() const
    {
        this->checkIndex(this->count_ - 1);
        return items()[this->count_ - 1];
    }
protected:
    T* items() const { return static_cast<T*>(this->items_); }
};

template <typename T>
class PList : public List<T> {
    static_assert(std::is_pointer_v<T>, "PList holds pointers");

public:
    explicit PList(int log2Hint = 2) : List<T>(log2Hint) {}

    // Deletes every item, then empties the list and frees its block.
    void freeAll()
    {
        for (int i = 0; i < this->count_; ++i)
            deleteOwned(this->items()[i]);
        this->clear();
    }
    // Appends an item made for the list; when the append fails the item is deleted.
    void appendOwned(T item)
    {
        try {
            this->append(item);
        } catch (...) {
            deleteOwned(item);
            throw;
        }
    }
};

template <typename T>
class SList : public PList<T> {
public:
    explicit SList(int log2Hint = 2) : PList<T>(log2Hint) {}
    // Order of items i and j for the sort: negative, zero or positive.
    virtual int compare(int i, int j, void* context) = 0;
};

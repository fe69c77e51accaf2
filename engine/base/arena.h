// QuenArena: the block arena of trees and processors. Bump allocation with
// alignment from a chain of large blocks, all released at once; and
// QuenArenaMember, the base of objects that live in an arena.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/base/memory.h"

// One block of an arena: this header and the block's bytes are one allocation,
// the bytes starting right after the header (16-byte aligned).
struct alignas(16) QuenArenaBlock {
    char* data;
    QuenArenaBlock* next;
    std::uint32_t free;  // bytes not yet handed out, counted from the end
};

class QuenArena {
public:
    // blockSize is rounded down to a multiple of 16. With growingStart the
    // first block has 1536 bytes and the second 8192, for small temporary
    // trees. With maxBlockSize above blockSize, each block after the first
    // of blockSize bytes doubles, up to maxBlockSize: a large tree takes
    // few large blocks (given to transparent huge pages where the system
    // has them), a small one stays in small blocks.
    QuenArena(std::uint32_t blockSize, bool growingStart, std::uint32_t maxBlockSize = 0);
    ~QuenArena();
    QuenArena(const QuenArena&) = delete;
    QuenArena& operator=(const QuenArena&) = delete;

    // size bytes at an offset of the block that is a multiple of alignment (a
    // power of two up to 16). Never null: a failed block allocation, a negative
    // size or a size whose block would not fit 32 bits throws out-of-memory
    // and leaves the arena as it was.
    void* allocate(int size, int alignment)
    {
        // The common case inline: the last block has room.
        if (last_ && size >= 0) {
            const std::uint32_t free = last_->free & ~std::uint32_t(alignment - 1);
            if (free >= std::uint32_t(size)) {
                last_->free = free - std::uint32_t(size);
                return last_->data + (currentBlockSize_ - free);
            }
        }
        return allocateInNewBlock(size, alignment);
    }

    // Grows the arena's last allocation, block of oldSize bytes, in place to
    // newSize bytes when the last block has room; answers whether it did.
    bool growLast(void* block, int oldSize, int newSize)
    {
        if (!last_ || !isLast(block, oldSize) || newSize < oldSize || last_->free < std::uint32_t(newSize - oldSize))
            return false;
        last_->free -= std::uint32_t(newSize - oldSize);
        return true;
    }
    // Gives back the end of the last allocation (block, of oldSize bytes),
    // keeping newSize bytes; anything else is left as it is.
    void shrinkLast(void* block, int oldSize, int newSize)
    {
        if (last_ && isLast(block, oldSize) && newSize >= 0 && newSize <= oldSize)
            last_->free += std::uint32_t(oldSize - newSize);
    }

    // Frees every block; the arena is as freshly constructed.
    void freeAll();

    std::uint32_t blockSize() const { return blockSize_; }
    std::uint32_t currentBlockSize() const { return currentBlockSize_; }
    const QuenArenaBlock* firstBlock() const { return first_; }
    const QuenArenaBlock* lastBlock() const { return last_; }

private:
    bool isLast(const void* block, int size) const
    {
        return static_cast<const char*>(block) + size == last_->data + (currentBlockSize_ - last_->free);
    }
    QuenArenaBlock* newBlock(std::uint64_t size);
    // allocate when the last block has no room (or there is none).
    void* allocateInNewBlock(int size, int alignment);

    std::uint32_t blockSize_;
    std::uint32_t maxBlockSize_;
    std::uint32_t currentBlockSize_ = 0;
    bool growingStart_;
    QuenArenaBlock* first_ = nullptr;
    QuenArenaBlock* last_ = nullptr;
};

// Base of classes whose objects are placed in an arena (new (arena) T(...)).
// Deleting such an object runs its destructor and frees nothing: the memory
// goes back with the arena. There is no arena-less new.
struct QuenArenaMember {
    static void* operator new(std::size_t size, QuenArena& arena)
    {
        return arena.allocate(static_cast<int>(size), 8);
    }
    static void* operator new(std::size_t) = delete;
    static void* operator new[](std::size_t) = delete;
    static void operator delete(void*) noexcept {}
    static void operator delete(void*, QuenArena&) noexcept {}
};

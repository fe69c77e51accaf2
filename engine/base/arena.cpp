// The block arena: block choice, alignment and release.
#include "engine/base/arena.h"

QuenArena::QuenArena(std::uint32_t blockSize, bool growingStart)
    : blockSize_(blockSize & ~std::uint32_t(15)), growingStart_(growingStart)
{
}

QuenArena::~QuenArena() { freeAll(); }

void QuenArena::freeAll()
{
    for (QuenArenaBlock* block = first_; block;) {
        QuenArenaBlock* next = block->next;
        releaseMemory(block);
        block = next;
    }
    first_ = last_ = nullptr;
    currentBlockSize_ = 0;
}

QuenArenaBlock* QuenArena::newBlock(std::uint64_t size)
{
    auto* block = static_cast<QuenArenaBlock*>(allocateMemory(sizeof(QuenArenaBlock) + size));
    block->data = reinterpret_cast<char*>(block + 1);
    block->next = nullptr;
    block->free = static_cast<std::uint32_t>(size);
    return block;
}

void* QuenArena::allocateInNewBlock(int size, int alignment)
{
    if (size < 0)
        throwOutOfMemory();
    std::uint64_t blockSize = blockSize_;
    if (growingStart_) {
        if (!first_)
            blockSize = 1536;
        else if (first_ == last_)
            blockSize = 8192;
    }
    if (std::uint64_t(size) > blockSize)
        blockSize = (std::uint64_t(size) | 15) + 1;
    if (blockSize > UINT32_MAX)
        throwOutOfMemory();

    if (!first_) {
        first_ = last_ = newBlock(blockSize);
        currentBlockSize_ = static_cast<std::uint32_t>(blockSize);
    }
    std::uint32_t free = last_->free & ~std::uint32_t(alignment - 1);
    if (free < std::uint32_t(size)) {
        QuenArenaBlock* block = newBlock(blockSize);
        last_->next = block;
        last_ = block;
        currentBlockSize_ = static_cast<std::uint32_t>(blockSize);
        free = currentBlockSize_;
    }
    last_->free = free - std::uint32_t(size);
    return last_->data + (currentBlockSize_ - free);
}

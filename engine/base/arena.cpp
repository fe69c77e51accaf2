// The block arena: block choice, alignment and release.
#include "engine/base/arena.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

// Blocks from this size on ask for transparent huge pages over the 2 MiB
// pages they contain: a few faults per block in place of one per 4 KiB.
constexpr std::uint64_t kHugePage = std::uint64_t(2) << 20;
constexpr std::uint64_t kHugeBlock = 2 * kHugePage;

void adviseHugePages(char* data, std::uint64_t size)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (size < kHugeBlock)
        return;
    const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kHugePage - 1);
    if (end > start)
        madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);  // advice only: failure is harmless
#else
    (void)data;
    (void)size;
#endif
}

}  // namespace

QuenArena::QuenArena(std::uint32_t blockSize, bool growingStart, std::uint32_t maxBlockSize)
    : blockSize_(blockSize & ~std::uint32_t(15)), maxBlockSize_(maxBlockSize & ~std::uint32_t(15)),
      growingStart_(growingStart)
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
    adviseHugePages(block->data, size);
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
    // Doubling from the last regular block (growingStart's small ones and
    // oversized ones aside) up to the maximum.
    if (maxBlockSize_ > blockSize_ && currentBlockSize_ >= blockSize_ && blockSize == blockSize_) {
        blockSize = std::uint64_t(currentBlockSize_) * 2;
        if (blockSize > maxBlockSize_)
            blockSize = maxBlockSize_;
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

// String pool growth: reuse of free blocks, in-place doubling of a block that
// one string fills, else a new block in front.
#include "xmlparser/stringpool.h"

#include <cstddef>
#include <cstring>

namespace {

// Builds strings at the end of the first block in the chain and moves the unfinished one when its
// room runs out. The append functions write at ptr until it meets end and then call grow, which
// resets start, ptr and end together so that the string stays contiguous. The copy functions
// finish with keep, after which growth leaves that string where it is.
constexpr std::int32_t kMinBlockSize = 1024;
constexpr std::int32_t kMaxBlockSize = INT32_MAX;

std::size_t blockBytes(std::int32_t size) {
    return sizeof(XML_PoolBlock) + static_cast<std::size_t>(size);
}

}  // namespace

void XML_StringPool::init(const XML_MemorySuite* suite) {
    blocks = nullptr;
    freeBlocks = nullptr;
    end = nullptr;
    ptr = nullptr;
    start = nullptr;
    memory = suite;
}

// No memory goes back to the suite here. When free blocks exist already, the used ones are pushed
// in front one by one, which needs next to be saved before it is overwritten.
void XML_StringPool::releaseBlocks() {
    if (!freeBlocks) {
        freeBlocks = blocks;
    } else {
        XML_PoolBlock* p = blocks;
        while (p) {
            XML_PoolBlock* next = p->next;
            p->next = freeBlocks;
            freeBlocks = p;
            p = next;
        }
    }
    blocks = nullptr;
    start = nullptr;
    ptr = nullptr;
    end = nullptr;
}

void XML_StringPool::destroy() {
    for (XML_PoolBlock* lists[] = {blocks, freeBlocks}; XML_PoolBlock* p : lists) {
        while (p) {
            XML_PoolBlock* next = p->next;
            memory->release(p);
            p = next;
        }
    }
    // The pool ends empty but keeps its suite, so it can be filled or destroyed again.
    init(memory);
}

bool XML_StringPool::grow() {
    const std::ptrdiff_t used = ptr - start;  // the string being built
    if (freeBlocks) {
        if (!start) {
            XML_PoolBlock* b = freeBlocks;
            freeBlocks = b->next;
            b->next = blocks;
            blocks = b;
            start = ptr = b->chars();
            end = start + b->size;
            return true;
        }
        // The block must be strictly larger than the string, so that at least one character fits
        // after the copy. Just the first free block is tried.
        if (freeBlocks->size > used) {
            XML_PoolBlock* b = freeBlocks;
            freeBlocks = b->next;
            b->next = blocks;
            blocks = b;
            std::memcpy(b->chars(), start, static_cast<std::size_t>(used));
            start = b->chars();
            ptr = start + used;
            end = start + b->size;
            return true;
        }
    }
    // A string that starts the block has no kept strings before it, so moving the block
    // invalidates no pointer to a kept string.
    if (blocks && start == blocks->chars()) {
        // One string fills the current block: double it in place.
        if (used > kMaxBlockSize / 2)
            return false;
        std::int32_t size = static_cast<std::int32_t>(used * 2);
        // A large appendBytes can ask for growth while the block is still mostly empty. With 300
        // of 1024 characters used, doubling gives 600, which is no gain, so the block size is
        // doubled to 2048 instead.
        if (size <= blocks->size)
            size = blocks->size > kMaxBlockSize / 2 ? kMaxBlockSize : blocks->size * 2;
        void* moved = memory->reallocate(blocks, blockBytes(size));
        if (!moved)
            return false;
        blocks = static_cast<XML_PoolBlock*>(moved);
        blocks->size = size;
        start = blocks->chars();
        ptr = start + used;
        end = start + size;
        return true;
    }
    // Kept strings stay in the old block, and only the unfinished one moves. With 200 characters
    // the new block has 1024, with 1500 it has 3000.
    std::int32_t size;
    if (used < kMinBlockSize) {
        size = kMinBlockSize;
    } else {
        if (used > kMaxBlockSize / 2)
            return false;
        size = static_cast<std::int32_t>(used * 2);
    }
    void* raw = memory->allocate(blockBytes(size));
    if (!raw)
        return false;
    XML_PoolBlock* b = static_cast<XML_PoolBlock*>(raw);
    b->size = size;
    b->next = blocks;
    blocks = b;
    if (used)
        std::memcpy(b->chars(), start, static_cast<std::size_t>(used));
    start = b->chars();
    ptr = start + used;
    end = start + size;
    return true;
}

char* XML_StringPool::append(const XML_Encoding* encoding, const char* text, const char* textEnd) {
    if (!ptr && !grow())
        return nullptr;
    for (;;) {
        // The conversion advances both text and ptr, so after growth it resumes where it stopped
        // instead of starting over.
        XML_ConvertResult r = encoding->toUtf8(encoding, &text, textEnd, &ptr, end);
        if (r != XML_ConvertResult::outputExhausted)
            break;
        if (!grow())
            return nullptr;
    }
    return start;
}

char* XML_StringPool::storeString(const XML_Encoding* encoding, const char* text, const char* textEnd) {
    if (!append(encoding, text, textEnd) || !appendChar('\0'))
        return nullptr;
    return start;
}

char* XML_StringPool::appendString(const char* string) {
    while (*string)
        if (!appendChar(*string++))
            return nullptr;
    return start;
}

const char* XML_StringPool::copyString(const char* string) {
    do {
        if (!appendChar(*string))
            return nullptr;
    } while (*string++);
    const char* copy = start;
    keep();
    return copy;
}

const char* XML_StringPool::copyStringNGrowing(const char* string, std::int32_t n) {
    if (!ptr && !grow())
        return nullptr;
    if (!appendBytes(string, n) || !appendChar('\0'))
        return nullptr;
    const char* copy = start;
    keep();
    return copy;
}

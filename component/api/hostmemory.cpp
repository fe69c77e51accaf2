// Host blocks, the host-memory byte buffer and the parser's memory suite.
#include "component/api/hostmemory.h"

#include "component/broker/error.h"
#include "engine/base/memory.h"

#include <cstring>

namespace MOK_T_NMT {

HostBlock::HostBlock(std::size_t size) : block_(host::memAlloc(size ? size : 1))
{
    if (!block_)
        throwOutOfMemory();
}

HostBlock::~HostBlock() { freeHostBlock(*this); }

void freeHostBlock(HostBlock& holder)
{
    if (holder.block_)
        host::memFree(holder.block_);
    holder.block_ = nullptr;
}

HostBuffer::~HostBuffer()
{
    if (data_)
        host::memFree(data_);
}

void HostBuffer::reserve(std::size_t n)
{
    if (n <= capacity_)
        return;
    std::size_t capacity = capacity_ ? capacity_ : 64;
    while (capacity < n) {
        if (capacity > SIZE_MAX / 2)
            throwOutOfMemory();
        capacity *= 2;
    }
    void* moved = host::memRealloc(data_, capacity);
    if (!moved)
        throwOutOfMemory();
    data_ = static_cast<char*>(moved);
    capacity_ = capacity;
}

void HostBuffer::append(const char* bytes, std::size_t n)
{
    if (n > SIZE_MAX - size_ - 1)
        throwOutOfMemory();
    reserve(size_ + n + 1);
    if (n)
        std::memcpy(data_ + size_, bytes, n);
    size_ += n;
    data_[size_] = 0;
}

void HostBuffer::append(const char* text) { append(text, std::strlen(text)); }

const XML_MemorySuite kParserMemorySuite = {allocateMemory, reallocateMemory, releaseMemory};

}  // namespace MOK_T_NMT

// Host memory pieces of the host layer: an owning holder of one host block,
// a growable byte buffer in host memory for texts built piece by piece, and
// the memory suite the XML parser is given at start-up.
#pragma once

#include "xmlparser/memorysuite.h"

#include <cstddef>
#include <cstdint>

namespace MOK_T_NMT {

// One block of the host memory interface; freed with the host Free, which
// stays valid after the broker client stops (and is empty after unload).
class HostBlock {
public:
    HostBlock() = default;
    // A block of size bytes (at least one); the out-of-memory error when none.
    explicit HostBlock(std::size_t size);
    HostBlock(const HostBlock&) = delete;
    HostBlock& operator=(const HostBlock&) = delete;
    ~HostBlock();

    void* get() const { return block_; }
    char* bytes() const { return static_cast<char*>(block_); }
    // Gives the block to the caller.
    void* release()
    {
        void* b = block_;
        block_ = nullptr;
        return b;
    }

private:
    friend void freeHostBlock(HostBlock& holder);
    void* block_ = nullptr;
};

// The host Free of the holder's block; the holder is left empty.
void freeHostBlock(HostBlock& holder);

// Bytes appended in host memory, growing by doubling; the out-of-memory error
// when the host has no more.
class HostBuffer {
public:
    HostBuffer() = default;
    HostBuffer(const HostBuffer&) = delete;
    HostBuffer& operator=(const HostBuffer&) = delete;
    ~HostBuffer();

    void append(const char* bytes, std::size_t n);
    void append(char c) { append(&c, 1); }
    void append(const char* text);
    const char* data() const { return data_ ? data_ : ""; }
    std::size_t size() const { return size_; }

private:
    void reserve(std::size_t n);
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// The XML parser's process-wide memory suite: the library's allocation,
// reallocation and release, which throw the out-of-memory error instead of
// answering null.
extern const XML_MemorySuite kParserMemorySuite;

}  // namespace MOK_T_NMT

// String pools: chains of blocks in which the parser builds strings by
// appending and then keeps or throws them away in one step.
#pragma once

#include <cstdint>
#include <cstring>

#include "xmlparser/memorysuite.h"
#include "xmlparser/xmltok.h"

// Block header; size characters follow it in the same allocation.
struct XML_PoolBlock {
    XML_PoolBlock* next;
    std::int32_t size;

    char* chars() { return reinterpret_cast<char*>(this + 1); }
};

// A plain record (no constructor) so that it can live inside records taken
// from a memory suite: init before use, destroy to release its blocks. The
// string being built is [start, ptr); characters before start are kept
// strings. Appends that fail (null or false) leave the pool usable; an
// allocation that throws leaves it unchanged.
struct XML_StringPool {
    XML_PoolBlock* blocks;      // in use; the first is current
    XML_PoolBlock* freeBlocks;  // reused before anything is allocated
    const char* end;            // end of the current block
    char* ptr;                  // write position
    char* start;                // start of the string being built
    const XML_MemorySuite* memory;  // not owned; must outlive the pool

    void init(const XML_MemorySuite* suite);
    // Every block in use goes to the free list; all positions become null.
    // A pool without blocks in use has null positions already.
    void clear() {
        if (blocks)
            releaseBlocks();
    }
    // Releases every block of both lists.
    void destroy();

    // Converts [text, textEnd) from the encoding into UTF-8 at the write
    // position; answers the string start, or null when growing failed.
    char* append(const XML_Encoding* encoding, const char* text, const char* textEnd);
    // append, then a terminator; answers the start without keeping it.
    char* storeString(const XML_Encoding* encoding, const char* text, const char* textEnd);
    // Appends the characters of a zero-terminated string without the terminator.
    char* appendString(const char* string);
    // Appends the string with its terminator and keeps it; answers the copy.
    const char* copyString(const char* string);
    // Appends n characters and a terminator and keeps the string.
    const char* copyStringN(const char* string, std::int32_t n) {
        if (ptr && end - ptr > n && n <= 16) {
            copySmall(ptr, string, n);
            ptr[n] = '\0';
            const char* copy = start;
            ptr += n + 1;
            start = ptr;
            return copy;
        }
        return copyStringNGrowing(string, n);
    }

    // Appends n bytes as they are (UTF-8 already); false when growing failed.
    bool appendBytes(const char* bytes, std::int32_t n) {
        while (end - ptr < n)
            if (!grow())
                return false;
        if (n)
            std::memcpy(ptr, bytes, static_cast<std::size_t>(n));
        ptr += n;
        return true;
    }
    bool appendChar(char c) {
        if (ptr == end && !grow())
            return false;
        *ptr++ = c;
        return true;
    }
    void keep() { start = ptr; }
    void discard() { ptr = start; }
    // Length of the string being built, in bytes.
    std::int32_t length() const { return static_cast<std::int32_t>(ptr - start); }
    // Last character of the string being built; the string must not be empty.
    char lastChar() const { return ptr[-1]; }
    // Drops the last character of the string being built; it must not be empty.
    void chop() { --ptr; }

    // Makes room behind the write position, keeping the string being built.
    bool grow();

private:
    void releaseBlocks();
    const char* copyStringNGrowing(const char* string, std::int32_t n);
    // Copies n (at most 16) bytes, reading and writing none outside them.
    static void copySmall(char* to, const char* from, std::int32_t n) {
        if (n >= 8) {
            std::uint64_t a, b;
            std::memcpy(&a, from, 8);
            std::memcpy(&b, from + n - 8, 8);
            std::memcpy(to, &a, 8);
            std::memcpy(to + n - 8, &b, 8);
        } else if (n >= 4) {
            std::uint32_t a, b;
            std::memcpy(&a, from, 4);
            std::memcpy(&b, from + n - 4, 4);
            std::memcpy(to, &a, 4);
            std::memcpy(to + n - 4, &b, 4);
        } else {
            for (std::int32_t i = 0; i < n; ++i)
                to[i] = from[i];
        }
    }
};

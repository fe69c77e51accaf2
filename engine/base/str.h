// The engine's strings: Str (zero-terminated UTF-8 text with its own buffer),
// DStr (a Str for many appends, which parks what does not fit in a chain of
// small blocks and joins them when read) and QuenArenaStr (a Str whose buffer
// lives in an arena); plus the small C-string and number helpers of the engine.
#pragma once

#include <cstdint>

#include "engine/base/arena.h"
#include "engine/base/memory.h"

class DStr;

// Buffer, length and capacity are mutable: reading a DStr joins its blocks,
// and reading a string without buffer gives it an empty one, without
// changing the text.
class Str : public Allocated {
public:
    Str() = default;
    Str(const char* text);
    Str(const Str& source);
    Str(const DStr& source);
    explicit Str(int value);

    // Text operations; the order is that of the string classes' operations.
    virtual void empty();
    virtual operator char*() const;
    virtual int length() const;
    virtual void copyBlocksTo(char* destination) const;
    virtual ~Str();
    // Releases the buffer: no buffer, length 0, capacity 0.
    virtual void freeBuffer();
    virtual void consolidate() const;
    virtual char* allocBuffer(int bytes) const;
    virtual void releaseBuffer(char** buffer) const;
    virtual char* ensureBuffer();
    virtual void dropBlocks();
    // The capacity a new buffer for n bytes of text gets when a whole text
    // is assigned (bufferSizeFor unless a string class keeps exact sizes).
    virtual int capacityFor(std::int64_t n) const;

    Str& operator=(const Str& source);
    Str& operator=(const DStr& source);
    Str& operator=(const char* text);
    Str& operator=(int value);
    Str& operator=(double value);

    // Sets the text to n bytes (which may lie inside this string's buffer).
    void assignBytes(const char* bytes, int n);

    // Consolidates, then the byte at index; the caller keeps index < length.
    char operator[](int index) const { return static_cast<char*>(*this)[index]; }
    bool operator==(const char* text) const;
    bool operator==(const Str& other) const { return compare(other) == 0; }
    // Unsigned byte order of the texts: -1, 0 or 1.
    int compare(const Str& other) const;
    // A copy of the text in a new allocateMemory buffer that the caller releases.
    char* heapCopy() const;
    // strtod (C locale) of the text; answers nonzero when characters follow
    // the number, 0 when the whole text was taken.
    int toDouble(double* out) const;

    // Bytes of the buffer, without the blocks of a DStr; for the string classes.
    int bufferLength() const { return length_; }
    int capacity() const { return capacity_; }
    bool hasBuffer() const { return buffer_ != nullptr; }

protected:
    // Capacity for n bytes of text: 32 below 31 bytes, else n + 1 rounded
    // down to a multiple of 4, plus 4. Throws out-of-memory past 2^31.
    static int bufferSizeFor(std::int64_t n);
    // Copies the whole text of source (any string class) over this one.
    void assignFrom(const Str& source);
    // Replaces the buffer by a new one of capacity bytes, holding no text.
    void newBuffer(int capacity);

    mutable char* buffer_ = nullptr;
    mutable int length_ = 0;
    mutable int capacity_ = 0;
};

// A pending block of a DStr: header and bytes in one allocation. A block has
// 32 bytes, or exactly the size of one larger append.
struct DStrBlock {
    char* data;
    int length;
    DStrBlock* next;
};

class DStr : public Str {
public:
    DStr() = default;
    DStr(const char* text) : Str(text) {}
    DStr(const Str& source) : Str(source) {}
    DStr(const DStr& source);
    explicit DStr(char c);
    explicit DStr(double value);

    void empty() override;
    operator char*() const override;
    int length() const override;
    void copyBlocksTo(char* destination) const override;
    ~DStr() override;
    void freeBuffer() override;
    void consolidate() const override;
    char* ensureBuffer() override;
    void dropBlocks() override;

    DStr& operator=(const DStr& source);
    DStr& operator=(const Str& source);
    DStr& operator=(const char* text);
    DStr& operator=(double value);

    void appendBytes(const char* bytes, int n);
    // Inline for the serialiser's per-character appends: into the buffer, or
    // into the last block while it has room.
    DStr& operator+=(char c)
    {
        if (c && pending_ == 0 && length_ + 2 <= capacity_) {
            buffer_[length_++] = c;
            buffer_[length_] = 0;
        } else if (c && last_ && last_->length < 32) {
            last_->data[last_->length++] = c;
            ++pending_;
        } else {
            appendChar(c);
        }
        return *this;
    }
    DStr& operator+=(int value);
    DStr& operator+=(const char* text);
    DStr& operator+=(const Str& source);
    DStr& operator+=(const DStr& source);

    // Bytes held in the block chain.
    std::uint32_t pending() const { return pending_; }
    const DStrBlock* firstBlock() const { return first_; }

private:
    void appendChar(char c);
    void appendToBlocks(const char* bytes, int n);
    void freeBlocks() const;

    mutable std::uint32_t pending_ = 0;
    mutable DStrBlock* first_ = nullptr;
    mutable DStrBlock* last_ = nullptr;
};

// A Str whose buffers come from an arena (alignment 1) and are never freed one
// by one; without an arena it behaves as a Str. Lives in an arena itself when
// made with new (arena), or inside another object.
class QuenArenaStr : public QuenArenaMember, public Str {
public:
    using QuenArenaMember::operator new;
    using QuenArenaMember::operator delete;

    explicit QuenArenaStr(QuenArena* arena = nullptr) : arena_(arena) {}
    QuenArenaStr(QuenArena* arena, const Str& text);
    QuenArenaStr(QuenArena* arena, const char* bytes, int n);
    // A copy keeps the source's arena.
    QuenArenaStr(const QuenArenaStr& source);
    ~QuenArenaStr() override;

    char* allocBuffer(int bytes) const override;
    void releaseBuffer(char** buffer) const override;
    // Exactly n + 1 in an arena: arena texts are mostly written once and
    // never freed one by one, so slack would only be lost.
    int capacityFor(std::int64_t n) const override;

    // Assignment keeps this string's arena.
    QuenArenaStr& operator=(const QuenArenaStr& source);
    using Str::operator=;

    QuenArena* arena() const { return arena_; }

private:
    QuenArena* arena_;
};

// A Str that reads zero-terminated bytes kept by someone else (a text in
// a tree's arena): no buffer of its own, so it is cheap to make for a call
// that takes a const Str&. The bytes must outlive it; assigning to it takes
// a buffer of its own and leaves them alone.
class BorrowedStr : public Str {
public:
    BorrowedStr(const char* bytes, int n) : borrowed_(const_cast<char*>(bytes))
    {
        buffer_ = borrowed_;
        length_ = n;
        capacity_ = n + 1;
    }
    BorrowedStr(const BorrowedStr&) = delete;
    BorrowedStr& operator=(const BorrowedStr&) = delete;
    ~BorrowedStr() override
    {
        if (buffer_ == borrowed_)
            buffer_ = nullptr;
    }
    void releaseBuffer(char** buffer) const override
    {
        if (*buffer == borrowed_)
            *buffer = nullptr;
        else
            Str::releaseBuffer(buffer);
    }

private:
    char* borrowed_;
};

// Whether a and b are equal when A-Z and a-z are compared without case.
bool equalsNoCase(const char* a, const char* b);
// Index of the first entry of a null-terminated table equal to text; the
// number of entries when none is.
int findInTable(const char* text, const char* const* table);
int findInTableNoCase(const char* text, const char* const* table);
// Skips " \t\n\r" at cursor; answers 0 at the end of the text, else copies the
// next run of other characters into token, moves cursor behind it and answers 1.
int nextToken(const char*& cursor, Str& token);
// 0 when a - b lies strictly within 1e-10 of 0, else 1 when a - b > 0, else -1.
int compareDoubles(double a, double b);

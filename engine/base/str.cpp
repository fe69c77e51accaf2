// Str, DStr and QuenArenaStr: buffers, the DStr block chain and its join, and
// the C-string helpers.
#include "engine/base/str.h"

#include <cstring>

#include "engine/base/ctext.h"

namespace {
// Serves both as the smallest first buffer and as the smallest chain block. The inline DStr append
// in the header tests a block against a literal 32, so the two values have to stay equal.
constexpr int kBlockBytes = 32;
constexpr std::int64_t kMaxText = 0x7FFFFFF0;  // keeps every size formula inside int
}  // namespace

// ---- Str ----

int Str::bufferSizeFor(std::int64_t n)
{
    if (n < 0 || n > kMaxText)
        throwOutOfMemory();
    // The result is at least n + 1, leaving room for the zero: rounding down loses at most 3 and 4
    // is added back. n = 30 gives 32, n = 31 gives 36, and n = 34 also gives 36.
    if (n + 1 < 32)
        return 32;
    return static_cast<int>(((n + 1) & ~std::int64_t(3)) + 4);
}

// Neither releases the old buffer nor touches length_, so callers free first and then write the
// text, its zero and its length.
void Str::newBuffer(int capacity)
{
    char* buffer = allocBuffer(capacity);
    buffer_ = buffer;
    capacity_ = capacity;
}

Str::Str(const char* text)
{
    // Null and "" take no buffer at all; one is made when the text is first read through operator
    // char*.
    if (!text || !*text)
        return;
    std::size_t n = std::strlen(text);
    newBuffer(bufferSizeFor(static_cast<std::int64_t>(n)));
    std::memcpy(buffer_, text, n + 1);
    length_ = static_cast<int>(n);
}

Str::Str(const Str& source) { assignFrom(source); }

Str::Str(const DStr& source) { assignFrom(source); }

Str::Str(int value) { *this = value; }

// During destruction virtual calls no longer reach a derived class, so a class whose buffer is not
// from allocateMemory must clear buffer_ in its own destructor first.
Str::~Str()
{
    if (buffer_)
        Str::releaseBuffer(&buffer_);
}

// Keeps the buffer and its capacity, so refilling a string does not allocate again.
void Str::empty()
{
    length_ = 0;
    if (buffer_)
        buffer_[0] = 0;
}

// Never answers null: a string without a buffer gets an empty one here, which is why the members
// are mutable.
Str::operator char*() const
{
    if (!buffer_) {
        buffer_ = allocBuffer(kBlockBytes);
        capacity_ = kBlockBytes;
        length_ = 0;
        buffer_[0] = 0;
    }
    return buffer_;
}

int Str::length() const { return length_; }

void Str::copyBlocksTo(char*) const {}

void Str::freeBuffer()
{
    releaseBuffer(&buffer_);
    capacity_ = 0;
    length_ = 0;
}

// The qualified call matters: DStr::consolidate comes here, and a virtual call would lead back
// through DStr::operator char* to consolidate without end.
void Str::consolidate() const { static_cast<void>(Str::operator char*()); }

char* Str::allocBuffer(int bytes) const { return static_cast<char*>(allocateMemory(static_cast<std::size_t>(bytes))); }

void Str::releaseBuffer(char** buffer) const
{
    if (*buffer)
        releaseMemory(*buffer);
    *buffer = nullptr;
}

char* Str::ensureBuffer()
{
    length_ = 0;
    if (!buffer_)
        newBuffer(kBlockBytes);
    buffer_[0] = 0;
    return buffer_;
}

void Str::dropBlocks() {}

int Str::capacityFor(std::int64_t n) const { return bufferSizeFor(n); }

// Reads source without joining it: length() counts its blocks, the head comes from its buffer and
// copyBlocksTo adds the chain behind it. A const DStr source therefore keeps its blocks.
void Str::assignFrom(const Str& source)
{
    if (&source == this)
        return;
    dropBlocks();
    std::int64_t total = source.length();
    if (total == 0) {
        empty();
        return;
    }
    if (capacity_ < total + 1) {
        // The size is worked out before the old buffer goes, so a length that is refused leaves
        // that buffer in place.
        int size = capacityFor(total);
        freeBuffer();
        newBuffer(size);
    }
    std::memcpy(buffer_, source.buffer_, static_cast<std::size_t>(source.length_));
    source.copyBlocksTo(buffer_ + source.length_);
    length_ = static_cast<int>(total);
    buffer_[length_] = 0;
}

Str& Str::operator=(const Str& source)
{
    assignFrom(source);
    return *this;
}

Str& Str::operator=(const DStr& source)
{
    assignFrom(source);
    return *this;
}

Str& Str::operator=(const char* text)
{
    assignBytes(text, text ? static_cast<int>(std::strlen(text)) : 0);
    return *this;
}

Str& Str::operator=(int value)
{
    dropBlocks();
    // The unsigned cast folds two tests into one: a negative value becomes huge and takes the
    // general path, while 0 to 9 are written directly. The capacity test below also covers a
    // string with no buffer, whose capacity is 0.
    if (static_cast<unsigned>(value) < 10) {
        if (capacity_ < 2) {
            freeBuffer();
            newBuffer(kBlockBytes);
        }
        buffer_[0] = static_cast<char>('0' + value);
        buffer_[1] = 0;
        length_ = 1;
        return *this;
    }
    char text[kNumberTextRoom];
    assignBytes(text, formatInt(text, value));
    return *this;
}

Str& Str::operator=(double value)
{
    char text[kNumberTextRoom];
    assignBytes(text, formatDouble(text, value));
    return *this;
}

// Blocks are dropped first, so bytes must not point into this string's own chain. A null pointer
// or a count of 0 or less empties the text.
void Str::assignBytes(const char* bytes, int n)
{
    dropBlocks();
    if (n <= 0 || !bytes) {
        empty();
        return;
    }
    if (capacity_ > n) {
        // The source may overlap the target, as when a text is cut down to a part of itself, so
        // this is memmove. Bytes from this very buffer are fewer than capacity_ and always land
        // here, never in the branch that frees the buffer before copying.
        std::memmove(buffer_, bytes, static_cast<std::size_t>(n));
    } else {
        int size = capacityFor(n);
        freeBuffer();
        newBuffer(size);
        std::memcpy(buffer_, bytes, static_cast<std::size_t>(n));
    }
    length_ = n;
    buffer_[n] = 0;
}

// Null compares equal to an empty text. Lengths are compared first, so a DStr joins its blocks
// only when the bytes have to be looked at.
bool Str::operator==(const char* text) const
{
    std::size_t n = text ? std::strlen(text) : 0;
    if (n != static_cast<std::size_t>(length()))
        return false;
    return n == 0 || std::memcmp(static_cast<char*>(*this), text, n) == 0;
}

// The common prefix decides, and if it is equal the shorter text comes first: "ab" against "abc"
// gives -1. Empty texts use a literal, so comparing them creates no buffer.
int Str::compare(const Str& other) const
{
    unsigned na = static_cast<unsigned>(length()), nb = static_cast<unsigned>(other.length());
    const char* a = na ? static_cast<char*>(*this) : "";
    const char* b = nb ? static_cast<char*>(other) : "";
    int order = std::memcmp(a, b, na < nb ? na : nb);
    if (order)
        return order < 0 ? -1 : 1;
    return na == nb ? 0 : (na < nb ? -1 : 1);
}

char* Str::heapCopy() const
{
    int n = length();
    const char* text = n ? static_cast<char*>(*this) : "";
    auto* copy = static_cast<char*>(allocateMemory(static_cast<std::size_t>(n) + 1));
    std::memcpy(copy, text, static_cast<std::size_t>(n) + 1);
    return copy;
}

int Str::toDouble(double* out) const
{
    const char* text = length() ? static_cast<char*>(*this) : "";
    const char* end = nullptr;
    *out = cStrtod(text, &end);
    return *end != 0;
}

// ---- DStr ----

DStr::DStr(const DStr& source) : Str(static_cast<const Str&>(source)) {}

DStr::DStr(char c)
{
    if (!c)
        return;
    newBuffer(kBlockBytes);
    buffer_[0] = c;
    buffer_[1] = 0;
    length_ = 1;
}

DStr::DStr(double value) { Str::operator=(value); }

// Only the chain is freed here; the base destructor releases the buffer.
DStr::~DStr() { freeBlocks(); }

// Const because joining on read needs it. The count is reset with the chain, since length() adds
// pending_ to length_.
void DStr::freeBlocks() const
{
    for (DStrBlock* block = first_; block;) {
        DStrBlock* next = block->next;
        releaseMemory(block);
        block = next;
    }
    first_ = last_ = nullptr;
    pending_ = 0;
}

void DStr::empty()
{
    freeBlocks();
    Str::empty();
}

// Joining replaces the buffer, so a pointer from an earlier read is stale once blocks have been
// added and the text is read again.
DStr::operator char*() const
{
    consolidate();
    return buffer_;
}

int DStr::length() const { return length_ + static_cast<int>(pending_); }

void DStr::copyBlocksTo(char* destination) const
{
    for (const DStrBlock* block = first_; block; block = block->next) {
        std::memcpy(destination, block->data, static_cast<std::size_t>(block->length));
        destination += block->length;
    }
}

void DStr::freeBuffer()
{
    freeBlocks();
    Str::freeBuffer();
}

// The joined buffer is filled before the chain and old buffer are freed, as both are its source.
void DStr::consolidate() const
{
    if (pending_ == 0) {
        Str::consolidate();
        return;
    }
    std::int64_t total = std::int64_t(length_) + pending_;
    if (total > kMaxText)
        throwOutOfMemory();
    // Leaves 25 to 28 spare bytes so that appends after a read go straight into the buffer. For a
    // total of 40 the size is 40 + 28 = 68, of which 41 are used.
    int size = total + 1 < 8 ? 32 : static_cast<int>(((total + 1) & ~std::int64_t(3)) + 28);
    char* joined = allocBuffer(size);
    std::memcpy(joined, buffer_, static_cast<std::size_t>(length_));
    copyBlocksTo(joined + length_);
    joined[total] = 0;
    freeBlocks();
    releaseBuffer(&buffer_);
    buffer_ = joined;
    length_ = static_cast<int>(total);
    capacity_ = size;
}

char* DStr::ensureBuffer()
{
    freeBlocks();
    return Str::ensureBuffer();
}

void DStr::dropBlocks() { freeBlocks(); }

// Empties this string but keeps its buffer, then appends the source piece by piece, leaving the
// source's chain unjoined.
DStr& DStr::operator=(const DStr& source)
{
    if (&source == this)
        return *this;
    empty();
    *this += source;
    return *this;
}

DStr& DStr::operator=(const Str& source)
{
    Str::operator=(source);
    return *this;
}

DStr& DStr::operator=(const char* text)
{
    Str::operator=(text);
    return *this;
}

DStr& DStr::operator=(double value)
{
    Str::operator=(value);
    return *this;
}

void DStr::appendToBlocks(const char* bytes, int n)
{
    // The new block, when one is needed, is made before anything changes, so
    // a failed append leaves the text as it was.
    int room = (last_ && last_->length < kBlockBytes) ? kBlockBytes - last_->length : 0;
    DStrBlock* block = nullptr;
    // With 20 of 32 bytes used in the last block and n = 50, room is 12 and rest 38, so a new
    // block of exactly 38 bytes is made. With n = 5 rest is negative and no block is needed. A
    // larger block is full from the start and offers no room.
    int rest = n - room;
    if (rest > 0) {
        int size = rest > kBlockBytes ? rest : kBlockBytes;
        block = static_cast<DStrBlock*>(allocateMemory(sizeof(DStrBlock) + static_cast<std::size_t>(size)));
        // The bytes follow the header in the same allocation, so freeBlocks needs one release per
        // block.
        block->data = reinterpret_cast<char*>(block + 1);
        block->length = 0;
        block->next = nullptr;
    }
    if (room) {
        int part = n < room ? n : room;
        std::memcpy(last_->data + last_->length, bytes, static_cast<std::size_t>(part));
        last_->length += part;
        bytes += part;
    }
    if (block) {
        std::memcpy(block->data, bytes, static_cast<std::size_t>(rest));
        block->length = rest;
        if (last_)
            last_->next = block;
        else
            first_ = block;
        last_ = block;
    }
    pending_ += static_cast<std::uint32_t>(n);
}

void DStr::appendBytes(const char* bytes, int n)
{
    if (!bytes || n <= 0)
        return;
    // The sum is taken in 64 bits, so it cannot wrap before it is compared.
    if (std::int64_t(length()) + n > kMaxText)
        throwOutOfMemory();
    // A chain may only hang behind a non-empty buffer: consolidate and operator+= copy the buffer
    // as the head of the text. An empty string therefore takes its first bytes through
    // assignBytes.
    if (buffer_ && length_ > 0) {
        // Once blocks are pending, spare buffer room must stay unused, or new bytes would land
        // ahead of older ones. The strict comparison keeps a place for the zero: at length 30 and
        // capacity 32 one byte fits, two go to the chain.
        if (pending_ == 0 && length_ + n < capacity_) {
            std::memcpy(buffer_ + length_, bytes, static_cast<std::size_t>(n));
            length_ += n;
            buffer_[length_] = 0;
        } else {
            appendToBlocks(bytes, n);
        }
        return;
    }
    assignBytes(bytes, n);
}

// The slow path of the inline append; a zero character is ignored, as it would end the text early.
void DStr::appendChar(char c)
{
    if (c)
        appendBytes(&c, 1);
}

DStr& DStr::operator+=(int value)
{
    char text[kNumberTextRoom];
    int n;
    if (static_cast<unsigned>(value) < 10) {
        text[0] = static_cast<char>('0' + value);
        n = 1;
    } else {
        n = formatInt(text, value);
    }
    appendBytes(text, n);
    return *this;
}

DStr& DStr::operator+=(const char* text)
{
    if (text && *text)
        appendBytes(text, static_cast<int>(std::strlen(text)));
    return *this;
}

DStr& DStr::operator+=(const Str& source)
{
    if (&source == this || source.length() != source.bufferLength()) {
        // Another DStr seen as a Str, or this very string: append a joined copy.
        Str joined(source);
        appendBytes(joined, joined.length());
        return *this;
    }
    if (source.bufferLength() > 0)
        appendBytes(source, source.bufferLength());
    return *this;
}

DStr& DStr::operator+=(const DStr& source)
{
    // Walking the own chain while appending to it would keep adding blocks to the walk, so a
    // joined copy is appended instead.
    if (&source == this) {
        Str joined(source);
        appendBytes(joined, joined.length());
        return *this;
    }
    // An empty head means there are no blocks either.
    if (source.length_ == 0)
        return *this;
    appendBytes(source.buffer_, source.length_);
    for (const DStrBlock* block = source.first_; block; block = block->next)
        appendBytes(block->data, block->length);
    return *this;
}

// ---- QuenArenaStr ----

QuenArenaStr::QuenArenaStr(QuenArena* arena, const Str& text) : arena_(arena) { assignFrom(text); }

QuenArenaStr::QuenArenaStr(QuenArena* arena, const char* bytes, int n) : arena_(arena) { assignBytes(bytes, n); }

// The base is built empty and the text assigned in the body, because inside Str's constructor
// allocBuffer would still be Str's own and take heap memory that the destructor here never
// releases.
QuenArenaStr::QuenArenaStr(const QuenArenaStr& source) : QuenArenaMember(), Str(), arena_(source.arena_)
{
    assignFrom(source);
}

// Clearing the pointer keeps ~Str from handing arena memory to releaseMemory.
QuenArenaStr::~QuenArenaStr()
{
    if (arena_)
        buffer_ = nullptr;
}

char* QuenArenaStr::allocBuffer(int bytes) const
{
    if (arena_)
        return static_cast<char*>(arena_->allocate(bytes, 1));
    return Str::allocBuffer(bytes);
}

// A text of 5 bytes gets 6, so assigning a longer one takes a fresh piece of the arena, and the
// old piece stays there unused.
int QuenArenaStr::capacityFor(std::int64_t n) const
{
    if (!arena_)
        return bufferSizeFor(n);
    if (n < 0 || n > kMaxText)
        throwOutOfMemory();
    return static_cast<int>(n + 1);
}

void QuenArenaStr::releaseBuffer(char** buffer) const
{
    if (arena_)
        *buffer = nullptr;
    else
        Str::releaseBuffer(buffer);
}

QuenArenaStr& QuenArenaStr::operator=(const QuenArenaStr& source)
{
    assignFrom(source);
    return *this;
}

// ---- C-string helpers ----

bool equalsNoCase(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        if (asciiLower(*a) != asciiLower(*b))
            return false;
        // Tested after the comparison: if one text ends first, its zero already differs from the
        // other's character, so neither is read past its end.
        if (!*a)
            return true;
    }
}

int findInTable(const char* text, const char* const* table)
{
    int i = 0;
    for (; table[i]; ++i)
        if (std::strcmp(text, table[i]) == 0)
            return i;
    // The entry at this index is the null terminator, so callers can test for a miss through the
    // table itself.
    return i;
}

int findInTableNoCase(const char* text, const char* const* table)
{
    int i = 0;
    for (; table[i]; ++i)
        if (equalsNoCase(text, table[i]))
            return i;
    return i;
}

int nextToken(const char*& cursor, Str& token)
{
    while (*cursor == ' ' || *cursor == '\t' || *cursor == '\n' || *cursor == '\r')
        ++cursor;
    // At the end of the text token keeps its former value.
    if (!*cursor)
        return 0;
    const char* start = cursor;
    while (*cursor && *cursor != ' ' && *cursor != '\t' && *cursor != '\n' && *cursor != '\r')
        ++cursor;
    token.assignBytes(start, static_cast<int>(cursor - start));
    return 1;
}

int compareDoubles(double a, double b)
{
    double d = a - b;
    // The tolerance is absolute, not relative: 0 and 5e-11 count as equal, however small the
    // values.
    if (d > -1e-10 && d < 1e-10)
        return 0;
    return d > 0 ? 1 : -1;
}

// ValueString: a Str whose first buffer lies in the same block as the object.
#include "engine/xpath/valuestring.h"

#include "engine/base/memory.h"

void* ValueString::operator new(std::size_t size, int capacity)
{
    return allocateMemory(size + static_cast<std::size_t>(capacity));
}

void ValueString::operator delete(void* block, int) noexcept { releaseMemory(block); }

ValueString::ValueString(int capacity)
{
    buffer_ = inlineText();
    capacity_ = capacity;
    buffer_[0] = 0;
}

ValueString* ValueString::make(int capacity) { return new (capacity) ValueString(capacity); }

Str* ValueString::copyOf(const Str& source)
{
    const int n = source.length();
    ValueString* made = make(n > 0 ? n + 1 : 1);
    // The buffer has room for the whole text: no allocation.
    made->assignFrom(source);
    return made;
}

Str* ValueString::copyOf(const char* bytes, int n)
{
    ValueString* made = make(n > 0 ? n + 1 : 1);
    made->assignBytes(bytes, n);
    return made;
}

ValueString::~ValueString()
{
    // The inline text goes with the block; ~Str frees only a heap buffer.
    if (buffer_ == inlineText())
        buffer_ = nullptr;
}

void ValueString::releaseBuffer(char** buffer) const
{
    if (*buffer == inlineText())
        *buffer = nullptr;
    else
        Str::releaseBuffer(buffer);
}

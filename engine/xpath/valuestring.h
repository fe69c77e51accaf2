// ValueString: the text of an evaluated string value, held in one allocation
// with its object, so that each string result costs one block, not two.
#pragma once

#include <cstddef>

#include "engine/base/str.h"

// Made only through copyOf and deleted through a Str pointer like any Str.
// The text sits right behind the object, sized exactly; a later assignment
// that does not fit moves to an ordinary heap buffer.
class ValueString final : public Str {
public:
    // A new ValueString holding the text of source (any string class).
    static Str* copyOf(const Str& source);
    // A new ValueString holding the n bytes at bytes (none when n <= 0).
    static Str* copyOf(const char* bytes, int n);

    ~ValueString() override;
    void releaseBuffer(char** buffer) const override;

private:
    explicit ValueString(int capacity);
    char* inlineText() const { return reinterpret_cast<char*>(const_cast<ValueString*>(this) + 1); }
    static ValueString* make(int capacity);

    static void* operator new(std::size_t size, int capacity);
    // Matches the placement form, for a constructor that throws.
    static void operator delete(void* block, int) noexcept;
    using Str::operator delete;
};

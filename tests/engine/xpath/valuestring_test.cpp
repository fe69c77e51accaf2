// ValueString: the text kept in the object's own block, and what happens
// when the text is changed afterwards.
#include "engine/xpath/valuestring.h"

#include <gtest/gtest.h>

#include "engine/base/holder.h"
#include "tests/support/test_memory.h"

TEST(ValueStringTest, OneBlockHoldsACopyOfEveryStringClass)
{
    TestMemory memory;
    {
        DStr joined("ab");
        for (int i = 0; i < 40; ++i)
            joined += 'x';
        Str expected(joined);
        const long before = TestMemory::allocations();
        Holder<Str> fromDStr(ValueString::copyOf(joined));
        Holder<Str> fromBytes(ValueString::copyOf("hello world", 5));
        Holder<Str> none(ValueString::copyOf(nullptr, 0));
        EXPECT_EQ(TestMemory::allocations() - before, 3);
        EXPECT_EQ(fromDStr->length(), 42);
        EXPECT_TRUE(*fromDStr == expected);
        EXPECT_TRUE(*fromBytes == "hello");
        EXPECT_EQ(none->length(), 0);
        EXPECT_TRUE(*none == "");
        EXPECT_EQ(TestMemory::allocations() - before, 3);
    }
    EXPECT_EQ(TestMemory::liveBlocks(), 0);
}

TEST(ValueStringTest, ChangedTextStaysRight)
{
    // Shorter text stays in place, longer moves to a heap buffer, and
    // freeing the buffer never frees the inline text.
    TestMemory memory;
    {
        Holder<Str> s(ValueString::copyOf(Str("abcdef")));
        *s = "abc";
        EXPECT_TRUE(*s == "abc");
        *s = "a text much longer than the six bytes the block was made for";
        EXPECT_EQ(s->length(), 60);
        s->freeBuffer();
        EXPECT_EQ(s->length(), 0);
        Holder<Str> t(ValueString::copyOf(Str("xyz")));
        t->freeBuffer();
        *t = "again";
        EXPECT_TRUE(*t == "again");
    }
    EXPECT_EQ(TestMemory::liveBlocks(), 0);
}

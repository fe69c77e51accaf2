// The owning holder frees what it owns on the way out of a throwing scope,
// and nothing it does not own or has handed on.
#include "engine/base/holder.h"

#include <gtest/gtest.h>

#include "engine/base/str.h"
#include "tests/support/test_memory.h"

namespace {

TEST(Holder, FreesOwnedItemsOnlyAndClearsOnReset)
{
    TestMemory memory;
    try {
        Holder<Str> text(new Str("a text with a buffer of its own, long enough"));
        Holder<char> buffer(static_cast<char*>(allocateMemory(64)));
        EXPECT_EQ(text->length(), 44);
        throw 1;
    } catch (int) {
    }
    EXPECT_EQ(TestMemory::liveBlocks(), 0);

    Str kept("kept");
    {
        Holder<Str> borrowed(&kept, false);
        Holder<Str> handed(new Str("handed on"));
        Str* mine = handed.release();
        EXPECT_EQ(handed.get(), nullptr);
        delete mine;
        Holder<Str> reassigned(new Str("first"));
        reassigned.assign(new Str("second"), true);
        EXPECT_TRUE(*reassigned == "second");
        reassigned.reset();
        EXPECT_FALSE(reassigned.owns());
        EXPECT_EQ(reassigned.get(), nullptr);
    }
    EXPECT_TRUE(kept == "kept");
    EXPECT_EQ(TestMemory::liveBlocks(), 1);  // kept's own buffer
}

}  // namespace

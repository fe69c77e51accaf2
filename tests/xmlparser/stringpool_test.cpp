// String pools: building, keeping and discarding strings, growth across and
// inside blocks, reuse of blocks after a clear, and failed allocations.
#include "xmlparser/stringpool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tests/xmlparser/memorysuite_fixture.h"

namespace {

// A converter that copies bytes but needs room for at most chunk bytes at a
// time, so that the pool's growth loop runs when the room is short.
XML_ConvertResult copyInPairs(const XML_Encoding*, const char** from, const char* fromEnd, char** to,
                              const char* toEnd) {
    while (*from < fromEnd) {
        std::ptrdiff_t n = fromEnd - *from >= 2 ? 2 : 1;  // "characters" of 2 bytes
        if (toEnd - *to < n)
            return XML_ConvertResult::outputExhausted;
        std::memcpy(*to, *from, static_cast<std::size_t>(n));
        *to += n;
        *from += n;
    }
    return XML_ConvertResult::completed;
}

XML_Encoding pairEncoding() {
    XML_Encoding e{};
    e.toUtf8 = copyInPairs;
    return e;
}

class StringPoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        CountingMemory::reset();
        pool.init(&CountingMemory::suite);
    }
    void TearDown() override {
        pool.destroy();
        EXPECT_EQ(CountingMemory::live, 0);
    }
    XML_StringPool pool;
};

TEST_F(StringPoolTest, KeptStringsSurviveGrowthIntoNewBlocks) {
    std::vector<std::pair<const char*, std::string>> kept;
    for (int i = 0; i < 500; ++i) {
        std::string s = "name" + std::to_string(i) + std::string(static_cast<std::size_t>(i % 37), 'x');
        const char* copy = pool.copyString(s.c_str());
        ASSERT_NE(copy, nullptr);
        kept.emplace_back(copy, s);
    }
    EXPECT_GT(CountingMemory::allocations, 1);
    for (const auto& [copy, s] : kept)
        EXPECT_STREQ(copy, s.c_str());
}

TEST_F(StringPoolTest, StringLongerThanABlockIsDoubledInPlace) {
    std::string s;
    for (int i = 0; i < 5000; ++i) {
        char c = static_cast<char>('a' + i % 26);
        ASSERT_TRUE(pool.appendChar(c));
        s += c;
    }
    ASSERT_EQ(pool.length(), 5000);
    EXPECT_EQ(std::string(pool.start, 5000), s);
    EXPECT_EQ(pool.blocks->next, nullptr);  // one block, reallocated
    EXPECT_GE(pool.blocks->size, 5000);
}

TEST_F(StringPoolTest, StringBeingBuiltMovesIntoANewBlock) {
    const char* first = pool.copyString(std::string(1000, 'k').c_str());
    std::string s(300, 'q');
    ASSERT_NE(pool.appendString(s.c_str()), nullptr);
    EXPECT_NE(pool.blocks->next, nullptr);  // the first block stays in use behind
    EXPECT_EQ(std::string(pool.start, static_cast<std::size_t>(pool.length())), s);
    EXPECT_EQ(std::string(first), std::string(1000, 'k'));
}

TEST_F(StringPoolTest, DiscardDropsOnlyTheStringBeingBuilt) {
    const char* a = pool.copyString("abc");
    pool.appendString("temporary");
    pool.discard();
    const char* b = pool.copyStringN("defgh", 3);
    EXPECT_STREQ(a, "abc");
    EXPECT_STREQ(b, "def");
    EXPECT_EQ(b, a + 4);
    EXPECT_EQ(pool.length(), 0);
}

TEST_F(StringPoolTest, CopiesOfEveryShortLengthKeepTheirBytesAndNeighbours) {
    // Lengths around the small copies' word sizes, kept one after another
    // and behind a partly built string: each copy holds its bytes and its
    // terminator, and leaves the strings beside it as they were.
    const std::string source = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    pool.appendString("pre");
    std::vector<std::pair<const char*, std::string>> kept;
    for (std::int32_t n = 0; n <= 20; ++n) {
        const char* copy = pool.copyStringN(source.data() + n, n);
        ASSERT_NE(copy, nullptr);
        std::string expected = (n == 0 ? "pre" : "") + source.substr(static_cast<std::size_t>(n),
                                                                    static_cast<std::size_t>(n));
        kept.emplace_back(copy, expected);
    }
    for (const auto& [copy, expected] : kept)
        EXPECT_STREQ(copy, expected.c_str());
}

TEST_F(StringPoolTest, LastCharAndChop) {
    pool.appendString("ab ");
    EXPECT_EQ(pool.lastChar(), ' ');
    pool.chop();
    EXPECT_EQ(pool.length(), 2);
}

TEST_F(StringPoolTest, StoreStringConvertsAndTerminatesWithoutKeeping) {
    XML_Encoding enc = pairEncoding();
    std::string text(2500, 'z');
    text[0] = 'A';
    text.back() = 'B';
    char* s = pool.storeString(&enc, text.data(), text.data() + text.size());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(std::string(s), text);
    EXPECT_EQ(pool.start, s);  // not kept
    pool.discard();
    EXPECT_EQ(pool.length(), 0);
}

TEST_F(StringPoolTest, AppendOfAnEmptyRangeGivesAnEmptyString) {
    XML_Encoding enc = pairEncoding();
    const char* text = "";
    char* s = pool.storeString(&enc, text, text);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "");
}

// Refilling after a clear reuses the blocks: no allocation at all.
TEST_F(StringPoolTest, ClearedPoolRefilledWithSameLengthAllocatesNothing) {
    const std::string lengths[] = {std::string(10, 'a'), std::string(3000, 'b')};
    for (const std::string& s : lengths) {
        SCOPED_TRACE(s.size());
        ASSERT_NE(pool.copyString(s.c_str()), nullptr);
        for (int round = 0; round < 3; ++round) {
            pool.clear();
            EXPECT_EQ(pool.ptr, nullptr);
            int before = CountingMemory::allocations;
            const char* again = pool.copyString(s.c_str());
            ASSERT_NE(again, nullptr);
            EXPECT_STREQ(again, s.c_str());
            EXPECT_EQ(CountingMemory::allocations, before);
        }
        pool.clear();
    }
}

TEST_F(StringPoolTest, ClearWithBlocksAlreadyFreeKeepsEveryBlock) {
    for (int i = 0; i < 3; ++i)
        pool.copyString(std::string(900, 'a').c_str());  // three blocks
    pool.clear();
    pool.copyString("x");
    pool.clear();  // free list not empty: the one block in use is prepended
    int blocks = 0;
    for (XML_PoolBlock* b = pool.freeBlocks; b; b = b->next)
        ++blocks;
    EXPECT_EQ(blocks, 3);
    EXPECT_EQ(pool.blocks, nullptr);
}

TEST_F(StringPoolTest, FailedAllocationAnswersNullAndPoolStaysUsable) {
    const char* a = pool.copyString("kept");
    CountingMemory::failAfter = 0;
    EXPECT_EQ(pool.copyString(std::string(2000, 'f').c_str()), nullptr);
    EXPECT_EQ(pool.appendString(std::string(5000, 'g').c_str()), nullptr);
    CountingMemory::failAfter = -1;
    pool.discard();
    const char* b = pool.copyString(std::string(2000, 'h').c_str());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(std::string(b), std::string(2000, 'h'));
    EXPECT_STREQ(a, "kept");
}

TEST_F(StringPoolTest, FailedAllocationOnEmptyPool) {
    CountingMemory::failAfter = 0;
    EXPECT_EQ(pool.copyString("a"), nullptr);
    EXPECT_EQ(pool.copyStringN("a", 1), nullptr);
    EXPECT_FALSE(pool.appendChar('a'));
}

}  // namespace

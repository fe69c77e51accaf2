// The string classes: buffer sizes, number texts, DStr's block chain and join,
// assignment, comparison, arena strings, and the C-string helpers.
#include "engine/base/str.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/support/test_memory.h"

namespace {

// Tests Str, DStr and QuenArenaStr, mostly by building a text, reading it back and checking
// capacity, pending bytes and block count around the read. A DStr puts what does not fit its
// buffer into a chain of blocks, and converting it to char* joins them into one buffer. That makes
// the order of checks matter: pending() and blockCount() have to be looked at before the text is.
// The fixture requires that nothing is still allocated when a test body has ended.
class StrTest : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_EQ(TestMemory::liveBlocks(), 0) << "leaked blocks"; }
    TestMemory memory;
};

// Reading through char* is not neutral, although the parameter is const: it joins pending blocks
// and gives a string without a buffer an empty one.
std::string text(const Str& s) { return std::string(static_cast<char*>(s), static_cast<std::size_t>(s.length())); }

// Counts by walking the chain, without joining it.
int blockCount(const DStr& s)
{
    int n = 0;
    for (const DStrBlock* b = s.firstBlock(); b; b = b->next)
        ++n;
    return n;
}

TEST_F(StrTest, BufferSizeRule)
{
    // The capacities follow one rule: the first multiple of 4 above n + 1, and at least 32. For 31
    // characters n + 1 is 32, which gives 36; for 100 it is 101, which gives 104.
    struct Case {
        int n, capacity;
    } cases[] = {{1, 32}, {30, 32}, {31, 36}, {32, 36}, {35, 40}, {100, 104}};
    for (const Case& c : cases) {
        std::string t(static_cast<std::size_t>(c.n), 'x');
        // Construction, copying and assignBytes into an empty string must all arrive at the same
        // size.
        Str s(t.c_str());
        EXPECT_EQ(s.capacity(), c.capacity) << c.n;
        Str copy(s);
        EXPECT_EQ(copy.capacity(), c.capacity) << c.n;
        Str assigned;
        assigned.assignBytes(t.data(), c.n);
        EXPECT_EQ(assigned.capacity(), c.capacity) << c.n;
    }
    // Empty and null texts allocate nothing, and neither does a copy of such a string.
    Str none(""), null(static_cast<const char*>(nullptr)), copyOfNone(none);
    EXPECT_FALSE(none.hasBuffer());
    EXPECT_FALSE(null.hasBuffer());
    EXPECT_FALSE(copyOfNone.hasBuffer());
    // Reading a string without buffer gives it an empty 32-byte one.
    EXPECT_STREQ(static_cast<char*>(none), "");
    EXPECT_EQ(none.capacity(), 32);
}

TEST_F(StrTest, NumberTexts)
{
    // The smallest int is written as -2147483647 - 1 because 2147483648 does not fit an int. Its
    // text needs care too, since the value cannot be negated.
    struct IntCase {
        int value;
        const char* text;
    } ints[] = {{5, "5"}, {0, "0"}, {-5, "-5"}, {10, "10"}, {2147483647, "2147483647"}, {-2147483647 - 1, "-2147483648"}};
    for (const IntCase& c : ints) {
        Str s(c.value);
        EXPECT_EQ(text(s), c.text);
        EXPECT_EQ(s.capacity(), 32);
        // The longer old text must be replaced completely, with nothing of it left behind the
        // digits.
        Str assigned("previous text that is longer than thirty-two bytes");
        assigned = c.value;
        EXPECT_EQ(text(assigned), c.text);
        DStr appended("n=");
        appended += c.value;
        EXPECT_EQ(text(appended), std::string("n=") + c.text);
    }
    // Doubles come out with up to 13 significant digits: 1/3 has thirteen 3s, and 123456789012345
    // turns to exponent form.
    struct DoubleCase {
        double value;
        const char* text;
    } doubles[] = {{0.1, "0.1"}, {1e20, "1e+20"}, {1.0 / 3, "0.3333333333333"}, {-2.5, "-2.5"}, {123456789012345.0, "1.234567890123e+14"}};
    for (const DoubleCase& c : doubles) {
        EXPECT_EQ(text(DStr(c.value)), c.text);
        Str s;
        s = c.value;
        EXPECT_EQ(text(s), c.text);
    }
}

TEST_F(StrTest, AppendsAcrossBlockBoundariesAndJoinOnRead)
{
    std::string thirty(30, 'a');
    DStr s(thirty.c_str());
    ASSERT_EQ(s.capacity(), 32);
    std::string expected = thirty;
    for (int i = 0; i < 40; ++i) {
        char c = static_cast<char>('A' + i % 26);
        s += c;
        expected += c;
        if (i == 0) {
            // Of 32 bytes one is kept for the terminator, so 30 + 1 characters fill the buffer and
            // the other 39 go to blocks.
            EXPECT_EQ(s.bufferLength(), 31);  // buffer filled up to capacity - 1
            EXPECT_EQ(s.pending(), 0u);
        }
    }
    EXPECT_EQ(s.bufferLength(), 31);
    EXPECT_EQ(s.pending(), 39u);
    EXPECT_EQ(blockCount(s), 2);  // 32 bytes, then 7
    // length() counts buffer and blocks together, 31 + 39, and does not join them.
    EXPECT_EQ(s.length(), 70);
    EXPECT_EQ(text(s), expected);
    EXPECT_EQ(s.pending(), 0u);
    // The size rule alone would give 72 for 70 characters, so a join leaves room for further
    // appends.
    EXPECT_EQ(s.capacity(), 96);
    EXPECT_EQ(blockCount(s), 0);
}

TEST_F(StrTest, BlockChainFillsTheLastBlockThenAddsOneSizedForTheRest)
{
    DStr s("x");
    // The buffer has 30 bytes free, but the piece is not split: all 40 bytes go to the chain.
    s.appendBytes("0123456789012345678901234567890123456789", 40);  // does not fit: one 40-byte block
    EXPECT_EQ(blockCount(s), 1);
    s.appendBytes("abc", 3);  // a full-size block takes nothing more: a new 32-byte block
    EXPECT_EQ(blockCount(s), 2);
    std::string fill(29, 'f');
    s.appendBytes(fill.data(), 29);  // fills the 32-byte block exactly
    EXPECT_EQ(blockCount(s), 2);
    std::string big(50, 'b');
    s.appendBytes(big.data(), 50);
    EXPECT_EQ(blockCount(s), 3);
    // An empty text, a null text, null bytes with a length and a zero character all add nothing.
    s += "";
    s += static_cast<const char*>(nullptr);
    s.appendBytes(nullptr, 5);
    s += '\0';
    // 40 + 3 + 29 + 50: the x is in the buffer and does not count as pending.
    EXPECT_EQ(s.pending(), 122u);
    EXPECT_EQ(text(s), "x0123456789012345678901234567890123456789abc" + fill + big);
}

TEST_F(StrTest, AppendingStringsIncludingItself)
{
    DStr a("ab");
    // The source changes while it is being appended, so its length must be settled first or the
    // copy would chase its own end.
    a += a;
    EXPECT_EQ(text(a), "abab");
    // 31 characters fill the buffer, so the next ten are certain to land in a block.
    DStr chained("0123456789012345678901234567890");
    chained += "0123456789";  // into a block
    chained += chained;       // self-append with blocks pending
    std::string once = "01234567890123456789012345678900123456789";
    EXPECT_EQ(text(chained), once + once);

    DStr target("head:");
    DStr source("012345678901234567890123456789");
    source += "tail";
    target += source;  // buffer text, then the blocks
    EXPECT_EQ(source.pending(), 4u);  // the source is left as it was
    // With the static type Str another overload may be picked, and it must not stop at the buffer,
    // or "tail" would be missing.
    const Str& asStr = source;
    target += asStr;  // a DStr seen as a Str keeps its blocks too
    std::string s = "012345678901234567890123456789tail";
    EXPECT_EQ(text(target), "head:" + s + s);

    // Appending nothing to nothing must not create a buffer.
    DStr empty;
    empty += Str("");
    empty += DStr();
    EXPECT_FALSE(empty.hasBuffer());
    empty += Str("first");
    EXPECT_EQ(text(empty), "first");
}

TEST_F(StrTest, CopiesAndAssignmentsCarryTheWholeText)
{
    DStr d("0123456789012345678901234567890");
    d += "+blocks";
    Str fromD(d);
    EXPECT_EQ(text(fromD), "0123456789012345678901234567890+blocks");
    // Copying reads the source's blocks without joining them, so its 7 bytes are still pending,
    // while the copy gets one buffer.
    EXPECT_EQ(d.pending(), 7u);
    DStr copy(d);
    EXPECT_EQ(copy.pending(), 0u);
    EXPECT_EQ(text(copy), text(fromD));
    // 31 + 7 = 38 characters, so the first multiple of 4 above 39.
    EXPECT_EQ(copy.capacity(), 40);

    Str big("a text that is long enough to need a bigger buffer");
    int capacity = big.capacity();
    big = Str("short");
    EXPECT_EQ(big.capacity(), capacity);  // buffer reused
    EXPECT_EQ(text(big), "short");
    Str& alias = big;
    big = alias;
    EXPECT_EQ(text(big), "short");
    Str small("s");
    small = d;
    EXPECT_EQ(text(small), text(fromD));
    small = "";
    EXPECT_EQ(small.length(), 0);

    DStr assigned("0123456789012345678901234567890");
    assigned += "pending";
    // Assignment has to drop the pending block as well; otherwise "pending" would follow "new".
    assigned = "new";
    EXPECT_EQ(assigned.pending(), 0u);
    EXPECT_EQ(text(assigned), "new");
    assigned = d;
    EXPECT_EQ(text(assigned), text(fromD));
    DStr& self = assigned;
    // Source and target are one object here, so releasing the old text first would lose it.
    assigned = self;
    EXPECT_EQ(text(assigned), text(fromD));
    assigned = 2.5;
    EXPECT_EQ(text(assigned), "2.5");
}

TEST_F(StrTest, FreeBufferEmptiesTheText)
{
    DStr d("012345678901234567890123456789");
    d += "more";
    ASSERT_EQ(d.pending(), 4u);
    // Releases buffer and blocks together and leaves a usable empty string, as the append below
    // shows.
    d.freeBuffer();
    EXPECT_FALSE(d.hasBuffer());
    EXPECT_EQ(d.length(), 0);
    EXPECT_EQ(d.pending(), 0u);
    EXPECT_EQ(d.capacity(), 0);
    d += "again";
    EXPECT_EQ(text(d), "again");
    Str s("x");
    s.freeBuffer();
    EXPECT_EQ(s.length(), 0);
    EXPECT_EQ(text(s), "");
}

TEST_F(StrTest, AssignBytesReusesTheBufferAndAcceptsItsOwnBytes)
{
    Str s("hello world");
    char* buffer = s;
    // The source lies inside the destination buffer: bytes 6 to 10, "world", move to the front.
    // The buffer must not be released or overwritten before they are copied.
    s.assignBytes(buffer + 6, 5);
    EXPECT_EQ(text(s), "world");
    EXPECT_EQ(static_cast<char*>(s), buffer);
    s.assignBytes("x", 0);
    EXPECT_EQ(text(s), "");
    // A length of 0 empties the text but keeps the buffer for reuse.
    EXPECT_TRUE(s.hasBuffer());
}

TEST_F(StrTest, ComparisonAndEquality)
{
    // Bytes compare as unsigned values, so \xC3 sorts after z and B before a, and a prefix sorts
    // before the longer text. The answer is exactly -1, 0 or 1, and swapping the sides flips its
    // sign.
    struct Case {
        const char *a, *b;
        int order;
    } cases[] = {{"a", "b", -1}, {"B", "a", -1}, {"a", "a", 0}, {"", "", 0}, {"ab", "a", 1}, {"\xC3\xA9", "z", 1}, {"", "a", -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(Str(c.a).compare(Str(c.b)), c.order) << c.a << " " << c.b;
        EXPECT_EQ(Str(c.b).compare(Str(c.a)), -c.order) << c.a << " " << c.b;
    }
    DStr d("0123456789012345678901234567890");
    d += "x";
    EXPECT_TRUE(d == "0123456789012345678901234567890x");
    // The two texts agree for the whole 31-character buffer; only the x appended to a block tells
    // them apart.
    EXPECT_FALSE(d == "0123456789012345678901234567890");
    EXPECT_TRUE(Str() == "");
    EXPECT_TRUE(Str() == static_cast<const char*>(nullptr));
    EXPECT_EQ(d[31], 'x');
    // The copy belongs to the caller and comes from the hook, so it goes back through
    // releaseMemory.
    char* copy = d.heapCopy();
    EXPECT_STREQ(copy, "0123456789012345678901234567890x");
    releaseMemory(copy);
}

TEST_F(StrTest, ToDouble)
{
    // partial is 1 when text is left over after the number. Leading blanks are accepted but
    // trailing ones are not, hexadecimal is read, and the empty text gives 0 with nothing left
    // over.
    struct Case {
        const char* text;
        double value;
        int partial;
    } cases[] = {{"12abc", 12, 1}, {"12", 12, 0}, {"-1.5e3", -1500, 0}, {"0x10", 16, 0}, {" 7", 7, 0}, {"7 ", 7, 1}, {"abc", 0, 1}, {"", 0, 0}};
    for (const Case& c : cases) {
        // Starts at -1 so that the 0 written for "abc" and for the empty text can be seen.
        double v = -1;
        EXPECT_EQ(Str(c.text).toDouble(&v), c.partial) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
    double v = 0;
    Str("nan").toDouble(&v);
    EXPECT_TRUE(std::isnan(v));
}

TEST_F(StrTest, ArenaStringsTakeTheirBuffersFromTheArena)
{
    QuenArena arena(4096, false);
    // Taken after the arena is made: its first block is not allocated until the first string asks
    // for memory.
    long before = TestMemory::liveBlocks();
    {
        QuenArenaStr s(&arena, Str("interned name"));
        EXPECT_EQ(TestMemory::liveBlocks(), before + 1);  // the arena's first block, nothing else
        // The text sits at the very start of the arena's first block.
        EXPECT_EQ(static_cast<char*>(s), arena.firstBlock()->data);
        s = "a longer text that needs a new buffer from the arena";
        QuenArenaStr copy(s);
        EXPECT_EQ(copy.arena(), &arena);
        EXPECT_EQ(text(copy), text(s));
        s.freeBuffer();
        EXPECT_EQ(s.length(), 0);
        QuenArenaStr* placed = new (arena) QuenArenaStr(&arena, "placed", 6);
        EXPECT_EQ(text(*placed), "placed");
        // The object lies in the arena, so delete must not hand its memory to the hook; the count
        // below stays the same.
        delete placed;
        EXPECT_EQ(TestMemory::liveBlocks(), before + 1);
    }
    // Without an arena it owns its buffer as a Str does.
    QuenArenaStr own(nullptr, Str("own buffer"));
    QuenArenaStr ownCopy(own);
    ownCopy = own;
    EXPECT_EQ(text(ownCopy), "own buffer");
}

TEST_F(StrTest, CStringHelpers)
{
    EXPECT_TRUE(equalsNoCase("Hello", "hELLO"));
    EXPECT_FALSE(equalsNoCase("Hello", "Hell"));
    // \xC4 and \xE4 differ by 0x20, as upper and lower case letters do, and so do [ and {. Folding
    // by that bit alone would wrongly make them equal.
    EXPECT_FALSE(equalsNoCase("\xC4", "\xE4"));  // only A-Z fold
    EXPECT_FALSE(equalsNoCase("[", "{"));

    // A missing text is answered with the index of the closing null, which is the number of
    // entries: 3 here and 0 for the empty table. Callers have to compare with that count, not with
    // -1.
    const char* table[] = {"xml", "html", "text", nullptr};
    const char* none[] = {nullptr};
    EXPECT_EQ(findInTable("html", table), 1);
    EXPECT_EQ(findInTable("HTML", table), 3);
    EXPECT_EQ(findInTable("json", table), 3);
    EXPECT_EQ(findInTable("xml", none), 0);
    EXPECT_EQ(findInTableNoCase("HTML", table), 1);
    EXPECT_EQ(findInTableNoCase("json", table), 3);

    const char* cursor = " \t first\r\nsecond  ";
    Str token;
    // nextToken moves cursor past the token it returns, so repeated calls walk the text. Blanks,
    // tabs and line ends separate, and when only blanks remain it answers 0 with the cursor on the
    // terminator.
    ASSERT_EQ(nextToken(cursor, token), 1);
    EXPECT_EQ(text(token), "first");
    ASSERT_EQ(nextToken(cursor, token), 1);
    EXPECT_EQ(text(token), "second");
    EXPECT_EQ(nextToken(cursor, token), 0);
    EXPECT_EQ(*cursor, 0);

    // Differences as small as 1e-11 count as equal, while 1e-10 already does not. A NaN on the
    // left answers -1.
    struct Case {
        double a, b;
        int answer;
    } cases[] = {{0.5, 0.5 + 1e-11, 0}, {0.5, 0.5, 0}, {1, 0, 1}, {0, 1, -1}, {NAN, 1, -1}, {1e-10, 0, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(compareDoubles(c.a, c.b), c.answer) << c.a << " " << c.b;
}

}  // namespace

namespace {

// Every allocation inside appends, joins and copies may fail: the
// out-of-memory exception comes out, nothing leaks, and the string stays
// destroyable (and readable).
TEST(StrFailure, EveryFailingAllocationOfAppendsIsClean)
{
    TestMemory memory;
    long made = forEveryFailingAllocation([] {
        DStr s("start");
        // Mixes single characters, pieces longer than a 32-byte block and numbers, so failures hit
        // different append paths before the copies and the self-append.
        for (int i = 0; i < 50; ++i) {
            s += 'c';
            s += "a longer piece of text past one block";
            s += i;
        }
        DStr copy(s);
        s += copy;
        s += s;
        Str joined(s);
        ASSERT_EQ(joined.length(), s.length());
        ASSERT_EQ(static_cast<char*>(s)[0], 's');
    });
    EXPECT_GT(made, 50);
    // There is no fixture here, so the leak check is made by hand while memory still exists.
    EXPECT_EQ(TestMemory::liveBlocks(), 0);
}

TEST(StrFailure, FailedAppendKeepsTheTextAsItWas)
{
    TestMemory memory;
    DStr s("012345678901234567890123456789");
    // 30 + 3 characters exceed the 31 the buffer can hold, so "abc" goes to a 32-byte block with
    // 29 bytes left.
    s += "abc";
    ASSERT_EQ(s.pending(), 3u);
    TestMemory::failAfter(1);
    // The 37-character piece needs a new block. When that fails, no part of it may stay in the
    // chain, as the last line checks.
    EXPECT_THROW(s += "a piece that needs a block of its own", TestOutOfMemory);
    // Joining needs a larger buffer, so reading can throw as well; the blocks must survive that
    // for the later read to succeed.
    EXPECT_THROW(static_cast<void>(static_cast<char*>(s)), TestOutOfMemory);
    TestMemory::failAfter(0);
    EXPECT_EQ(std::string(static_cast<char*>(s)), "012345678901234567890123456789abc");
}

}  // namespace

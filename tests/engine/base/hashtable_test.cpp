// The name dictionary: interning, ids across growth, the empty and unknown
// ids, stamps within one chain, the bucket cap and a full chain.
#include "engine/base/hashtable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "tests/support/test_memory.h"

namespace {

// Two keys whose hashes agree in their low 24 bits, which are 0xFFFFFE.
const char* const kCollidingA = "name24332426";
// Both names are 12 characters long, the length passed to hash below.
const char* const kCollidingB = "name42751361";

class HashTableTest : public ::testing::Test {
protected:
    // Runs after the test body's tables and arenas are gone but while memory still exists, so a
    // block alive here was leaked.
    void TearDown() override { EXPECT_EQ(TestMemory::liveBlocks(), 0) << "leaked blocks"; }
    TestMemory memory;
};

std::string textOf(const HashTable& table, NameId id)
{
    const Str* s = table.find(id);
    return s ? std::string(static_cast<char*>(*s), static_cast<std::size_t>(s->length())) : "<none>";
}

TEST_F(HashTableTest, EqualTextsGiveEqualIdsAndCaseMatters)
{
    QuenArena arena(65536, false);
    // The second argument is the base-2 logarithm of the bucket count: 10 gives 1024.
    HashTable table(arena, 10, false);
    table.initBuckets();
    EXPECT_EQ(table.buckets(), 1024);
    NameId a = table.insertKey(Str("template"));
    NameId again;
    table.insert(Str("template"), again);
    EXPECT_EQ(a, again);
    NameId upper = table.insertKey(Str("Template"));
    EXPECT_NE(a, upper);
    EXPECT_EQ(textOf(table, a), "template");
    EXPECT_EQ(textOf(table, upper), "Template");
    // kNoNameId finds an empty text, not null as an unknown id does.
    EXPECT_EQ(table.find(kNoNameId)->length(), 0);
    // An id holds the stamp in its top byte and hash bits below. Flipping bit 24 changes only the
    // stamp, flipping bit 0 only the hash part; find must check both.
    EXPECT_EQ(table.find(a ^ 0x1000000), nullptr);  // other stamp
    EXPECT_EQ(table.find(a ^ 1), nullptr);          // other low bits
    // The empty text is a key like any other: it gets its own id, though both ids read back as "".
    NameId empty = table.insertKey(Str(""));
    EXPECT_NE(empty, kNoNameId);
    EXPECT_EQ(textOf(table, empty), "");
    EXPECT_EQ(table.scratchKey().length(), 60);
    HashTable temporary(arena, 6, true);
    EXPECT_EQ(temporary.scratchKey().length(), 0);
    EXPECT_EQ(temporary.find(5), nullptr);  // no buckets yet
}

// Rule choice and count patterns compare names of different dictionaries
// by these bits: an id holds its text's hash in them in every dictionary,
// also for texts of one chain (other stamps).
TEST_F(HashTableTest, IdsCarryTheHashBitsOfTheirText)
{
    QuenArena arena(65536, false);
    // 16 and 4096 buckets, so agreement cannot come from equal table sizes. The colliding pair
    // shares a chain and gets different stamps, which the mask must remove.
    HashTable small(arena, 4, false), large(arena, 12, false);
    for (const char* text : {"line", "order", "m:since", "", kCollidingA, kCollidingB}) {
        const std::uint32_t bits = HashTable::hash(text, static_cast<int>(std::strlen(text))) & HashTable::kIdHashBits;
        EXPECT_EQ(small.insertKey(Str(text)) & HashTable::kIdHashBits, bits) << text;
        EXPECT_EQ(large.insertKey(Str(text)) & HashTable::kIdHashBits, bits) << text;
    }
}

TEST_F(HashTableTest, IdsStayValidAcrossGrowth)
{
    QuenArena arena(65536, false);
    HashTable table(arena, 10, false);
    table.initBuckets();
    std::vector<NameId> ids;
    std::set<NameId> distinct;
    // i counts from 0, so at i == 1024 there are 1025 keys in the table. The remaining keys fit
    // into 2048 buckets without another doubling.
    for (int i = 0; i < 2000; ++i) {
        ids.push_back(table.insertKey(Str(("key" + std::to_string(i)).c_str())));
        distinct.insert(ids.back());
        if (i == 1024) {
            EXPECT_EQ(table.buckets(), 1024) << "1025 keys still fit";
        }
        if (i == 1025) {
            EXPECT_EQ(table.buckets(), 2048) << "the 1026th key doubles the buckets";
        }
    }
    EXPECT_EQ(distinct.size(), 2000u);
    for (int i = 0; i < 2000; ++i) {
        EXPECT_EQ(textOf(table, ids[size_t(i)]), "key" + std::to_string(i));
        // Inserting a known text again must return the id given before the growth, not a new one.
        EXPECT_EQ(table.insertKey(Str(("key" + std::to_string(i)).c_str())), ids[size_t(i)]);
    }
}

TEST_F(HashTableTest, KeysOfOneChainGetDistinctStampsAndNeverTheEmptyId)
{
    // Guards the test's premise: if the hash function changed, the two names would no longer share
    // a chain and the stamps below would mean nothing.
    ASSERT_EQ(HashTable::hash(kCollidingA, 12) & 0xFFFFFF, 0xFFFFFEu);
    ASSERT_EQ(HashTable::hash(kCollidingB, 12) & 0xFFFFFF, 0xFFFFFEu);
    QuenArena arena(65536, false);
    HashTable table(arena, 10, false);
    NameId a = table.insertKey(Str(kCollidingA));  // buckets made on first use
    NameId b = table.insertKey(Str(kCollidingB));
    // The first key of the chain gets stamp 0, the second stamp 1, above the same low bits
    // 0xFFFFFE.
    EXPECT_EQ(a, 0x00FFFFFEu);
    EXPECT_EQ(b, 0x01FFFFFEu);
    EXPECT_EQ(textOf(table, a), kCollidingA);
    EXPECT_EQ(textOf(table, b), kCollidingB);
}

TEST_F(HashTableTest, BucketCapStopsDoublingAndAFullChainRefusesNewKeys)
{
    QuenArena arena(65536, false);
    {
        HashTable capped(arena, 2, true);
        // At most 2 to the 4th, 16 buckets. 1000 keys then average 62.5 to a chain, so lookups
        // must still tell them apart by stamp and hash bits.
        capped.setMaxLog2ForTesting(4);
        std::vector<NameId> ids;
        for (int i = 0; i < 1000; ++i)
            ids.push_back(capped.insertKey(Str(("n" + std::to_string(i)).c_str())));
        EXPECT_EQ(capped.buckets(), 16);
        EXPECT_EQ(std::set<NameId>(ids.begin(), ids.end()).size(), 1000u);
        for (int i = 0; i < 1000; ++i)
            EXPECT_EQ(textOf(capped, ids[size_t(i)]), "n" + std::to_string(i));
    }
    // One bucket: 300 keys forced into one chain.
    HashTable chain(arena, 0, true);
    // A cap of 0 keeps the table at one bucket, so every key lands in the same chain whatever its
    // hash.
    chain.setMaxLog2ForTesting(0);
    std::vector<NameId> ids;
    for (int i = 0; i < 255; ++i)
        ids.push_back(chain.insertKey(Str(("c" + std::to_string(i)).c_str())));
    EXPECT_EQ(chain.buckets(), 1);
    // Stamps are handed out in order of insertion: 255 keys have used 0 to 254.
    EXPECT_EQ(ids[254] >> 24, 254u);
    // Stamp 255 is left, but not for a key whose id would then be kNoNameId.
    EXPECT_THROW(chain.insertKey(Str(kCollidingA)), HashTableFull);
    // The refused key did not use up the stamp: 0xFF above its bits 0xFFFFFE would make
    // 0xFFFFFFFE, but c255 has other bits and may take 255.
    NameId last = chain.insertKey(Str("c255"));
    EXPECT_EQ(last >> 24, 255u);
    ids.push_back(last);
    // All 256 stamps are taken now, so any new text is refused.
    for (int i = 256; i < 300; ++i)
        EXPECT_THROW(chain.insertKey(Str(("c" + std::to_string(i)).c_str())), HashTableFull);
    EXPECT_EQ(std::set<NameId>(ids.begin(), ids.end()).size(), 256u);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(textOf(chain, ids[size_t(i)]), "c" + std::to_string(i));
        EXPECT_EQ(chain.insertKey(Str(("c" + std::to_string(i)).c_str())), ids[size_t(i)]);  // old keys still found
    }
}

TEST_F(HashTableTest, FailedGrowthAndInsertionLeakNothingAndKeepIds)
{
    long made = forEveryFailingAllocation([] {
        // Arena and table live inside the lambda, so a failed run destroys them half grown and
        // must give everything back.
        QuenArena arena(4096, false);
        HashTable table(arena, 2, true);
        std::vector<NameId> ids;
        // Starting from 4 buckets, 300 keys take seven doublings; the last, to 512, comes with the
        // 258th key.
        for (int i = 0; i < 300; ++i) {
            ids.push_back(table.insertKey(Str(("a name of some length " + std::to_string(i)).c_str())));
            // The oldest id is looked up after each insertion, so a doubling that lost or
            // renumbered it shows at once.
            ASSERT_EQ(textOf(table, ids[0]), "a name of some length 0");
        }
    });
    EXPECT_GT(made, 7);
}

}  // namespace

// Hash tables: lookup with and without creation, doubling at half load,
// iteration, many entries, and failed allocations.
#include "xmlparser/hashtable.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/xmlparser/memorysuite_fixture.h"

namespace {

// Exercises XML_HashTable on its own, with its memory drawn from CountingMemory. Record begins
// with an XML_Named, so the pointer that lookup returns can be cast to the whole record; find
// passes size 0, which only searches, while create passes sizeof(Record), which inserts an absent
// name. The fixture zeroes the counters before a test and afterwards destroys the table and
// expects no live block. Entries hold the caller's key pointer, so key strings must outlive their
// table.
struct Record {
    XML_Named named;
    int value;
    void* extra;
};

class HashTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        CountingMemory::reset();
        table.init(&CountingMemory::suite);
    }
    void TearDown() override {
        table.destroy();
        EXPECT_EQ(CountingMemory::live, 0);
    }
    Record* find(const std::string& name) {
        return reinterpret_cast<Record*>(table.lookup(salt, name.c_str(), 0));
    }
    Record* create(const char* name) {
        return reinterpret_cast<Record*>(table.lookup(salt, name, sizeof(Record)));
    }
    XML_HashTable table;
    std::uint32_t salt = 0x9E3779B9u;
    std::vector<std::string> names;  // keeps the keys alive
};

TEST_F(HashTableTest, LookupWithoutCreationInEmptyTableAllocatesNothing) {
    EXPECT_EQ(find("a"), nullptr);
    EXPECT_EQ(CountingMemory::allocations, 0);
    EXPECT_EQ(table.size, 0u);
}

TEST_F(HashTableTest, CreatedEntryIsZeroedAndFoundAgain) {
    const char* key = "entity";
    Record* r = create(key);
    ASSERT_NE(r, nullptr);
    // Compares pointers, not text: the entry refers to the caller's string instead of a copy.
    EXPECT_EQ(r->named.name, key);
    EXPECT_EQ(r->value, 0);
    EXPECT_EQ(r->extra, nullptr);
    EXPECT_EQ(table.size, 64u);
    r->value = 7;
    EXPECT_EQ(find("entity"), r);  // compared by content, not by pointer
    EXPECT_EQ(create("entity"), r);
    EXPECT_EQ(find("entit"), nullptr);
    EXPECT_EQ(table.used, 1u);
}

TEST_F(HashTableTest, ThirtyThirdEntryDoublesTo128Slots) {
    names.reserve(40);
    for (int i = 0; i < 33; ++i)
        names.push_back("n" + std::to_string(i));
    for (int i = 0; i < 32; ++i)
        ASSERT_NE(create(names[static_cast<std::size_t>(i)].c_str()), nullptr);
    EXPECT_EQ(table.size, 64u);
    EXPECT_EQ(table.power, 6);
    // 32 entries are exactly half of 64 slots and still fit; a 33rd would make 2 x 33 = 66 > 64,
    // so the array doubles to 128 = 2^7.
    ASSERT_NE(create(names[32].c_str()), nullptr);
    EXPECT_EQ(table.size, 128u);
    EXPECT_EQ(table.power, 7);
    EXPECT_EQ(table.used, 33u);
    for (const std::string& n : names) {
        Record* r = find(n);
        ASSERT_NE(r, nullptr) << n;
        EXPECT_EQ(r->named.name, n.c_str());
    }
}

TEST_F(HashTableTest, ManyEntriesStayReachableAndIterationSeesEachOnce) {
    const int count = 20000;
    // Needed because keys are added while earlier ones are in use: if the vector grew, short
    // strings stored inside their string objects would move and leave the table with dangling key
    // pointers.
    names.reserve(count);
    for (int i = 0; i < count; ++i) {
        names.push_back("name-" + std::to_string(i * 7919));
        Record* r = create(names.back().c_str());
        ASSERT_NE(r, nullptr);
        r->value = i;
    }
    // At most half the slots are taken: 20000 entries need at least 40000 slots, which doubling
    // from 64 first reaches at 65536.
    EXPECT_LE(table.used * 2, table.size);
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(find(names[static_cast<std::size_t>(i)])->value, i);
    std::set<int> seen;
    XML_HashTableIter it;
    it.init(&table);
    // insert reports false for a value already present, so an entry visited twice fails here, and
    // one left out fails the size check below.
    while (XML_Named* e = it.next())
        EXPECT_TRUE(seen.insert(reinterpret_cast<Record*>(e)->value).second);
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(count));
}

TEST_F(HashTableTest, IterationOfEmptyTable) {
    XML_HashTableIter it;
    it.init(&table);
    EXPECT_EQ(it.next(), nullptr);
}

TEST_F(HashTableTest, FailedAllocationsAnswerNullAndKeepTheTable) {
    CountingMemory::failAfter = 0;
    EXPECT_EQ(create("a"), nullptr);  // the slot array
    // One allocation passes and the next is refused, so the slot array exists but the new entry
    // does not.
    CountingMemory::failAfter = 1;
    EXPECT_EQ(create("a"), nullptr);  // the entry
    CountingMemory::failAfter = -1;
    names.reserve(33);
    for (int i = 0; i < 32; ++i) {
        names.push_back("k" + std::to_string(i));
        ASSERT_NE(create(names.back().c_str()), nullptr);
    }
    // The 33rd entry needs a larger array; when that is refused, the old 64 slots and their 32
    // entries must stay usable.
    CountingMemory::failAfter = 0;
    EXPECT_EQ(create("grow"), nullptr);  // the doubled array
    CountingMemory::failAfter = -1;
    EXPECT_EQ(table.size, 64u);
    for (const std::string& n : names)
        EXPECT_NE(find(n), nullptr);
    EXPECT_EQ(find("a"), nullptr);
}

// Any salt finds every name; short names that collide often still differ.
TEST_F(HashTableTest, SaltChangesPlacementNotContent) {
    for (std::uint32_t s : {0u, 1u, 0xFFFFFFFFu}) {
        salt = s;
        XML_HashTable t;
        t.init(&CountingMemory::suite);
        std::vector<std::string> keys;
        // Twenty letters in lengths 1 to 5 give 100 distinct keys; i = 7, for example, gives
        // length 3 and letter b, so "bbb".
        for (int i = 0; i < 100; ++i)
            keys.push_back(std::string(static_cast<std::size_t>(i % 5 + 1), static_cast<char>('a' + i / 5)));
        for (const std::string& k : keys)
            ASSERT_NE(t.lookup(salt, k.c_str(), sizeof(Record)), nullptr);
        for (const std::string& k : keys)
            EXPECT_STREQ(t.lookup(salt, k.c_str(), 0)->name, k.c_str());
        EXPECT_EQ(t.used, 100u);
        t.destroy();
    }
}

}  // namespace

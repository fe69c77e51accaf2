// OMOKHashtable: its hash, downward probing with wrap-around, growth, slot
// access, prefix lookups and what an allocation failure leaves.
#include "component/api/omokhashtable.h"
#include "host_fixture.h"

#include <string>
#include <vector>

namespace {

using namespace MOK_T_NMT;

// Checks a hash table from C-string keys to the caller's pointers by reading single slots as well
// as by lookup. The hash is pinned first, since later tests use it to choose keys that collide.
// Stored values are addresses of locals, so the tests compare identities and not contents. The
// last test makes the fixture's broker refuse allocations and then reads the table back.
class Hashtable : public HostTest {};

// Keys with a given start slot in a table of capacity slots.
std::vector<std::string> keysAtSlot(std::uint32_t slot, std::uint32_t capacity, std::size_t n)
{
    std::vector<std::string> keys;
    for (int i = 0; keys.size() < n; ++i) {
        std::string k = "k" + std::to_string(i);
        // The mask equals a modulo just for a power-of-two capacity: with 64 it keeps the low six
        // bits. The slot must be below capacity, or the loop finds no key and does not end.
        if ((OMOKHashtable::hash(k.c_str(), OMOKHashtable::kWholeKey) & (capacity - 1)) == slot)
            keys.push_back(k);
    }
    return keys;
}

TEST_F(Hashtable, HashTakesBytesAsSigned)
{
    EXPECT_EQ(OMOKHashtable::hash("", OMOKHashtable::kWholeKey), 0u);
    EXPECT_EQ(OMOKHashtable::hash("ab", OMOKHashtable::kWholeKey), 97u * 33 + 98);
    EXPECT_EQ(OMOKHashtable::hash("\xE9", OMOKHashtable::kWholeKey), 0xFFFFFFE9u);  // -23
    // The byte 0xFF counts as -1, giving 3201 - 1 = 3200; read as unsigned it would give 3456.
    EXPECT_EQ(OMOKHashtable::hash("a\xFF", OMOKHashtable::kWholeKey), 97u * 33 - 1);
    EXPECT_EQ(OMOKHashtable::hash("abc", 2), OMOKHashtable::hash("ab", OMOKHashtable::kWholeKey));
}

TEST_F(Hashtable, PutGetAndReplace)
{
    OMOKHashtable t;
    EXPECT_EQ(t.capacity(), 0u);
    EXPECT_EQ(t.get("a"), nullptr);
    int one = 1, two = 2;
    // A fresh insertion answers null too, so the capacity after it is what shows that a null key
    // stored nothing.
    EXPECT_EQ(t.put(nullptr, &one), nullptr);
    EXPECT_EQ(t.capacity(), 0u);
    EXPECT_EQ(t.put("a", &one), nullptr);
    EXPECT_EQ(t.capacity(), 64u);
    EXPECT_EQ(t.threshold(), 32u);
    EXPECT_EQ(t.put("a", &two), &one);  // the old value; one entry
    EXPECT_EQ(t.count(), 1u);
    EXPECT_EQ(t.get("a"), &two);
    EXPECT_EQ(t.get(nullptr), nullptr);
    EXPECT_EQ(t.get("b"), nullptr);
}

TEST_F(Hashtable, CollisionsProbeDownwardAndWrapAround)
{
    OMOKHashtable t;
    int values[3];
    std::vector<std::string> keys = keysAtSlot(0, 64, 3);
    for (int i = 0; i < 3; ++i)
        t.put(keys[i].c_str(), &values[i]);
    const char* key = nullptr;
    EXPECT_EQ(t.getAt(0, &key), &values[0]);
    EXPECT_EQ(key, keys[0]);
    EXPECT_EQ(t.getAt(63, &key), &values[1]);  // from slot 0 to the last slot
    EXPECT_EQ(key, keys[1]);
    // The third key tries 0, then 63, and settles in 62.
    EXPECT_EQ(t.getAt(62, nullptr), &values[2]);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(t.get(keys[i].c_str()), &values[i]);
    EXPECT_EQ(t.getAt(1, nullptr), nullptr);
    EXPECT_EQ(t.getAt(64, nullptr), nullptr);
}

TEST_F(Hashtable, GrowsWhenThe33rdKeyArrives)
{
    OMOKHashtable t;
    std::vector<std::string> keys;
    std::vector<int> values(40);
    for (int i = 0; i < 40; ++i) {
        keys.push_back("key" + std::to_string(i));
        t.put(keys.back().c_str(), &values[i]);
        // At i = 32 the table already holds 32 keys, its threshold, so this put doubles the
        // capacity.
        EXPECT_EQ(t.capacity(), i < 32 ? 64u : 128u) << i;
    }
    EXPECT_EQ(t.threshold(), 64u);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(t.get(keys[i].c_str()), &values[i]);

    OMOKHashtable small(4);
    int v = 0;
    small.put("a", &v);
    small.put("b", &v);
    EXPECT_EQ(small.capacity(), 4u);
    // Four slots give a threshold of 2, so the third key doubles the table.
    small.put("c", &v);
    EXPECT_EQ(small.capacity(), 8u);
    // One slot: its threshold is 0, so every new key grows the table.
    OMOKHashtable one(1);
    for (const char* k : {"x", "y", "z"})
        one.put(k, &v);
    EXPECT_EQ(one.capacity(), 4u);
    EXPECT_EQ(one.get("x"), &v);
    EXPECT_EQ(one.get("z"), &v);
}

TEST_F(Hashtable, MaximumLengthComparesAndHashesOnlyThePrefix)
{
    OMOKHashtable t;
    int v = 0;
    t.put("ab", &v);
    EXPECT_EQ(t.get("abX", 2), &v);  // differs only beyond the maximum length
    EXPECT_EQ(t.get("abX"), nullptr);
    // A longer stored key sits at the slot of its whole hash, which a lookup
    // hashing only the prefix does not start from.
    OMOKHashtable longer;
    longer.put("abc", &v);
    // A shared start slot would make the next check meaningless. The lookup for "ab" starts at
    // 3299 & 63 = 35.
    ASSERT_NE(OMOKHashtable::hash("abc", OMOKHashtable::kWholeKey) & 63, OMOKHashtable::hash("ab", 2) & 63);
    EXPECT_EQ(longer.get("abX", 2), nullptr);
    EXPECT_EQ(longer.get("abc", 3), &v);
}

TEST_F(Hashtable, RemoveAtEmptiesTheSlotAndKeepsTheCount)
{
    OMOKHashtable t;
    int v = 0;
    t.put("a", &v);
    t.put("b", &v);
    for (std::uint32_t slot = 0; slot < t.capacity(); ++slot) {
        const char* key = nullptr;
        if (t.getAt(slot, &key)) {
            EXPECT_EQ(t.removeAt(slot), &v);
        }
    }
    // The count still includes removed pairs, so it cannot be read as the number of pairs present.
    EXPECT_EQ(t.count(), 2u);
    EXPECT_EQ(t.get("a"), nullptr);
    EXPECT_EQ(t.removeAt(0), nullptr);
    EXPECT_EQ(t.removeAt(999), nullptr);
}

TEST_F(Hashtable, AFailedAllocationThrowsAndKeepsEveryPair)
{
    OMOKHashtable t;
    std::vector<std::string> keys;
    int v = 0;
    // Filling to the threshold makes the next put grow first, so it needs two allocations: the
    // larger array and the key copy.
    for (int i = 0; i < 32; ++i) {
        keys.push_back("key" + std::to_string(i));
        t.put(keys.back().c_str(), &v);
    }
    for (std::int64_t budget : {0, 1}) {  // the grown array fails, then the key copy
        broker->setAllocBudget(budget);
        ErrorText e = thrownBy([&] { t.put("new", &v); });
        // Normal allocation returns before the checks, which build error objects and texts of
        // their own.
        broker->clearFaults();
        EXPECT_EQ(e, textOf(CMOKError::adopt(host::errorAddRef(broker->coreError(1))))) << budget;
        for (const auto& k : keys)
            EXPECT_EQ(t.get(k.c_str()), &v) << budget;
        EXPECT_EQ(t.get("new"), nullptr);
    }
    EXPECT_EQ(t.count(), 32u);
}

}  // namespace

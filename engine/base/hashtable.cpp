// The name dictionary: lookup2 hashing, chain lookup, stamp choice and the
// doubling of the bucket array that keeps every id valid.
#include "engine/base/hashtable.h"

#include <cstring>

namespace {
// Interns texts and gives each an id: an 8-bit stamp above the low 24 bits of the text's hash, so
// hash 0xAB123456 with stamp 2 becomes 0x02123456. insertBytes returns the id of a text already in
// its chain, or else doubles the buckets when due, picks a free stamp and links a new arena item
// at the chain's end. find masks the id's hash bits to reach the same chain. Ids survive growth as
// long as the bucket index uses no more than those 24 bits.
constexpr std::uint32_t kLowBits = HashTable::kIdHashBits;
}

HashTable::HashTable(QuenArena& arena, int log2, bool temporary)
    : List<HashItem*>(log2), arena_(&arena), log2_(static_cast<unsigned>(log2)), emptyItem_(&arena)
{
    if (!temporary)
        scratch_ = "123456789012345678901234567890123456789012345678901234567890";
}

void HashTable::initBuckets()
{
    if (items_)
        return;
    // The null heads raise count() to the number of buckets, which mask() relies on. count() is
    // therefore not the number of texts.
    for (int i = 0; i < hint(); ++i)
        append(nullptr);
}

// The arguments are changed in place and named many times, so they must be plain unsigned 32-bit
// variables; the subtractions rely on wraparound.
#define KYR_LOOKUP2_MIX(a, b, c) \
    do {                         \
        a -= b;                  \
        a -= c;                  \
        a ^= (c >> 13);          \
        b -= c;                  \
        b -= a;                  \
        b ^= (a << 8);           \
        c -= a;                  \
        c -= b;                  \
        c ^= (b >> 13);          \
        a -= b;                  \
        a -= c;                  \
        a ^= (c >> 12);          \
        b -= c;                  \
        b -= a;                  \
        b ^= (a << 16);          \
        c -= a;                  \
        c -= b;                  \
        c ^= (b >> 5);           \
        a -= b;                  \
        a -= c;                  \
        a ^= (c >> 3);           \
        b -= c;                  \
        b -= a;                  \
        b ^= (a << 10);          \
        c -= a;                  \
        c -= b;                  \
        c ^= (b >> 15);          \
    } while (0)

std::uint32_t HashTable::hash(const char* bytes, int n)
{
    // Every byte enters sign-extended, as a signed char.
    auto k = [bytes](int i) { return static_cast<std::uint32_t>(static_cast<int>(static_cast<signed char>(bytes[i]))); };
    // Because of the sign extension, byte 0xC3 adds 0xFFFFFFC3, which also disturbs the higher
    // bytes.
    std::uint32_t a = 0x9e3779b9, b = 0x9e3779b9, c = 0;
    int len = n, i = 0;
    while (len >= 12) {
        a += k(i) + (k(i + 1) << 8) + (k(i + 2) << 16) + (k(i + 3) << 24);
        b += k(i + 4) + (k(i + 5) << 8) + (k(i + 6) << 16) + (k(i + 7) << 24);
        c += k(i + 8) + (k(i + 9) << 8) + (k(i + 10) << 16) + (k(i + 11) << 24);
        KYR_LOOKUP2_MIX(a, b, c);
        i += 12;
        len -= 12;
    }
    // The length occupies the low byte of c, which is why tail bytes 9 to 11 are shifted by 8, 16
    // and 24. For 14 bytes, one full round runs and the last two bytes go into a.
    c += static_cast<std::uint32_t>(n);
    switch (len) {
    case 11: c += k(i + 10) << 24; [[fallthrough]];
    case 10: c += k(i + 9) << 16; [[fallthrough]];
    case 9: c += k(i + 8) << 8; [[fallthrough]];
    case 8: b += k(i + 7) << 24; [[fallthrough]];
    case 7: b += k(i + 6) << 16; [[fallthrough]];
    case 6: b += k(i + 5) << 8; [[fallthrough]];
    case 5: b += k(i + 4); [[fallthrough]];
    case 4: a += k(i + 3) << 24; [[fallthrough]];
    case 3: a += k(i + 2) << 16; [[fallthrough]];
    case 2: a += k(i + 1) << 8; [[fallthrough]];
    case 1: a += k(i); break;
    default: break;
    }
    KYR_LOOKUP2_MIX(a, b, c);
    return c;
}

#undef KYR_LOOKUP2_MIX

NameId HashTable::insertBytes(const char* bytes, int n)
{
    if (!items_)
        initBuckets();
    std::uint32_t h = hash(bytes, n);
    // The full hash is compared first, so bytes are compared only for likely matches. An empty
    // text matches by length alone, without memcmp.
    for (HashItem* item = items()[h & mask()]; item; item = item->next)
        if (item->hash == h && item->key.bufferLength() == n &&
            (n == 0 || std::memcmp(static_cast<char*>(item->key), bytes, static_cast<std::size_t>(n)) == 0))
            return item->stamp << 24 | (h & kLowBits);

    // insertions_ starts at -1 and so is one less than the number of texts. With 4 buckets the
    // sixth new text triggers growth. This must come before the chain is walked, because growing
    // changes the mask and the chains.
    if (log2_ < maxLog2_ && count() <= insertions_)
        grow();

    // The smallest stamp the chain does not use; never the pair that would
    // make the id kNoNameId.
    std::uint64_t used[4] = {0, 0, 0, 0};
    // The walk marks each stamp in a 256-bit map, stamp 70 being bit 6 of word 1, and leaves link
    // at the chain's final null pointer, where the new item goes.
    HashItem** link = &items()[h & mask()];
    for (; *link; link = &(*link)->next)
        used[(*link)->stamp >> 6] |= std::uint64_t(1) << ((*link)->stamp & 63);
    // Bit 63 of word 3 is stamp 255, marked as taken for these hash bits.
    if ((h & kLowBits) == (kNoNameId & kLowBits))
        used[3] |= std::uint64_t(1) << 63;
    std::uint32_t stamp = 0;
    while (stamp < 256 && (used[stamp >> 6] >> (stamp & 63) & 1))
        ++stamp;
    if (stamp == 256)
        throw HashTableFull();

    *link = new (*arena_) HashItem(arena_, bytes, n, h, stamp);
    ++insertions_;
    return stamp << 24 | (h & kLowBits);
}

const Str* HashTable::find(NameId id) const
{
    if (id == kNoNameId)
        return &emptyItem_;
    if (!items_)
        return nullptr;
    // Stamps are unique only within a chain, so the hash bits are checked too. With 8 buckets,
    // hashes ending in 0x5 and 0xD share chain 5, and a foreign id could carry a matching stamp.
    for (const HashItem* item = items()[id & kLowBits & mask()]; item; item = item->next)
        if (item->stamp == id >> 24 && (item->hash & kLowBits) == (id & kLowBits))
            return &item->key;
    return nullptr;
}

void HashTable::grow()
{
    int n = count();
    if (n == 0) {
        ++log2_;
        return;
    }
    // The block first: a failed allocation leaves the table as it was.
    if (allocated_ < 2 * n) {
        items_ = reallocBlock(items_, static_cast<int>(2 * n * sizeof(HashItem*)),
                              static_cast<int>(allocated_ * sizeof(HashItem*)));
        allocated_ = 2 * n;
    }
    HashItem** heads = items();
    std::memset(static_cast<void*>(heads + n), 0, static_cast<std::size_t>(n) * sizeof(HashItem*));
    count_ = 2 * n;
    // log2_ still has its old value, so this is the one hash bit the larger mask adds. Going from
    // 4 to 8 buckets, hash 0x09 stays in bucket 1 and 0x0D moves to bucket 5.
    std::uint32_t bit = std::uint32_t(1) << log2_;
    // Each chain is split in place and in order, without allocation. The closing nulls matter: the
    // last item of one half may still point at an item now in the other. Splitting cannot create
    // duplicate stamps.
    for (int i = 0; i < n; ++i) {
        HashItem** stay = &heads[i];
        HashItem** move = &heads[i + n];
        for (HashItem* item = heads[i]; item;) {
            HashItem* next = item->next;
            HashItem**& tail = (item->hash & bit) ? move : stay;
            *tail = item;
            tail = &item->next;
            item = next;
        }
        *stay = nullptr;
        *move = nullptr;
    }
    ++log2_;
}

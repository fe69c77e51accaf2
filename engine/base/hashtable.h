// HashTable: a tree's name dictionary. Interns texts in the tree's arena and
// answers NameIds that carry the low 24 bits of the text's hash and a stamp
// unique within its bucket chain, so an id finds its text in one chain.
#pragma once

#include <cstdint>

#include "engine/base/arena.h"
#include "engine/base/list.h"
#include "engine/base/names.h"
#include "engine/base/str.h"

// One interned text, in the arena.
struct HashItem : QuenArenaMember {
    HashItem(QuenArena* arena, const char* bytes, int n, std::uint32_t h, std::uint32_t s)
        : key(arena, bytes, n), hash(h), stamp(s)
    {
    }
    QuenArenaStr key;
    std::uint32_t hash;
    std::uint32_t stamp;
    HashItem* next = nullptr;
};

// Thrown by insert when the key's chain has no stamp left (256 keys in one
// chain, which only keys agreeing in 24 bits of their hash reach).
struct HashTableFull {};

class HashTable : public List<HashItem*> {
public:
    // 2^log2 buckets to start with; a table of a temporary tree starts its
    // scratch key empty, others with room for 60 bytes.
    HashTable(QuenArena& arena, int log2, bool temporary);
    ~HashTable() override = default;

    // Makes the bucket array (2^log2 null heads); insert makes it when missing.
    void initBuckets();
    // The id of key's text, interned on first use. Equal texts give equal ids,
    // never kNoNameId.
    void insert(const Str& key, NameId& id) { id = insertBytes(key, key.length()); }
    NameId insertKey(const Str& key) { return insertBytes(key, key.length()); }
    NameId insertBytes(const char* bytes, int n);
    // The text of an id; kNoNameId gives the empty text; null for an id no key received.
    const Str* find(NameId id) const;

    // Bob Jenkins' lookup2 (initial value 0) over the bytes taken as signed chars.
    static std::uint32_t hash(const char* bytes, int n);
    // The bits of an id that hold the same bits of its text's hash.
    static constexpr std::uint32_t kIdHashBits = 0xFFFFFF;
    // False when ids of any two dictionaries certainly name different texts:
    // their hash bits differ (kNoNameId, the empty text, proves nothing).
    static bool maySameText(NameId a, NameId b)
    {
        return a == kNoNameId || b == kNoNameId || ((a ^ b) & kIdHashBits) == 0;
    }

    Str& scratchKey() { return scratch_; }
    unsigned log2Buckets() const { return log2_; }
    int buckets() const { return count(); }
    // Doubling stops at 2^maxLog2 buckets (24 unless lowered for a test).
    void setMaxLog2ForTesting(unsigned maxLog2) { maxLog2_ = maxLog2; }

private:
    void grow();
    std::uint32_t mask() const { return (std::uint32_t(1) << log2_) - 1; }

    QuenArena* arena_;
    unsigned log2_;
    int insertions_ = -1;
    QuenArenaStr emptyItem_;
    Str scratch_;
    unsigned maxLog2_ = 24;
};

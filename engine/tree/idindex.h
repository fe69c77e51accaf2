// IdIndex: the ID attributes of one parsed document, for id(). While the tree
// is built it reads the attribute-list declarations from the prolog tokens;
// once the tree is complete it hashes every ID value to its first element.
#pragma once

#include <cstdint>

#include "engine/base/list.h"
#include "engine/base/memory.h"

class Element;
class Tree;

class IdIndex : public Allocated {
public:
    IdIndex() = default;
    // A fresh index with the declarations of other and no values (for a copy
    // of other's tree, filled by build).
    explicit IdIndex(const IdIndex& other);
    ~IdIndex();
    IdIndex& operator=(const IdIndex&) = delete;

    // The prolog roles that carry attribute-list declarations.
    static bool isDeclarationRole(int role) { return role == 22 || role == 24 || (role >= 34 && role <= 38); }
    // One prolog token of such a role, in document order. An attribute's first
    // declaration binds; an element type's first declared ID attribute is its
    // ID attribute (XML 1.0 section 3.3).
    void declarationToken(int role, const char* text);
    bool declaresIds() const { return idTypes_.count() != 0; }

    // Hashes the ID attributes' values of tree's elements, the first element
    // in document order winning a repeated value.
    void build(Tree& tree);
    // The element whose ID attribute has that value, or null.
    Element* find(const char* value) const;

private:
    // Open addressing over keys kept in one byte pool (offsets, so that the
    // pool may grow); each key carries a 64-bit payload.
    class Table {
    public:
        Table() = default;
        Table(const Table& other);
        Table& operator=(const Table&) = delete;
        // The entry of the key, or -1.
        int find(const char* key, int n) const;
        // Adds the key unless present; answers whether it was added.
        bool add(const char* key, int n, std::uint64_t payload);
        std::uint64_t payload(int entry) const { return entries_[entry].payload; }
        int count() const { return entries_.count(); }
        const char* key(int entry) const { return &pool_[static_cast<int>(entries_[entry].offset)]; }
        int keyLength(int entry) const { return static_cast<int>(entries_[entry].length); }

    private:
        struct Entry {
            std::uint32_t offset, length, hash;
            std::uint64_t payload;
        };
        void rehash(int slots);
        List<char> pool_{8};
        List<Entry> entries_{4};
        List<int> slots_{4};  // entry + 1, 0 marks a free slot
    };

    // Declarations: "element\1attribute" for every declared attribute, and
    // "element" for an element type with an ID attribute, its payload the
    // entry of that pair.
    Table declared_;
    List<int> idTypes_{2};  // entries of declared_ that name element types
    List<char> element_{5}, attribute_{5};  // the declaration being read
    bool isId_ = false;
    // Values: ID value to element.
    Table values_;
};

// Node lists and the XPath evaluation context: CList, a shared, sortable
// list of node handles with the keys of xsl:sort while a sort runs; Context,
// a position in such a list; the document-order merge; and sortRange, the
// in-place sort that every sorted list uses through its compare and swap.
#pragma once

#include <cstdint>

#include "engine/base/list.h"
#include "engine/base/memory.h"
#include "engine/base/str.h"

class DOMProvider;
class Element;
class Situation;
class Context;

// A node of an own tree (bit 0 clear: the vertex's address) or of a host
// DOM (bit 0 set); 0 and 1 name no node.
using NodeHandle = std::uintptr_t;

// The sort definitions of one xsl:sort list, as the sort reads them; the
// stylesheet layer's SortDefList implements it.
class SortDefinitions {
public:
    virtual ~SortDefinitions();
    virtual int count() const = 0;
    // Nonzero: the keys compare as text; zero: as numbers.
    virtual int isText(int level) const = 0;
    virtual int isAscending(int level) const = 0;
    // The language of the definition ("en" by default).
    virtual const char* language(int level) const = 0;
    // The key of the context's current item at that level into out: the
    // string value of the definition's select expression. Answers 0, or 1
    // after an error; *noSelect = 1 (nothing evaluated) when the definition
    // has no select, and the sort takes the item's string value.
    virtual int evaluateKey(Situation& situation, Element* owner, int level, Context& context, DStr& out,
                            int* noSelect) = 0;
};

class CList : public SList<void*> {
public:
    CList();
    ~CList() override;
    // A new empty list of the same kind (a keys list makes a keys list).
    virtual CList* makeEmpty() const;

    void swap(int i, int j) override;
    // Sort order of items i and j: the keys while sorting, else document
    // order through the provider given as context.
    int compare(int i, int j, void* provider) override;

    void addRef() { ++refCount_; }
    // Answers whether this was the last reference (the caller deletes).
    bool release() { return --refCount_ == 0; }
    // Several contexts hold the list: it is read-only, and a context copies
    // it before changing it (Context::ownList).
    bool isShared() const { return refCount_ > 1; }

    NodeHandle handle(int i) const { return reinterpret_cast<NodeHandle>(items()[i]); }
    void appendHandle(NodeHandle h) { append(reinterpret_cast<void*>(h)); }

    // Sorts the list of context (this list; a shared one is first copied
    // into context, which the sort then orders). 0, or 1 after an error,
    // with the keys of the sort freed either way.
    int sort(Situation& situation, Element* owner, Context& context, SortDefinitions* definitions);
    int compareKeys(int i, int j);
    // Removes items equal to the item after them (for lists in document order).
    void removeDuplicates();

    // The first items live in the list itself (most node sets hold a node or
    // two); past them a heap block of at least kFirstHeapItems, which growth
    // within its room and shrinking keep.
    void* allocBlock(int bytes) override;
    void* reallocBlock(void* block, int newBytes, int oldBytes) override;
    void freeBlock(void** block) override;

protected:
    PList<char*> keys_;
    List<int> groups_;
    // The keys of a number definition as numbers (NaN for no number), so
    // that each key is converted once, not at every comparison.
    List<double> numbers_{2};
    std::uint32_t refCount_ = 1;
    SortDefinitions* definitions_ = nullptr;
    std::uint32_t level_ = 0;

private:
    static constexpr int kInlineItems = 2;
    static constexpr int kFirstHeapItems = 32;
    int makeKeys(Situation& situation, Element* owner, Context& context, int from, int to);
    void endSort();

    void* inline_[kInlineItems];
    // Bytes of the heap block; 0 while the items are inline or there are none.
    int heapBytes_ = 0;
};

class Context : public Allocated {
public:
    explicit Context(NodeHandle currentNode = 0, std::uint32_t keyFlag = 0);
    // A context over a list made by its caller (one reference handed over).
    Context(CList* list, NodeHandle currentNode, std::uint32_t keyFlag);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // A context sharing this list, positioned at its first item.
    Context* copy() const;
    void append(NodeHandle node)
    {
        if (list_->isShared())
            ownList();
        list_->appendHandle(node);
        position_ = 0;
    }
    void set(NodeHandle node);
    void setVirtualPosition(NodeHandle node, int offset, int size);
    void reset() { position_ = list_->count() ? 0 : -1; }
    NodeHandle next();
    NodeHandle current() const
    {
        return position_ >= 0 && position_ < list_->count() ? list_->handle(position_) : 0;
    }
    NodeHandle operator[](int index) const { return list_->handle(index); }
    int getPosition() const { return position_ + offset_; }
    void setPosition(int position) { position_ = position; }
    int getSize() const { return sizeOverride_ != -1 ? sizeOverride_ : list_->count(); }
    bool isFinished() const { return position_ < 0 || position_ >= list_->count(); }
    bool isEmpty() const { return list_->count() == 0; }
    bool contains(NodeHandle node) const;
    CList* getList() const { return list_; }
    // The list, copied first when other contexts share it, so that the
    // caller may change it.
    CList& ownList();
    void removeLast();
    void clear();
    void setCurrentNode(NodeHandle node) { currentNode_ = node; }
    NodeHandle getCurrentNode() const { return currentNode_; }
    std::uint32_t keyFlag() const { return keyFlag_; }
    // The union of both lists in document order, with this context's current
    // node; both inputs are left empty. The caller owns the answer.
    Context* merge(Situation& situation, Context& other);

private:
    CList* list_;
    NodeHandle currentNode_;
    int position_ = -1;
    int offset_ = 0;
    int sizeOverride_ = -1;
    std::uint32_t keyFlag_;
};

// Whether the C runtime has a collation locale of that name; the sort asks
// it for the candidates of each definition's language (warning 93 when none
// is found) and never changes the process locale. The default probes with
// newlocale and freelocale. Answers the probe it replaces.
using CollationProbe = bool (*)(const char* name);
CollationProbe setCollationProbe(CollationProbe probe);

// The compare and swap that sortRangeWith moves items with.
class SortAccess {
public:
    virtual ~SortAccess() = default;
    virtual int compare(int i, int j) = 0;
    virtual void swap(int i, int j) = 0;
};
// Sorts items from..to through compare and swap: quicksort with
// median-of-three partitions, recursing into the smaller part and looping on
// the larger, falling back to heap sort past 2*log2(n) levels; runs of ten
// items or fewer by insertion; a run already in order costs one pass of
// comparisons and no swap.
void sortRangeWith(SortAccess& access, int from, int to);

// sortRangeWith over a list's compare(i, j, context) and swap.

template <typename T>
void sortRange(SList<T>& list, int from, int to, void* context)
{
    struct Access : SortAccess {
        SList<T>& l;
        void* c;
        Access(SList<T>& list, void* context) : l(list), c(context) {}
        int compare(int i, int j) override { return l.compare(i, j, c); }
        void swap(int i, int j) override { l.swap(i, j); }
    } access(list, context);
    sortRangeWith(access, from, to);
}

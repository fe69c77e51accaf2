// Node lists, contexts, the document-order merge and the xsl:sort machinery:
// key passes, key comparison, the collation probe and the hybrid sort.
#include "engine/tree/clist.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <locale.h>

#include "engine/base/ctext.h"
#include "engine/base/situation.h"
#include "engine/tree/domprovider.h"
#include "engine/tree/vertex.h"

// Holds lists of node handles, walks and merges them as contexts, and sorts them either by
// document order or by a chain of sort keys. A keyed sort makes the keys of one level, sorts, then
// remakes keys only inside runs that still tie, level by level. While it runs, the keys, numbers
// and groups stand parallel to the items, so every swap must move them together. Contexts may
// share one counted list, so a context takes its own copy before it changes the list. The sort at
// the end knows its data only through compare and swap on indices.
SortDefinitions::~SortDefinitions() = default;

CList::CList() : SList<void*>(1), keys_(2), groups_(2) {}

CList::~CList()
{
    // The key strings are owned by this list, so they are freed here rather than left to the array
    // that holds their pointers.
    keys_.freeAll();
    // The base destructor would release the inline items as a heap block.
    freeBlock(&items_);
    count_ = 0;
    allocated_ = 0;
}

void* CList::allocBlock(int bytes)
{
    // Small lists live inside the object and need no heap block; heapBytes_ is recorded only when
    // a block is really allocated.
    if (bytes <= static_cast<int>(sizeof inline_))
        return inline_;
    void* block = allocateMemory(static_cast<std::size_t>(bytes));
    heapBytes_ = bytes;
    return block;
}

void* CList::reallocBlock(void* block, int newBytes, int oldBytes)
{
    if (block == inline_) {
        if (newBytes <= static_cast<int>(sizeof inline_))
            return block;
        // The first move off the inline storage takes at least kFirstHeapItems pointers, so a list
        // that has just outgrown it does not reallocate at once.
        const int bytes = newBytes > kFirstHeapItems * static_cast<int>(sizeof(void*))
                              ? newBytes
                              : kFirstHeapItems * static_cast<int>(sizeof(void*));
        void* grown = allocateMemory(static_cast<std::size_t>(bytes));
        std::memcpy(grown, inline_, static_cast<std::size_t>(oldBytes));
        heapBytes_ = bytes;
        return grown;
    }
    if (!block)
        return allocBlock(newBytes);
    // heapBytes_ may exceed what the base class asked for, because of the minimum above, so a
    // request that still fits keeps the block.
    if (newBytes <= heapBytes_)
        return block;
    void* grown = allocateMemory(static_cast<std::size_t>(newBytes));
    std::memcpy(grown, block, static_cast<std::size_t>(oldBytes));
    releaseMemory(block);
    heapBytes_ = newBytes;
    return grown;
}

void CList::freeBlock(void** block)
{
    if (*block != inline_ && *block) {
        releaseMemory(*block);
        heapBytes_ = 0;
    }
    *block = nullptr;
}

CList* CList::makeEmpty() const { return new CList; }

void CList::swap(int i, int j)
{
    SList<void*>::swap(i, j);
    // definitions_ is set only during a keyed sort; without it the parallel arrays are empty and
    // must not be indexed.
    if (definitions_) {
        keys_.swap(i, j);
        groups_.swap(i, j);
        numbers_.swap(i, j);
    }
}

int CList::compare(int i, int j, void* provider)
{
    if (definitions_) {
        const int byKeys = compareKeys(i, j);
        if (byKeys)
            return byKeys;
    }
    // Ties on the key fall back to document order. This keeps equal items in a defined order
    // although the sort below is not stable, and a descending key does not reverse it.
    return static_cast<DOMProvider*>(provider)->compareNodes(handle(i), handle(j));
}

namespace {

// XPath's string-to-number: surrounding space, tab, line feed and carriage
// return are ignored; anything else that is not one number gives NaN.
double keyNumber(const char* text)
{
    // Examples: " -12.5 " gives -12.5 and "5." gives 5, while "1e3", "+5", "1.2.3", "-" and the
    // empty string all give NaN.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
        ++p;
    if (!*p)
        return nan;
    // Only digits, one point and a leading minus belong to an XPath number.
    const char* q = p;
    if (*q == '-')
        ++q;
    bool digits = false, point = false;
    for (; *q; ++q) {
        if (*q >= '0' && *q <= '9')
            digits = true;
        else if (*q == '.' && !point)
            point = true;
        else
            break;
    }
    const char* end = q;
    while (*q == ' ' || *q == '\t' || *q == '\n' || *q == '\r')
        ++q;
    // After the trailing blanks the text must be at its end, so "1 2" stops at the 2 and is
    // refused; a text without a digit is refused too.
    if (*q || !digits)
        return nan;
    char small[64];
    Str large;
    const int n = static_cast<int>(end - p);
    const char* number = small;
    // Numbers of up to 63 characters are copied to the stack, leaving room for the terminator;
    // longer ones go through a Str. The copy cuts off the trailing blanks.
    if (n < static_cast<int>(sizeof small)) {
        std::memcpy(small, p, static_cast<std::size_t>(n));
        small[n] = 0;
    } else {
        large.assignBytes(p, n);
        number = large;
    }
    return cStrtod(number, nullptr);
}

}  // namespace

int CList::compareKeys(int i, int j)
{
    // Compares on the one level that level_ names, so level_ must match the level for which the
    // keys of both items were made.
    const int level = static_cast<int>(level_);
    int result;
    if (definitions_->isText(level)) {
        const int c = std::strcmp(keys_[i], keys_[j]);  // compares as unsigned bytes
        result = c < 0 ? -1 : c > 0 ? 1 : 0;
    } else {
        const double x = numbers_[i], y = numbers_[j];
        const bool xn = !std::isnan(x), yn = !std::isnan(y);
        if (!xn || !yn)
            result = xn == yn ? 0 : (xn ? 1 : -1);  // NaN first
        else
            result = x < y ? -1 : (y < x ? 1 : 0);
    }
    // The sign is turned after the NaN rule, so NaN comes first in ascending order and last in
    // descending order. Two NaN keys count as equal.
    return definitions_->isAscending(level) ? result : -result;
}

void CList::removeDuplicates()
{
    // Only neighbours are compared, so equal handles must already stand together, as after a sort.
    // Going from the end keeps the indices still to be visited valid after a removal.
    for (int i = count() - 2; i >= 0; --i)
        if (handle(i) == handle(i + 1))
            removeAt(i);
}

int CList::makeKeys(Situation& situation, Element* owner, Context& context, int from, int to)
{
    DStr key;
    for (int k = from; k <= to; ++k) {
        // The key expression is evaluated with item k as the context's current position, so the
        // context must be walking this same list.
        context.setPosition(k);
        key.empty();
        int noSelect = 0;
        if (definitions_->evaluateKey(situation, owner, static_cast<int>(level_), context, key, &noSelect))
            return 1;
        // Without a select expression the key is the string value of the node itself.
        if (noSelect) {
            const NodeHandle h = handle(k);
            if (h & 1) {
                // A host DOM node: its string value through the providers.
                domProviderOf(situation).appendStringValue(h, key);
            } else {
                Context none;
                if (reinterpret_cast<Vertex*>(h)->value(situation, key, none))
                    return 1;
            }
        }
        const int n = key.length();
        char* copy = static_cast<char*>(allocateMemory(static_cast<std::size_t>(n) + 1));
        std::memcpy(copy, static_cast<const char*>(key), static_cast<std::size_t>(n) + 1);
        const double number = definitions_->isText(static_cast<int>(level_)) ? 0 : keyNumber(copy);
        // The first level appends, so it must run from index 0 over the whole list with the arrays
        // empty. Later levels replace the entries of their run and free the old string first.
        if (level_ == 0) {
            keys_.appendOwned(copy);
            groups_.append(0);
            numbers_.append(number);
        } else {
            releaseMemory(keys_[k]);
            keys_[k] = copy;
            numbers_[k] = number;
        }
    }
    return 0;
}

namespace {

struct LocaleRow {
    const char* languages;
    const char* locales;
};
// Each row maps blank-separated language names to the locales to try in order: "CZE" matches the
// fifth row, ignoring case, and tries cs_CZ, then czech.
const LocaleRow kLocales[] = {
    {"en", "en_US"},
    {"de", "de_DE"},
    {"fr", "fr_FR"},
    {"it", "it_IT"},
    {"cze ces cs cs_CZ", "cs_CZ czech"},
    {"sk slk slo sk_SK", "sk_SK slovak"},
};

bool probeWithNewlocale(const char* name)
{
    // The locale object is made only to see whether it exists and is freed at once; the locale of
    // the process stays as it is.
    locale_t made = newlocale(LC_COLLATE_MASK, name, locale_t(nullptr));
    if (!made)
        return false;
    freelocale(made);
    return true;
}

CollationProbe collationProbe = probeWithNewlocale;

// Whether some blank-separated name of list is a collation locale.
bool tryLocales(const char* list)
{
    Str name;
    const char* cursor = list;
    while (nextToken(cursor, name))
        if (collationProbe(name))
            return true;
    return false;
}

bool listHolds(const char* list, const char* language)
{
    Str name;
    const char* cursor = list;
    while (nextToken(cursor, name))
        if (equalsNoCase(name, language))
            return true;
    return false;
}

// A language tag that may be handed to the C runtime as a locale name:
// letters, digits, "-" and "_" only.
bool isPlainTag(const char* language)
{
    if (!*language)
        return false;
    for (const char* p = language; *p; ++p) {
        const char c = *p;
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
            return false;
    }
    return true;
}

// Looks for a collation locale of the language (itself, then the locales
// of its row of the table); warning 93 when there is none. Keys compare by
// bytes whatever is found, so nothing is switched.
void chooseCollation(Situation& situation, const char* language)
{
    // A tag with other characters, or an empty one, never reaches the probe and goes straight to
    // the warning.
    if (isPlainTag(language)) {
        if (collationProbe(language))
            return;
        for (const LocaleRow& row : kLocales)
            if (listHolds(row.languages, language)) {
                if (tryLocales(row.locales))
                    return;
                // Only the first row that names the language is tried.
                break;
            }
    }
    situation.reportMessage(MT_WARNING, 93, Str(language), Str());
}

}  // namespace

CollationProbe setCollationProbe(CollationProbe probe)
{
    const CollationProbe previous = collationProbe;
    // One probe serves every sort in the process. Null brings back the newlocale probe, and the
    // previous one is returned so that a caller can restore it.
    collationProbe = probe ? probe : probeWithNewlocale;
    return previous;
}

void CList::endSort()
{
    keys_.freeAll();
    groups_.clear();
    numbers_.clear();
    // With definitions_ null, compare and swap go back to plain document order, and no pointer to
    // the caller's definitions outlives the sort.
    definitions_ = nullptr;
    level_ = 0;
}

int CList::sort(Situation& situation, Element* owner, Context& context, SortDefinitions* definitions)
{
    // Sorting in place would reorder the list under the other contexts that share it. The context
    // gets its own copy, and that copy is sorted instead.
    if (isShared() && context.getList() == this)
        return context.ownList().sort(situation, owner, context, definitions);
    if (!definitions || definitions->count() == 0) {
        if (count() > 1)
            sortRange(*this, 0, count() - 1, &domProviderOf(situation));
        context.setPosition(0);
        return 0;
    }
    // Keys made by an earlier sort go first.
    endSort();
    definitions_ = definitions;
    DOMProvider* provider = &domProviderOf(situation);
    int failed = 0;
    try {
        chooseCollation(situation, definitions->language(0));
        failed = makeKeys(situation, owner, context, 0, count() - 1);
        if (!failed && count() > 1)
            sortRange(*this, 0, count() - 1, provider);
        int group = 0;
        // Example: first keys a a b c c get groups 1 1 2 3 3. The next level remakes keys for the
        // a pair and the c pair only, and b stays where it is.
        for (int level = 1; !failed && level < definitions->count(); ++level) {
            chooseCollation(situation, definitions->language(level));
            int a = 0;
            const int n = count();
            while (a < n) {
                // The run of items equal to item a on the previous key and in its group.
                level_ = static_cast<std::uint32_t>(level - 1);
                int b = a;
                // The group test must come before the key test. An item alone in its run keeps the
                // key of an older level, and its unique group number keeps that key from being
                // compared.
                while (b + 1 < n && groups_[b + 1] == groups_[a] && compareKeys(a, b + 1) == 0)
                    ++b;
                if (b > a) {
                    level_ = static_cast<std::uint32_t>(level);
                    if (makeKeys(situation, owner, context, a, b)) {
                        failed = 1;
                        break;
                    }
                    sortRange(*this, a, b, provider);
                }
                // The number keeps rising across levels, so a new group never equals an old number
                // still held by the items after b.
                ++group;
                for (int k = a; k <= b; ++k)
                    groups_[k] = group;
                a = b + 1;
            }
        }
    } catch (...) {
        // The keys must be dropped on this path too, or the list would keep pointing at the
        // definitions after the caller has left.
        endSort();
        throw;
    }
    endSort();
    context.setPosition(0);
    return failed;
}

// ---- Context -------------------------------------------------------------

Context::Context(NodeHandle currentNode, std::uint32_t keyFlag)
    : list_(new CList), currentNode_(currentNode), keyFlag_(keyFlag)
{
}

// Takes over one reference to the list without adding its own; copy() adds that reference
// beforehand.
Context::Context(CList* list, NodeHandle currentNode, std::uint32_t keyFlag)
    : list_(list), currentNode_(currentNode), keyFlag_(keyFlag)
{
}

Context::~Context()
{
    if (list_->release())
        delete list_;
}

Context* Context::copy() const
{
    // The reference is added before the new context exists and given back if its allocation
    // throws. The copy starts at the first node, not at this context's position.
    list_->addRef();
    Context* other;
    try {
        other = new Context(list_, currentNode_, keyFlag_);
    } catch (...) {
        list_->release();
        throw;
    }
    other->offset_ = offset_;
    other->sizeOverride_ = sizeOverride_;
    other->position_ = list_->count() ? 0 : -1;
    return other;
}

CList& Context::ownList()
{
    // Copy on write: the new list is filled before the shared one is released, so an exception
    // leaves the context unchanged. Only the handles are copied, not sort keys.
    if (list_->isShared()) {
        Holder<CList> copy(list_->makeEmpty());
        for (int i = 0; i < list_->count(); ++i)
            copy->appendHandle(list_->handle(i));
        list_->release();
        list_ = copy.release();
    }
    return *list_;
}

void Context::set(NodeHandle node)
{
    // Appends to the list rather than replacing it. A zero node adds nothing, but the position
    // still returns to the first item, or to -1 when the list is empty.
    if (node)
        ownList().appendHandle(node);
    position_ = list_->count() ? 0 : -1;
}

void Context::setVirtualPosition(NodeHandle node, int offset, int size)
{
    ownList().appendHandle(node);
    offset_ = offset;
    sizeOverride_ = size;
    position_ = 0;
}

NodeHandle Context::next()
{
    // The position moves before the handle is read, so from position 0 of three items the calls
    // give items 1 and 2, then 0. After that the position is -1 and further calls keep giving 0.
    if (position_ < 0 || position_ >= list_->count() - 1) {
        position_ = -1;
        return 0;
    }
    return list_->handle(++position_);
}

bool Context::contains(NodeHandle node) const
{
    for (int i = 0; i < list_->count(); ++i)
        if (list_->handle(i) == node)
            return true;
    return false;
}

void Context::removeLast()
{
    ownList().removeLast();
    // Taking away the only node moves the position from 0 to -1, the mark for no current node.
    if (position_ >= list_->count())
        position_ = list_->count() - 1;
}

void Context::clear()
{
    // A fresh list is taken instead of emptying the old one, which other contexts may still be
    // using.
    CList* fresh = list_->makeEmpty();
    if (list_->release())
        delete list_;
    list_ = fresh;
    position_ = -1;
}

Context* Context::merge(Situation& situation, Context& other)
{
    Context* result = new Context(currentNode_, 0);
    try {
        DOMProvider* provider = &domProviderOf(situation);
        // Both lists must already be in document order. The caller owns the result, and both
        // sources end up empty.
        const int n = list_->count(), m = other.list_->count();
        int i = 0, j = 0;
        while (i < n && j < m) {
            const int order = provider->compareNodes(list_->handle(i), other.list_->handle(j));
            if (order < 0)
                result->list_->appendHandle(list_->handle(i++));
            else if (order == 0)
                ++j;
            else
                result->list_->appendHandle(other.list_->handle(j++));
        }
        for (; i < n; ++i)
            result->list_->appendHandle(list_->handle(i));
        for (; j < m; ++j)
            result->list_->appendHandle(other.list_->handle(j));
        result->position_ = result->list_->count() ? 0 : -1;
        clear();
        other.clear();
    } catch (...) {
        delete result;
        throw;
    }
    return result;
}

// ---- sortRangeWith ---------------------------------------------------------

namespace {

int floorLog2(int n)
{
    int k = 0;
    while (n > 1) {
        n >>= 1;
        ++k;
    }
    return k;
}

bool inOrder(SortAccess& a, int from, int to)
{
    for (int k = from; k < to; ++k)
        if (a.compare(k, k + 1) > 0)
            return false;
    return true;
}

void insertionSort(SortAccess& a, int from, int to)
{
    // Items move by swaps of neighbours because SortAccess offers no way to hold one aside.
    for (int k = from; k < to; ++k)
        for (int j = k + 1; j > from && a.compare(j - 1, j) > 0; --j)
            a.swap(j - 1, j);
}

void siftDown(SortAccess& a, int base, int root, int n)
{
    for (;;) {
        // Heap indices count from base, so the children of root are 2 * root + 1 and 2 * root + 2
        // within a range that may start anywhere.
        int child = 2 * root + 1;
        if (child >= n)
            return;
        if (child + 1 < n && a.compare(base + child, base + child + 1) < 0)
            ++child;
        if (a.compare(base + root, base + child) >= 0)
            return;
        a.swap(base + root, base + child);
        root = child;
    }
}

void heapSort(SortAccess& a, int from, int to)
{
    const int n = to - from + 1;
    // The first loop builds a heap with the greatest item on top, starting at the last parent. The
    // second moves the top to the end and repairs the shorter heap.
    for (int root = n / 2 - 1; root >= 0; --root)
        siftDown(a, from, root, n);
    for (int end = n - 1; end > 0; --end) {
        a.swap(from, from + end);
        siftDown(a, from, 0, end);
    }
}

// Median of three into the middle, pivot parked at to - 1; answers the
// pivot's final index. Needs at least three items.
int partition(SortAccess& a, int from, int to)
{
    // The unsigned sum keeps the midpoint from overflowing for large indices.
    const int m = static_cast<int>((static_cast<std::uint32_t>(from) + static_cast<std::uint32_t>(to)) >> 1);
    if (a.compare(from, to) > 0)
        a.swap(from, to);
    if (a.compare(m, to) > 0)
        a.swap(m, to);
    if (a.compare(from, m) > 0)
        a.swap(from, m);
    const int pivot = to - 1;
    if (m != pivot)
        a.swap(m, pivot);
    // No bounds tests are needed: the item at from is not above the pivot and stops j, and the
    // pivot itself stops i. This relies on compare being consistent.
    int i = from, j = pivot;
    for (;;) {
        while (a.compare(++i, pivot) < 0) {
        }
        while (a.compare(--j, pivot) > 0) {
        }
        if (i >= j)
            break;
        // Both scans also stop on items equal to the pivot, so many equal items split near the
        // middle. Here i < j < pivot, so the parked pivot does not move.
        a.swap(i, j);
    }
    if (i != pivot)
        a.swap(i, pivot);
    return i;
}

void sortLevels(SortAccess& a, int from, int to, int depthLeft)
{
    while (to - from >= 10) {
        // A range already in order ends after one pass of comparisons.
        if (inOrder(a, from, to))
            return;
        // Once the allowed number of splits is used up, heapsort takes the range, which bounds the
        // time for inputs that split badly.
        if (depthLeft-- <= 0) {
            heapSort(a, from, to);
            return;
        }
        const int p = partition(a, from, to);
        // Recursing into the smaller side and looping on the larger keeps the stack depth
        // logarithmic.
        if (p - from < to - p) {
            sortLevels(a, from, p - 1, depthLeft);
            from = p + 1;
        } else {
            sortLevels(a, p + 1, to, depthLeft);
            to = p - 1;
        }
    }
    // Ranges of ten items or fewer end here, so partition always gets at least eleven.
    insertionSort(a, from, to);
}

}  // namespace

void sortRangeWith(SortAccess& access, int from, int to)
{
    if (to <= from)
        return;
    // Allows twice the logarithm of the item count in splits: 1000 items give 2 * 9 = 18.
    sortLevels(access, from, to, 2 * floorLog2(to - from + 1));
}

// Keys: building a document's key list in one walk and one sort, binary
// search of a value, and the shared answer lists; the guard against a key
// asked for while its own list is being built.
#include "engine/xslt/keys.h"

#include <cstring>

#include "engine/base/holder.h"
#include "engine/base/situation.h"
#include "engine/tree/domprovider.h"
#include "engine/xpath/expression.h"
#include "engine/xslt/namefilter.h"
#include "engine/xslt/singlenode.h"

namespace {

enum KeyError : int {
    KE_NOT_FOUND = 37,
    KE_BUILDING = 112,
};

int reportKeyError(Situation& situation, int code, const EQName& name)
{
    Str qualified;
    name.getQualifiedName(qualified);
    situation.reportMessage(MT_ERROR, code, qualified, Str());
    return 1;
}

// Takes document off the list of documents being built when the build ends.
class BuildingScope {
public:
    // Scopes nest: a build that starts another one ends after it, so the last entry is this
    // scope's own when the destructor runs. That includes the error returns of makeKeysForDoc.
    BuildingScope(List<NodeHandle>& building, NodeHandle document) : building_(building) { building.append(document); }
    ~BuildingScope() { building_.removeLast(); }
    BuildingScope(const BuildingScope&) = delete;
    BuildingScope& operator=(const BuildingScope&) = delete;

private:
    List<NodeHandle>& building_;
};

}  // namespace

// ---- KList ----------------------------------------------------------------------

KList::~KList()
{
    // Slots are null for entries that don't start a looked-up value. Only the reference held here
    // is dropped; a list that a caller still holds is not deleted.
    for (int i = 0; i < answers_.count(); ++i)
        if (CList* a = answers_[i]; a && a->release())
            delete a;
    if (none_ && none_->release())
        delete none_;
}

void KList::swap(int i, int j)
{
    SList<void*>::swap(i, j);
    keys_.swap(i, j);
}

int KList::compare(int i, int j, void* provider)
{
    const int c = std::strcmp(keys_[i], keys_[j]);  // compares as unsigned bytes
    if (c)
        return c < 0 ? -1 : 1;
    return static_cast<DOMProvider*>(provider)->compareNodes(handle(i), handle(j));
}

int KList::makeValues(Situation& situation, Expression& use, NodeHandle node, SingleNodeContext& scratch,
                      int resolvingGlobals)
{
    Expression result(use.getOwner(), EX_NONE);
    if (use.evaluate(situation, result, scratch.at(node, node), resolvingGlobals))
        return 1;
    DStr value;
    // Each call adds one entry: the current value paired with node, the node being keyed, not the
    // node the string came from. The n + 1 bytes take the terminator along, and the two appends
    // keep values and handles at equal indexes.
    auto add = [&] {
        const int n = value.length();
        char* copy = static_cast<char*>(allocateMemory(static_cast<std::size_t>(n) + 1));
        std::memcpy(copy, static_cast<const char*>(value), static_cast<std::size_t>(n) + 1);
        keys_.appendOwned(copy);
        appendHandle(node);
    };
    if (const Context* nodes = result.getNodeSet()) {
        DOMProvider& dom = domProviderOf(situation);
        for (int i = 0; i < nodes->getSize(); ++i) {
            // appendStringValue adds to the buffer, so without this reset nodes with the strings a
            // and b would give the keys a and ab.
            value.empty();
            dom.appendStringValue((*nodes)[i], value);
            add();
        }
        return 0;
    }
    result.appendString(situation, value);
    add();
    return 0;
}

namespace {

// A block of n items from allocateMemory, freed at the end of the scope.
template <typename T>
class Scratch {
public:
    explicit Scratch(int n) : items_(static_cast<T*>(allocateMemory(sizeof(T) * static_cast<std::size_t>(n)))) {}
    ~Scratch() { releaseMemory(items_); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    T& operator[](int i) { return items_[i]; }
    T* get() { return items_; }

private:
    T* items_;
};

}  // namespace

void KList::sortEntries(Situation&)
{
    // The build makes the entries in document order (a node's entries side
    // by side), so a stable sort by value alone gives value, then document
    // order: a bottom-up merge sort of the entry numbers.
    const int n = count();
    if (n < 2)
        return;
    Scratch<int> order(n), spare(n);
    for (int i = 0; i < n; ++i)
        order[i] = i;
    int* from = order.get();
    int* to = spare.get();
    // Each pass merges sorted runs of width entries into runs twice as long: 5 entries take passes
    // of width 1, 2 and 4. In the last one the run at 0 has 4 entries and the run at 4 has 1.
    for (int width = 1; width < n; width *= 2) {
        for (int low = 0; low < n; low += 2 * width) {
            const int middle = low + width < n ? low + width : n;
            const int high = low + 2 * width < n ? low + 2 * width : n;
            int i = low, j = middle, k = low;
            // The right run wins only when strictly smaller; on a tie the left entry goes first,
            // which is what keeps equal values in document order.
            while (i < middle && j < high)
                to[k++] = std::strcmp(keys_[from[j]], keys_[from[i]]) < 0 ? from[j++] : from[i++];
            while (i < middle)
                to[k++] = from[i++];
            while (j < high)
                to[k++] = from[j++];
        }
        // The buffers trade roles after each pass, so from is the sorted one when the loop ends,
        // whichever block that is.
        int* swapped = from;
        from = to;
        to = swapped;
    }
    // Entry k of the sorted list is entry from[k] of the list as built.
    Scratch<void*> moved(n);
    // Writing straight into the list would overwrite entries still to be read, so each array is
    // permuted through a copy. The values then get the same permutation as the handles; only
    // pointers move, so ownership of the strings is unchanged.
    for (int k = 0; k < n; ++k)
        moved[k] = (*this)[from[k]];
    for (int k = 0; k < n; ++k)
        (*this)[k] = moved[k];
    for (int k = 0; k < n; ++k)
        moved[k] = keys_[from[k]];
    for (int k = 0; k < n; ++k)
        keys_[k] = static_cast<char*>(moved[k]);
}

int KList::lowerBound(const char* value) const
{
    // Unsigned, so that low + high can't overflow. For the keys a, b, b, c and the value b, high
    // drops to 2 and then 1, low rises to 1, and the answer is 1, the first b. A value above every
    // key gives count().
    std::uint32_t low = 0, high = static_cast<std::uint32_t>(count());
    while (low < high) {
        const std::uint32_t middle = (low + high) >> 1;
        if (std::strcmp(keys_[static_cast<int>(middle)], value) < 0)
            low = middle + 1;
        else
            high = middle;
    }
    return static_cast<int>(low);
}

// Needs sorted entries, and none may be added afterwards, since answers_ is indexed by entry
// position.
CList* KList::answer(const char* value)
{
    const int n = count();
    const int first = lowerBound(value);
    // lowerBound also returns a position for a missing value, hence the second test. All missing
    // values share one empty list.
    if (first >= n || std::strcmp(keys_[first], value) != 0) {
        if (!none_)
            none_ = new CList;
        none_->addRef();
        return none_;
    }
    while (answers_.count() < n)
        answers_.append(nullptr);
    if (!answers_[first]) {
        Holder<CList> made(new CList);
        NodeHandle last = 0;
        // Equal values form one run from first on. Comparing with the previous handle is enough to
        // drop duplicates, because build finishes a node with all its declarations before the next
        // one and the sort is stable.
        for (int i = first; i < n && std::strcmp(keys_[i], value) == 0; ++i) {
            // A node with the value twice stands in adjacent entries.
            const NodeHandle h = handle(i);
            if (h != last)
                made->appendHandle(h);
            last = h;
        }
        answers_[first] = made.release();
    }
    answers_[first]->addRef();
    return answers_[first];
}

// ---- Key --------------------------------------------------------------------------

Key::Key(const EQName& name)
{
    name_.prefix = name.prefix;
    name_.uri = name.uri;
    name_.local = name.local;
}

Key::~Key() { lists_.freeAll(); }

namespace {

// Whether the pattern may match an attribute: only an alternative whose last
// step is on the attribute axis can (anything else is taken as may).
bool mayMatchAttributes(const Expression& pattern)
{
    if (pattern.kind == EX_UNION) {
        for (int i = 0; i < pattern.args.count(); ++i)
            if (mayMatchAttributes(*pattern.args[i]))
                return true;
        return false;
    }
    // A needless true costs only extra visits, while a wrong false would drop attribute nodes from
    // the key, so shapes not recognised here answer true.
    if (pattern.kind != EX_PATH || pattern.args.count() == 0)
        return true;
    const Expression& last = *pattern.args[pattern.args.count() - 1];
    return last.kind != EX_STEP || !last.step || last.step->axis == AXIS_ATTRIBUTE;
}

}  // namespace

// Must come before the first lookup: a list already built for a document is not rebuilt for a
// later declaration.
void Key::addDeclaration(Expression* match, Expression* use)
{
    declarations_.append({match, use});
    attributes_ = attributes_ || mayMatchAttributes(*match);
}

KList* Key::listFor(NodeHandle document) const
{
    for (int i = lists_.count() - 1; i >= 0; --i)
        if (lists_[i]->document == document)
            return lists_[i];
    return nullptr;
}

int Key::build(Situation& situation, KList& list, int resolvingGlobals)
{
    DOMProvider& dom = domProviderOf(situation);
    SingleNodeContext scratch;
    // Most nodes fail a match pattern by their name alone.
    List<PatternNameFilter> filters{0};
    for (int d = 0; d < declarations_.count(); ++d) {
        PatternNameFilter filter;
        filter.build(declarations_[d].match);
        filters.append(filter);
    }
    auto visit = [&](NodeHandle n) {
        for (int d = 0; d < declarations_.count(); ++d) {
            const Declaration& declaration = declarations_[d];
            // 1 means a sure match and a negative answer means undecided, so only then is the full
            // pattern run; 0 leaves matched false. A node that matches two declarations gets
            // entries from both.
            const int known = filters[d].decide(dom, n);
            bool matched = known == 1;
            if (known < 0 && declaration.match->matchesPattern(situation, scratch.at(n, n), matched, resolvingGlobals))
                return 1;
            if (matched && list.makeValues(situation, *declaration.use, n, scratch, resolvingGlobals))
                return 1;
        }
        return 0;
    };
    // Visits n and its attributes; answers whether to go into its children.
    auto visitWithAttributes = [&](NodeHandle n, int& failed) {
        failed = visit(n);
        const int type = dom.getNodeType(n);
        // A false answer has two causes, a failure or a node whose children are not walked, so
        // callers must look at failed as well.
        if (failed || type != DOM_ELEMENT)
            return !failed && type == DOM_DOCUMENT;
        const int attributes = attributes_ ? dom.getAttributeCount(n) : 0;
        for (int i = 0; i < attributes && !failed; ++i)
            if (const NodeHandle a = dom.getAttributeNo(n, i); a > 1)
                failed = visit(a);
        return !failed;
    };
    // Document order, by child and sibling links without recursion.
    const NodeHandle top = list.document;
    int failed = 0;
    if (!visitWithAttributes(top, failed))
        return failed;
    NodeHandle at = dom.getChildNo(top, 0);
    while (at > 1) {
        if (visitWithAttributes(at, failed)) {
            const NodeHandle child = dom.getChildNo(at, 0);
            if (child > 1) {
                at = child;
                continue;
            }
        }
        if (failed)
            return 1;
        // At the end of a branch, climbs until an ancestor has a next sibling. Parents were
        // visited on the way down and are only passed here: with b inside a, and c after a, the
        // walk goes from b up to a and on to c. Reaching top ends it.
        for (;;) {
            const NodeHandle next = dom.getNextSibling(at);
            if (next > 1) {
                at = next;
                break;
            }
            at = dom.getParent(at);
            if (at <= 1 || at == top)
                return 0;
        }
    }
    return 0;
}

int Key::makeKeysForDoc(Situation& situation, NodeHandle document, int resolvingGlobals)
{
    if (listFor(document))
        return 0;
    // A use or match expression may itself ask for this key on the same document. The unfinished
    // list is not in lists_ yet, so without this check the build would start again without end.
    for (int i = 0; i < building_.count(); ++i)
        if (building_[i] == document)
            return reportKeyError(situation, KE_BUILDING, name_);
    BuildingScope scope(building_, document);
    // On an error the holder frees the partial list and nothing is recorded, so a later lookup
    // builds again.
    Holder<KList> list(new KList(document));
    if (build(situation, *list, resolvingGlobals))
        return 1;
    // Must come before the list enters lists_, because answer uses binary search and relies on the
    // order.
    list->sortEntries(situation);
    lists_.appendOwned(list.release());
    return 0;
}

int Key::getSharedNodes(Situation& situation, const Str& value, NodeHandle document, CList*& out,
                        int resolvingGlobals)
{
    if (makeKeysForDoc(situation, document, resolvingGlobals))
        return 1;
    out = listFor(document)->answer(value.length() ? static_cast<const char*>(value) : "");
    return 0;
}

int Key::getNodes(Situation& situation, const Str& value, Context& out, NodeHandle document, int resolvingGlobals)
{
    CList* nodes;
    if (getSharedNodes(situation, value, document, nodes, resolvingGlobals))
        return 1;
    Context held(nodes, 0, 0);  // gives the reference back at the end
    for (int i = 0; i < nodes->count(); ++i)
        out.append(nodes->handle(i));
    return 0;
}

// ---- KeySet -----------------------------------------------------------------------

int KeySet::addKey(Situation&, const EQName& name, Expression* match, Expression* use)
{
    Key* key = findKey(name);
    if (!key) {
        key = new Key(name);
        appendOwned(key);
    }
    key->addDeclaration(match, use);
    return 0;
}

Key* KeySet::findKey(const EQName& name) const
{
    // The prefix is ignored, so p:k and q:k name one key when both prefixes map to the same URI.
    for (int i = 0; i < count(); ++i) {
        const EQName& n = (*this)[i]->name();
        if (n.uri == name.uri && n.local == name.local)
            return (*this)[i];
    }
    return nullptr;
}

int KeySet::makeKeysForDoc(Situation& situation, NodeHandle document, int resolvingGlobals)
{
    // Stops at the first failing key; lists built before it are kept, and a repeated call skips
    // them.
    for (int i = 0; i < count(); ++i)
        if ((*this)[i]->makeKeysForDoc(situation, document, resolvingGlobals))
            return 1;
    return 0;
}

int KeySet::getSharedNodes(Situation& situation, const EQName& name, NodeHandle document, const Str& value,
                           CList*& out, int resolvingGlobals)
{
    Key* key = findKey(name);
    // out is not set on this path, so callers may use it only after a 0.
    if (!key)
        return reportKeyError(situation, KE_NOT_FOUND, name);
    return key->getSharedNodes(situation, value, document, out, resolvingGlobals);
}

int KeySet::getNodes(Situation& situation, const EQName& name, NodeHandle document, const Str& value, Context& out,
                     int resolvingGlobals)
{
    Key* key = findKey(name);
    if (!key)
        return reportKeyError(situation, KE_NOT_FOUND, name);
    return key->getNodes(situation, value, out, document, resolvingGlobals);
}

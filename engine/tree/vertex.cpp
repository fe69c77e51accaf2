// What the vertex classes do: execution of literal result nodes, string
// values, copying to an outputter, descriptions, pattern collection, stamps,
// building, whitespace stripping, namespace nodes, messages and qualified
// names. Walks over subtrees use parent links, never native recursion.
#include "engine/tree/vertex.h"

#include <cstring>

#include "engine/base/situation.h"
#include "engine/base/stackguard.h"
#include "engine/tree/clist.h"
#include "engine/tree/hooks.h"
#include "engine/tree/outputevents.h"
#include "engine/tree/tree.h"
#include "engine/tree/xslnames.h"

// ---- vertex lists ------------------------------------------------------------

// The sizes the tree's memory counts on, on 64-bit targets of the common
// C++ ABI (a derived class's first fields fill its base's tail padding).
#if !defined(_MSC_VER)
static_assert(sizeof(void*) != 8 || (sizeof(Vertex) == 48 && sizeof(Element) == 104 && sizeof(Attribute) == 72 &&
                                     sizeof(Text) == 56),
              "vertex sizes");
#endif

namespace {

// The bodies shared by VertexList and ChildList, over n items.
void describeEach(Vertex* const* items, int n, DStr& out, int flags)
{
    // With bit 0x1000 set in flags a single space goes between neighbours, so three items read "a
    // b c"; without it they run together as "abc". The same flags pass on to the items.
    for (int i = 0; i < n; ++i) {
        if (i && (flags & 0x1000))
            out += ' ';
        items[i]->describe(out, flags);
    }
}

int executeEach(Vertex* const* items, int n, Situation& situation, Context& context, int resolvingGlobals)
{
    // The first item that fails ends the run with 1, and the items after it are not executed.
    // Whatever the earlier items already sent to the outputter is not taken back here. An empty
    // list succeeds.
    for (int i = 0; i < n; ++i)
        if (items[i]->execute(situation, context, resolvingGlobals))
            return 1;
    return 0;
}

int copyEach(Vertex* const* items, int n, Situation& situation, OutputterEvents& out)
{
    for (int i = 0; i < n; ++i)
        if (items[i]->copy(situation, out))
            return 1;
    return 0;
}

bool isBlank(const char* p, int n)
{
    // A length of 0 falls straight through to true, so an empty text counts as blank and is
    // stripped too. The four characters tested are XML's white space; a no-break space, for
    // instance, is content.
    for (; n > 0; --n, ++p)
        if (*p != ' ' && *p != '\t' && *p != '\n' && *p != '\r')
            return false;
    return true;
}

// Destroys the whitespace-only text vertices (type word exactly 4, the own-module flag aside) among the
// n items and closes the gaps in one pass that keeps the others in order and
// renumbers them; answers how many items are kept.
int keepNonBlank(Vertex** items, int n)
{
    // kept is both the next free slot and the new index. For [blank, A, blank, B] A moves to slot
    // 0 and B to slot 1, and the answer is 2. Slots 2 and 3 still hold their old pointers, so the
    // caller must cut its list to the answer.
    int kept = 0;
    for (int i = 0; i < n; ++i) {
        Vertex* v = items[i];
        // Comparing the whole type word rather than kind() spares text that carries a further
        // flag: a text marked VT_UNESCAPED_FLAG stays even when it is blank.
        if ((v->type & ~std::uint32_t(VT_OWN_MODULE_FLAG)) == VT_TEXT && isBlank(toText(v)->text(), toText(v)->textLength())) {
            // Just the destructor runs here. No memory is released at this point, and the stale
            // pointer is overwritten or cut off afterwards.
            v->~Vertex();
            continue;
        }
        v->index = static_cast<std::uint32_t>(kept);
        items[kept++] = v;
    }
    return kept;
}

}  // namespace

void VertexList::append(Vertex* vertex)
{
    // A vertex's index is its position in the list that holds it. It is set before the append,
    // while count() is still the slot the vertex will take.
    vertex->index = static_cast<std::uint32_t>(count());
    SList<Vertex*>::append(vertex);
}

void VertexList::removeVertex(int i)
{
    removeAt(i);
    // Positions before i are unaffected. Removing item 1 of four turns the former indexes 2 and 3
    // into 1 and 2; skipping this would leave later vertices pointing one place too far.
    for (int k = i; k < count(); ++k)
        item(k)->index = static_cast<std::uint32_t>(k);
}

void VertexList::describe(DStr& out, int flags) const { describeEach(items(), count(), out, flags); }

int VertexList::execute(Situation& situation, Context& context, int resolvingGlobals) const
{
    return executeEach(items(), count(), situation, context, resolvingGlobals);
}

int VertexList::copy(Situation& situation, OutputterEvents& out) const
{
    return copyEach(items(), count(), situation, out);
}

int VertexList::strip()
{
    const int n = count();
    const int kept = count() ? keepNonBlank(items(), n) : 0;
    // The slots past kept hold pointers to vertices that were destroyed or have already moved
    // down, so they must go before the list is read again.
    while (count() > kept)
        removeLast();
    return n - kept;
}

// ---- ChildList -----------------------------------------------------------------

void ChildList::append(QuenArena& arena, Vertex* vertex)
{
    // Room grows 1, 2, 4, 8 and so on. Each step takes a fresh arena block and copies the
    // pointers; the outgrown block is not handed back, so pointers into the old array go stale
    // rather than being reused here.
    if (count_ == allocated_) {
        if (allocated_ >= 0x10000000u)
            throwOutOfMemory();
        const std::uint32_t more = allocated_ ? allocated_ * 2 : 1;
        auto** grown = static_cast<Vertex**>(arena.allocate(static_cast<int>(more * sizeof(Vertex*)), 8));
        if (count_)
            std::memcpy(grown, items_, count_ * sizeof(Vertex*));
        items_ = grown;
        allocated_ = more;
    }
    vertex->index = count_;
    items_[count_++] = vertex;
}

void ChildList::removeLast()
{
    if (count_ == 0)
        throw int(-1);
    // The vertex itself is neither destroyed nor changed. The Element destructor relies on this:
    // it takes the last child out of the list first and runs its destructor afterwards.
    --count_;
}

void ChildList::removeVertex(int i)
{
    if (i < 0 || i >= count())
        throw int(-1);
    // Source and target overlap, hence memmove. With five children and i = 1, 5 - 1 - 1 = 3
    // pointers move down one slot. The removed vertex is not destroyed and keeps its old index.
    std::memmove(items_ + i, items_ + i + 1, (count_ - static_cast<std::uint32_t>(i) - 1) * sizeof(Vertex*));
    --count_;
    for (int k = i; k < count(); ++k)
        items_[k]->index = static_cast<std::uint32_t>(k);
}

void ChildList::describe(DStr& out, int flags) const { describeEach(items_, count(), out, flags); }

int ChildList::execute(Situation& situation, Context& context, int resolvingGlobals) const
{
    return executeEach(items_, count(), situation, context, resolvingGlobals);
}

int ChildList::copy(Situation& situation, OutputterEvents& out) const
{
    return copyEach(items_, count(), situation, out);
}

int ChildList::strip()
{
    const int n = count();
    // Lowering count_ is enough to drop the tail, since the block stays with the arena. The answer
    // is the number of vertices stripped.
    count_ = static_cast<std::uint32_t>(n ? keepNonBlank(items_, n) : 0);
    return n - count();
}

QuenArenaVertexList::~QuenArenaVertexList()
{
    // The base destructor frees the block through freeBlock, which only
    // forgets an arena block.
}

void* QuenArenaVertexList::allocBlock(int bytes)
{
    // Without an arena the list falls back to the base class's blocks. The three block functions
    // test arena_ alike, so that a block is released by the same side that supplied it.
    if (arena_)
        return arena_->allocate(bytes, 8);
    return VertexList::allocBlock(bytes);
}

void* QuenArenaVertexList::reallocBlock(void* block, int newBytes, int oldBytes)
{
    if (!arena_)
        return VertexList::reallocBlock(block, newBytes, oldBytes);
    if (newBytes <= oldBytes)
        return block;  // a shrinking list keeps its block
    // An arena block cannot be extended in place here, so growth takes a new one and copies
    // oldBytes. A null block means the first allocation, with nothing to copy.
    void* grown = arena_->allocate(newBytes, 8);
    if (block)
        std::memcpy(grown, block, static_cast<std::size_t>(oldBytes));
    return grown;
}

void QuenArenaVertexList::freeBlock(void** block)
{
    if (arena_)
        *block = nullptr;
    else
        VertexList::freeBlock(block);
}

int NSList::findIndex(NameId prefix) const
{
    // A prefix of kNoNameId stands for the default namespace and is searched like the others. The
    // first match wins, and -1 means that this list does not hold the prefix, not that an ancestor
    // lacks it.
    for (int i = 0; i < count(); ++i)
        if (ns(i)->prefix == prefix)
            return i;
    return -1;
}

void NSList::countPrefixUse(NameId prefix)
{
    const int i = findIndex(prefix);
    // A prefix that this list does not hold is passed over silently.
    if (i >= 0)
        ++ns(i)->usageCount;
}

Attribute* Element::AttsView::find(int code) const
{
    for (int i = 0; i < count(); ++i)
        if (att(i)->code == code)
            return att(i);
    return nullptr;
}

int Element::AttsView::findIndex(const QName& name) const
{
    // The prefix is left out of the comparison: a:x and b:x are the same attribute when both
    // prefixes map to one URI. Ids are compared, not text, so name must come from the same tree.
    for (int i = 0; i < count(); ++i)
        if (att(i)->name.uri == name.uri && att(i)->name.local == name.local)
            return i;
    return -1;
}

void Element::AttsView::describe(DStr& out, int flags) const
{
    // block_ is null until the first attribute is added or reserved.
    if (block_)
        describeEach(items(), count(), out, flags);
}

// A set of prefix ids for the namespace walks: open addressing over an
// inline block, moved to the heap when many prefixes are seen.
class PrefixSet {
public:
    PrefixSet() : slots_(inline_), size_(kInline)
    {
        // Only the used marks need a start value; a slot's prefix is read solely when its mark is
        // set.
        for (Slot& s : inline_)
            s.used = false;
    }
    ~PrefixSet()
    {
        if (slots_ != inline_)
            releaseMemory(slots_);
    }
    // slots_ may point into the object's own inline_ array, so a member-by-member copy would share
    // the slots of the other object, or release one heap block twice.
    PrefixSet(const PrefixSet&) = delete;
    PrefixSet& operator=(const PrefixSet&) = delete;
    // Answers true when prefix was not in the set (and adds it).
    bool insert(NameId prefix)
    {
        // The table stays at most half full. Of 16 slots 8 may be taken; the next call finds (8 +
        // 1) * 2 = 18 > 16 and doubles to 32. The free slots this guarantees are what ends the
        // probe loop below.
        if ((used_ + 1) * 2 > size_)
            grow();
        // Masking with size_ - 1 works as a remainder because the size starts at 16 and only
        // doubles. Any other growth would leave slots that are never reached.
        std::uint32_t i = hashOf(prefix) & static_cast<std::uint32_t>(size_ - 1);
        while (slots_[i].used) {
            if (slots_[i].prefix == prefix)
                return false;
            i = (i + 1) & static_cast<std::uint32_t>(size_ - 1);
        }
        slots_[i] = {prefix, true};
        ++used_;
        return true;
    }

private:
    struct Slot {
        NameId prefix;
        bool used;
    };
    static constexpr int kInline = 16;
    // The multiplication spreads neighbouring ids and the shift drops the lowest product bits. In
    // a table of 16, id 1 lands in slot 3 and id 2 in slot 6.
    static std::uint32_t hashOf(NameId id) { return (id * 0x9E3779B1u) >> 7; }
    void grow()
    {
        const int size = size_ * 2;
        Slot* fresh = static_cast<Slot*>(allocateMemory(sizeof(Slot) * static_cast<std::size_t>(size)));
        for (int i = 0; i < size; ++i)
            fresh[i].used = false;
        Slot* old = slots_;
        const int oldSize = size_;
        // The new table must be in place, with used_ back at 0, before the loop, because insert
        // works on the members and counts again. Slots depend on the mask, so entries are inserted
        // afresh instead of copied. At most half the old size goes into twice the room, so insert
        // does not grow again here.
        slots_ = fresh;
        size_ = size;
        used_ = 0;
        for (int i = 0; i < oldSize; ++i)
            if (old[i].used)
                insert(old[i].prefix);
        if (old != inline_)
            releaseMemory(old);
    }
    Slot inline_[kInline];
    Slot* slots_;
    int size_;
    int used_ = 0;
};

int NSList::copyToElement(Situation& situation, Element& element, Tree& tree, int ownCount) const
{
    // Prefixes the element already declares are entered first, so its own declarations win over
    // the ones copied in.
    PrefixSet seen;
    if (const NSList* target = element.declaredList())
        for (int i = 0; i < target->count(); ++i)
            seen.insert(target->ns(i)->prefix);
    const UriList& excluded = tree.getCurrentModule()->lists().excludedNS;
    // Going from last to first lets the later entry win when a prefix occurs twice. It also means
    // that the copies are appended in reverse order.
    for (int i = count() - 1; i >= 0; --i) {
        const NmSpace* entry = ns(i);
        if (!seen.insert(entry->prefix))
            continue;
        // A namespace is hidden if it was hidden at the source or if the current module excludes
        // its URI. It is still added, carrying the mark, so that prefixes can be resolved through
        // it.
        const std::uint32_t hidden = entry->hidden || excluded.findIndex(entry->uri) >= 0;
        // The last ownCount entries count as declared on the element itself. With five entries and
        // ownCount 2, those at 3 and 4 are marked and 0 to 2 are treated as inherited.
        const std::uint32_t here = i >= count() - ownCount;
        NmSpace* node = new (tree.getArena()) NmSpace(tree, entry->prefix, entry->uri, hidden, here);
        node->line = element.line;
        node->column = element.column;
        if (tree.appendVertex(situation, node))
            return 1;
    }
    return 0;
}

void NSList::copyFrom(Situation&, const NSList& source, Tree& sourceTree, Tree& target)
{
    for (int i = 0; i < source.count(); ++i) {
        const NmSpace* from = source.ns(i);
        NameId prefix = from->prefix, uri = from->uri;
        // Name ids belong to one tree, so between trees they are translated through their text.
        // kNoNameId is no entry of a dictionary and is carried over as it stands. Both marks,
        // hidden and declared here, start again at 0.
        if (&sourceTree != &target) {
            if (prefix != kNoNameId)
                prefix = target.strToId(sourceTree.idToStr(prefix));
            uri = target.strToId(sourceTree.idToStr(uri));
        }
        append(new (target.getArena()) NmSpace(target, prefix, uri, 0, 0));
    }
}

// ---- Vertex --------------------------------------------------------------------

Vertex::~Vertex() = default;

// The defaults for execution and string value answer failure, so a class meant to support them
// must override them. The copy defaults succeed and send nothing.
int Vertex::execute(Situation&, Context&, int) { return 1; }
int Vertex::value(Situation&, DStr&, Context&) { return 1; }
int Vertex::startCopy(Situation&, OutputterEvents&) { return 0; }
int Vertex::endCopy(Situation&, OutputterEvents&) { return 0; }

int Vertex::copy(Situation& situation, OutputterEvents& out)
{
    // The position goes to the situation before the events, so that it is already set while the
    // outputter handles them. If startCopy fails, endCopy is not called.
    situation.setCopyLine(line);
    situation.setCopyColumn(column);
    if (startCopy(situation, out))
        return 1;
    return endCopy(situation, out);
}

void Vertex::describe(DStr&, int) const {}
const QName& Vertex::getName() const { return tree->emptyName(); }

HashTable& Vertex::getDictionary() const { return tree->dict(); }

void Vertex::report(Situation& situation, int messageType, int code, const Str& arg1, const Str& arg2)
{
    // The vertex has to be made current first, because the message call itself carries no
    // position.
    situation.setCurrentVertexAndFile(this);
    situation.reportMessage(messageType, code, arg1, arg2);
}

namespace {

// Tests one vertex against the pattern and appends it on a match.
int collectOne(Situation& situation, Vertex* v, TreeExpression& pattern, Context& result)
{
    // The pattern sees a context holding just this vertex, which is also the current node. The
    // answer 1 means that the test failed to run; a plain mismatch answers 0 and leaves result
    // alone.
    Context one;
    one.set(reinterpret_cast<NodeHandle>(v));
    one.setCurrentNode(reinterpret_cast<NodeHandle>(v));
    int matched = 0;
    if (pattern.matchesPattern(situation, one, matched))
        return 1;
    if (matched)
        result.append(reinterpret_cast<NodeHandle>(v));
    return 0;
}

}  // namespace

int Vertex::collectMatches(Situation& situation, TreeExpression& pattern, Context& result)
{
    // Patterns never match namespace nodes; those not yet made stay unmade.
    return walkSubtree(this, WALK_MADE_NAMESPACES, true, [&](Vertex* v, bool entering) {
        return entering ? collectOne(situation, v, pattern, result) : 0;
    });
}

void Vertex::assignStamps(std::uint32_t& counter)
{
    walkSubtree(this, WALK_NO_NAMESPACES, false, [&](Vertex* v, bool entering) {
        if (!entering)
            return 0;
        // Stamps follow document order: the element, its namespace nodes, its attributes, then its
        // children. An element stamped 10 with two namespace nodes and three attributes uses 11 to
        // 12 and 13 to 15, and its first child gets 16. counter is left at the next free number.
        v->stamp = counter++;
        if (v->isElementKind()) {
            Element* e = toE(v);
            // Namespace nodes not yet made are placed by their element when made.
            if (e->namespacesComplete()) {
                const NSList& list = e->namespaces();
                for (int i = 0; i < list.count(); ++i)
                    list.item(i)->stamp = counter++;
            }
            for (int i = 0; i < e->atts.count(); ++i)
                e->atts.item(i)->stamp = counter++;
        }
        return 0;
    });
}

// ---- Daddy -----------------------------------------------------------------------

Daddy::Daddy(Tree& owner, std::uint32_t typeWord) : Vertex(owner, typeWord) {}

Daddy::~Daddy() = default;

int Daddy::execute(Situation& situation, Context& context, int resolvingGlobals)
{
    return children.execute(situation, context, resolvingGlobals);
}

int Daddy::value(Situation&, DStr& out, Context&)
{
    // Earlier content of out is dropped. Text at any depth is then joined in document order, so
    // <a>x<b>y</b>z</a> gives "xyz"; comments and processing instructions add nothing.
    out.empty();
    walkSubtree(this, WALK_NO_NAMESPACES, false, [&](Vertex* v, bool entering) {
        if (entering && v->kind() == VT_TEXT)
            out.appendBytes(toText(v)->text(), toText(v)->textLength());
        return 0;
    });
    return 0;
}

int Daddy::collectMatches(Situation& situation, TreeExpression& pattern, Context& result)
{
    return Vertex::collectMatches(situation, pattern, result);
}

int Daddy::addChild(Situation&, Vertex* child)
{
    children.append(tree->getArena(), child);
    child->parent = this;
    return 0;
}

int Daddy::validateChildren(Situation&) { return 1; }

int Daddy::stripWhitespace(Situation&) { return children.strip(); }

// ---- Element -----------------------------------------------------------------------

Element::Element(Tree& owner, const QName& elementName, std::uint32_t typeWord)
    : Daddy(owner, typeWord), name(elementName)
{
}

NSList& Element::emptyNamespaces()
{
    // One list is shared for the whole run, so it must stay empty: a node appended to it would
    // show up wherever this list is handed out.
    static NSList empty(nullptr);
    return empty;
}

NSList& Element::declaredNamespaces()
{
    // The list is made on first request, in the tree's arena. Code that merely wants to look
    // should use declaredList(), which answers null instead of creating one.
    if (!namespaces_) {
        QuenArena& arena = tree->getArena();
        namespaces_ = new (arena.allocate(sizeof(NSList), 8)) NSList(&arena, 0);
    }
    return *namespaces_;
}

namespace {

// Runs the destructors of an element's namespace nodes and attributes.
void destroyOwnNodes(Element* e)
{
    if (NSList* spaces = e->declaredList()) {
        for (int i = 0; i < spaces->count(); ++i)
            destroyVertex(spaces->item(i));
        // The cleared list no longer refers to destroyed nodes. The attribute list is not cleared,
        // so this must run once per element, from its destructor.
        spaces->clear();
    }
    // The attribute list's block goes with the arena.
    for (int i = 0; i < e->atts.count(); ++i)
        destroyVertex(e->atts.item(i));
}

}  // namespace

Element::~Element()
{
    destroyOwnNodes(this);
    // The descendants, deepest last child first, without recursion: an
    // element is destroyed only once its children are gone, so its own
    // destructor finds nothing more to walk.
    Daddy* at = this;
    // If this holds A, and A holds B and C, the loop steps down to A, destroys C and then B,
    // climbs back, destroys A and ends. An iterative walk keeps native stack use flat however deep
    // the tree is.
    while (at != this || children.count()) {
        if (at->children.count()) {
            Vertex* last = at->children.item(at->children.count() - 1);
            if (last->isDaddy() && toD(last)->children.count()) {
                at = toD(last);
                continue;
            }
            at->children.removeLast();
            last->~Vertex();
            continue;
        }
        // The parent is read before at is destroyed, since its fields are gone afterwards. The
        // descent always enters the last child, so removeLast takes exactly at out of the parent's
        // list.
        Daddy* up = at->parent;
        up->children.removeLast();
        destroyVertex(at);
        at = up;
    }
    children.clear();
}

// Take is called once per visible prefix, with the node and whether it is declared on this
// element. A nonzero answer stops the walk and makes it return 1.
template <class Take>
int Element::walkInScope(Take take) const
{
    // The declarations here, innermost (last written) first, then those of
    // the scope parents that no nearer declaration hides; an ancestor whose
    // own list is complete ends the walk.
    PrefixSet seen;
    const int own = namespaces_ ? namespaces_->count() : 0;
    for (int i = own - 1; i >= 0; --i) {
        NmSpace* n = namespaces_->ns(i);
        // The insert comes first in the condition on purpose: it records the prefix, so that a
        // farther declaration of the same prefix is skipped. With p bound to u1 outside and to u2
        // here, only u2 reaches take.
        if (seen.insert(n->prefix) && take(n, true))
            return 1;
    }
    for (Daddy* up = parent; up && up->kind() == VT_ELEMENT; up = up->parent) {
        const Element* a = toE(up);
        const NSList* list = a->namespaces_;
        const int n = list ? list->count() : 0;
        // A complete list already includes what its element inherits, so nothing farther up can
        // add a prefix.
        if (a->namespacesComplete()) {
            for (int i = 0; i < n; ++i)
                if (seen.insert(list->ns(i)->prefix) && take(list->ns(i), false))
                    return 1;
            break;
        }
        for (int i = n - 1; i >= 0; --i)
            if (seen.insert(list->ns(i)->prefix) && take(list->ns(i), false))
                return 1;
    }
    return 0;
}

void Element::completeNamespaces()
{
    // The result is gathered apart because the walk is still reading the very list that is
    // rewritten below.
    List<Vertex*> full(2);
    const int own = namespaces_ ? namespaces_->count() : 0;
    walkInScope([&](NmSpace* from, bool declaredHere) {
        if (declaredHere) {
            full.append(from);
            return 0;
        }
        // An inherited declaration gets its own node, since a node has one parent. It takes this
        // element's position and stamp, and is marked as not declared here. Nodes declared here
        // are reused as they are.
        NmSpace* n = new (tree->getArena()) NmSpace(*tree, from->prefix, from->uri, from->hidden, 0);
        n->parent = this;
        n->line = line;
        n->column = column;
        n->stamp = stamp;
        full.append(n);
        return 0;
    });
    // The flag goes even when nothing is in scope, so later calls do not repeat the walk.
    type &= ~std::uint32_t(VT_NAMESPACES_INCOMPLETE_FLAG);
    if (!full.count())
        return;
    // Written over the same list: its block only grows.
    NSList& list = declaredNamespaces();
    // The walk delivers own declarations last first, so own [a, b] with an inherited c becomes [b,
    // a, c]: two slots are overwritten and one is appended. The base append skips the numbering,
    // so the index is set here for both cases.
    for (int i = 0; i < full.count(); ++i) {
        Vertex* n = full[i];
        if (i < own)
            list[i] = n;
        else
            list.SList<Vertex*>::append(n);
        n->index = static_cast<std::uint32_t>(i);
    }
    // The list can get shorter: two own declarations of one prefix leave a single entry in full.
    while (list.count() > full.count())
        list.removeLast();
}

namespace {

OutputterEvents* outputterFor(Situation& situation, Vertex& v)
{
    OutputterEvents* out = v.tree->hooks().currentOutputter(situation);
    // The missing outputter is reported here, so callers just answer 1 on null and must not report
    // again.
    if (!out)
        v.report(situation, MT_ERROR, 1, Str(), Str());
    return out;
}

}  // namespace

int Element::execute(Situation& situation, Context& context, int resolvingGlobals)
{
    // Unlike copying, execution recurses natively through the children, so deep nesting is stopped
    // here with a message before the stack runs out.
    if (KYR_STACK_EXHAUSTED(situation)) {
        report(situation, MT_ERROR, kStackExhausted, Str(), Str());
        return 1;
    }
    TreeHooks& hooks = tree->hooks();
    const EQName& expanded = tree->expandedName(name);
    EQName aliasedName;
    int aliased = 0;
    if (hooks.applyNamespaceAlias(situation, *this, expanded, aliasedName, aliased))
        return 1;
    // ename may refer to the local aliasedName, which has to live until endElement. The start and
    // end events must use the same name, so the alias is looked up once.
    const EQName& ename = aliased ? aliasedName : expanded;
    OutputterEvents* out = outputterFor(situation, *this);
    if (!out || out->startElement(situation, ename))
        return 1;
    const NSList& spaces = namespaces();
    // The order of events matters: namespaces and attributes belong to the start tag and must
    // precede the children. Under an alias, a namespace node with the element's new prefix is
    // skipped, and the alias's own binding is added after the loop, so that the prefix is not
    // declared twice.
    for (int i = 0; i < spaces.count(); ++i)
        if (spaces.ns(i)->executeUnlessExcluded(situation, context, resolvingGlobals, ename.prefix, aliased))
            return 1;
    if (aliased && out->addNamespace(situation, ename.prefix, ename.uri, 0))
        return 1;
    // Attribute sets run before the element's own attributes because in XSLT an attribute written
    // on the element overrides one of the same name from a set.
    if (attSetNames_ && hooks.executeAttributeSets(situation, *this, context, resolvingGlobals))
        return 1;
    for (int i = 0; i < atts.count(); ++i)
        if (atts.item(i)->execute(situation, context, resolvingGlobals))
            return 1;
    if (children.execute(situation, context, resolvingGlobals))
        return 1;
    hooks.removeChildVariableBindings(situation, *this);
    return out->endElement(situation, ename);
}

int Element::startCopy(Situation& situation, OutputterEvents& out)
{
    if (out.startElement(situation, tree->expandedName(name)))
        return 1;
    // A copy needs the namespaces in scope once: they are walked, not made,
    // unless the walk would be long (deep nesting), where the list made once
    // shortens the walks of the descendants.
    constexpr int kShortWalk = 16;
    // steps counts the ancestors whose lists are incomplete, up to the first complete one. With 16
    // of them the walk is still used; the 17th makes completeNamespaces run, after which the
    // branch for complete lists below applies.
    int steps = 0;
    for (Daddy* up = parent; !namespacesComplete() && up && up->kind() == VT_ELEMENT && !toE(up)->namespacesComplete();
         up = up->parent)
        if (++steps > kShortWalk) {
            completeNamespaces();
            break;
        }
    if (namespacesComplete()) {
        const NSList& spaces = namespaces();
        for (int i = 0; i < spaces.count(); ++i)
            if (spaces.item(i)->copy(situation, out))
                return 1;
        return 0;
    }
    // The nodes may belong to ancestors, and Vertex::copy would set their positions. Calling
    // startCopy directly, with this element's line and column set, makes the copied namespaces
    // carry the position of the element being copied.
    return walkInScope([&](NmSpace* n, bool) {
        situation.setCopyLine(line);
        situation.setCopyColumn(column);
        return n->startCopy(situation, out);
    });
}

int Element::endCopy(Situation& situation, OutputterEvents& out)
{
    return out.endElement(situation, tree->expandedName(name));
}

namespace {

// The deep copy of a subtree; the root contributes only its children.
int copySubtree(Situation& situation, OutputterEvents& out, Vertex* top)
{
    return walkSubtree(top, WALK_NO_NAMESPACES, false, [&](Vertex* v, bool entering) {
        if (v->kind() == VT_ROOT)
            return 0;
        // Only leaves go through copy(). For an element that would call copySubtree again and
        // recurse, so the steps for elements are spelled out here: start, attributes, and the end
        // event on leaving.
        if (!v->isDaddy())
            return v->copy(situation, out) ? 1 : 0;
        if (!entering)
            return v->endCopy(situation, out) ? 1 : 0;
        situation.setCopyLine(v->line);
        situation.setCopyColumn(v->column);
        if (v->startCopy(situation, out))
            return 1;
        const Element::AttsView& atts = toE(v)->atts;
        for (int i = 0; i < atts.count(); ++i)
            if (atts.item(i)->copy(situation, out))
                return 1;
        return 0;
    });
}

}  // namespace

int Element::copy(Situation& situation, OutputterEvents& out) { return copySubtree(situation, out, this); }

void Element::describe(DStr& out, int) const
{
    Str qname;
    tree->qnameToStr(name, qname);
    out += '<';
    out += qname;
    out += '>';
}

void Element::assignStamps(std::uint32_t& counter) { Vertex::assignStamps(counter); }

int Element::addChild(Situation&, Vertex* child)
{
    switch (child->kind()) {
    case VT_ATTRIBUTE: {
        // This does nothing when a block exists already; otherwise the first attribute gets room
        // for four.
        reserveAttributes(4);
        AttsView::Block* block = atts.block_;
        if (block->count == block->room) {
            if (block->room >= 0x10000000u)
                throwOutOfMemory();
            const std::uint32_t room = block->room * 2;
            auto* grown = static_cast<AttsView::Block*>(
                tree->getArena().allocate(static_cast<int>(sizeof(AttsView::Block) + room * sizeof(Vertex*)), 8));
            // The pointers follow directly after the block's header, hence grown + 1. Room doubles
            // from whatever was reserved, 4 to 8 or 3 to 6, and the old block stays behind in the
            // arena.
            grown->count = block->count;
            grown->room = room;
            std::memcpy(reinterpret_cast<Vertex**>(grown + 1), atts.items(), block->count * sizeof(Vertex*));
            atts.block_ = block = grown;
        }
        // Attributes, namespace nodes and children are numbered separately, so an attribute and a
        // child of one element may both have index 0.
        child->index = block->count;
        atts.items()[block->count++] = child;
        break;
    }
    case VT_NAMESPACE:
        declaredNamespaces().append(child);
        break;
    default:
        children.append(tree->getArena(), child);
    }
    child->parent = this;
    return 0;
}

void Element::reserveAttributes(int n)
{
    // A reservation takes effect just once, before the first attribute; later calls change
    // nothing.
    if (atts.block_)
        return;
    // Room must be at least 1, because addChild grows by doubling and 0 would stay 0.
    if (n < 1)
        n = 1;
    if (n > 0x10000000)
        throwOutOfMemory();
    auto* block = static_cast<AttsView::Block*>(
        tree->getArena().allocate(static_cast<int>(sizeof(AttsView::Block) + std::size_t(n) * sizeof(Vertex*)), 8));
    block->count = 0;
    block->room = static_cast<std::uint32_t>(n);
    atts.block_ = block;
}

int Element::stripWhitespace(Situation& situation)
{
    // With white space preserved nothing is removed and the count is 0. Otherwise only direct
    // children are examined; deeper elements decide for themselves.
    return preserveSpace() ? 0 : Daddy::stripWhitespace(situation);
}

int Element::runFallback(Situation& situation, Context& context, int resolvingGlobals, int& ran)
{
    return tree->hooks().runFallback(situation, *this, context, resolvingGlobals, ran);
}

QNameList* Element::getAttSetNames(int create)
{
    // The field stores the tree's number for the list plus one, so that 0 can mean none: number 0
    // is kept as 1 and looked up as 0. Without create, an element that has no list answers null.
    if (!attSetNames_ && create)
        attSetNames_ = tree->keepAttSetNames(new QNameList()) + 1;
    return attSetNames_ ? tree->attSetNames(attSetNames_ - 1) : nullptr;
}

TreeExpression* Element::getAttExpr(int code) const
{
    Attribute* a = atts.find(code);
    // Null has two meanings here: there is no attribute with this code, or there is one without a
    // compiled expression.
    return a ? a->expression() : nullptr;
}

int Element::resolveQName(Situation& situation, QName& out, const Str& qname, int useDefault, NameId forcedUri)
{
    const char* text = qname;
    const char* colon = std::strchr(text, ':');
    const char* local = text;
    NameId prefix = kNoNameId;
    // For "p:item" the prefix is p and the local part item. A name without a colon keeps kNoNameId
    // as its prefix.
    if (colon) {
        prefix = tree->bytesToId(text, static_cast<int>(colon - text));
        local = colon + 1;
    }
    NameId uri = kNoNameId;
    // A forced URI skips the lookup, so even an undeclared prefix is accepted. The xmlns prefix
    // gets no URI and raises no error. A name without a prefix takes the default namespace only if
    // useDefault is set; otherwise it has none.
    if (forcedUri != kNoNameId) {
        uri = forcedUri;
    } else if (prefix != kNoNameId && prefix == tree->standardName(STD_XMLNS)) {
        uri = kNoNameId;
    } else if (prefix != kNoNameId || useDefault) {
        const NSList& spaces = namespaces();
        const int i = spaces.findIndex(prefix);
        if (i >= 0)
            uri = spaces.ns(i)->uri;
        // An undeclared prefix gets a second chance through the situation before error 24. An
        // unprefixed name without a default namespace is no error and keeps an empty URI.
        if (uri == kNoNameId && prefix != kNoNameId) {
            std::uint32_t resolved = kNoNameId;
            situation.resolveUnboundPrefix(prefix, &resolved);
            if (resolved == kNoNameId) {
                report(situation, MT_ERROR, 24, tree->idToStr(prefix), Str());
                return 1;
            }
            uri = resolved;
        }
    }
    // In "a:b:c" the local part is "b:c"; the second colon is rejected with the whole name in the
    // message.
    if (std::strchr(local, ':')) {
        report(situation, MT_ERROR, 25, qname, Str());
        return 1;
    }
    // out is filled in only after the checks have passed, so a failed call leaves the caller's
    // name as it was.
    out.prefix = prefix;
    out.uri = uri;
    out.local = tree->cstrToId(local);
    return 0;
}

// ---- RootNode, XSLElement, ExtensionElement ------------------------------------------

RootNode::RootNode(Tree& owner) : Element(owner, QName(), VT_ROOT | VT_DADDY_FLAG) {}

int RootNode::execute(Situation& situation, Context& context, int resolvingGlobals)
{
    return children.execute(situation, context, resolvingGlobals);
}

// The root has no tag of its own: it sends no events, and its copy consists of its children.
int RootNode::startCopy(Situation&, OutputterEvents&) { return 0; }
int RootNode::endCopy(Situation&, OutputterEvents&) { return 0; }
int RootNode::copy(Situation& situation, OutputterEvents& out) { return copySubtree(situation, out, this); }
void RootNode::describe(DStr&, int) const {}
int RootNode::validateChildren(Situation&) { return 0; }

XSLElement::XSLElement(Tree& owner, const QName& elementName, int operation)
    : Element(owner, elementName, VT_ELEMENT | VT_DADDY_FLAG | VT_XSL_FLAG), op(operation)
{
    owner.keepVertexDestructors();  // for the executor's cached string
}

XSLElement::~XSLElement() { delete cachedString; }

int XSLElement::execute(Situation& situation, Context& context, int resolvingGlobals)
{
    return tree->hooks().executeInstruction(situation, *this, context, resolvingGlobals);
}

int XSLElement::validateChildren(Situation& situation) { return tree->hooks().validateChildren(situation, *this); }

int XSLElement::stripWhitespace(Situation& situation)
{
    // White space inside xsl:text is always significant, so it stays whatever the xml:space
    // setting; other instructions follow the rule for elements.
    return op == XSL_TEXT ? 0 : Element::stripWhitespace(situation);
}

ExtensionElement::ExtensionElement(Tree& owner, const QName& elementName)
    : Element(owner, elementName, VT_ELEMENT | VT_DADDY_FLAG | VT_EXT_FLAG)
{
}

int ExtensionElement::execute(Situation& situation, Context& context, int resolvingGlobals)
{
    int ran = 0;
    if (runFallback(situation, context, resolvingGlobals, ran))
        return 1;
    // ran tells a fallback that was executed from the absence of one, as both answer 0. Only when
    // none ran is the element reported, with error 74.
    if (ran)
        return 0;
    Str qname;
    tree->qnameToStr(name, qname);
    report(situation, MT_ERROR, 74, qname, Str());
    return 1;
}

int ExtensionElement::validateChildren(Situation&) { return 0; }

// ---- leaves --------------------------------------------------------------------------

SubtreeInfo* Vertex::leafModule() const
{
    // The module sits behind the fields of the concrete class, so the cast must name the type the
    // vertex was built with. The default branch assumes a processing instruction, so the flag may
    // be set on nothing but text, comments and processing instructions.
    if (type & VT_OWN_MODULE_FLAG) {
        switch (kind()) {
        case VT_TEXT:
            return static_cast<const WithOwnModule<Text>*>(this)->ownModule;
        case VT_COMMENT:
            return static_cast<const WithOwnModule<Comment>*>(this)->ownModule;
        default:
            return static_cast<const WithOwnModule<ProcInstr>*>(this)->ownModule;
        }
    }
    // Without a module of its own a leaf belongs to its parent's, and one not yet attached has
    // none.
    return parent ? static_cast<const Element*>(parent)->module : nullptr;
}

ValueVertex::ValueVertex(Tree& owner, std::uint32_t typeWord, const char* bytes, int n) : Vertex(owner, typeWord)
{
    setText(bytes, n);
}

void ValueVertex::setText(const char* bytes, int n)
{
    // Null or a length below 1 gives the shared "" literal, so text() is usable as a string in
    // this case too, and no arena memory is spent.
    if (!bytes || n <= 0) {
        text_ = "";
        textLength_ = 0;
        return;
    }
    char* copy = static_cast<char*>(tree->getArena().allocate(n + 1, 1));
    std::memcpy(copy, bytes, static_cast<std::size_t>(n));
    // The terminator lets the text serve as a C string, while the stored length stays n: "abc"
    // takes four bytes and has length 3.
    copy[n] = 0;
    text_ = copy;
    textLength_ = static_cast<std::uint32_t>(n);
}

Attribute::Attribute(Tree& owner, const QName& attName, const char* valueText, int valueLength, int attCode)
    : ValueVertex(owner, attCode == 49 ? VT_ATTRIBUTE : (VT_ATTRIBUTE | VT_XSL_FLAG), valueText, valueLength),
      name(attName),
      code(attCode)
{
}

Attribute::~Attribute() = default;

StylesheetAttribute::~StylesheetAttribute() { delete expr; }

void Attribute::setExpression(TreeExpression* compiled)
{
    // The attribute takes over compiled whatever happens: one that cannot hold an expression
    // deletes it at once, so the caller must not use the pointer afterwards. An expression held
    // before is replaced and deleted.
    if (!canHoldExpression()) {
        delete compiled;
        return;
    }
    TreeExpression*& held = static_cast<StylesheetAttribute*>(this)->expr;
    delete held;
    held = compiled;
    // The expression is deleted by the attribute's destructor, so the tree has to be told to run
    // destructors rather than just drop its memory. Passing null needs no such step.
    if (compiled)
        tree->keepVertexDestructors();
}

int Attribute::execute(Situation& situation, Context& context, int)
{
    // Three cases produce no output and still succeed: attributes of XSLT instructions, attributes
    // with a code other than 49, and names in the XSLT namespace such as xsl:version on a literal
    // element.
    if ((parent && (parent->type & VT_XSL_FLAG)) || code != 49 || name.uri == tree->standardName(STD_XSLT_NS))
        return 0;
    OutputterEvents* out = outputterFor(situation, *this);
    if (!out)
        return 1;
    DStr text;
    // The order is start, evaluate, write. The first failure skips the rest, including
    // endAttribute.
    if (out->startAttribute(situation, tree->expandedName(name)) || value(situation, text, context) || out->writeText(situation, text))
        return 1;
    return out->endAttribute(situation);
}

int Attribute::value(Situation& situation, DStr& out, Context& context)
{
    out.empty();
    // A compiled expression is evaluated in the given context; otherwise the stored text is the
    // value.
    if (TreeExpression* compiled = expression())
        return compiled->evaluateToString(situation, context, out);
    out.appendBytes(text(), textLength());
    return 0;
}

int Attribute::startCopy(Situation& situation, OutputterEvents& out)
{
    // Copying writes the stored text and never evaluates an expression, unlike execute.
    if (out.startAttribute(situation, tree->expandedName(name)) || out.writeText(situation, textStr()))
        return 1;
    return out.endAttribute(situation);
}

void Attribute::describe(DStr& out, int) const
{
    Str qname;
    tree->qnameToStr(name, qname);
    out += qname;
}

NmSpace::NmSpace(Tree& owner, NameId prefixId, NameId uriId, std::uint32_t isHidden, std::uint32_t isDeclaredHere)
    : Vertex(owner, VT_NAMESPACE), prefix(prefixId), uri(uriId), declaredHere(isDeclaredHere), hidden(isHidden)
{
    // The prefix doubles as the local name, so code that asks a vertex for its name gets the
    // prefix from a namespace node.
    name.local = prefixId;
}

int NmSpace::execute(Situation& situation, Context&, int)
{
    OutputterEvents* out = outputterFor(situation, *this);
    // The negation turns a null outputter into 1, the failure answer; the message has already been
    // reported.
    return !out || startCopy(situation, *out);
}

int NmSpace::executeUnlessExcluded(Situation& situation, Context& context, int resolvingGlobals,
                                   const Str& elementPrefix, int aliased)
{
    // The comparison is by text because the alias's prefix comes as a string, not as an id of this
    // tree. A skipped node counts as success.
    if (aliased && tree->idToStr(prefix) == elementPrefix)
        return 0;
    return execute(situation, context, resolvingGlobals);
}

int NmSpace::value(Situation&, DStr& out, Context&)
{
    out.empty();
    out += tree->idToStr(uri);
    return 0;
}

int NmSpace::startCopy(Situation& situation, OutputterEvents& out)
{
    return out.addNamespace(situation, tree->idToStr(prefix), tree->idToStr(uri), hidden);
}

void NmSpace::describe(DStr& out, int) const
{
    out += "xmlns";
    // The default namespace reads xmlns="u" and a prefixed one xmlns:p="u".
    if (prefix != kNoNameId) {
        out += ':';
        out += tree->idToStr(prefix);
    }
    out += "=\"";
    out += tree->idToStr(uri);
    out += '"';
}

Text::Text(Tree& owner, const char* bytes, int length) : ValueVertex(owner, VT_TEXT, bytes, length) {}

int Text::execute(Situation& situation, Context&, int)
{
    OutputterEvents* out = outputterFor(situation, *this);
    return !out || out->writeText(situation, textStr());
}

int Text::value(Situation&, DStr& out, Context&)
{
    out.empty();
    out.appendBytes(text(), textLength());
    return 0;
}

int Text::startCopy(Situation& situation, OutputterEvents& out)
{
    // Escaping has to be turned off before the text is written. The call is made for each marked
    // text, not once for the whole copy.
    if ((type & VT_UNESCAPED_FLAG) && out.disableEscaping(situation))
        return 1;
    return out.writeText(situation, textStr());
}
void Text::describe(DStr& out, int) const { out.appendBytes(text(), textLength()); }

Comment::Comment(Tree& owner, const Str& data) : ValueVertex(owner, VT_COMMENT, data, data.length()) {}

// Comments in a stylesheet are not part of the result, so executing one succeeds and sends
// nothing. Copying one does send it.
int Comment::execute(Situation&, Context&, int) { return 0; }

int Comment::value(Situation&, DStr& out, Context&)
{
    out.empty();
    out.appendBytes(text(), textLength());
    return 0;
}

int Comment::startCopy(Situation& situation, OutputterEvents& out)
{
    // The content travels as ordinary text between the start and end events, which must therefore
    // come in this order.
    if (out.startComment(situation) || out.writeText(situation, textStr()))
        return 1;
    return out.endComment(situation);
}

void Comment::describe(DStr& out, int) const { out.appendBytes(text(), textLength()); }

ProcInstr::ProcInstr(Tree& owner, NameId targetId, const Str& data)
    : ValueVertex(owner, VT_PI, data, data.length())
{
    // The target is kept as the local name, which startCopy turns back into text; the rest of the
    // instruction is the vertex's value.
    name.local = targetId;
}

int ProcInstr::execute(Situation&, Context&, int) { return 0; }

int ProcInstr::value(Situation&, DStr& out, Context&)
{
    out.empty();
    out.appendBytes(text(), textLength());
    return 0;
}

int ProcInstr::startCopy(Situation& situation, OutputterEvents& out)
{
    if (out.startProcessingInstruction(situation, tree->idToStr(name.local)) || out.writeText(situation, textStr()))
        return 1;
    return out.endProcessingInstruction(situation);
}

void ProcInstr::describe(DStr& out, int) const { out.appendBytes(text(), textLength()); }

// The tree: construction and destruction, appending vertices and text,
// modules, prefix scopes, and the conversions between names and ids.
#include "engine/tree/tree.h"

#include <cstdint>
#include <cstring>

#include "engine/base/situation.h"
#include "engine/tree/hooks.h"
#include "engine/tree/idindex.h"

// ---- PrefixScope -----------------------------------------------------------

PrefixScope::~PrefixScope()
{
    // The scope runs its bindings' destructors in place and does not release their storage here;
    // what it frees itself is the slot table.
    for (int i = 0; i < count(); ++i)
        item(i)->~Vertex();
    releaseMemory(slots_);
}

// Linear probing from a multiplicative hash: answers the slot that holds prefix, or the free slot
// where it would go. The loop ends because appendBinding keeps at least half of the slots free.
// The table must exist, so callers make sure of that first.
PrefixScope::Slot* PrefixScope::slot(NameId prefix) const
{
    std::uint32_t i = ((prefix * 0x9E3779B1u) >> 7) & static_cast<std::uint32_t>(slotMask_);
    for (;;) {
        Slot* s = &slots_[i];
        if (s->top == kFreeSlot || s->prefix == prefix)
            return s;
        i = (i + 1) & static_cast<std::uint32_t>(slotMask_);
    }
}

// The size stays a power of two (16, 32, 64, ...), because slotMask_ is used as a bit mask in
// slot().
void PrefixScope::growSlots()
{
    const int size = slotMask_ < 0 ? 16 : (slotMask_ + 1) * 2;
    Slot* fresh = static_cast<Slot*>(allocateMemory(sizeof(Slot) * static_cast<std::size_t>(size)));
    for (int i = 0; i < size; ++i)
        fresh[i] = {0, kFreeSlot};
    Slot* old = slots_;
    const int oldSize = slotMask_ + 1;
    // The new table must be in place before the old entries are entered again, since slot() probes
    // through slots_ and slotMask_. Prefixes whose top is -1 move too, which keeps slotsUsed_
    // right.
    slots_ = fresh;
    slotMask_ = size - 1;
    for (int i = 0; i < oldSize; ++i)
        if (old[i].top != kFreeSlot)
            *slot(old[i].prefix) = old[i];
    releaseMemory(old);
}

void PrefixScope::appendBinding(NmSpace* binding)
{
    // With 16 slots, eight prefixes fit; at the next call (8 + 1) * 2 = 18 exceeds 16 and the
    // table doubles. The first call finds slotMask_ at -1 and makes the table.
    if ((slotsUsed_ + 1) * 2 > slotMask_ + 1)
        growSlots();
    // previous_ runs parallel to the bindings and links each one to the binding it shadows. If a
    // prefix is bound at index 0 and again at index 2, previous_[2] is 0 and the slot's top is 2.
    previous_.append(-1);
    append(binding);
    Slot* s = slot(binding->prefix);
    if (s->top == kFreeSlot) {
        s->prefix = binding->prefix;
        s->top = -1;
        ++slotsUsed_;
    }
    previous_.last() = s->top;
    s->top = count() - 1;
}

void PrefixScope::removeLastBinding()
{
    if (count() == 0)
        throw int(-1);
    NmSpace* binding = ns(count() - 1);
    // Makes the shadowed binding visible again, or sets top to -1 when there was none. The slot
    // stays taken even then: freeing it would cut the probe sequence of prefixes placed behind it.
    // The prefix is read here, before the binding is destroyed.
    slot(binding->prefix)->top = previous_.last();
    previous_.removeLast();
    removeLast();
    destroyVertex(binding);
}

NameId PrefixScope::findURI(NameId prefix) const
{
    // Before the first binding there is no slot table to probe.
    if (slotMask_ < 0)
        return kNoNameId;
    const Slot* s = slot(prefix);
    // A negative top covers both a slot not in use (-2) and a prefix whose bindings have all been
    // removed (-1).
    return s->top >= 0 ? ns(s->top)->uri : kNoNameId;
}

// ---- Tree ---------------------------------------------------------------------

namespace {
// Arena blocks: 64 KiB, doubling up to 8 MiB for large trees.
constexpr std::uint32_t kArenaBlock = 65536;
constexpr std::uint32_t kArenaMaxBlock = 8u << 20;
}  // namespace

Tree::Tree(const Str& name, int stylesheet)
    : whitespaceStripped(stylesheet ? 1 : 0),
      stylesheet_(stylesheet),
      temporary_(false),
      name_(name),
      arena_(kArenaBlock, false, kArenaMaxBlock),
      dict_(arena_, 10, false),
      prefixScopes_(2),
      modules_(),
      hooks_(&TreeHooks::defaults()),
      childFrames_(6)
{
    scratchName_ = new EQName;
    construct(name);
}

// Here scratchName_ stays null until scratchName() is first called, while the other constructor
// makes it at once.
Tree::Tree()
    : whitespaceStripped(0),
      stylesheet_(0),
      temporary_(true),
      arena_(kArenaBlock, true, kArenaMaxBlock),
      dict_(arena_, 6, true),
      prefixScopes_(2),
      modules_(),
      hooks_(&TreeHooks::defaults()),
      childFrames_(6)
{
    construct(Str());
}

void Tree::construct(const Str& name)
{
    // A failure part way leaves a tree that the destructor can take apart.
    try {
        // The buckets must be ready before the standard names are interned below.
        dict_.initBuckets();
        root_ = new (arena_) RootNode(*this);
        currentParent_ = root_;
        // The order must match StandardName, because standard_ is filled by position: index 1,
        // STD_XSL, receives the id of "xsl".
        static const char* const standard[STD_COUNT] = {
            "", "xsl", kXsltNamespace, kXmlNamespace, "*", "xmlns", "lang", kEngineExtensionNamespace,
            kComponentExtensionNamespace,
        };
        for (int i = 0; i < STD_COUNT; ++i)
            standard_[i] = dict_.insertBytes(standard[i], static_cast<int>(std::strlen(standard[i])));
        // The first module has to be current before addStandardExclusions, which writes to the
        // current module's lists. The root gets it as well, because newLeaf compares the parent's
        // module with the current one.
        SubtreeInfo* first = new SubtreeInfo(name, 36, nullptr, 0);
        modules_.appendOwned(first);
        modules_.current = first;
        root_->module = first;
        addStandardExclusions();
        prefixScopes_.appendOwned(new PrefixScope);
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the parts held by
        // plain pointers and owning lists are released here.
        destroyVertices();
        modules_.freeAll();
        prefixScopes_.freeAll();
        delete scratchName_;
        throw;
    }
}

void Tree::destroyVertices()
{
    // Without vertexDestructors_ no destructor needs to run and the vertices simply go with the
    // arena. Clearing root_ afterwards makes a second call harmless.
    if (root_ && vertexDestructors_)
        destroyVertex(root_);
    root_ = nullptr;
}

TreeAttachment::~TreeAttachment() = default;

Tree::~Tree()
{
    // Collecting is ended first, so that waiting children are handed to their daddies and
    // destroyVertices can reach them. It still reads waiting_, which is therefore released after
    // it.
    abandonCollectingChildren();
    releaseMemory(waiting_);
    destroyVertices();
    // Two levels of ownership: first the names in each list, then the lists themselves.
    for (int i = 0; i < attSetNameLists_.count(); ++i)
        attSetNameLists_[i]->freeAll();
    attSetNameLists_.freeAll();
    modules_.freeAll();
    delete attachment_;
    delete idIndex_;
    delete unparsedEntities_;
    prefixScopes_.freeAll();
    delete scratchName_;
}

std::uint32_t Tree::keepAttSetNames(QNameList* names)
{
    attSetNameLists_.appendOwned(names);
    return static_cast<std::uint32_t>(attSetNameLists_.count() - 1);
}

void Tree::setIdIndex(IdIndex* index)
{
    // Setting the index already held must not delete it. Null drops the present one.
    if (index == idIndex_)
        return;
    delete idIndex_;
    idIndex_ = index;
}

void Tree::setAttachment(TreeAttachment* attachment)
{
    if (attachment == attachment_)
        return;
    delete attachment_;
    attachment_ = attachment;
}

bool Tree::hasVersionAtt(const Tree& other, int index) const
{
    const Element* first = nullptr;
    // The constness is cast away because getRoot() has no const form; other is only read.
    const ChildList& children = const_cast<Tree&>(other).getRoot().children;
    for (int i = 0; i < children.count() && !first; ++i)
        if (children.item(i)->isElementKind())
            first = toE(children.item(i));
    if (!first)
        return false;
    // Namespace ids are compared in the other tree's dictionary; "no
    // namespace" is the same unset id in every tree.
    const NameId uri = index == 0 ? kNoNameId : other.standardName(static_cast<StandardName>(index));
    for (int i = 0; i < first->atts.count(); ++i) {
        const Attribute* a = first->atts.att(i);
        if (a->name.uri == uri && other.idToStr(a->name.local) == "version")
            return true;
    }
    return false;
}

Element* Tree::findStylesheet(Vertex* vertex)
{
    // The vertex's direct children are searched, not deeper ones, and elements in other namespaces
    // are passed over. Ids are looked up in each element's own tree, as this static method has no
    // tree to use.
    if (!vertex->isDaddy())
        return nullptr;
    const ChildList& children = toD(vertex)->children;
    for (int i = 0; i < children.count(); ++i) {
        Vertex* v = children.item(i);
        if (v->kind() != VT_ELEMENT)
            continue;
        Element* e = toE(v);
        const Tree& t = *e->tree;
        if (e->name.uri != t.standardName(STD_XSLT_NS))
            continue;
        const Str& local = t.idToStr(e->name.local);
        if (local == "stylesheet" || local == "transform")
            return e;
    }
    return nullptr;
}

bool Tree::startCollectingChildren()
{
    // Collecting has to begin at an empty root: children added earlier through addChild would not
    // be on the stack, and the indexes given there count from 0.
    if (collecting_ || stylesheet_ || currentParent_ != root_ || root_->children.count())
        return false;
    collecting_ = true;
    // The root's frame, starting at 0. It stays at the bottom until stopCollectingChildren closes
    // it.
    childFrames_.append(0);
    return true;
}

int Tree::addToCurrentParent(Situation& situation, Vertex* vertex)
{
    const std::uint32_t kind = vertex->kind();
    // Attributes and namespace nodes are not children, so they go to the element at once even
    // while collecting.
    if (!collecting_ || kind == VT_ATTRIBUTE || kind == VT_NAMESPACE)
        return currentParent_->addChild(situation, vertex);
    if (waitingCount_ == waitingRoom_) {
        if (waitingRoom_ >= (1 << 28))
            throwOutOfMemory();
        const int room = waitingRoom_ ? waitingRoom_ * 2 : 256;
        auto** grown = static_cast<Vertex**>(allocateMemory(sizeof(Vertex*) * static_cast<std::size_t>(room)));
        if (waitingCount_)
            std::memcpy(grown, waiting_, sizeof(Vertex*) * static_cast<std::size_t>(waitingCount_));
        // The old stack is released after the new one has been allocated and filled, so a failed
        // allocation leaves the waiting vertices intact.
        releaseMemory(waiting_);
        waiting_ = grown;
        waitingRoom_ = room;
    }
    vertex->parent = currentParent_;
    // The position among the siblings, counted from the start of the innermost frame: with that
    // frame starting at 3 and five vertices waiting, the new one gets index 2. Hence a daddy's
    // frame must be closed before its next sibling is appended.
    vertex->index = static_cast<std::uint32_t>(waitingCount_ - childFrames_.last());
    waiting_[waitingCount_++] = vertex;
    return 0;
}

void Tree::endChildren(Daddy* daddy)
{
    // The last remaining frame is the root's and is left for stopCollectingChildren.
    if (collecting_ && childFrames_.count() > 1)
        closeChildFrame(daddy);
}

// The innermost daddy's children are the top of the stack, since daddies inside it have already
// taken theirs off. With frames 0, 1, 3 and five vertices waiting, entries 3 and 4 move to an
// arena block and the count falls back to 3, so the next sibling lands in entry 3. An empty frame
// allocates nothing.
void Tree::closeChildFrame(Daddy* daddy)
{
    // What may throw comes first, so that a failure leaves frames and daddies as they were.
    const int start = childFrames_.last();
    const int n = waitingCount_ - start;
    Vertex** block = nullptr;
    if (n) {
        block = static_cast<Vertex**>(arena_.allocate(static_cast<int>(sizeof(Vertex*)) * n, 8));
        std::memcpy(block, waiting_ + start, sizeof(Vertex*) * static_cast<std::size_t>(n));
    }
    childFrames_.removeLast();
    if (n)
        daddy->children.adopt(block, n);
    waitingCount_ = start;
}

void Tree::stopCollectingChildren()
{
    if (!collecting_)
        return;
    // The open daddies, innermost first: the current parent and its ancestors.
    Daddy* daddy = currentParent_;
    // Each frame above the root's belongs to one open daddy, so walking up the parents keeps step
    // with dropping the frames. This relies on currentParent_ being the daddy of the innermost
    // frame.
    while (childFrames_.count() > 1) {
        closeChildFrame(daddy);
        daddy = daddy->parent;
    }
    closeChildFrame(root_);
    collecting_ = false;
}

void Tree::abandonCollectingChildren() noexcept
{
    try {
        stopCollectingChildren();
    } catch (...) {
        // Back to the state of a tree that is not collecting, so that later vertices go through
        // addChild again.
        collecting_ = false;
        waitingCount_ = 0;
        childFrames_.clear();
    }
}

int Tree::appendVertex(Situation& situation, Vertex* vertex)
{
    // Anything but text ends the run of character data, attributes and namespace nodes included,
    // so text that follows starts a new vertex.
    if (vertex->kind() != VT_TEXT)
        flushPendingText();
    if (addToCurrentParent(situation, vertex))
        return 1;
    if (vertex->isDaddy()) {
        // The frame first: when it cannot be made, the parent stays current.
        if (collecting_)
            childFrames_.append(waitingCount_);
        currentParent_ = toD(vertex);
    }
    // Stamps rise in the order of appending. One is taken after the vertex has been added, so a
    // failed append uses none.
    vertex->stamp = stampCounter++;
    if (vertex->isElementKind())
        toE(vertex)->module = modules_.current;
    return 0;
}

int Tree::appendText(Situation& situation, const char* bytes, int length, Text** made)
{
    if (made)
        *made = nullptr;
    // The vertex enters the tree empty and at its final place, even when length is 0. Its bytes
    // are collected separately and reach it in flushPendingText, so its text is not to be read
    // before that.
    if (!pendingText_) {
        Text* text = newLeaf<Text>(static_cast<const char*>(nullptr), 0);
        if (addToCurrentParent(situation, text))
            return 1;
        text->stamp = stampCounter++;
        pendingText_ = text;
        if (made)
            *made = text;
    }
    if (length <= 0)
        return 0;
    // Checked by subtraction so that the sum below, with one byte for the terminating zero, cannot
    // overflow.
    if (length > INT32_MAX - 1 - pendingLength_)
        throwOutOfMemory();
    const int need = pendingLength_ + length + 1;
    // Growing in place is tried first. Example: 100 bytes take a room of 101; 49 more need 150. If
    // growLast succeeds the room becomes 150, otherwise the 100 bytes move to a new room of 202.
    // Doubling is skipped where it would overflow.
    if (need > pendingRoom_ && !(pendingBytes_ && arena_.growLast(pendingBytes_, pendingRoom_, need))) {
        // Elsewhere in the arena, with room for as much again.
        const int room = pendingRoom_ > INT32_MAX / 2 || need > pendingRoom_ * 2 ? need : pendingRoom_ * 2;
        char* moved = static_cast<char*>(arena_.allocate(room, 1));
        if (pendingLength_)
            std::memcpy(moved, pendingBytes_, static_cast<std::size_t>(pendingLength_));
        pendingBytes_ = moved;
        pendingRoom_ = room;
    } else if (need > pendingRoom_) {
        pendingRoom_ = need;
    }
    std::memcpy(pendingBytes_ + pendingLength_, bytes, static_cast<std::size_t>(length));
    pendingLength_ += length;
    return 0;
}

void Tree::flushPendingText()
{
    if (!pendingText_)
        return;
    // The room includes the terminator's byte, and what lies beyond it is offered back to the
    // arena before the vertex takes over the bytes. A text that received no bytes stays as newLeaf
    // made it.
    if (pendingLength_) {
        pendingBytes_[pendingLength_] = 0;
        arena_.shrinkLast(pendingBytes_, pendingRoom_, pendingLength_ + 1);
        pendingText_->useText(pendingBytes_, pendingLength_);
    }
    pendingText_ = nullptr;
    pendingBytes_ = nullptr;
    pendingLength_ = pendingRoom_ = 0;
}

int Tree::startModule(Situation& situation, const Str& base, int op, int sharesLists)
{
    SubtreeInfo* current = modules_.current;
    for (SubtreeInfo* m = current->previous; m; m = m->previous)
        if (m->baseURI == base) {
            situation.reportMessage(MT_ERROR, 45, base, Str());
            return 1;
        }
    StylesheetStructure* structure = current->structure;
    // An import (14) gets a structure of its own from the hooks; other modules work in the
    // structure of the module that contains them.
    if (op == 14)
        structure = hooks_->newImportStructure(*this, current->structure);
    SubtreeInfo* module = new SubtreeInfo(base, op, structure, sharesLists);
    modules_.appendOwned(module);
    module->previous = current;
    modules_.current = module;
    // Finds the nearest enclosing module with lists of its own, so lists() needs one step: for an
    // entity within an entity of the main module, both point straight to the main module.
    if (sharesLists)
        for (SubtreeInfo* m = module->previous; m; m = m->previous)
            if (!m->sharesLists) {
                module->listOwner = m;
                break;
            }
    addStandardExclusions();
    return 0;
}

void Tree::endModule()
{
    // The first module has no previous one and stays current. An ended module remains in modules_,
    // since vertices still point to it.
    if (modules_.current->previous)
        modules_.current = modules_.current->previous;
}

void Tree::addStandardExclusions()
{
    SubtreeInfo& lists = modules_.current->lists();
    // For a module that shares lists this reaches the owner's list, where appendUnique avoids a
    // second entry.
    lists.excludedNS.appendUnique(standard_[STD_XML_NS]);
    if (stylesheet_)
        lists.excludedNS.appendUnique(standard_[STD_XSLT_NS]);
}

bool Tree::isExtensionNamespace(NameId uri)
{
    return modules_.current->lists().extensionNS.findIndex(uri) >= 0;
}

void Tree::pushNamespaceMarks()
{
    if (!stylesheet_)
        return;
    SubtreeInfo& lists = modules_.current->lists();
    // The marks record the list lengths, so that popNamespaceMarks can drop what was added since.
    // A push and its pop must therefore meet the same module's lists.
    lists.excludedMarks.append(lists.excludedNS.count());
    lists.extensionMarks.append(lists.extensionNS.count());
}

void Tree::popNamespaceMarks()
{
    if (!stylesheet_)
        return;
    SubtreeInfo& lists = modules_.current->lists();
    const int excluded = lists.excludedMarks.count() ? lists.excludedMarks.last() : 0;
    const int extension = lists.extensionMarks.count() ? lists.extensionMarks.last() : 0;
    // Cuts back to the marked length: with a mark of 2 and three entries, one is removed. Without
    // a mark the limit is 0 and the list is emptied.
    while (lists.excludedNS.count() > excluded)
        lists.excludedNS.removeLast();
    while (lists.extensionNS.count() > extension)
        lists.extensionNS.removeLast();
    if (lists.excludedMarks.count())
        lists.excludedMarks.removeLast();
    if (lists.extensionMarks.count())
        lists.extensionMarks.removeLast();
}

int Tree::pushPrefixScope(Situation& situation, Tree& sourceTree, const NSList& source)
{
    PrefixScope* scope = new PrefixScope;
    try {
        NSList copies(nullptr, 2);
        // Name ids belong to one tree's dictionary, so the bindings are copied from the source
        // tree into this one.
        copies.copyFrom(situation, source, sourceTree, *this);
        // The copies go through appendBinding one by one, because it also builds the prefix index
        // that findURI needs.
        for (int i = 0; i < copies.count(); ++i)
            scope->appendBinding(copies.ns(i));
        prefixScopes_.append(scope);
    } catch (...) {
        delete scope;
        throw;
    }
    return 0;
}

void Tree::popPrefixScope()
{
    if (prefixScopes_.count() == 0)
        throw int(-1);
    PrefixScope* top = prefixScopes_.last();
    prefixScopes_.removeLast();
    delete top;
}

PrefixScope& Tree::currentPrefixScope()
{
    if (prefixScopes_.count() == 0)
        throw int(-1);
    return *prefixScopes_.last();
}

NameId Tree::findPrefixURI(NameId prefix) { return currentPrefixScope().findURI(prefix); }

int Tree::attachNamespaces(Situation& situation, Element& element, int ownCount)
{
    PrefixScope& scope = currentPrefixScope();
    // A count beyond the scope's size would make the loop below start at a negative index.
    if (ownCount > scope.count())
        ownCount = scope.count();
    if (stylesheet_ || prefixScopes_.count() != 1)
        return scope.copyToElement(situation, element, *this, ownCount);
    const UriList& excluded = modules_.current->lists().excludedNS;
    // The element's own declarations are the last ones bound: with five bindings and ownCount 2,
    // entries 3 and 4 are used. Each node takes the element's stamp, so the element must have been
    // appended before.
    for (int i = scope.count() - ownCount; i < scope.count(); ++i) {
        const NmSpace* entry = scope.ns(i);
        // A namespace is hidden if its declaration says so or if the current module excludes its
        // URI.
        const std::uint32_t hidden = entry->hidden || excluded.findIndex(entry->uri) >= 0;
        NmSpace* node = new (arena_) NmSpace(*this, entry->prefix, entry->uri, hidden, 1);
        node->parent = &element;
        node->line = element.line;
        node->column = element.column;
        node->stamp = element.stamp;
        element.declaredNamespaces().append(node);
    }
    element.setNamespacesIncomplete();
    return 0;
}

void Tree::addUnparsedEntity(const Str& name, const Str& uri)
{
    if (!unparsedEntities_)
        unparsedEntities_ = new StrStrList;
    unparsedEntities_->append(name, uri);
}

const Str* Tree::getUnparsedEntityURI(const Str& name) const
{
    return unparsedEntities_ ? unparsedEntities_->find(name) : nullptr;
}

int Tree::processStylesheetElement(Situation& situation, Element* element, TreeBuilder* builder)
{
    situation.setCurrentVertexAndFile(element);
    // The parent is read before the hook runs, so the step back up does not depend on what the
    // hook does to the element. If the hook fails, the current parent and the situation's vertex
    // stay as they are.
    Daddy* up = element->parent;
    if (stylesheet_ && hooks_->processStylesheetElement(situation, *this, *element, builder))
        return 1;
    currentParent_ = up;
    // Clears the vertex but leaves the situation's line, column and file at this element.
    situation.setCurrentVertex(nullptr);
    return 0;
}

// ---- names ------------------------------------------------------------------------

const Str& Tree::idToStr(NameId id) const
{
    const Str* text = dict_.find(id);
    // An unknown id yields the text stored under kNoNameId, so callers always get a valid
    // reference; that entry must exist in the dictionary.
    return text ? *text : *dict_.find(kNoNameId);
}

NameId Tree::cstrToId(const char* text) { return dict_.insertBytes(text, static_cast<int>(std::strlen(text))); }

void Tree::expandQName(const QName& name, EQName& out, int withoutUri) const
{
    out.local = idToStr(name.local);
    // With withoutUri set, out.uri is not touched, so a reused name such as scratchName() keeps
    // its former URI.
    out.prefix = idToStr(name.prefix);
    if (!withoutUri)
        out.uri = idToStr(name.uri);
}

void Tree::qnameToStr(const QName& name, Str& out) const
{
    // A prefix that is unset or empty gives the bare local name, without a colon; otherwise "xsl"
    // and "template" give "xsl:template".
    if (name.prefix == kNoNameId || idToStr(name.prefix).length() == 0) {
        out = idToStr(name.local);
        return;
    }
    DStr joined(idToStr(name.prefix));
    joined += ':';
    joined += idToStr(name.local);
    out = joined;
}

// Compares ids, so both names must come from this tree's dictionary. A test of "*" without a
// prefix matches every name, "p:*" matches any local name in p's namespace, and other tests need
// the same URI and local name. The prefix of name plays no part.
bool Tree::cmpQNames(const QName& test, const QName& name) const
{
    if (test.local != standard_[STD_STAR])
        return test.uri == name.uri && test.local == name.local;
    if (test.prefix != kNoNameId)
        return test.uri == name.uri;
    return true;
}

bool Tree::cmpQNameStrings(const QName& test, const char* uri, const char* local) const
{
    if (test.local != standard_[STD_STAR])
        return idToStr(test.uri) == uri && idToStr(test.local) == local;
    if (test.prefix != kNoNameId)
        return idToStr(test.uri) == uri;
    return true;
}

// Ids of different dictionaries cannot be compared, so name is turned into texts through its own
// dictionary first. An id not found there counts as an empty text.
bool Tree::cmpQNamesForeign(const QName& test, const HashTable& other, const QName& name) const
{
    const Str* uri = other.find(name.uri);
    const Str* local = other.find(name.local);
    return cmpQNameStrings(test, uri ? static_cast<const char*>(*uri) : "", local ? static_cast<const char*>(*local) : "");
}

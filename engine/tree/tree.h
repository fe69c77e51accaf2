// Tree: one document, stylesheet or temporary tree. Owns its vertices, its
// name dictionary and their strings in one arena, keeps the state of
// building (current parent, pending text, stamps, modules, prefix scopes)
// and the name conversions between dictionary ids and texts.
#pragma once

#include <cstdint>

#include "engine/base/arena.h"
#include "engine/base/hashtable.h"
#include "engine/base/list.h"
#include "engine/base/names.h"
#include "engine/base/str.h"
#include "engine/tree/expandednames.h"
#include "engine/tree/vertex.h"

class DataLine;
class IdIndex;
class Situation;
class StylesheetStructure;
class TreeBuilder;
class TreeHooks;

// The standard namespace names.
inline constexpr const char* kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
inline constexpr const char* kXsltNamespace = "http://www.w3.org/1999/XSL/Transform";
inline constexpr const char* kOldXsltNamespace = "http://www.w3.org/XSL/Transform/1.0";
inline constexpr const char* kXlinkNamespace = "http://www.w3.org/1999/xlink";
inline constexpr const char* kXmlnsNamespace = "http://www.w3.org/2000/xmlns/";
// The engine's and the component's extension namespaces.
inline constexpr const char* kEngineExtensionNamespace = "http://www.quenlith.org/quenlith/extension";
inline constexpr const char* kComponentExtensionNamespace = "http://www.quenlith.org/XSLTExtensions/1.0";

// The nine names interned first in every tree, in this order.
enum StandardName : int {
    STD_EMPTY,
    STD_XSL,
    STD_XSLT_NS,
    STD_XML_NS,
    STD_STAR,
    STD_XMLNS,
    STD_LANG,
    STD_ENGINE_EXT_NS,
    STD_COMPONENT_EXT_NS,
    STD_COUNT
};

// One module of a tree: the main document or stylesheet, an imported or
// included module, an external parsed entity.
class SubtreeInfo : public Allocated {
public:
    SubtreeInfo(const Str& base, int operation, StylesheetStructure* owningStructure, int shares)
        : baseURI(base), op(operation), sharesLists(shares), structure(owningStructure)
    {
    }
    // The module whose namespace lists this one uses.
    SubtreeInfo& lists() { return listOwner ? *listOwner : *this; }

    Str baseURI;
    int op;               // 14 xsl:import, 15 xsl:include, 36 none
    int sharesLists;      // set for external parsed entities
    StylesheetStructure* structure;  // the stylesheet layer's; null in documents
    SubtreeInfo* previous = nullptr;
    SubtreeInfo* listOwner = nullptr;
    UriList excludedNS;
    UriList extensionNS;
    List<int> excludedMarks;
    List<int> extensionMarks;
};

// One in-scope namespace list of the prefix-scope stack: the bindings of the
// elements being built, with an index from prefix to its innermost binding,
// so that a lookup costs the same however many prefixes are bound.
class PrefixScope : public NSList {
public:
    PrefixScope() : NSList(nullptr, 2) {}
    ~PrefixScope() override;
    void appendBinding(NmSpace* binding);
    // Removes (and destroys) the last binding; throws int -1 when there is none.
    void removeLastBinding();
    // URI of the innermost binding of prefix, kNoNameId when unbound.
    NameId findURI(NameId prefix) const;

private:
    struct Slot {
        NameId prefix;
        int top;  // index of the innermost binding, -1 none; kFreeSlot unused
    };
    static constexpr int kFreeSlot = -2;
    Slot* slot(NameId prefix) const;
    void growSlots();

    Slot* slots_ = nullptr;
    int slotMask_ = -1;
    int slotsUsed_ = 0;
    List<int> previous_;  // per binding: the same prefix's binding before it, or -1
};

// An object of a layer above that lives and dies with its tree (the
// stylesheet layer's compiled structures). Destroyed after the vertices and
// the modules, so its destructor must not reach into either.
class TreeAttachment : public Allocated {
public:
    virtual ~TreeAttachment();
};

class Tree : public Allocated {
public:
    // A document or stylesheet tree named name (its first module's base URI).
    Tree(const Str& name, int stylesheet);
    // A temporary tree (result tree fragment, query document).
    Tree();
    ~Tree();
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

    // Reads the data line into this tree (see TreeBuilder::parseDataLine).
    int parse(Situation& situation, DataLine* line);

    // Building.
    int appendVertex(Situation& situation, Vertex* vertex);
    // Joins adjacent character data into one text vertex; *made (may be
    // null) tells whether a new text vertex was started.
    int appendText(Situation& situation, const char* bytes, int length, Text** made = nullptr);
    void flushPendingText();
    // A text, comment or processing instruction (Leaf's arguments after the
    // tree) for the current parent; made as WithOwnModule when the current
    // module is not the parent's.
    template <class Leaf, class... Args>
    Leaf* newLeaf(Args&&... args)
    {
        if (modules_.current == toE(currentParent_)->module)
            return new (arena_) Leaf(*this, static_cast<Args&&>(args)...);
        return new (arena_) WithOwnModule<Leaf>(modules_.current, *this, static_cast<Args&&>(args)...);
    }
    int flushText(Situation&)
    {
        flushPendingText();
        return 0;
    }
    // While collecting, the children of open daddies wait on one stack of
    // the tree and each daddy receives one exact block when it ends
    // (endChildren) or when the collection stops: nothing may read the
    // children of an open daddy meanwhile. For documents built from the
    // parser; startCollectingChildren answers whether it started (a fresh
    // tree that is no stylesheet).
    bool startCollectingChildren();
    void endChildren(Daddy* daddy);
    void stopCollectingChildren();
    // The same on a way out that must not throw: when memory runs out, the
    // children still waiting are left out of the tree (their memory is the arena's).
    void abandonCollectingChildren() noexcept;
    int startModule(Situation& situation, const Str& base, int op, int sharesLists);
    void endModule();
    void addStandardExclusions();
    bool isExtensionNamespace(NameId uri);
    void pushNamespaceMarks();
    void popNamespaceMarks();
    int pushPrefixScope(Situation& situation, Tree& sourceTree, const NSList& source);
    void popPrefixScope();
    PrefixScope& currentPrefixScope();
    int prefixScopeDepth() const { return prefixScopes_.count(); }
    NameId findPrefixURI(NameId prefix);
    // Gives an element just appended its namespace nodes from the last
    // ownCount bindings of the innermost prefix scope (its own declarations).
    // Documents and temporary trees, when only the first scope is open, keep
    // the declarations and complete the list on demand; otherwise every
    // in-scope namespace is copied now (NSList::copyToElement).
    int attachNamespaces(Situation& situation, Element& element, int ownCount);
    void addUnparsedEntity(const Str& name, const Str& uri);
    const Str* getUnparsedEntityURI(const Str& name) const;
    // At an element's end: the document steps (the parent becomes current
    // again), then the stylesheet steps through the hooks.
    int processStylesheetElement(Situation& situation, Element* element, TreeBuilder* builder);

    // Names.
    const Str& idToStr(NameId id) const;
    NameId strToId(const Str& text) { return dict_.insertKey(text); }
    NameId cstrToId(const char* text);
    NameId bytesToId(const char* bytes, int n) { return dict_.insertBytes(bytes, n); }
    void expandQName(const QName& name, EQName& out, int withoutUri = 0) const;
    // The expanded name of name, made once and kept for the tree's lifetime.
    const EQName& expandedName(const QName& name) const { return expandedNames_.get(*this, name); }
    // A name of the tree's own to expand into where the expanded name serves
    // one call only (its texts keep their buffers from call to call).
    EQName& scratchName()
    {
        if (!scratchName_)
            scratchName_ = new EQName;
        return *scratchName_;
    }
    void qnameToStr(const QName& name, Str& out) const;
    bool cmpQNames(const QName& test, const QName& name) const;
    bool cmpQNameStrings(const QName& test, const char* uri, const char* local) const;
    bool cmpQNamesForeign(const QName& test, const HashTable& other, const QName& name) const;
    NameId standardName(StandardName which) const { return standard_[which]; }

    // Parts.
    QuenArena& getArena() { return arena_; }
    HashTable& dict() { return dict_; }
    const HashTable& dict() const { return dict_; }
    RootNode& getRoot() { return *root_; }
    Daddy* getCurrentParent() const { return currentParent_; }
    void setCurrentParent(Daddy* daddy) { currentParent_ = daddy; }
    Text* getPendingText() const { return pendingText_; }
    SubtreeInfo* getCurrentModule() const { return modules_.current; }
    int moduleCount() const { return modules_.count(); }
    SubtreeInfo* module(int i) const { return const_cast<PList<SubtreeInfo*>&>(static_cast<const PList<SubtreeInfo*>&>(modules_))[i]; }
    const Str& getName() const { return name_; }
    const QName& emptyName() const { return emptyName_; }
    TreeHooks& hooks() const { return *hooks_; }
    void setHooks(TreeHooks& hooks) { hooks_ = &hooks; }
    // The attached object (null: none); setAttachment takes ownership and
    // deletes the one it replaces.
    TreeAttachment* attachment() const { return attachment_; }
    void setAttachment(TreeAttachment* attachment);
    // The ID attributes its DTD declares and their values (null: none).
    // setIdIndex takes ownership and deletes the index it replaces.
    IdIndex* idIndex() const { return idIndex_; }
    void setIdIndex(IdIndex* index);
    // Called when a vertex takes an object outside the arena (a compiled
    // expression, a cached string, a name list): the tree then runs every
    // vertex's destructor at its end. Without one, the vertices go back
    // with the arena in one release.
    void keepVertexDestructors() { vertexDestructors_ = true; }
    // The use-attribute-sets names of the tree's elements: keepAttSetNames
    // takes ownership of names and answers its index.
    std::uint32_t keepAttSetNames(QNameList* names);
    QNameList* attSetNames(std::uint32_t index) const { return attSetNameLists_[static_cast<int>(index)]; }

    // Stylesheet elements of another tree (a module read for xsl:import or
    // xsl:include). Whether the first element child of other's root has an
    // attribute "version" in no namespace (index 0) or in the XSLT namespace
    // (index 2).
    bool hasVersionAtt(const Tree& other, int index) const;
    // The first element child of vertex that is xsl:stylesheet or
    // xsl:transform, or null.
    static Element* findStylesheet(Vertex* vertex);

    int isStylesheet() const { return stylesheet_; }
    bool isTemporary() const { return temporary_; }
    std::uint32_t stampCounter = 1;
    // Tells generate-id() this tree's vertices from those of other trees: 0
    // for the main source, 1 for a stylesheet, a per-run number from 2 for
    // the other trees of a run; set by the code that makes the tree.
    std::uint32_t generateIdNumber = 0;
    std::uint32_t whitespaceStripped;
    std::uint32_t beforeFirstElement = 1;
    // Literal-result-element stylesheet wrapping (see the tree builder).
    std::uint32_t simplifiedPending = 0;
    std::int32_t simplifiedDepth = -1;
    std::uint32_t syntheticXslBinding = 0;
    std::uint32_t precedenceCounter = 0xFFFF;
    // Set on the stylesheet the engine makes for a document's xml-stylesheet
    // references: its main module's xsl:import hrefs that begin with "^^"
    // name such references.
    std::uint32_t xmlStylesheetWrapper = 0;

private:
    struct ModuleList : PList<SubtreeInfo*> {
        SubtreeInfo* current = nullptr;
    };
    void construct(const Str& name);
    void destroyVertices();
    // addChild, or the push of a child onto the collecting stack.
    int addToCurrentParent(Situation& situation, Vertex* vertex);
    // Gives daddy the children of the innermost frame and drops the frame.
    void closeChildFrame(Daddy* daddy);

    int stylesheet_;
    bool temporary_;
    Str name_;
    QuenArena arena_;
    HashTable dict_;
    Daddy* currentParent_ = nullptr;
    Text* pendingText_ = nullptr;
    // The pending text's bytes in the arena: grown in place while nothing
    // else is allocated behind them, cut to their length when flushed.
    char* pendingBytes_ = nullptr;
    int pendingLength_ = 0;
    int pendingRoom_ = 0;
    PList<PrefixScope*> prefixScopes_;
    QName emptyName_;
    NameId standard_[STD_COUNT];
    RootNode* root_ = nullptr;
    StrStrList* unparsedEntities_ = nullptr;
    ModuleList modules_;
    EQName* scratchName_ = nullptr;
    mutable ExpandedNames expandedNames_;
    TreeHooks* hooks_;
    TreeAttachment* attachment_ = nullptr;
    IdIndex* idIndex_ = nullptr;
    PList<QNameList*> attSetNameLists_;
    bool vertexDestructors_ = false;
    bool collecting_ = false;
    // The collecting stack, and per open daddy where its children start.
    Vertex** waiting_ = nullptr;
    int waitingCount_ = 0;
    int waitingRoom_ = 0;
    List<int> childFrames_;
};

// Which namespace nodes walkSubtree visits.
enum WalkNamespaces : int {
    WALK_NO_NAMESPACES,
    WALK_MADE_NAMESPACES,  // only lists already complete
    WALK_ALL_NAMESPACES,   // completes every element's list
};

// Runs fn(vertex, entering) over the subtree of top in document order without
// native recursion: for an element first its namespace nodes (as spaces
// says), then its attributes (when withAttributes), then its children; a
// daddy is seen twice, entering true before its contents and false after
// them, every other vertex once with entering true. fn answers 0 to go on,
// 1 to stop the walk (which then answers 1), 2 (entering a daddy) to skip
// its contents.
template <typename Fn>
int walkSubtree(Vertex* top, WalkNamespaces spaces, bool withAttributes, Fn fn)
{
    Vertex* v = top;
    for (;;) {
        const int r = fn(v, true);
        if (r == 1)
            return 1;
        if (v->isDaddy()) {
            Daddy* d = toD(v);
            if (r != 2) {
                if (v->isElementKind()) {
                    Element* e = toE(v);
                    if (spaces == WALK_ALL_NAMESPACES || (spaces == WALK_MADE_NAMESPACES && e->namespacesComplete())) {
                        const NSList& list = e->namespaces();
                        for (int i = 0; i < list.count(); ++i)
                            if (fn(list.item(i), true) == 1)
                                return 1;
                    }
                    if (withAttributes)
                        for (int i = 0; i < e->atts.count(); ++i)
                            if (fn(e->atts.item(i), true) == 1)
                                return 1;
                }
                if (d->children.count()) {
                    v = d->children.item(0);
                    continue;
                }
            }
            if (fn(v, false) == 1)
                return 1;
        }
        for (;;) {
            if (v == top)
                return 0;
            Daddy* up = v->parent;
            const std::uint32_t next = v->index + 1;
            if (next < static_cast<std::uint32_t>(up->children.count())) {
                v = up->children.item(static_cast<int>(next));
                break;
            }
            v = up;
            if (fn(v, false) == 1)
                return 1;
        }
    }
}

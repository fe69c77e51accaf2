// The nodes of a Tree: the vertex classes (root, elements, XSLT and
// extension elements, attributes, namespace nodes, text, comments,
// processing instructions), placed in the tree's arena, and the vertex lists
// that hold an element's children, attributes and namespace nodes.
#pragma once

#include <cstdint>

#include "engine/base/arena.h"
#include "engine/base/hashtable.h"
#include "engine/base/list.h"
#include "engine/base/names.h"
#include "engine/base/str.h"

class Context;
class Daddy;
class Element;
class OutputterEvents;
class Situation;
class SubtreeInfo;
class Tree;
class TreeExpression;
class Vertex;

// The type word: the kind in the low four bits, flags above.
enum VertexType : std::uint32_t {
    VT_ROOT = 1,
    VT_ELEMENT = 2,
    VT_ATTRIBUTE = 3,
    VT_TEXT = 4,
    VT_PI = 5,
    VT_COMMENT = 6,
    VT_NAMESPACE = 7,
    VT_KIND_MASK = 0xF,
    VT_DADDY_FLAG = 0x2000,    // has children (root and element classes)
    VT_XSL_FLAG = 0x4000,      // XSLT element, or attribute with an XSL attribute code
    VT_EXT_FLAG = 0x8000,      // extension element
    VT_FOREIGN_FLAG = 0x10000, // top-level foreign data of a stylesheet, and all inside it
    VT_UNESCAPED_FLAG = 0x20000, // text of a result tree fragment whose output escaping is disabled
    VT_FORWARDS_SET_FLAG = 0x40000, // element with its own forwards-compatible state (unset: inherit)
    VT_FORWARDS_ON_FLAG = 0x80000,  // that state is on
    VT_OWN_MODULE_FLAG = 0x100000,  // leaf made as WithOwnModule (its module is not its parent's)
    VT_COMPILABLE_FLAG = 0x200000,  // attribute made as a StylesheetAttribute
    VT_PRESERVE_SPACE_FLAG = 0x400000,   // element with xml:space preserve in effect
    VT_NAMESPACES_INCOMPLETE_FLAG = 0x800000,  // element whose namespace list is not complete yet
    VT_VARIABLE_CHILDREN_FLAG = 0x1000000,     // stylesheet element with an xsl:variable child
};

inline std::uint32_t vertexKind(std::uint32_t type) { return type & VT_KIND_MASK; }

// A vertex list; items live as long as their tree.
class VertexList : public SList<Vertex*> {
public:
    explicit VertexList(int log2Hint) : SList<Vertex*>(log2Hint) {}
    int compare(int, int, void*) override { return 0; }
    // Stores the count as the vertex's index, then appends.
    void append(Vertex* vertex);
    // Unchecked item access; the caller keeps 0 <= i < count().
    Vertex* item(int i) const { return items()[i]; }
    // Removes item i and renumbers the items after it.
    void removeVertex(int i);

    // Describes each vertex; flag 0x1000 puts a blank between them.
    void describe(DStr& out, int flags) const;
    int execute(Situation& situation, Context& context, int resolvingGlobals) const;
    int copy(Situation& situation, OutputterEvents& out) const;
    // Removes whitespace-only text vertices (type word exactly 4, the own-module flag aside); answers how many.
    int strip();
};

// A vertex list whose block lives in the tree's arena (or, without an arena,
// is taken with allocateMemory). A shrinking list keeps its block.
class QuenArenaVertexList : public VertexList {
public:
    QuenArenaVertexList(QuenArena* arena, int log2Hint) : VertexList(log2Hint), arena_(arena) {}
    ~QuenArenaVertexList() override;
    void* allocBlock(int bytes) override;
    void* reallocBlock(void* block, int newBytes, int oldBytes) override;
    void freeBlock(void** block) override;

private:
    QuenArena* arena_;
};

// The children of a root or element: their pointers in one block of the
// tree's arena, grown by doubling from one slot (an outgrown block stays with
// the arena). Two words in the vertex, no virtual operations.
class ChildList {
public:
    ChildList() = default;
    ChildList(const ChildList&) = delete;
    ChildList& operator=(const ChildList&) = delete;

    int count() const { return static_cast<int>(count_); }
    int allocated() const { return static_cast<int>(allocated_); }
    // Unchecked item access; the caller keeps 0 <= i < count().
    Vertex* item(int i) const { return items_[i]; }
    Vertex** items() const { return items_; }
    // Stores the count as the vertex's index, then appends.
    void append(QuenArena& arena, Vertex* vertex);
    // Throws int -1 when the list is empty.
    void removeLast();
    // Removes item i (throws int -1 outside the list) and renumbers the items after it.
    void removeVertex(int i);
    // Empties the list; the block stays with the arena.
    void clear() { count_ = 0; }
    // Takes n items in a block of exactly n slots in the arena (the list
    // was empty; the items' indexes are already their places).
    void adopt(Vertex** block, int n)
    {
        items_ = block;
        count_ = allocated_ = static_cast<std::uint32_t>(n);
    }

    // As VertexList's.
    void describe(DStr& out, int flags) const;
    int execute(Situation& situation, Context& context, int resolvingGlobals) const;
    int copy(Situation& situation, OutputterEvents& out) const;
    int strip();

private:
    Vertex** items_ = nullptr;
    std::uint32_t count_ = 0;
    std::uint32_t allocated_ = 0;
};

class NmSpace;
class Attribute;

class NSList : public QuenArenaVertexList {
public:
    explicit NSList(QuenArena* arena, int log2Hint = 0) : QuenArenaVertexList(arena, log2Hint) {}
    NmSpace* ns(int i) const;
    // Index of the namespace node with that prefix, or -1.
    int findIndex(NameId prefix) const;
    // Adds 1 to the use count of the first node with that prefix.
    void countPrefixUse(NameId prefix);
    // The namespace nodes of an element from an in-scope list (see Element):
    // walks this scope list from its last entry to its first and appends,
    // through the tree, one node per prefix the element lacks.
    int copyToElement(Situation& situation, Element& element, Tree& tree, int ownCount) const;
    // Appends a copy of every node of source (hidden and declared-here 0),
    // its ids translated into target's dictionary when the trees differ.
    void copyFrom(Situation& situation, const NSList& source, Tree& sourceTree, Tree& target);
};

class Vertex : public QuenArenaMember {
public:
    Vertex(Tree& owner, std::uint32_t typeWord) : tree(&owner), type(typeWord) {}
    Vertex(const Vertex&) = delete;
    Vertex& operator=(const Vertex&) = delete;

    // Frees what the vertex holds outside the arena; never the vertex itself.
    virtual ~Vertex();
    virtual int execute(Situation& situation, Context& context, int resolvingGlobals);
    // The string value into out (emptied first by the daddy classes).
    virtual int value(Situation& situation, DStr& out, Context& context);
    virtual int startCopy(Situation& situation, OutputterEvents& out);
    virtual int endCopy(Situation& situation, OutputterEvents& out);
    virtual int copy(Situation& situation, OutputterEvents& out);
    virtual void describe(DStr& out, int flags) const;
    virtual const QName& getName() const;
    // Appends to result every vertex of this subtree (the vertex, namespace
    // nodes, attributes, children) that matches the pattern.
    virtual int collectMatches(Situation& situation, TreeExpression& pattern, Context& result);
    // Renumbers this subtree in document order from counter.
    virtual void assignStamps(std::uint32_t& counter);

    std::uint32_t kind() const { return type & VT_KIND_MASK; }
    bool isDaddy() const { return (type & VT_DADDY_FLAG) != 0; }
    // Root, element, XSL element or extension element.
    bool isElementKind() const { std::uint32_t k = kind(); return k == VT_ELEMENT || k == VT_ROOT; }
    HashTable& getDictionary() const;
    // Sets the situation's place at the vertex and reports the message.
    void report(Situation& situation, int messageType, int code, const Str& arg1, const Str& arg2);
    // The module the vertex was built in: an element's own, a leaf's own
    // when made as WithOwnModule, else its parent's (null without one).
    SubtreeInfo* getModule() const;
    // getModule for a vertex that is not an element.
    SubtreeInfo* leafModule() const;
    // -1 inherit, 0 off, 1 on (set on stylesheet elements only).
    int forwardsCompatible() const
    {
        return (type & VT_FORWARDS_SET_FLAG) ? ((type & VT_FORWARDS_ON_FLAG) ? 1 : 0) : -1;
    }

    Tree* tree;
    std::uint32_t type;
    std::uint32_t index = 0;       // place in the parent's children, attributes or namespaces
    Daddy* parent = nullptr;
    std::uint32_t line = 0, column = 0;
    std::uint32_t stamp = 0;       // document order within the tree
};

class Daddy : public Vertex {
public:
    Daddy(Tree& owner, std::uint32_t typeWord);
    ~Daddy() override;
    int execute(Situation& situation, Context& context, int resolvingGlobals) override;
    int value(Situation& situation, DStr& out, Context& context) override;
    int collectMatches(Situation& situation, TreeExpression& pattern, Context& result) override;
    virtual int addChild(Situation& situation, Vertex* child);
    virtual int validateChildren(Situation& situation);
    virtual int stripWhitespace(Situation& situation);

    ChildList children;
};

// Elements keep the namespace declarations written on them and, where the
// tree allows (documents and temporary trees), reach the rest of their
// in-scope namespaces through their parent elements; the complete list of
// namespace nodes is made when first asked for (namespaces()) and kept.
// The attribute and namespace lists are made in the arena with their first
// item, so that an element without them carries two pointers only.
class Element : public Daddy {
public:
    Element(Tree& owner, const QName& elementName, std::uint32_t typeWord = VT_ELEMENT | VT_DADDY_FLAG);
    ~Element() override;
    int execute(Situation& situation, Context& context, int resolvingGlobals) override;
    int startCopy(Situation& situation, OutputterEvents& out) override;
    int endCopy(Situation& situation, OutputterEvents& out) override;
    int copy(Situation& situation, OutputterEvents& out) override;
    void describe(DStr& out, int flags) const override;
    const QName& getName() const override { return name; }
    void assignStamps(std::uint32_t& counter) override;
    int addChild(Situation& situation, Vertex* child) override;
    // Makes the attribute block, while there is none, with room for n
    // attributes (addChild then appends them without growing it).
    void reserveAttributes(int n);
    int stripWhitespace(Situation& situation) override;
    virtual int runFallback(Situation& situation, Context& context, int resolvingGlobals, int& ran);

    // Every namespace in scope, one node per prefix, innermost binding first
    // in the order of the in-scope walk.
    // (An element without any shares one empty list, which nobody may add to.)
    NSList& namespaces()
    {
        if (!namespacesComplete())
            completeNamespaces();
        return namespaces_ ? *namespaces_ : emptyNamespaces();
    }
    // The declarations written on the element (until its list is complete),
    // or null when there are none.
    NSList* declaredList() const { return namespaces_; }
    // The same list, made when missing, for appending.
    NSList& declaredNamespaces();
    bool namespacesComplete() const { return !(type & VT_NAMESPACES_INCOMPLETE_FLAG); }
    // Makes the list incomplete: it is completed from the declarations here
    // and those of the parent elements (whose in-scope namespaces, with the
    // declarations here, are this element's).
    void setNamespacesIncomplete() { type |= VT_NAMESPACES_INCOMPLETE_FLAG; }
    // xml:space in effect: 1 preserve, 0 default.
    std::uint32_t preserveSpace() const { return (type & VT_PRESERVE_SPACE_FLAG) ? 1 : 0; }
    void setPreserveSpace(int preserve)
    {
        type = preserve ? type | VT_PRESERVE_SPACE_FLAG : type & ~std::uint32_t(VT_PRESERVE_SPACE_FLAG);
    }

    // -1 inherit, 0 off, 1 on.
    void setForwardsCompatible(std::int32_t state)
    {
        type &= ~std::uint32_t(VT_FORWARDS_SET_FLAG | VT_FORWARDS_ON_FLAG);
        if (state >= 0)
            type |= VT_FORWARDS_SET_FLAG | (state > 0 ? std::uint32_t(VT_FORWARDS_ON_FLAG) : 0u);
    }
    // The compiled expression of the attribute with that code, or null.
    TreeExpression* getAttExpr(int code) const;
    // The names of use-attribute-sets (owned by the tree): null while
    // there is no list, unless create is set, which makes an empty one.
    QNameList* getAttSetNames(int create);
    // Resolves a qualified name at this element (see the algorithm in tree.cpp).
    int resolveQName(Situation& situation, QName& out, const Str& qname, int useDefault, NameId forcedUri = kNoNameId);

    // The attributes, in document order: one arena block, made with the
    // first (its count and room, then the items), grown by doubling.
    class AttsView {
    public:
        int count() const { return block_ ? static_cast<int>(block_->count) : 0; }
        // Unchecked item access; the caller keeps 0 <= i < count().
        Vertex* item(int i) const { return items()[i]; }
        Attribute* att(int i) const;
        // The attribute with that XSL attribute code, or null.
        Attribute* find(int code) const;
        // Index of the attribute with the same uri and local ids, or -1.
        int findIndex(const QName& name) const;
        void describe(DStr& out, int flags) const;

    private:
        friend class Element;
        struct Block {
            std::uint32_t count;
            std::uint32_t room;
        };
        Vertex** items() const { return reinterpret_cast<Vertex**>(block_ + 1); }
        Block* block_ = nullptr;
    };
    AttsView atts;
    QName name;

private:
    // 1 + the index of the use-attribute-sets names among the tree's; 0 none.
    // In the room the name leaves before the pointers.
    std::uint32_t attSetNames_ = 0;

public:
    SubtreeInfo* module = nullptr;

private:
    static NSList& emptyNamespaces();
    void completeNamespaces();
    // Calls take(namespace, declaredHere) for each namespace in scope, in the
    // order of namespaces(); stops at the first take that answers nonzero.
    template <class Take>
    int walkInScope(Take take) const;
    NSList* namespaces_ = nullptr;
};

class RootNode : public Element {
public:
    explicit RootNode(Tree& owner);
    int execute(Situation& situation, Context& context, int resolvingGlobals) override;
    int startCopy(Situation& situation, OutputterEvents& out) override;
    int endCopy(Situation& situation, OutputterEvents& out) override;
    int copy(Situation& situation, OutputterEvents& out) override;
    void describe(DStr& out, int flags) const override;
    int validateChildren(Situation& situation) override;
};

class XSLElement : public Element {
public:
    XSLElement(Tree& owner, const QName& elementName, int operation);
    ~XSLElement() override;
    int execute(Situation& situation, Context& context, int resolvingGlobals) override;
    int validateChildren(Situation& situation) override;
    int stripWhitespace(Situation& situation) override;

    int op;
    Str* cachedString = nullptr;  // owned; kept by the executor
    // A name attribute the executor resolved, kept while cachedNameKey is
    // nonzero (it tells which attribute and how it was resolved).
    QName cachedName;
    int cachedNameKey = 0;
};

class ExtensionElement : public Element {
public:
    ExtensionElement(Tree& owner, const QName& elementName);
    int execute(Situation& situation, Context& context, int resolvingGlobals) override;
    int validateChildren(Situation& situation) override;
};

// A leaf with a text written once (an attribute value, a text, a comment, a
// processing instruction's data): zero-terminated bytes in the tree's arena
// and their length, which sits in the room the base leaves after its fields.
class ValueVertex : public Vertex {
public:
    // n bytes of text (none, or n at most 0: the empty text).
    ValueVertex(Tree& owner, std::uint32_t typeWord, const char* bytes, int n);
    const char* text() const { return text_; }
    int textLength() const { return static_cast<int>(textLength_); }
    // The text as a Str, for calls that take one (no copy).
    BorrowedStr textStr() const { return BorrowedStr(text_, static_cast<int>(textLength_)); }
    // Replaces the text by a copy of n bytes in the tree's arena.
    void setText(const char* bytes, int n);
    // Replaces the text by n bytes that already lie in the tree's arena,
    // zero-terminated.
    void useText(const char* bytes, int n)
    {
        text_ = bytes;
        textLength_ = static_cast<std::uint32_t>(n);
    }

private:
    std::uint32_t textLength_ = 0;
    const char* text_;
};

class Attribute : public ValueVertex {
public:
    Attribute(Tree& owner, const QName& attName, const char* valueText, int valueLength, int attCode);
    ~Attribute() override;
    int execute(Situation& situation, Context& context, int resolvingGlobals) override;
    int value(Situation& situation, DStr& out, Context& context) override;
    int startCopy(Situation& situation, OutputterEvents& out) override;
    void describe(DStr& out, int flags) const override;
    const QName& getName() const override { return name; }
    // Whether the attribute can hold a compiled expression (those of
    // stylesheets can).
    bool canHoldExpression() const { return (type & VT_COMPILABLE_FLAG) != 0; }
    // The compiled expression, or null.
    TreeExpression* expression() const;
    // Deletes the expression held and holds compiled (may be null), which
    // the tree's teardown then deletes. The caller has checked
    // canHoldExpression; elsewhere compiled is deleted at once.
    void setExpression(TreeExpression* compiled);

    QName name;
    int code;
};

// An attribute of a stylesheet: it holds its compiled expression (owned).
class StylesheetAttribute final : public Attribute {
public:
    StylesheetAttribute(Tree& owner, const QName& attName, const char* valueText, int valueLength, int attCode)
        : Attribute(owner, attName, valueText, valueLength, attCode)
    {
        type |= VT_COMPILABLE_FLAG;
    }
    ~StylesheetAttribute() override;

    TreeExpression* expr = nullptr;
};

inline TreeExpression* Attribute::expression() const
{
    return canHoldExpression() ? static_cast<const StylesheetAttribute*>(this)->expr : nullptr;
}

class NmSpace : public Vertex {
public:
    NmSpace(Tree& owner, NameId prefixId, NameId uriId, std::uint32_t isHidden, std::uint32_t isDeclaredHere);
    int execute(Situation& situation, Context& context, int resolvingGlobals) override;
    int value(Situation& situation, DStr& out, Context& context) override;
    int startCopy(Situation& situation, OutputterEvents& out) override;
    void describe(DStr& out, int flags) const override;
    const QName& getName() const override { return name; }
    // The declaration, except for an aliased element's own prefix.
    int executeUnlessExcluded(Situation& situation, Context& context, int resolvingGlobals, const Str& elementPrefix,
                              int aliased);

    NameId prefix;
    NameId uri;
    QName name;  // local part = prefix
    std::uint32_t declaredHere;
    std::uint32_t hidden;
    std::uint32_t usageCount = 0;
};

class Text : public ValueVertex {
public:
    // length 0 (or below) makes the empty text.
    Text(Tree& owner, const char* bytes, int length);
    int execute(Situation& situation, Context& context, int resolvingGlobals) override;
    int value(Situation& situation, DStr& out, Context& context) override;
    int startCopy(Situation& situation, OutputterEvents& out) override;
    void describe(DStr& out, int flags) const override;
};

class Comment : public ValueVertex {
public:
    Comment(Tree& owner, const Str& text);
    int execute(Situation& situation, Context& context, int resolvingGlobals) override;
    int value(Situation& situation, DStr& out, Context& context) override;
    int startCopy(Situation& situation, OutputterEvents& out) override;
    void describe(DStr& out, int flags) const override;
};

class ProcInstr : public ValueVertex {
public:
    ProcInstr(Tree& owner, NameId targetId, const Str& data);
    int execute(Situation& situation, Context& context, int resolvingGlobals) override;
    int value(Situation& situation, DStr& out, Context& context) override;
    int startCopy(Situation& situation, OutputterEvents& out) override;
    void describe(DStr& out, int flags) const override;
    const QName& getName() const override { return name; }

    QName name;  // local part = target
};

// A text, comment or processing instruction built in another module than
// its parent (the content of an external entity): it keeps its module.
template <class Leaf>
class WithOwnModule final : public Leaf {
public:
    template <class... Args>
    WithOwnModule(SubtreeInfo* own, Tree& owner, Args&&... args) : Leaf(owner, static_cast<Args&&>(args)...), ownModule(own)
    {
        this->type |= VT_OWN_MODULE_FLAG;
    }
    SubtreeInfo* ownModule;
};

// Runs a vertex's destructor (its memory stays with the arena).
inline void destroyVertex(Vertex* v) { v->~Vertex(); }

// Casts by kind; the caller has checked the kind.
inline Element* toE(Vertex* v) { return static_cast<Element*>(v); }
inline Daddy* toD(Vertex* v) { return static_cast<Daddy*>(v); }
inline Attribute* toA(Vertex* v) { return static_cast<Attribute*>(v); }
inline NmSpace* toNS(Vertex* v) { return static_cast<NmSpace*>(v); }
inline Text* toText(Vertex* v) { return static_cast<Text*>(v); }
inline Comment* toComment(Vertex* v) { return static_cast<Comment*>(v); }
inline ProcInstr* toPI(Vertex* v) { return static_cast<ProcInstr*>(v); }

inline SubtreeInfo* Vertex::getModule() const
{
    return isElementKind() ? static_cast<const Element*>(this)->module : leafModule();
}

inline NmSpace* NSList::ns(int i) const { return static_cast<NmSpace*>(item(i)); }
inline Attribute* Element::AttsView::att(int i) const { return static_cast<Attribute*>(item(i)); }

// Keys of xsl:key: Key (every declaration of one name), KList (one document's
// keyed nodes sorted by value, built when key() first asks) and KeySet (the
// keys of a run); a lookup answers one shared, read-only list per value.
#pragma once

#include <cstdint>

#include "engine/base/list.h"
#include "engine/base/names.h"
#include "engine/base/str.h"
#include "engine/tree/clist.h"

class Expression;
class Situation;
class SingleNodeContext;

// The (node, value) entries of one key over one document: the node handles,
// and in the key list one value per entry (an allocateMemory C string).
// Sorted by value as unsigned bytes, equal values in document order.
class KList : public CList {
public:
    explicit KList(NodeHandle document) : document(document) {}
    ~KList() override;

    // Moves handle and value together.
    void swap(int i, int j) override;
    // Values by bytes, then document order through the provider.
    int compare(int i, int j, void* provider) override;

    // Appends an entry for node for each value that use gives at node (a
    // node set: the string value of each of its nodes; none for an empty
    // set; any other value: its string). 0, or 1 after an error.
    int makeValues(Situation& situation, Expression& use, NodeHandle node, SingleNodeContext& scratch,
                   int resolvingGlobals);
    // Sorts the entries once they are all made.
    void sortEntries(Situation& situation);
    // The nodes of the entries whose value is value, in document order and
    // each once: a list shared by every lookup of that value, with one
    // reference for the caller.
    CList* answer(const char* value);

    const NodeHandle document;

private:
    // The first entry whose value is not below value.
    int lowerBound(const char* value) const;

    // By the index of the first entry of a value: its answer (one reference
    // held here), made on first lookup; empty until then.
    PList<CList*> answers_{0};
    CList* none_ = nullptr;
};

class Key : public Allocated {
public:
    explicit Key(const EQName& name);
    ~Key();
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    const EQName& name() const { return name_; }
    // One more xsl:key of this name; match and use are not owned.
    void addDeclaration(Expression* match, Expression* use);

    // Builds the list for document when it has none: every node of the
    // document that matches a declaration, with the values of every
    // declaration it matches. 0, or 1 after an error of match or use (no
    // list is kept then) or after error 112 when the list is being built.
    int makeKeysForDoc(Situation& situation, NodeHandle document, int resolvingGlobals);
    // The nodes of document with that value, as a shared list with one
    // reference for the caller; the list is built first when missing.
    int getSharedNodes(Situation& situation, const Str& value, NodeHandle document, CList*& out,
                       int resolvingGlobals);
    // The same nodes appended to out.
    int getNodes(Situation& situation, const Str& value, Context& out, NodeHandle document, int resolvingGlobals);

private:
    struct Declaration {
        Expression* match;
        Expression* use;
    };
    KList* listFor(NodeHandle document) const;
    int build(Situation& situation, KList& list, int resolvingGlobals);

    EQName name_;
    List<Declaration> declarations_{0};
    PList<KList*> lists_{2};
    // Documents whose lists are being built, innermost last.
    List<NodeHandle> building_{0};
    // Some declaration may match attributes (the walk visits them only then).
    bool attributes_ = false;
};

// The keys of a run, owned.
class KeySet : public PList<Key*> {
public:
    KeySet() : PList<Key*>(2) {}
    ~KeySet() override { freeAll(); }

    // Records one xsl:key declaration; declarations of one name (compared by
    // namespace URI and local part) make one key. Nothing is built. Answers 0.
    int addKey(Situation& situation, const EQName& name, Expression* match, Expression* use);
    // The key of that name, or null.
    Key* findKey(const EQName& name) const;
    // Builds the list of every key that has none for document. 0, or 1.
    int makeKeysForDoc(Situation& situation, NodeHandle document, int resolvingGlobals = 0);
    // key(name, value) over document, as a shared list with one reference for
    // the caller (see Key). 0, or 1 after error 37 (no key of that name) or
    // an error of building. Messages go to the situation's current place.
    int getSharedNodes(Situation& situation, const EQName& name, NodeHandle document, const Str& value, CList*& out,
                       int resolvingGlobals = 0);
    // The same nodes appended to out.
    int getNodes(Situation& situation, const EQName& name, NodeHandle document, const Str& value, Context& out,
                 int resolvingGlobals = 0);
};

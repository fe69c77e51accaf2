// Attribute sets: AttSet (the members of one named set and the sets it uses),
// AttSetMember and AttSetList, the sets of a stylesheet; execution with the
// stack of sets being executed, which finds circular use.
#pragma once

#include <cstdint>

#include "engine/base/list.h"
#include "engine/base/names.h"
#include "engine/xslt/qnameindex.h"

class Context;
class Element;
class Situation;
class Tree;

// The import precedence of the vertex's module's level; 0xFFFFFFFF without one.
std::uint32_t importPrecedenceOf(const Element& element);

struct AttSetMember : Allocated {
    Element* element = nullptr;       // the xsl:attribute in force
    Element* redefinition = nullptr;  // a later one of the same precedence, or null
    QName name;                       // the attribute's name
};

class AttSet : public PList<AttSetMember*> {
public:
    explicit AttSet(const QName& setName) : PList<AttSetMember*>(2), name(setName) {}
    ~AttSet() override;

    // The xsl:attribute element attribute of that name joins the set, by
    // import precedence: a higher one replaces the member's element (and
    // forgets a redefinition), an equal one replaces it and is remembered as
    // redefinition when it is the first such, a lower one only fills a member
    // without element.
    void addMember(Element* attribute, const QName& attributeName);
    // Executes the used sets (in order), then the members. stack holds the
    // names of the sets being executed (error 35 on a repeat); the names are
    // not owned. 0, or 1 after an error.
    int execute(Situation& situation, Context& context, Tree& stylesheet, QNameList& stack, int resolvingGlobals);

    QName name;
    QNameList usedSets;  // owned names, each once
    // While the set's used sets execute: the stack that holds its name.
    const QNameList* executingOn = nullptr;
};

class AttSetList : public PList<AttSet*> {
public:
    AttSetList() : PList<AttSet*>(5) {}
    ~AttSetList() override { freeAll(); }
    // The set with that uri and local name, or null.
    AttSet* find(const QName& name) const;
    // The same, appended when absent.
    AttSet& getOrAdd(const QName& name);
    // Executes the set named name of stylesheet; error 34 when there is none.
    int executeAttSet(Situation& situation, const QName& name, Context& context, Tree& stylesheet, QNameList& stack,
                      int resolvingGlobals);

private:
    QNameIndex index_;
};

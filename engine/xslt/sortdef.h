// Sort definitions: SortDef, one xsl:sort element read at the context of
// the instruction that sorts, and SortDefList, the definitions of one
// xsl:apply-templates or xsl:for-each as the node list's sort reads them.
#pragma once

#include <cstdint>

#include "engine/base/list.h"
#include "engine/base/str.h"
#include "engine/tree/clist.h"

class Element;
class Expression;
class Situation;

struct SortDef : Allocated {
    // The compiled select expression, not owned; null: the node itself.
    Expression* select = nullptr;
    Str lang{"en"};
    std::int32_t text = 1;       // 1 data-type text, 0 number
    std::int32_t ascending = 1;  // 0 descending
};

// Owns its definitions; the first is the primary key.
class SortDefList : public PList<SortDef*>, public SortDefinitions {
public:
    SortDefList() : PList<SortDef*>(2) {}
    ~SortDefList() override { freeAll(); }

    int count() const override { return PList<SortDef*>::count(); }
    int isText(int level) const override { return (*this)[level]->text; }
    int isAscending(int level) const override { return (*this)[level]->ascending; }
    const char* language(int level) const override { return (*this)[level]->lang; }
    // The select expression at the context's item, that item being the
    // current node while it is evaluated.
    int evaluateKey(Situation& situation, Element* owner, int level, Context& context, DStr& out,
                    int* noSelect) override;

    // The flag the keys are evaluated with (that of the sorting instruction).
    int resolvingGlobals = 0;
};

// Reads the leading xsl:sort children of an xsl:apply-templates or
// xsl:for-each element into list (xsl:with-param children are skipped; any
// other child ends the walk), their attribute value templates evaluated at
// the instruction's context. Warning 94 at the element for every text
// definition. 0, or 1 after an error (the list keeps what it holds).
int makeSortDefs(Element& element, Situation& situation, SortDefList& list, Context& context, int resolvingGlobals);

// One xsl:sort element; out is set only on success. Warnings 90 (unknown
// data-type), 91 (order), 92 (case-order) at the element; error 100 for a
// data-type that is no QName. 0, or 1 after an error.
int makeSortDef(Element& sortElement, Situation& situation, SortDef*& out, Context& context, int resolvingGlobals);

// Byte order of two zero-terminated texts as unsigned bytes: -1, 0 or 1.
int collateCompare(const char* a, const char* b);

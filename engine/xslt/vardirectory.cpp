// The directory of global variables and parameters.
#include "engine/xslt/vardirectory.h"

#include "engine/base/situation.h"
#include "engine/tree/tree.h"
#include "engine/xslt/attsets.h"

// Keeps one declaration per name, in a list whose positions the name index stores, so an item is
// replaced in place and never moved.
int VarDirectory::insert(Situation& situation, const QName& name, Element* element)
{
    const int at = static_cast<int>(index_.find(name));
    if (at < 0) {
        append({element, name});
        try {
            index_.add(name, count() - 1);
        } catch (...) {
            // Without this the list would keep an item that find cannot reach.
            removeLast();
            throw;
        }
        return 0;
    }
    VarDirectoryItem& item = (*this)[at];
    const std::uint32_t pOld = importPrecedenceOf(*item.element), pNew = importPrecedenceOf(*element);
    // The smaller number is the higher precedence: with 1 in force, a new 2 is ignored.
    if (pNew > pOld)
        return 0;
    item.element = element;
    item.name = name;
    if (pNew == pOld) {
        Str text;
        element->tree->qnameToStr(name, text);
        element->report(situation, MT_ERROR, 53, text, Str());
        return 1;
    }
    return 0;
}

Element* VarDirectory::find(const QName& name) const
{
    const int at = static_cast<int>(index_.find(name));
    return at < 0 ? nullptr : (*this)[at].element;
}

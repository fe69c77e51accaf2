// The directory of global variables and parameters.
#include "engine/xslt/vardirectory.h"

#include "engine/base/situation.h"
#include "engine/tree/tree.h"
#include "engine/xslt/attsets.h"

int VarDirectory::insert(Situation& situation, const QName& name, Element* element)
{
    for (int i = 0; i < count(); ++i) {
        VarDirectoryItem& item = (*this)[i];
        if (item.name.uri != name.uri || item.name.local != name.local)
            continue;
        const std::uint32_t pOld = importPrecedenceOf(*item.element), pNew = importPrecedenceOf(*element);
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
    append({element, name});
    return 0;
}

Element* VarDirectory::find(const QName& name) const
{
    for (int i = 0; i < count(); ++i) {
        const VarDirectoryItem& item = (*this)[i];
        if (item.name.uri == name.uri && item.name.local == name.local)
            return item.element;
    }
    return nullptr;
}

// The alias list: recording by import precedence.
#include "engine/xslt/aliases.h"

// A linear search finds the item, and the steps below tell three cases apart: unset or lower in
// force, equal, and higher in force.
void AliasList::add(NameId stylesheetNamespace, NameId resultNamespace, NameId resultPrefix,
                    std::uint32_t precedence, Element* element)
{
    AliasItem* item = nullptr;
    for (int i = 0; i < count() && !item; ++i)
        if ((*this)[i].stylesheetNamespace == stylesheetNamespace)
            item = &(*this)[i];
    if (!item) {
        // The unset precedence makes the test below false, so a new item is filled without a
        // comparison.
        append({stylesheetNamespace, kNoNameId, kNoNameId, 0xFFFFFFFFu, nullptr});
        item = &last();
    }
    const bool set = item->precedence != 0xFFFFFFFFu;
    if (set && precedence > item->precedence)
        return;
    if (set && precedence == item->precedence) {
        // Must run before resultNamespace is overwritten below. With results A, B, A at one
        // precedence, the second call's element stays.
        if (item->resultNamespace != resultNamespace && !item->redefinition)
            item->redefinition = element;
    } else {
        item->redefinition = nullptr;
    }
    item->resultNamespace = resultNamespace;
    item->precedence = precedence;
    item->resultPrefix = resultPrefix;
}

const AliasItem* AliasList::find(NameId stylesheetNamespace) const
{
    for (int i = 0; i < count(); ++i)
        if ((*this)[i].stylesheetNamespace == stylesheetNamespace)
            return &(*this)[i];
    return nullptr;
}

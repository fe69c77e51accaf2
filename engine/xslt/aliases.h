// Namespace aliases of a stylesheet (xsl:namespace-alias): per stylesheet
// namespace the result namespace and prefix in force, by import precedence.
#pragma once

#include <cstdint>

#include "engine/base/list.h"
#include "engine/base/names.h"

class Element;

struct AliasItem {
    NameId stylesheetNamespace;
    NameId resultNamespace;
    NameId resultPrefix;                  // kNoNameId for "#default"
    std::uint32_t precedence;             // 0xFFFFFFFF until set
    Element* redefinition;                // first redefinition at the same precedence, or null
};

class AliasList : public List<AliasItem> {
public:
    AliasList() : List<AliasItem>(2) {}
    // Records an alias of the element: a higher precedence (smaller number)
    // than the one in force replaces it and forgets an earlier redefinition;
    // an equal one replaces it, and when the result namespace differs the
    // first such element is kept as redefinition; a lower one changes nothing.
    void add(NameId stylesheetNamespace, NameId resultNamespace, NameId resultPrefix, std::uint32_t precedence,
             Element* element);
    // The item of that stylesheet namespace, or null.
    const AliasItem* find(NameId stylesheetNamespace) const;
};

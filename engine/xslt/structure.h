// StylesheetStructure: one import level of a stylesheet (the main module with
// its includes, or one imported module with its includes): its template
// rules, its strip-space and preserve-space name tests, the levels it
// imports and its import precedence; and the queries that walk the levels.
#pragma once

#include <cstdint>

#include "engine/base/list.h"
#include "engine/base/names.h"
#include "engine/xslt/rules.h"

class Context;
class RuleIndex;
class Situation;
class XSLElement;

// Whether name matches a test of the list: a test "uri:local" scores 0 and
// ends the search; "uri:*" with the name's uri scores -25; "*" -50. score is
// the best score seen (-1000 when nothing matched).
bool matchSpaceName(const SpaceNameList& list, const EQName& name, int& score);

class StylesheetStructure : public Allocated {
public:
    StylesheetStructure() = default;
    ~StylesheetStructure();
    StylesheetStructure(const StylesheetStructure&) = delete;
    StylesheetStructure& operator=(const StylesheetStructure&) = delete;

    // The best rule for the context's current node in mode (null: no mode):
    // unless skipOwnRules, this level's last matching rule in list order (the
    // highest priority, the later among equals); else, or when none matches,
    // the imports in list order, each with its own imports. out is null when
    // no rule matches. 0, or 1 after a pattern error. Only rules that can
    // match the node's name are tested (the name index is made on first use,
    // once the rules are complete).
    int findBestRule(Situation& situation, Context& context, const QName* mode, int skipOwnRules, XSLElement*& out);
    // The template named name: this level's rules, then the imports depth
    // first in list order; null when none.
    XSLElement* findRuleByName(const QName& name) const;
    // The first level (this one, then the imports depth first) with a strip
    // (strip 1) or preserve (0) test matching name: 1 with its precedence
    // and the match score; 0 when none matches.
    int findSpaceRule(int strip, const EQName& name, std::uint32_t& precedence, int& score) const;
    // Whether this level or an imported one holds strip (1) or preserve (0) tests.
    bool hasSpaceNames(int strip) const;
    // Gives this level and every level below it their precedences: the
    // imports in document order (the reverse of the list) first, counting
    // down from counter.
    void assignPrecedences(std::uint32_t& counter);
    // This level and every level below it.
    int countLevels() const;

    // The levels this one imports, the last xsl:import first; owned.
    PList<StylesheetStructure*> imports{2};
    RuleSList rules;
    SpaceNameList stripNames;     // owned names
    SpaceNameList preserveNames;  // owned names
    std::uint32_t importPrecedence = 0;  // smaller numbers win; 0 until assigned
    std::uint32_t precedenceAssigned = 0;
    // A top-level element other than xsl:import has ended in this level's
    // main module (an xsl:import after it is error 28).
    std::uint32_t declarationSeen = 0;

private:
    RuleIndex* index_ = nullptr;  // owned
};

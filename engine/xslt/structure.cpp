// The import levels of a stylesheet: rule choice, named templates, the
// whitespace name tests and the numbering of import precedences.
#include "engine/xslt/structure.h"

#include "engine/base/situation.h"
#include "engine/tree/clist.h"
#include "engine/tree/hooks.h"
#include "engine/tree/vertex.h"

bool matchSpaceName(const SpaceNameList& list, const EQName& name, int& score)
{
    score = -1000;
    bool matched = false;
    for (int i = 0; i < list.count(); ++i) {
        const EQName& test = *list[i];
        if (test.local == "*") {
            int s;
            if (test.uri.length() == 0)
                s = -50;
            else if (test.uri == name.uri)
                s = -25;
            else
                continue;
            matched = true;
            if (s > score)
                score = s;
        } else if (test.uri == name.uri && test.local == name.local) {
            score = 0;
            return true;
        }
    }
    return matched;
}

StylesheetStructure::~StylesheetStructure()
{
    imports.freeAll();
    stripNames.freeAll();
    preserveNames.freeAll();
}

namespace {

bool sameMode(const QName* a, const QName* b)
{
    if (!a || !b)
        return a == b;
    return a->uri == b->uri && a->local == b->local;
}

}  // namespace

int StylesheetStructure::findBestRule(Situation& situation, Context& context, const QName* mode, int skipOwnRules,
                                      XSLElement*& out)
{
    out = nullptr;
    if (!skipOwnRules) {
        // The list ascends by priority: the first match from the end is the
        // last match of the highest priority.
        for (int i = rules.count() - 1; i >= 0; --i) {
            RuleItem* rule = rules[i];
            if (!rule->match || !rule->match->expr || !sameMode(rule->mode, mode))
                continue;
            int matched = 0;
            if (rule->match->expr->matchesPattern(situation, context, matched))
                return 1;
            if (matched) {
                out = rule->templ;
                return 0;
            }
        }
    }
    for (int i = 0; i < imports.count(); ++i) {
        if (imports[i]->findBestRule(situation, context, mode, 0, out))
            return 1;
        if (out)
            return 0;
    }
    return 0;
}

XSLElement* StylesheetStructure::findRuleByName(const QName& name) const
{
    if (XSLElement* found = rules.findByName(name))
        return found;
    for (int i = 0; i < imports.count(); ++i)
        if (XSLElement* found = imports[i]->findRuleByName(name))
            return found;
    return nullptr;
}

int StylesheetStructure::findSpaceRule(int strip, const EQName& name, std::uint32_t& precedence, int& score) const
{
    if (matchSpaceName(strip ? stripNames : preserveNames, name, score)) {
        precedence = importPrecedence;
        return 1;
    }
    for (int i = 0; i < imports.count(); ++i)
        if (imports[i]->findSpaceRule(strip, name, precedence, score))
            return 1;
    return 0;
}

bool StylesheetStructure::hasSpaceNames(int strip) const
{
    if ((strip ? stripNames : preserveNames).count())
        return true;
    for (int i = 0; i < imports.count(); ++i)
        if (imports[i]->hasSpaceNames(strip))
            return true;
    return false;
}

void StylesheetStructure::assignPrecedences(std::uint32_t& counter)
{
    for (int i = imports.count() - 1; i >= 0; --i)
        imports[i]->assignPrecedences(counter);
    importPrecedence = counter;
    if (counter)
        --counter;
    precedenceAssigned = 1;
}

int StylesheetStructure::countLevels() const
{
    int n = 1;
    for (int i = 0; i < imports.count(); ++i)
        n += imports[i]->countLevels();
    return n;
}

// The rule list of one import level: ordered insertion and lookup by name.
#include "engine/xslt/rules.h"

#include "engine/base/str.h"

int RuleSList::compare(int i, int j, void*) { return compareDoubles(items()[i]->priority, items()[j]->priority); }

void RuleSList::insert(RuleItem* rule)
{
    appendOwned(rule);
    const int n = count() - 1;
    RuleItem** list = items();
    int at = n;
    for (int j = 0; j < n; ++j)
        if (compareDoubles(rule->priority, list[j]->priority) == -1) {
            at = j;
            break;
        }
    for (int k = n; k > at; --k)
        list[k] = list[k - 1];
    list[at] = rule;
}

XSLElement* RuleSList::findByName(const QName& name) const
{
    for (int i = 0; i < count(); ++i) {
        const RuleItem* r = items()[i];
        if (r->name.local == name.local && r->name.uri == name.uri && r->name.local != kNoNameId)
            return r->templ;
    }
    return nullptr;
}

// The rule list of one import level: ordered insertion and lookup by name.
#include "engine/xslt/rules.h"

#include "engine/base/str.h"

int RuleSList::compare(int i, int j, void*) { return compareDoubles(items()[i]->priority, items()[j]->priority); }

void RuleSList::insert(RuleItem* rule)
{
    const int n = count();
    const double x = rule->priority;
    int low = 0, high = n;
    while (low < high) {
        const int mid = low + (high - low) / 2;
        if (compareDoubles(x, prefixMax_[mid]) == -1)
            high = mid;
        else
            low = mid + 1;
    }
    const int at = low;
    const double before = at ? prefixMax_[at - 1] : x;
    try {
        prefixMax_.append(0);
    } catch (...) {
        delete rule;
        throw;
    }
    try {
        appendOwned(rule);
    } catch (...) {
        prefixMax_.removeLast();
        throw;
    }
    RuleItem** list = items();
    for (int k = n; k > at; --k) {
        list[k] = list[k - 1];
        prefixMax_[k] = prefixMax_[k - 1];
    }
    list[at] = rule;
    // The maxima behind the new rule stay: each is at least the priority the
    // new rule compares below.
    prefixMax_[at] = before > x ? before : x;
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

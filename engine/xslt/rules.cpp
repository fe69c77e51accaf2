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
    if (rule->name.local == kNoNameId)
        return;
    // The index keeps the first rule of each name in list order.
    if (const std::intptr_t known = names_.find(rule->name, 0)) {
        int position = 0;
        while (list[position] != reinterpret_cast<RuleItem*>(known))
            ++position;
        if (position > at)
            names_.replace(rule->name, reinterpret_cast<std::intptr_t>(rule));
        return;
    }
    try {
        names_.add(rule->name, reinterpret_cast<std::intptr_t>(rule));
    } catch (...) {
        for (int k = at; k < n; ++k) {
            list[k] = list[k + 1];
            prefixMax_[k] = prefixMax_[k + 1];
        }
        removeLast();
        prefixMax_.removeLast();
        delete rule;
        throw;
    }
}

XSLElement* RuleSList::findByName(const QName& name) const
{
    const RuleItem* rule = reinterpret_cast<const RuleItem*>(names_.find(name, 0));
    return rule ? rule->templ : nullptr;
}

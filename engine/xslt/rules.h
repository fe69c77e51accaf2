// Template rules: RuleItem, one xsl:template with its match pattern,
// priority, name and mode, and RuleSList, the rules of one import level in
// ascending priority (equal priorities in document order).
#pragma once

#include "engine/base/list.h"
#include "engine/base/names.h"
#include "engine/xslt/qnameindex.h"

class Attribute;
class XSLElement;

struct RuleItem : Allocated {
    // Takes over mode (may be null: a rule without mode).
    RuleItem(XSLElement* templateElement, Attribute* matchAttribute, double rulePriority, const QName& ruleName,
             QName* ruleMode)
        : templ(templateElement), match(matchAttribute), priority(rulePriority), name(ruleName), mode(ruleMode)
    {
    }
    ~RuleItem() { delete mode; }
    RuleItem(const RuleItem&) = delete;
    RuleItem& operator=(const RuleItem&) = delete;

    XSLElement* templ;
    Attribute* match;  // the match attribute, null for a rule without pattern
    double priority;
    QName name;        // all parts unset for an unnamed rule
    QName* mode;       // owned; null for no mode
};

class RuleSList : public SList<RuleItem*> {
public:
    RuleSList() : SList<RuleItem*>(5) {}
    ~RuleSList() override { freeAll(); }
    // compareDoubles of the two priorities.
    int compare(int i, int j, void* context) override;
    // Appends the rule (owned from now on) and moves it in front of the first
    // rule whose priority compares greater, so equal priorities keep their
    // order. The list must change only through insert.
    void insert(RuleItem* rule);
    // The template of the first rule with that uri and local name, or null.
    XSLElement* findByName(const QName& name) const;

private:
    // Per position the largest priority up to it: the first rule that
    // compares greater than a new one is the first position whose maximum
    // does, which a binary search finds.
    List<double> prefixMax_{5};
    // Named rules: the template of the first rule of each name.
    QNameIndex names_;
};

// Attribute sets: members by import precedence and execution of a set with
// the sets it uses.
#include "engine/xslt/attsets.h"

#include "engine/base/situation.h"
#include "engine/tree/tree.h"
#include "engine/xslt/stylesheet.h"
#include "engine/xslt/structure.h"

std::uint32_t importPrecedenceOf(const Element& element)
{
    const SubtreeInfo* module = element.module;
    return module && module->structure ? module->structure->importPrecedence : 0xFFFFFFFFu;
}

AttSet::~AttSet()
{
    freeAll();
    usedSets.freeAll();
}

void AttSet::addMember(Element* attribute, const QName& attributeName)
{
    AttSetMember* member = nullptr;
    for (int i = 0; i < count() && !member; ++i)
        if ((*this)[i]->name.uri == attributeName.uri && (*this)[i]->name.local == attributeName.local)
            member = (*this)[i];
    if (!member) {
        member = new AttSetMember;
        member->name = attributeName;
        appendOwned(member);
    }
    const std::int64_t pNew = importPrecedenceOf(*attribute);
    const std::int64_t pOld = member->element ? std::int64_t(importPrecedenceOf(*member->element)) : -1;
    if (pNew == pOld) {
        if (!member->redefinition)
            member->redefinition = attribute;
        member->element = attribute;
    } else if (pNew < pOld) {
        member->element = attribute;
        member->redefinition = nullptr;
    } else if (!member->element) {
        member->element = attribute;
    }
}

namespace {

void reportSetName(Situation& situation, int code, Tree& tree, const QName& name)
{
    Str text;
    tree.qnameToStr(name, text);
    situation.reportMessage(MT_ERROR, code, text, Str());
}

}  // namespace

int AttSet::execute(Situation& situation, Context& context, Tree& stylesheet, QNameList& stack, int resolvingGlobals)
{
    if (stack.findIndex(name) >= 0) {
        reportSetName(situation, 35, stylesheet, name);
        return 1;
    }
    Stylesheet* sheet = Stylesheet::of(stylesheet);
    stack.append(&name);
    for (int i = 0; i < usedSets.count(); ++i) {
        AttSet* used = sheet ? sheet->attributeSets.find(*usedSets[i]) : nullptr;
        if (!used) {
            stack.removeLast();
            reportSetName(situation, 34, stylesheet, *usedSets[i]);
            return 1;
        }
        if (used->execute(situation, context, stylesheet, stack, resolvingGlobals)) {
            stack.removeLast();
            return 1;
        }
    }
    stack.removeLast();
    for (int i = 0; i < count(); ++i) {
        Element* element = (*this)[i]->element;
        if (element && element->execute(situation, context, resolvingGlobals))
            return 1;
    }
    return 0;
}

AttSet* AttSetList::find(const QName& name) const
{
    const int at = static_cast<int>(index_.find(name));
    return at < 0 ? nullptr : (*this)[at];
}

AttSet& AttSetList::getOrAdd(const QName& name)
{
    if (AttSet* found = find(name))
        return *found;
    AttSet* set = new AttSet(name);
    appendOwned(set);
    try {
        index_.add(name, count() - 1);
    } catch (...) {
        removeLast();
        delete set;
        throw;
    }
    return *set;
}

int AttSetList::executeAttSet(Situation& situation, const QName& name, Context& context, Tree& stylesheet,
                              QNameList& stack, int resolvingGlobals)
{
    AttSet* set = find(name);
    if (!set) {
        reportSetName(situation, 34, stylesheet, name);
        return 1;
    }
    return set->execute(situation, context, stylesheet, stack, resolvingGlobals);
}

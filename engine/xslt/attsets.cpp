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
    // Without native recursion, so that a long chain of sets using sets
    // cannot exhaust the stack: one frame per set whose used sets are being
    // executed, its name on the stack meanwhile.
    struct Frame {
        AttSet* set;
        int next;  // the next used set to execute
    };
    List<Frame> frames(3);
    struct Unwind {
        QNameList& names;
        List<Frame>& open;
        ~Unwind()
        {
            for (int i = open.count() - 1; i >= 0; --i) {
                open[i].set->executingOn = nullptr;
                if (names.count())
                    names.removeLast();
            }
        }
    } unwind{stack, frames};
    const Stylesheet* sheet = Stylesheet::of(stylesheet);
    // Names the caller put on the stack are searched; this call's own are
    // marked in their sets.
    const int outer = stack.count();
    auto onStack = [&](const AttSet* set) {
        if (set->executingOn == &stack)
            return true;
        for (int i = 0; i < outer; ++i)
            if (stack[i]->uri == set->name.uri && stack[i]->local == set->name.local)
                return true;
        return false;
    };
    // Opens a frame for set; 1 after error 35 (the set is being executed).
    auto open = [&](AttSet* set) {
        if (onStack(set)) {
            reportSetName(situation, 35, stylesheet, set->name);
            return 1;
        }
        frames.append({set, 0});
        try {
            stack.append(&set->name);
        } catch (...) {
            frames.removeLast();
            throw;
        }
        set->executingOn = &stack;
        return 0;
    };
    if (open(this))
        return 1;
    while (frames.count()) {
        Frame& top = frames.last();
        if (top.next < top.set->usedSets.count()) {
            const QName& usedName = *top.set->usedSets[top.next++];
            AttSet* used = sheet ? sheet->attributeSets.find(usedName) : nullptr;
            if (!used) {
                reportSetName(situation, 34, stylesheet, usedName);
                return 1;
            }
            if (open(used))
                return 1;
            continue;
        }
        // The used sets are done: the set's own members follow.
        AttSet* set = top.set;
        set->executingOn = nullptr;
        frames.removeLast();
        stack.removeLast();
        for (int i = 0; i < set->count(); ++i) {
            Element* element = (*set)[i]->element;
            if (element && element->execute(situation, context, resolvingGlobals))
                return 1;
        }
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

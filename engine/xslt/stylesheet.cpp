// The stylesheet object: the factory of stylesheet trees, the queries over
// the import levels, and the merge of declarations by import precedence.
#include "engine/xslt/stylesheet.h"

#include <typeinfo>

#include "engine/base/dataline.h"
#include "engine/base/holder.h"
#include "engine/base/situation.h"
#include "engine/tree/vertex.h"
#include "engine/xslt/stylesheethooks.h"

// Makes stylesheet trees, collects declarations while they are read, and answers questions about
// the result. Variables, attribute-set members, aliases and output settings are only recorded at
// first, because their import precedence is unknown until all levels exist. A single finishing
// step then numbers the levels and merges the records; the redefinition report relies on the marks
// found in the merged lists. Template and whitespace queries pass through to the import levels
// held by the same object.
Tree* Stylesheet::createTree(const Str& name, StylesheetHooks* hooks)
{
    // The holder frees the tree if a later step throws; release gives it to the caller at the end.
    Holder<Tree> tree(new Tree(name, 1));
    Stylesheet* sheet = new Stylesheet;
    tree->setAttachment(sheet);
    tree->setHooks(hooks ? *hooks : StylesheetHooks::instance());
    // Ties the main module to the top level. The pointer leads into the attached sheet, so it is
    // valid only as long as that attachment.
    tree->module(0)->structure = &sheet->top;
    tree->generateIdNumber = 1;  // shared by every run, so fixed
    return tree.release();
}

int Stylesheet::read(Situation& situation, DataLine* line, const Str& name, Tree*& out, StylesheetHooks* hooks)
{
    out = nullptr;
    // The tree stays in the holder until parsing has succeeded, so a failed read frees it and the
    // caller never receives a half-built one.
    Holder<Tree> tree(createTree(name, hooks));
    if (tree->parse(situation, line))
        return 1;
    out = tree.release();
    return 0;
}

Stylesheet* Stylesheet::of(const Tree& tree)
{
    // The class is final: a type comparison replaces the walk of dynamic_cast.
    TreeAttachment* attachment = tree.attachment();
    // The null test must come first, since typeid on a dereferenced null pointer throws.
    if (!attachment || typeid(*attachment) != typeid(Stylesheet))
        return nullptr;
    return static_cast<Stylesheet*>(attachment);
}

AliasList* getAliasList(const Tree& tree)
{
    Stylesheet* sheet = Stylesheet::of(tree);
    return sheet ? &sheet->aliases : nullptr;
}

int Stylesheet::checkVersion(Situation& situation, Tree& tree, const Str& name)
{
    // A stylesheet element carries its version without a namespace. If there is no such element,
    // the tree can only be a simplified stylesheet, whose version attribute must be in the XSLT
    // namespace.
    if (Tree::findStylesheet(&tree.getRoot())) {
        if (tree.hasVersionAtt(tree, 0))
            return 0;
        situation.reportMessage(MT_ERROR, 8, Str(), Str());
        return 1;
    }
    if (tree.hasVersionAtt(tree, STD_XSLT_NS))
        return 0;
    situation.reportMessage(MT_ERROR, 80, name, Str());
    return 1;
}

int Stylesheet::findBestRule(Situation& situation, Context& context, const QName* mode, int applyImports,
                             const SubtreeInfo* module, XSLElement*& out)
{
    if (!applyImports)
        return top.findBestRule(situation, context, mode, 0, out);
    // The search starts at the level of the given module but skips that level's own rules, so only
    // what it imports can match. A module without a structure is treated like the top level.
    StylesheetStructure* level = module && module->structure ? module->structure : &top;
    return level->findBestRule(situation, context, mode, 1, out);
}

bool Stylesheet::hasAnyStripSpace()
{
    // -1 means not asked yet. The answer is not recomputed later, so the first call should come
    // once all whitespace tests are in place.
    if (stripCache_ < 0)
        stripCache_ = top.hasSpaceNames(1) ? 1 : 0;
    return stripCache_ != 0;
}

bool Stylesheet::hasAnyPreserveSpace()
{
    if (preserveCache_ < 0)
        preserveCache_ = top.hasSpaceNames(0) ? 1 : 0;
    return preserveCache_ != 0;
}

void Stylesheet::recordVariable(const QName& name, Element* element) { pendingVariables_.append({name, element}); }

void Stylesheet::recordMember(AttSet& set, Element* attribute, const QName& name)
{
    // The set is kept by address and must stay where it is until finish has added the member.
    pendingMembers_.append({&set, attribute, name});
}

void Stylesheet::recordAlias(NameId stylesheetNamespace, NameId resultNamespace, NameId resultPrefix,
                             Element* element)
{
    // No precedence is stored here, since the levels are numbered only in finish; the element is
    // kept so that it can be looked up then.
    pendingAliases_.append({stylesheetNamespace, resultNamespace, resultPrefix, element});
}

void Stylesheet::recordOutput(Element* element, Vertex* place, int code, const Str& value, const EQName* name)
{
    PendingOutput* item = new PendingOutput;
    // The list owns the item before it is filled, so it is not lost if copying a text throws.
    pendingOutputs_.appendOwned(item);
    item->element = element;
    item->place = place;
    item->code = code;
    item->value = value;
    // Records which of the two forms was given, as the caller's name pointer itself is not kept.
    item->isName = name != nullptr;
    if (name) {
        item->name.prefix = name->prefix;
        item->name.uri = name->uri;
        item->name.local = name->local;
    }
}

int Stylesheet::finish(Situation& situation, Tree& tree)
{
    if (finished_)
        return 0;
    // Set before the work starts, so a second call returns 0 without merging again, even after an
    // error.
    finished_ = 1;
    // Counting down from 65535, or from further up when there are more levels.
    const int levels = top.countLevels();
    // Each level uses up one number, and the last one should reach 0 at the lowest. With 65537
    // levels the count starts at 65536 and the top level, numbered last, gets 0.
    std::uint32_t counter = levels > 0x10000 ? std::uint32_t(levels - 1) : tree.precedenceCounter;
    // Must come before the merges below, which ask for the precedence of the declaring elements.
    top.assignPrecedences(counter);
    tree.precedenceCounter = counter;

    for (int i = 0; i < pendingVariables_.count(); ++i) {
        const PendingVariable& v = pendingVariables_[i];
        if (globals.insert(situation, v.name, v.element))
            return 1;
    }
    for (int i = 0; i < pendingMembers_.count(); ++i) {
        const PendingMember& m = pendingMembers_[i];
        m.set->addMember(m.element, m.name);
    }
    for (int i = 0; i < pendingAliases_.count(); ++i) {
        const PendingAlias& a = pendingAliases_[i];
        aliases.add(a.stylesheetNamespace, a.resultNamespace, a.resultPrefix, importPrecedenceOf(*a.element),
                    a.element);
    }
    for (int i = 0; i < pendingOutputs_.count(); ++i) {
        const PendingOutput& o = *pendingOutputs_[i];
        const int precedence = static_cast<int>(importPrecedenceOf(*o.element));
        // Makes a message from the setters below point at the recorded setting, as reading has
        // long moved on.
        situation.setCurrentVertexAndFile(o.place);
        const int failed = o.isName ? output.setNameItem(situation, o.code, o.name, precedence)
                                    : output.setStringItem(situation, o.code, o.value, precedence);
        if (failed)
            return 1;
    }
    // Later messages should not be tied to the last output setting.
    situation.setCurrentVertex(nullptr);
    pendingVariables_.clear();
    pendingMembers_.clear();
    pendingAliases_.clear();
    // This list owns its items and must free them; the three above hold plain values.
    pendingOutputs_.freeAll();
    return 0;
}

int Stylesheet::reportRedefinitions(Situation& situation, Tree& tree)
{
    for (int i = 0; i < aliases.count(); ++i) {
        const AliasItem& item = aliases[i];
        if (item.redefinition)
            item.redefinition->report(situation, MT_WARNING, 99, tree.idToStr(item.stylesheetNamespace), Str());
    }
    for (int i = 0; i < attributeSets.count(); ++i) {
        const AttSet& set = *attributeSets[i];
        for (int j = 0; j < set.count(); ++j) {
            const AttSetMember& member = *set[j];
            if (!member.redefinition)
                continue;
            // Name ids are turned into text by the tree that holds the redefining element.
            Tree& owner = *member.redefinition->tree;
            Str attribute, setName;
            owner.qnameToStr(member.name, attribute);
            owner.qnameToStr(set.name, setName);
            member.redefinition->report(situation, MT_WARNING, 98, attribute, setName);
        }
    }
    return 0;
}

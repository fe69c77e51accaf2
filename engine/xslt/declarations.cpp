// The stylesheet steps of an element that has ended: the top-level
// declarations go into the stylesheet's structures (template rules with
// their priorities, whitespace tests, attribute sets, aliases, global
// variables, xsl:output settings); imports and includes are loaded
// (modules.cpp).
#include "engine/base/situation.h"
#include "engine/base/xslcodes.h"
#include "engine/tree/tree.h"
#include "engine/tree/vertex.h"
#include "engine/xslt/compiledexpression.h"
#include "engine/xslt/listparsers.h"
#include "engine/xslt/modules.h"
#include "engine/xslt/priority.h"
#include "engine/xslt/stylesheet.h"
#include "engine/xslt/stylesheethooks.h"

namespace {

// Returns 1 so that callers can report and leave in one statement.
int reportAt(Situation& situation, Element& element, int code, const Str& arg1, const Str& arg2 = Str())
{
    element.report(situation, MT_ERROR, code, arg1, arg2);
    return 1;
}

// Returns a copy, or none when the attribute is absent, so callers need no separate test for a
// missing attribute.
Str valueOf(const Element& element, int code, const Str& none)
{
    const Attribute* att = element.atts.find(code);
    return att ? Str(att->textStr()) : none;
}

// The QName value of the attribute with that code, resolved at the element
// without the default namespace; error 100 when it is no QName.
int resolveNameAttribute(Situation& situation, Element& element, int code, QName& out)
{
    const Str none;
    // Binding the returned copy to a const reference keeps it alive until the function ends.
    const Str& value = valueOf(element, code, none);
    if (!isValidQName(value))
        return reportAt(situation, element, 100, valueForMessage(value));
    return element.resolveQName(situation, out, value, 0);
}

// Works out priority, name and mode before anything is allocated for the rule, so an error on the
// way leaves the level unchanged.
int insertRule(Situation& situation, StylesheetStructure& level, XSLElement& element)
{
    // Kept by a template with neither a priority nor a match attribute, that is, one reached by
    // name only.
    double priority = -10000000.0;
    Attribute* match = element.atts.find(XSLA_MATCH);
    // A given priority wins, and the one derived from the pattern is then not computed.
    if (const Attribute* given = element.atts.find(XSLA_PRIORITY)) {
        if (parsePriority(given->textStr(), priority))
            return reportAt(situation, element, 12, Str());
    } else if (match) {
        // Reads the compiled pattern, so checkAttributes must have compiled the match value before
        // this step.
        priority = patternPriority(xpathExpression(match->expression()));
    }
    QName name;
    if (element.atts.find(XSLA_NAME)) {
        if (resolveNameAttribute(situation, element, XSLA_NAME, name))
            return 1;
        // Only this level is searched. A template of the same name in another import level is no
        // error, since import precedence decides between them.
        if (level.rules.findByName(name))
            return reportAt(situation, element, 32, element.atts.find(XSLA_NAME)->textStr());
    }
    QName* mode = nullptr;
    if (element.atts.find(XSLA_MODE)) {
        QName resolved;
        if (resolveNameAttribute(situation, element, XSLA_MODE, resolved))
            return 1;
        // Allocated only after the name has resolved, so the error return above has nothing to
        // free. Without a mode attribute the pointer stays null.
        mode = new QName(resolved);
    }
    RuleItem* rule;
    try {
        rule = new RuleItem(&element, match, priority, name, mode);
    } catch (...) {
        // No RuleItem exists to take over mode when its creation throws, so it is freed here.
        delete mode;
        throw;
    }
    level.rules.insert(rule);
    return 0;
}

// Declarations with the same name share one AttSet through getOrAdd, each adding its used sets and
// members to it.
int addAttributeSet(Situation& situation, Stylesheet& sheet, XSLElement& element)
{
    QName name;
    if (resolveNameAttribute(situation, element, XSLA_NAME, name))
        return 1;
    AttSet& set = sheet.attributeSets.getOrAdd(name);
    if (parseUseAttributeSets(situation, element))
        return 1;
    // Each name is copied because the set frees its own list. Names already there are skipped: one
    // declaration using b c and another using c d leave b, c, d.
    if (const QNameList* used = element.getAttSetNames(0))
        for (int i = 0; i < used->count(); ++i)
            if (set.usedSets.findIndex(*(*used)[i]) < 0)
                set.usedSets.appendOwned(new QName(*(*used)[i]));
    for (int i = 0; i < element.children.count(); ++i) {
        Vertex* child = element.children.item(i);
        // Only elements can be members; other children are passed over before the cast.
        if (!child->isElementKind())
            continue;
        Element& attribute = *toE(child);
        QName member;
        // The name resolves at the child, so namespace declarations on the child itself count.
        // After an error the members before it stay recorded.
        if (resolveNameAttribute(situation, attribute, XSLA_NAME, member))
            return 1;
        sheet.recordMember(set, &attribute, member);
    }
    return 0;
}

// Index 0 is the stylesheet side and index 1 the result side; both go through the same steps in
// the loop.
int addAlias(Situation& situation, Tree& tree, Stylesheet& sheet, XSLElement& element)
{
    NameId namespaces[2];
    NameId prefixes[2];
    const int codes[2] = {XSLA_STYLESHEET_PREFIX, XSLA_RESULT_PREFIX};
    const Str none;
    for (int i = 0; i < 2; ++i) {
        const Str& value = valueOf(element, codes[i], none);
        // Stays in place for "#default", so the lookup below then asks for the default namespace.
        prefixes[i] = kNoNameId;
        if (!(value == "#default")) {
            if (!isValidNCName(value))
                return reportAt(situation, element, 101, valueForMessage(value));
            prefixes[i] = tree.strToId(value);
        }
        namespaces[i] = tree.findPrefixURI(prefixes[i]);
        // Reached by an undeclared prefix, and also by "#default" where no default namespace is in
        // force.
        if (namespaces[i] == kNoNameId)
            return reportAt(situation, element, 72, value);
    }
    // The stylesheet prefix has served only to find its namespace. AliasList searches by
    // namespace, so any prefix bound to the same one is covered.
    sheet.recordAlias(namespaces[0], namespaces[1], prefixes[1], &element);
    return 0;
}

// Hands over every setting by itself together with its attribute, not the element as a whole. An
// error part way leaves the earlier settings recorded.
int addOutput(Situation& situation, Tree& tree, Stylesheet& sheet, XSLElement& element)
{
    for (int i = 0; i < element.atts.count(); ++i) {
        Attribute* att = element.atts.att(i);
        switch (att->code) {
        case XSLA_NONE:
            break;
        case XSLA_CDATA_SECTION_ELEMENTS: {
            const char* cursor = att->text();
            Str token;
            // One record per name: a value of "a b" makes two calls, and a bad third name would
            // stop after those two.
            while (nextToken(cursor, token)) {
                if (!isValidQName(token))
                    return reportAt(situation, element, 100, token);
                QName name;
                // The 1 lets the default namespace apply to names without a prefix, unlike in
                // resolveNameAttribute, because these name elements.
                if (element.resolveQName(situation, name, token, 1))
                    return 1;
                EQName expanded;
                tree.expandQName(name, expanded);
                sheet.recordOutput(&element, att, XSLA_CDATA_SECTION_ELEMENTS, Str(), &expanded);
            }
            break;
        }
        case XSLA_METHOD: {
            QName name;
            // Resolved without the default namespace, so an unprefixed method such as html keeps
            // no namespace even where a default one is declared.
            if (resolveNameAttribute(situation, element, XSLA_METHOD, name))
                return 1;
            EQName expanded;
            tree.expandQName(name, expanded);
            sheet.recordOutput(&element, att, XSLA_METHOD, Str(), &expanded);
            break;
        }
        default:
            // The remaining settings are passed as raw text, with no expanded name.
            sheet.recordOutput(&element, att, att->code, att->textStr(), nullptr);
            break;
        }
    }
    return 0;
}

// Called for every variable and param, at any depth. Only a direct child of the stylesheet element
// is recorded as global; others return 0 untouched.
int addVariable(Situation& situation, Stylesheet& sheet, XSLElement& element)
{
    const Daddy* parent = element.parent;
    // The flag and kind are tested before the cast below, which is valid only for an XSLT element.
    if (!parent || !(parent->type & VT_XSL_FLAG) || !parent->isElementKind())
        return 0;
    const int parentOp = static_cast<const XSLElement*>(parent)->op;
    if (parentOp != XSL_STYLESHEET && parentOp != XSL_TRANSFORM)
        return 0;
    QName name;
    if (resolveNameAttribute(situation, element, XSLA_NAME, name))
        return 1;
    sheet.recordVariable(name, &element);
    return 0;
}

}  // namespace

// Sorts an ended element by its kind and operation. Nested elements end before their parents, so
// instructions inside templates pass through here as well as top-level declarations.
int StylesheetHooks::processStylesheetElement(Situation& situation, Tree& tree, Element& element,
                                              TreeBuilder* builder)
{
    if (element.type & VT_FOREIGN_FLAG)
        return 0;
    Stylesheet* sheet = Stylesheet::of(tree);
    // Falls back to the module being read when the element has none of its own.
    SubtreeInfo* module = element.module ? element.module : tree.getCurrentModule();
    StylesheetStructure* level = module ? module->structure : nullptr;
    // A tree without a stylesheet, or a module without an import level, has nowhere to record
    // declarations, so nothing is done.
    if (!sheet || !level)
        return 0;
    // Elements outside the XSLT namespace have no operation code; they can still name attribute
    // sets, and they count as a declaration seen.
    if (!(element.type & VT_XSL_FLAG) || !element.isElementKind()) {
        level->declarationSeen = 1;
        return parseUseAttributeSets(situation, element);
    }
    XSLElement& xsl = static_cast<XSLElement&>(element);
    // Handled before declarationSeen is set, so that imports can follow one another. With import,
    // import, variable, import in a module whose op is neither import nor include, the last one
    // gets error 28.
    if (xsl.op == XSL_IMPORT) {
        if (level->declarationSeen && module->op != XSL_IMPORT && module->op != XSL_INCLUDE)
            return reportAt(situation, xsl, 28, Str("stylesheet"), Str("import"));
        return loadModule(situation, tree, xsl, builder);
    }
    level->declarationSeen = 1;
    const Str none;
    switch (xsl.op) {
    case XSL_ATTRIBUTE_SET:
        return addAttributeSet(situation, *sheet, xsl);
    case XSL_COPY:
    case XSL_ELEMENT:
        return parseUseAttributeSets(situation, xsl);
    case XSL_INCLUDE:
        return loadModule(situation, tree, xsl, builder);
    case XSL_NAMESPACE_ALIAS:
        return addAlias(situation, tree, *sheet, xsl);
    case XSL_OUTPUT:
        return addOutput(situation, tree, *sheet, xsl);
    // Both operations share one path, and addVariable filters out the local ones.
    case XSL_PARAM:
    case XSL_VARIABLE:
        return addVariable(situation, *sheet, xsl);
    // This case and the next differ only in the list they fill. Both lists belong to the import
    // level, not to the whole stylesheet.
    case XSL_PRESERVE_SPACE:
        return parseSpaceNames(situation, xsl, valueOf(xsl, XSLA_ELEMENTS, none), level->preserveNames);
    case XSL_STRIP_SPACE:
        return parseSpaceNames(situation, xsl, valueOf(xsl, XSLA_ELEMENTS, none), level->stripNames);
    case XSL_TEMPLATE:
        return insertRule(situation, *level, xsl);
    default:
        return 0;
    }
}

int StylesheetHooks::parsePrefixList(Situation& situation, Tree& tree, const Str& value, int code)
{
    // The leading :: selects the free function; without it the hook would call itself endlessly.
    return ::parsePrefixList(situation, tree, value, code);
}

// Puts the new level at the front of the importing level's list, because a later import takes
// precedence over an earlier one: importing A and then B gives B, A.
StylesheetStructure* StylesheetHooks::newImportStructure(Tree&, StylesheetStructure* importing)
{
    if (!importing)
        return nullptr;
    StylesheetStructure* level = new StylesheetStructure;
    try {
        // Grows the list first, since that is the step that can throw. The new level is not in the
        // list yet, so deleting it leaves no stale pointer behind.
        importing->imports.append(nullptr);
    } catch (...) {
        delete level;
        throw;
    }
    PList<StylesheetStructure*>& list = importing->imports;
    // Shifts from the end so that no pointer is overwritten before it is copied. Adding C to B, A
    // goes from B, A, null to B, B, A, and then C takes the first slot.
    for (int i = list.count() - 1; i > 0; --i)
        list[i] = list[i - 1];
    list[0] = level;
    return level;
}

int StylesheetHooks::checkRedefinitions(Situation& situation, Tree& tree)
{
    Stylesheet* sheet = Stylesheet::of(tree);
    // An external entity's parse ends inside the main module: not yet.
    if (!sheet || tree.getCurrentModule() != tree.module(0))
        return 0;
    // Has to succeed before the redefinitions are reported; after an error the report is skipped.
    if (sheet->finish(situation, tree))
        return 1;
    return sheet->reportRedefinitions(situation, tree);
}

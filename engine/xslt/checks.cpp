// The attribute, top-level and content checks of XSLT elements, read from
// the instruction-rule table, and the hooks through which the tree builder
// calls them.
#include "engine/xslt/checks.h"

#include "engine/base/situation.h"
#include "engine/tree/tree.h"
#include "engine/tree/vertex.h"
#include "engine/tree/xslnames.h"
#include "engine/xslt/avt.h"
#include "engine/xslt/compiledexpression.h"
#include "engine/xslt/instructions.h"
#include "engine/xslt/stylesheethooks.h"

namespace {

// Returns 1 so that a check can report and leave in one statement.
int fail(Situation& situation, XSLElement& element, int code, const Str& arg1 = Str(), const Str& arg2 = Str())
{
    element.report(situation, MT_ERROR, code, arg1, arg2);
    return 1;
}

// An element vertex in the XSLT namespace (an XSLElement), or null.
XSLElement* asXsl(Vertex* v)
{
    // The flag is tested before the cast because only elements carrying it are XSLElement objects.
    return vertexKind(v->type) == VT_ELEMENT && (v->type & VT_XSL_FLAG) ? static_cast<XSLElement*>(v) : nullptr;
}

std::uint32_t flagsOf(const XSLElement& element) { return instructionRule(element.op).flags; }

// How many children from the first the parent's leading-children rule takes.
int leadingChildren(const XSLElement& parent)
{
    // Counts an unbroken run from the first child. Any child that is not an XSLT element, text
    // included, ends it, and validateChildren judges the rest by the general rules.
    const ChildList& children = parent.children;
    int i = 0;
    bool seenWhen = false;
    for (; i < children.count(); ++i) {
        const XSLElement* child = asXsl(children.item(i));
        if (!child)
            break;
        const int op = child->op;
        bool taken = false;
        switch (parent.op) {
        case XSL_APPLY_TEMPLATES:
            taken = op == XSL_SORT || op == XSL_WITH_PARAM;
            break;
        case XSL_ATTRIBUTE_SET:
            taken = op == XSL_ATTRIBUTE;
            break;
        case XSL_CALL_TEMPLATE:
        case XSL_STYLESHEET:
        case XSL_TRANSFORM:
            taken = op == XSL_WITH_PARAM;
            break;
        case XSL_CHOOSE:
            if (op == XSL_WHEN) {
                seenWhen = true;
                // Needed for the otherwise below: when, when, otherwise gives 3, while an
                // otherwise in first place gives 0 and is left to the general rules.
                taken = true;
            } else if (op == XSL_OTHERWISE && seenWhen) {
                return i + 1;  // nothing is taken after the otherwise
            }
            break;
        case XSL_FOR_EACH:
            taken = op == XSL_SORT;
            break;
        case XSL_TEMPLATE:
            taken = op == XSL_PARAM;
            break;
        default:
            break;
        }
        if (!taken)
            break;
    }
    return i;
}

// Whether a top-level child is foreign data: an element in a namespace other than XSLT's.
bool isForeignTopLevel(const Tree& tree, Vertex* child)
{
    if (vertexKind(child->type) != VT_ELEMENT)
        return false;
    // An element in no namespace is not foreign, so validateChildren goes on to check it like any
    // literal element.
    const NameId uri = toE(child)->name.uri;
    return uri != kNoNameId && uri != tree.standardName(STD_XSLT_NS);
}

}  // namespace

// Walks the attributes that are present, not the rules. A missing required attribute is therefore
// noticed only by the count at the end.
int checkAttributes(Situation& situation, XSLElement& element)
{
    const InstructionRule& row = instructionRule(element.op);
    // The flag speaks only for the first XSL element after the synthetic template.
    const int simplified = situation.isSimplifiedStylesheet();
    // Cleared before the loop, which can return early, so that the next element never inherits the
    // flag. The copy above still picks the error code at the end.
    situation.setSimplifiedStylesheet(0);
    std::uint32_t required = 0;
    for (int i = 0; i < element.atts.count(); ++i) {
        Attribute& att = *element.atts.att(i);
        const AttributeRule* rule = findAttributeRule(row, att.code);
        if (!rule) {
            // Only an attribute without a namespace is an error here. One with a namespace, or one
            // on an element in forwards-compatible mode, is passed over without being compiled.
            if (att.name.uri == kNoNameId && element.forwardsCompatible() < 1) {
                Str name;
                element.tree->qnameToStr(att.name, name);
                return fail(situation, element, 9, name);
            }
            continue;
        }
        if (rule->required)
            ++required;
        // The value stays plain text with no expression in the attribute, and attributeText then
        // copies the text as it is.
        if (rule->kind == AK_LITERAL)
            continue;
        // The match value is first parsed as an ordinary expression (AK_ANY), not as a pattern, so
        // that the variable test gets its turn before checkPattern can complain about the form.
        if (element.op == XSL_TEMPLATE && att.code == XSLA_MATCH) {
            // A variable reference anywhere in a match pattern is error 23,
            // before the pattern's form is checked (so also in "$v/a").
            if (compileExpression(situation, att, 0, AK_ANY))
                return 1;
            // Not null here, since compileExpression has just put a CompiledExpression into the
            // attribute.
            Expression* pattern = xpathExpression(att.expression());
            if (pattern->containsKind(EX_VARIABLE))
                return fail(situation, element, XE_PATTERN_VARIABLE);
            if (pattern->checkPattern(situation))
                return 1;
        } else if (compileExpression(situation, att, rule->isTemplate, rule->kind)) {
            return 1;
        }
    }
    // For example, with a requiredCount of 2 and only one required attribute present, 1 < 2
    // reports the error. Optional attributes do not add to the count.
    if (required < row.requiredCount)
        return fail(situation, element, simplified ? 80 : 8);
    return 0;
}

int checkToplevel(Situation& situation, XSLElement& element)
{
    if (element.type & VT_FOREIGN_FLAG)
        return 0;
    // Elements with either flag pass here wherever they stand; their place is judged later, when
    // validateChildren runs on the parent.
    if (flagsOf(element) & (RULE_INSTRUCTION | RULE_GIVEN_CHILD))
        return 0;
    // Without a parent in the XSLT namespace the pointer is null and the element ends at error 30.
    const XSLElement* parent = element.parent ? asXsl(element.parent) : nullptr;
    if (parent && (flagsOf(*parent) & RULE_HOLDS_TOPLEVEL))
        return 0;
    return fail(situation, element, 30, Str(xslOpNames[element.op]));
}

// Needs the full child list, so it runs when the element ends, whereas checkElement looks only at
// the attributes and the parent.
int validateChildren(Situation& situation, XSLElement& element)
{
    const std::uint32_t flags = flagsOf(element);
    const ChildList& children = element.children;
    const Str name(xslOpNames[element.op]);
    // No content bit at all means the element must be empty: a child of any kind, even text, is an
    // error.
    if (!(flags & kRuleContentMask)) {
        if (children.count())
            return fail(situation, element, 26, name);
        return 0;
    }
    // The leading run is accepted without further tests. The same kind of child further down, such
    // as a sort after text in a for-each, is judged by its flags.
    const int from = flags & RULE_LEADING_CHILDREN ? leadingChildren(element) : 0;
    for (int i = from; i < children.count(); ++i) {
        Vertex* child = children.item(i);
        const std::uint32_t kind = vertexKind(child->type);
        if ((flags & RULE_STYLESHEET) && isForeignTopLevel(*element.tree, child))
            continue;
        // Text-only parents refuse elements of every namespace, so this comes before the split
        // into XSLT and other elements.
        if (kind == VT_ELEMENT && (flags & RULE_PCDATA))
            return fail(situation, element, 29, name);
        const XSLElement* xsl = asXsl(child);
        if (kind == VT_TEXT || (kind == VT_ELEMENT && !xsl)) {
            if (!(flags & (RULE_PCDATA | RULE_TEMPLATE_CONTENT)))
                return fail(situation, element, 27, name);
            continue;
        }
        // What is left without an XSLElement is neither text nor an element.
        if (!xsl)
            return fail(situation, element, 31);
        const std::uint32_t childFlags = flagsOf(*xsl);
        // Child and parent must agree: a top-level child needs a parent that holds such children,
        // and an instruction needs a parent with template content.
        const bool topLevel = (childFlags & RULE_TOPLEVEL) && (flags & RULE_HOLDS_TOPLEVEL);
        const bool instruction = (childFlags & RULE_INSTRUCTION) && (flags & RULE_TEMPLATE_CONTENT);
        if (!topLevel && !instruction)
            return fail(situation, element, 28, name, Str(xslOpNames[xsl->op]));
    }
    return 0;
}

int StylesheetHooks::checkElement(Situation& situation, XSLElement& element)
{
    // The attributes come first; when they fail, the place of the element is not checked, so one
    // element reports one error.
    if (checkAttributes(situation, element))
        return 1;
    return checkToplevel(situation, element);
}

int StylesheetHooks::validateChildren(Situation& situation, XSLElement& element)
{
    // Marks the parents whose variables are unbound after they run.
    if (element.op == XSL_VARIABLE && element.parent)
        element.parent->type |= VT_VARIABLE_CHILDREN_FLAG;
    // The leading :: selects the free function; without it the hook would call itself endlessly.
    return ::validateChildren(situation, element);
}

// The executor's output instructions: attribute and element (names,
// namespaces, generated prefixes), copy, copy-of, comment,
// processing-instruction, text, value-of, message and number.
#include <cstring>

#include "engine/base/holder.h"
#include "engine/base/situation.h"
#include "engine/base/xslcodes.h"
#include "engine/output/outputter.h"
#include "engine/tree/domprovider.h"
#include "engine/tree/tree.h"
#include "engine/tree/vertex.h"
#include "engine/xslt/compiledexpression.h"
#include "engine/xslt/executor.h"
#include "engine/xslt/executor_ops.h"
#include "engine/xslt/numbersettings.h"
#include "engine/xslt/processor.h"

namespace {

constexpr int kInvalidNCName = 101;
constexpr int kInvalidPITarget = 58;
constexpr int kInvalidPIData = 73;
constexpr int kMessageTerminating = 60;
constexpr int kMessage = 89;

// Whether the element's literal attribute of that code is exactly "yes".
bool isYes(const Element& e, int code)
{
    const Attribute* a = e.atts.find(code);
    return a && a->textStr() == "yes";
}

// The prefix and local part of a QName text.
void splitQName(const Str& name, Str& prefix, Str& local)
{
    const char* text = name;
    const char* colon = std::strchr(text, ':');
    if (colon) {
        prefix.assignBytes(text, static_cast<int>(colon - text));
        local = colon + 1;
    } else {
        prefix.empty();
        local = name;
    }
}

// The name of xsl:attribute or xsl:element at context into out: the name
// attribute (a QName, error 100) in the namespace attribute's URI when there
// is one (hasNamespace then set), else resolved at the element (with the
// default namespace when useDefault).
int resultName(Situation& situation, XSLElement& e, Context& c, int g, int useDefault, EQName& out,
               bool& hasNamespace, Str& givenPrefix)
{
    Str name, ns;
    bool present;
    if (evaluateAttribute(situation, e, XSLA_NAME, c, g, name, present))
        return 1;
    if (!name.length() || !isValidQName(name))
        return reportInvalidQName(situation, e, name);
    if (evaluateAttribute(situation, e, XSLA_NAMESPACE, c, g, ns, hasNamespace))
        return 1;
    splitQName(name, givenPrefix, out.local);
    if (!hasNamespace) {
        QName resolved;
        if (e.resolveQName(situation, resolved, name, useDefault))
            return 1;
        e.tree->expandQName(resolved, out);
        return 0;
    }
    // An empty namespace puts the name in no namespace, without its prefix.
    out.uri = ns;
    out.prefix = ns.length() ? givenPrefix : Str();
    return 0;
}

// The text buffer an instruction keeps between executions.
Str& bufferOf(XSLElement& e)
{
    if (!e.cachedString)
        e.cachedString = new Str;
    return *e.cachedString;
}

// Writes the string value of the element's select at context.
int writeSelected(Situation& situation, XSLElement& e, Context& c, int g, OutputterObj& out, bool copyNodes)
{
    Expression* selection = attributeExpression(e, XSLA_SELECT);
    if (!selection)
        return 0;
    Expression value(selection->getOwner(), EX_NONE);
    if (selection->evaluate(situation, value, c, g))
        return 1;
    if (const Context* nodes = copyNodes ? value.getNodeSet() : nullptr) {
        DOMProvider& dom = domProviderOf(situation);
        for (int i = 0; i < nodes->getSize(); ++i)
            if (dom.copyNode(situation, (*nodes)[i], out, 0))
                return 1;
        return 0;
    }
    Str& text = bufferOf(e);
    value.toString(situation, text);
    if (!copyNodes && isYes(e, XSLA_DISABLE_OUTPUT_ESCAPING) && out.disableEscaping(situation))
        return 1;
    return out.writeText(situation, text);
}

}  // namespace

int executeAttribute(Situation& situation, XSLElement& e, Context& c, int g)
{
    OutputterObj* out = outputterFor(situation, e);
    if (!out)
        return 1;
    EQName name;
    Str givenPrefix;
    bool hasNamespace;
    if (resultName(situation, e, c, g, 0, name, hasNamespace, givenPrefix))
        return 1;
    // Namespace declarations are never made as attributes.
    if (givenPrefix == "xmlns" || (!givenPrefix.length() && name.local == "xmlns") ||
        (hasNamespace && name.uri == kXmlnsNamespace))
        return 0;
    // A prefix the element needs for another namespace: a new one serves instead.
    const bool conflict = name.prefix.length() && out->prefixTaken(name.prefix, name.uri);
    if (name.uri.length() && (!name.prefix.length() || conflict))
        situation.getProcessor()->makeNamespacePrefix(name.prefix);
    if ((hasNamespace || conflict) && name.uri.length() && out->addNamespace(situation, name.prefix, name.uri, 0))
        return 1;
    if (out->startAttribute(situation, name) || e.children.execute(situation, c, g))
        return 1;
    return out->endAttribute(situation);
}

int executeElement(Situation& situation, XSLElement& e, Context& c, int g)
{
    OutputterObj* out = outputterFor(situation, e);
    if (!out)
        return 1;
    EQName name;
    Str givenPrefix;
    bool hasNamespace;
    if (resultName(situation, e, c, g, 1, name, hasNamespace, givenPrefix))
        return 1;
    if (hasNamespace && name.uri.length() && (!name.prefix.length() || name.prefix == "xmlns"))
        situation.getProcessor()->makeNamespacePrefix(name.prefix);
    if (out->startElement(situation, name))
        return 1;
    // No namespace node of the stylesheet is copied (XSLT 1.0 section 7.1.2):
    // the element carries only the binding of its own name (an element in no
    // namespace gets xmlns="" from the outputter where a default is in scope).
    if (hasNamespace && name.uri.length() && out->addNamespace(situation, name.prefix, name.uri, 0))
        return 1;
    if (executeAttributeSets(situation, e, c, g) || e.children.execute(situation, c, g))
        return 1;
    return out->endElement(situation, name);
}

int executeCopy(Situation& situation, XSLElement& e, Context& c, int g)
{
    OutputterObj* out = outputterFor(situation, e);
    if (!out)
        return 1;
    DOMProvider& dom = domProviderOf(situation);
    const NodeHandle node = c.current();
    switch (dom.getNodeType(node)) {
    case DOM_ELEMENT:
        // Start tag and namespace nodes, attribute sets, content, end tag.
        if (dom.beginCopy(situation, node, *out, 0) || executeAttributeSets(situation, e, c, g) ||
            e.children.execute(situation, c, g))
            return 1;
        return dom.finishCopy(situation, node, *out, 0);
    case DOM_DOCUMENT:
        return e.children.execute(situation, c, g);
    default:  // every other node is copied alone
        return dom.beginCopy(situation, node, *out, 0) || dom.finishCopy(situation, node, *out, 0);
    }
}

int executeCopyOf(Situation& situation, XSLElement& e, Context& c, int g)
{
    OutputterObj* out = outputterFor(situation, e);
    return !out || writeSelected(situation, e, c, g, *out, true);
}

int executeValueOf(Situation& situation, XSLElement& e, Context& c, int g)
{
    OutputterObj* out = outputterFor(situation, e);
    return !out || writeSelected(situation, e, c, g, *out, false);
}

int executeComment(Situation& situation, XSLElement& e, Context& c, int g)
{
    OutputterObj* out = outputterFor(situation, e);
    if (!out || out->startComment(situation) || e.children.execute(situation, c, g))
        return 1;
    return out->endComment(situation);
}

int executeProcessingInstruction(Situation& situation, XSLElement& e, Context& c, int g)
{
    OutputterObj* out = outputterFor(situation, e);
    if (!out)
        return 1;
    Str target;
    bool present;
    if (evaluateAttribute(situation, e, XSLA_NAME, c, g, target, present))
        return 1;
    if (target.length() && !isValidNCName(target)) {
        e.report(situation, MT_ERROR, kInvalidNCName, target, Str());
        return 1;
    }
    const char* t = target;
    const bool xml = target.length() == 3 && (t[0] | 0x20) == 'x' && (t[1] | 0x20) == 'm' && (t[2] | 0x20) == 'l';
    if (!target.length() || xml) {
        e.report(situation, MT_ERROR, kInvalidPITarget, target, Str());
        return 1;
    }
    if (!out->startProcessingInstruction(situation, target) && !e.children.execute(situation, c, g) &&
        !out->endProcessingInstruction(situation))
        return 0;
    if (situation.getError() == kInvalidPIData)
        e.report(situation, MT_ERROR, kInvalidPIData, Str(), Str());
    return 1;
}

int executeText(Situation& situation, XSLElement& e, Context& c, int g)
{
    if (isYes(e, XSLA_DISABLE_OUTPUT_ESCAPING)) {
        OutputterObj* out = outputterFor(situation, e);
        if (!out || out->disableEscaping(situation))
            return 1;
    }
    return e.children.execute(situation, c, g);
}

int executeMessage(Situation& situation, XSLElement& e, Context& c, int g)
{
    Processor* p = processorFor(situation, e);
    Expression* made = nullptr;
    if (!p || evaluateBindingValue(situation, *p, e, c, g, made))
        return 1;
    Holder<Expression> value(made);
    Expression result(value->getOwner(), EX_NONE);
    if (value->evaluate(situation, result, c, g))
        return 1;
    Str text;
    result.toString(situation, text);
    if (isYes(e, XSLA_TERMINATE)) {
        e.report(situation, MT_ERROR, kMessageTerminating, text, Str());
        return 1;
    }
    e.report(situation, MT_WARNING, kMessage, text, Str());
    return 0;
}

int executeNumber(Situation& situation, XSLElement& e, Context& c, int g)
{
    OutputterObj* out = outputterFor(situation, e);
    if (!out)
        return 1;
    DStr text;
    if (makeNumberText(situation, e, c, g, &situation.getProcessor()->numberCacheFor(e), text))
        return 1;
    return out->writeText(situation, text);
}

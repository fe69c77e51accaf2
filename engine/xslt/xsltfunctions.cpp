// The XSLT functions over evaluated arguments: argument checks, name
// arguments resolved at the expression's owner, and each function's value.
#include "engine/xslt/xsltfunctions.h"

#include <cstring>

#include "engine/base/holder.h"
#include "engine/base/situation.h"
#include "engine/base/uri.h"
#include "engine/tree/domprovider.h"
#include "engine/tree/tree.h"
#include "engine/tree/vertex.h"
#include "engine/tree/xslnames.h"
#include "engine/xpath/expression.h"
#include "engine/xpath/decimalformat.h"
#include "engine/xslt/keys.h"
#include "engine/xslt/processor.h"

namespace {

constexpr int kInvalidQName = 100;
constexpr int kUnreadableDocument = 63;

// Argument counts of kinds EXF_DOCUMENT to EXF_ELEMENT_AVAILABLE: the least
// and the most (current() takes any and is not run here).
constexpr signed char kCounts[9][2] = {
    {1, 2}, {2, 2}, {2, 3}, {0, -1}, {1, 1}, {0, 1}, {1, 1}, {1, 1}, {1, 1},
};

const char* textOf(const Str& s) { return s.length() ? static_cast<const char*>(s) : ""; }

// The text of a dictionary id ("" for an unset part).
const char* idText(ExpressionOwner& owner, NameId id)
{
    const Str* text = id == kNoNameId ? nullptr : owner.dictionary().find(id);
    return text ? textOf(*text) : "";
}

// A name argument: the argument's string, which must be a QName, resolved
// at the call's owner without the default namespace into name (uri and
// local texts). 0, or 1 after error 100, 24 or 25.
int nameArgument(Situation& situation, const Expression& call, const Expression& argument, EQName& name)
{
    Str text;
    argument.toString(situation, text);
    if (!text.length() || !isValidQName(text))
        return call.report(situation, kInvalidQName, text.length() ? text : Str("\"\""));
    ExpressionOwner* owner = call.getOwner();
    QName resolved;
    if (!owner || owner->resolveQName(situation, resolved, text))
        return owner ? 1 : call.report(situation, kInvalidQName, text);
    name.prefix = idText(*owner, resolved.prefix);
    name.uri = idText(*owner, resolved.uri);
    name.local = idText(*owner, resolved.local);
    return 0;
}

// Writes the letters of the 4-bit groups of value at out, the most
// significant first: exactly digits groups, or (digits 0) as many as the
// value needs. Answers the end of what it wrote.
char* putLetters(char* out, std::uint64_t value, int digits)
{
    if (!digits)
        for (digits = 1; digits < 16 && (value >> (4 * digits)); ++digits) {
        }
    for (int i = digits - 1; i >= 0; --i)
        *out++ = static_cast<char>('a' + ((value >> (4 * i)) & 0xF));
    return out;
}

const char* systemProperty(const EQName& name, bool& isNumber)
{
    isNumber = false;
    const char* uri = textOf(name.uri);
    const char* local = textOf(name.local);
    if (std::strcmp(uri, kXsltNamespace) == 0) {
        if (std::strcmp(local, "version") == 0) {
            isNumber = true;
            return "1";
        }
        if (std::strcmp(local, "vendor") == 0)
            return "kyrtransformer";
        return "";  // vendor-url is empty, and so is every other name
    }
    if (std::strcmp(uri, kEngineExtensionNamespace) == 0)
        return std::strcmp(local, "version") == 0 ? "1.0.2" : "";
    if (std::strcmp(uri, kComponentExtensionNamespace) == 0) {
        if (std::strcmp(local, "contributor") == 0)
            return "Norvo Systems Incorporated";
        if (std::strcmp(local, "library") == 0)
            return "KYR XSLT/KYR DOM";
        if (std::strcmp(local, "version") == 0)
            return "3.3.001";
    }
    return "";
}

// The module of the call's owner element: where document() URIs resolve
// when nothing else gives a base.
const SubtreeInfo* ownerModule(const Expression& call)
{
    auto* owner = dynamic_cast<ElementOwner*>(call.getOwner());
    return owner ? owner->element().module : nullptr;
}

// Reports error code with arg unless an error is pending already; answers 1.
int reportOnce(Situation& situation, const Expression& call, int code, const Str& arg = Str())
{
    return situation.isError() ? 1 : call.report(situation, code, arg);
}

// The document of one URI for document(): its root in node (0: none).
// base is the module whose base URI the URI resolves against.
int loadDocument(Situation& situation, const Expression& call, NodeHandle& node, const Str& uri,
                 const SubtreeInfo* base)
{
    node = 0;
    Processor* p = situation.getProcessor();
    if (!p)
        return reportOnce(situation, call, 1);
    const bool quiet = situation.hasFlag(SITUATION_QUIET_DOCUMENT) != 0;
    if (p->queryFlag()) {
        // A query asks the situation's provider first.
        const NodeHandle found = domProviderOf(situation).retrieveDocument(
            textOf(uri), base ? textOf(base->baseURI) : "");
        if (found > 1) {
            node = found;
            return 0;
        }
        if (situation.hasFlag(SITUATION_QUERY))
            return quiet ? 0 : reportOnce(situation, call, kUnreadableDocument, uri);
    }
    Tree* tree = nullptr;
    if (!p->readTreeFromURI(situation, tree, uri, base, 0, quiet)) {
        node = reinterpret_cast<NodeHandle>(&tree->getRoot());
        return 0;
    }
    if (quiet)
        return 0;
    Str absolute;
    makeAbsoluteURI(situation, textOf(uri), base ? textOf(base->baseURI) : "", absolute);
    return reportOnce(situation, call, kUnreadableDocument, absolute);
}

// document(x, base?): the documents in document order, each once.
int document(Situation& situation, const Expression& call, Expression& result, PList<Expression*>& arguments,
             Context& context)
{
    const SubtreeInfo* fixedBase = nullptr;
    bool baseGiven = arguments.count() == 2;
    if (baseGiven) {
        const Context* nodes = arguments[1]->getNodeSet();
        if (!nodes)
            return call.report(situation, XE_ARGUMENT_TYPE);
        const NodeHandle first = nodes->isEmpty() ? 0 : (*nodes)[0];
        if (first > 1 && !(first & 1))
            fixedBase = reinterpret_cast<const Vertex*>(first)->getModule();
    }
    if (!fixedBase)
        fixedBase = ownerModule(call);
    Holder<Context> found(new Context(context.getCurrentNode()));
    auto add = [&](const Str& uri, const SubtreeInfo* base) {
        NodeHandle node;
        if (loadDocument(situation, call, node, uri, base))
            return 1;
        if (node > 1)
            found->append(node);
        return 0;
    };
    if (const Context* nodes = arguments[0]->getNodeSet()) {
        DOMProvider& dom = domProviderOf(situation);
        DStr text;
        for (int i = 0; i < nodes->getSize(); ++i) {
            const NodeHandle node = (*nodes)[i];
            text.empty();
            dom.appendStringValue(node, text);
            // Each URI resolves against its own node's document, host nodes
            // against the stylesheet module.
            const SubtreeInfo* base = fixedBase;
            if (!baseGiven && !(node & 1)) {
                const Vertex* v = reinterpret_cast<const Vertex*>(node);
                base = v->getModule() ? v->getModule() : v->tree->moduleCount() ? v->tree->module(0) : fixedBase;
            }
            if (add(Str(text), base))
                return 1;
        }
    } else {
        Str uri;
        arguments[0]->toString(situation, uri);
        if (add(uri, fixedBase))
            return 1;
    }
    if (sortNodeSet(situation, *found))
        return 1;
    result.setNodeSet(found.release());
    return 0;
}

// key(name, value) over the document of the context node: a node-set
// value collects the answers of all its nodes and sorts them once.
int key(Situation& situation, const Expression& call, Expression& result, PList<Expression*>& arguments,
        Context& context, KeySet& keys)
{
    EQName name;
    if (nameArgument(situation, call, *arguments[0], name))
        return 1;
    DOMProvider& dom = domProviderOf(situation);
    const NodeHandle node = context.current();
    NodeHandle document = node > 1 ? dom.getOwnerDocument(node) : 0;
    if (document <= 1)
        document = node;
    // Key values may name globals not yet evaluated.
    const int resolvingGlobals = 1;
    const Context* values = arguments[1]->getNodeSet();
    if (!values) {
        TextScratch scratch;
        const Str& value = arguments[1]->textValue(situation, scratch);
        CList* shared = nullptr;
        if (keys.getSharedNodes(situation, name, document, value, shared, resolvingGlobals))
            return 1;
        result.setNodeSet(new Context(shared, context.getCurrentNode(), 0));
        return 0;
    }
    Holder<Context> found(new Context(context.getCurrentNode()));
    DStr text;
    for (int i = 0; i < values->getSize(); ++i) {
        text.empty();
        dom.appendStringValue((*values)[i], text);
        if (keys.getNodes(situation, name, document, text, *found, resolvingGlobals))
            return 1;
    }
    if (sortNodeSet(situation, *found))
        return 1;
    result.setNodeSet(found.release());
    return 0;
}

int formatNumber(Situation& situation, const Expression& call, Expression& result, PList<Expression*>& arguments,
                 DecimalFormatList& formats)
{
    Number x;
    arguments[0]->toNumber(situation, x);
    Str pattern, text;
    arguments[1]->toString(situation, pattern);
    EQName name;  // empty: the unnamed format
    if (arguments.count() == 3 && nameArgument(situation, call, *arguments[2], name))
        return 1;
    if (formats.formatNumber(situation, name, x, pattern, text))
        return 1;
    result.setString(text);
    return 0;
}

}  // namespace

int generateIdText(NodeHandle node, char* out)
{
    char* end = out;
    *end++ = 'i';
    *end++ = '_';
    *end++ = '_';
    if (node & 1)
        return static_cast<int>(putLetters(end, static_cast<std::uint64_t>(node), 16) - out);
    const Vertex* v = reinterpret_cast<const Vertex*>(node);
    *end++ = static_cast<char>('a' + (v->type & VT_KIND_MASK));
    *end++ = '_';
    end = putLetters(end, v->stamp, 8);
    if (const std::uint32_t number = v->tree->generateIdNumber) {
        *end++ = '_';
        end = putLetters(end, number, 0);
    }
    if (v->kind() == VT_NAMESPACE) {
        *end++ = '_';
        end = putLetters(end, static_cast<std::uint64_t>(v->index), 0);
    }
    return static_cast<int>(end - out);
}

void generateId(NodeHandle node, Str& out)
{
    char text[kGenerateIdRoom];
    out.assignBytes(text, generateIdText(node, text));
}

XsltFunctions& XsltFunctions::instance()
{
    static XsltFunctions functions;
    return functions;
}

int XsltFunctions::callXsltFunction(Situation& situation, const Expression& call, Expression& result,
                                    PList<Expression*>& arguments, Context& context)
{
    const int n = arguments.count();
    const signed char* counts = kCounts[call.kind - EXF_DOCUMENT];
    if (n < counts[0] || (counts[1] >= 0 && n > counts[1]))
        return call.report(situation, XE_ARGUMENT_COUNT);
    auto arg = [&](int i) -> Expression& { return *arguments[i]; };
    switch (call.kind) {
    case EXF_DOCUMENT:
        return document(situation, call, result, arguments, context);
    case EXF_KEY:
    case EXF_FORMAT_NUMBER: {
        // Refused under a query context and outside a run.
        Processor* p = situation.getProcessor();
        KeySet* keys = p ? p->keys() : nullptr;
        DecimalFormatList* formats = p ? p->decimalFormats() : nullptr;
        if (situation.hasFlag(SITUATION_QUERY_CONTEXT) || (call.kind == EXF_KEY ? !keys : !formats))
            return call.report(situation, XE_FUNCTION_UNSUPPORTED, Str(kFunctionTable[call.kind - EXF_LAST].name));
        return call.kind == EXF_KEY ? key(situation, call, result, arguments, context, *keys)
                                    : formatNumber(situation, call, result, arguments, *formats);
    }
    case EXF_UNPARSED_ENTITY_URI: {
        Str name;
        arg(0).toString(situation, name);
        const NodeHandle node = context.current();
        const Str* uri = nullptr;
        if (node > 1 && !(node & 1))
            uri = reinterpret_cast<const Vertex*>(node)->tree->getUnparsedEntityURI(name);
        result.setString(uri ? *uri : Str());
        return 0;
    }
    case EXF_GENERATE_ID: {
        NodeHandle node = context.current();
        if (n) {
            const Context* nodes = arg(0).getNodeSet();
            if (!nodes)
                return call.report(situation, XE_ARGUMENT_TYPE);
            node = nodes->isEmpty() ? 0 : (*nodes)[0];
        }
        char id[kGenerateIdRoom];
        result.setStringBytes(id, node > 1 ? generateIdText(node, id) : 0);
        return 0;
    }
    case EXF_SYSTEM_PROPERTY: {
        EQName name;
        if (nameArgument(situation, call, arg(0), name))
            return 1;
        bool isNumber;
        const char* value = systemProperty(name, isNumber);
        if (isNumber)
            result.setNumber(1.0);
        else
            result.setString(value);
        return 0;
    }
    case EXF_FUNCTION_AVAILABLE: {
        EQName name;
        if (nameArgument(situation, call, arg(0), name))
            return 1;
        const char* local = textOf(name.local);
        bool available = !name.uri.length();
        if (available && situation.hasFlag(SITUATION_QUERY_CONTEXT))
            available = std::strcmp(local, "key") != 0 && std::strcmp(local, "format-number") != 0;
        if (available)
            available = lookupFunction(local, static_cast<int>(std::strlen(local))).kind != EXF_UNKNOWN;
        result.setBoolean(available);
        return 0;
    }
    case EXF_ELEMENT_AVAILABLE: {
        EQName name;
        if (nameArgument(situation, call, arg(0), name))
            return 1;
        const int op = std::strcmp(textOf(name.uri), kXsltNamespace) == 0 ? lookupXslOp(textOf(name.local)) : XSL_NONE;
        result.setBoolean(op != XSL_NONE && op != XSL_FORWARD);
        return 0;
    }
    default: {
        Str name(kFunctionTable[call.kind - EXF_LAST].name);
        return call.report(situation, XE_FUNCTION_UNSUPPORTED, name);
    }
    }
}

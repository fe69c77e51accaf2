// The frame of every XSLT instruction (stack check, place of messages,
// unbinding of its variables' names) with the dispatch by operation code; fallback,
// use-attribute-sets and the shared helpers of the executor's operations.
#include "engine/xslt/executor.h"

#include <optional>

#include "engine/base/situation.h"
#include "engine/base/stackguard.h"
#include "engine/output/outputter.h"
#include "engine/tree/tree.h"
#include "engine/tree/vertex.h"
#include "engine/tree/xslnames.h"
#include "engine/xslt/attributetext.h"
#include "engine/xslt/compiledexpression.h"
#include "engine/xslt/executor_ops.h"
#include "engine/xslt/processor.h"
#include "engine/xslt/stylesheet.h"
#include "engine/xslt/stylesheethooks.h"
#include "engine/xslt/variables.h"

namespace {

// Executes the instructions of a stylesheet tree. The tree layer calls the StylesheetHooks
// members, which forward to the free functions here; executeInstruction wraps each instruction in
// a PlaceScope, lets runOperation pick the operation by code, then unbinds the variables its
// children bound. Fallback children and attribute sets do nothing when met as instructions and run
// only through runFallback and executeAttributeSets. The functions answer 0 or 1 and share the
// situation's processor, its variables and its current place, which stays at the failing element
// after an error.
constexpr int kUnsupported = 6;
// for-each, stylesheet, template and transform unbind their variables themselves.
constexpr std::uint64_t kKeepsBindings = 0x58001000u;

// Restores the situation's place (and file, when the instruction changed it).
class PlaceScope {
public:
    PlaceScope(Situation& situation, XSLElement& element) : situation_(situation), saved_(situation.getCurrentVertex())
    {
        situation.setCurrentVertex(&element);
        // Same module as the instruction before: the file is already right.
        const SubtreeInfo* module = element.module;
        if (!module || (saved_ && saved_->getModule() == module))
            return;
        // Comparing first spares copying the file name when two modules share one base URI. The
        // old name is saved before it is overwritten.
        if (!(situation.getCurrentFile() == module->baseURI)) {
            savedFile_.emplace(situation.getCurrentFile());
            situation.setCurrentFile(module->baseURI);
        }
    }
    // Called on success only: after a failure the place stays at the element.
    void restore()
    {
        situation_.setCurrentVertex(saved_);
        if (savedFile_)
            situation_.setCurrentFile(*savedFile_);
    }

private:
    Situation& situation_;
    Vertex* saved_;
    std::optional<Str> savedFile_;  // made only when the file changes
};

int unsupported(Situation& situation, XSLElement& element)
{
    element.report(situation, MT_ERROR, kUnsupported, Str(xslOpNames[element.op]), Str());
    return 1;
}

int runOperation(Situation& situation, XSLElement& e, Context& c, int g, int& unbind)
{
    switch (e.op) {
    case XSL_APPLY_IMPORTS: {
        Processor* p = processorFor(situation, e);
        // No further message is needed for a null p, as processorFor has reported it. The
        // instruction's own module is passed because xsl:apply-imports depends on where it stands.
        return !p || p->applyImports(situation, c, e.module);
    }
    case XSL_APPLY_TEMPLATES:
        return executeApplyTemplates(situation, e, c, g);
    case XSL_ATTRIBUTE:
        return executeAttribute(situation, e, c, g);
    // Nothing happens where these stand. Attribute sets run when an element names them, and a
    // fallback when runFallback is called for its parent.
    case XSL_ATTRIBUTE_SET:
    case XSL_FALLBACK:
    case XSL_NAMESPACE_ALIAS:
    case XSL_OUTPUT:
    case XSL_PRESERVE_SPACE:
    case XSL_SORT:
    case XSL_STRIP_SPACE:
        return 0;
    case XSL_CALL_TEMPLATE:
        return executeCallTemplate(situation, e, c, g);
    case XSL_CHOOSE:
        return executeChoose(situation, e, c, g);
    case XSL_COMMENT:
        return executeComment(situation, e, c, g);
    case XSL_COPY:
        return executeCopy(situation, e, c, g);
    case XSL_COPY_OF:
        return executeCopyOf(situation, e, c, g);
    case XSL_DECIMAL_FORMAT:
        return executeDecimalFormat(situation, e, c, g);
    case XSL_ELEMENT:
        return executeElement(situation, e, c, g);
    case XSL_FOR_EACH:
        return executeForEach(situation, e, c, g);
    case XSL_IF:
        // The only operation given unbind; by clearing it, it can keep executeInstruction from
        // removing the children's bindings.
        return executeIf(situation, e, c, g, unbind);
    case XSL_KEY:
        return executeKey(situation, e, c, g);
    case XSL_MESSAGE:
        return executeMessage(situation, e, c, g);
    case XSL_NUMBER:
        return executeNumber(situation, e, c, g);
    case XSL_OTHERWISE:
    case XSL_WHEN:
        // The test is not evaluated here, so the choice must have been made before one of these is
        // executed.
        return e.children.execute(situation, c, g);
    case XSL_PARAM:
    case XSL_VARIABLE:
    case XSL_WITH_PARAM:
        return executeBinding(situation, e, c, g);
    case XSL_PROCESSING_INSTRUCTION:
        return executeProcessingInstruction(situation, e, c, g);
    case XSL_STYLESHEET:
    case XSL_TRANSFORM:
        return executeStylesheet(situation, e, c, g);
    case XSL_TEMPLATE:
        return executeTemplate(situation, e, c, g);
    case XSL_TEXT:
        return executeText(situation, e, c, g);
    case XSL_VALUE_OF:
        return executeValueOf(situation, e, c, g);
    case XSL_FORWARD:
        return executeForwardCompatible(situation, e, c, g);
    default:  // import and include never stay in a tree
        return unsupported(situation, e);
    }
}

}  // namespace

int StylesheetHooks::executeInstruction(Situation& situation, XSLElement& element, Context& context,
                                        int resolvingGlobals)
{
    // The leading :: is needed: without it the name would find this member again and recurse
    // without end. The same holds for the two hooks below.
    return ::executeInstruction(situation, element, context, resolvingGlobals);
}

int StylesheetHooks::runFallback(Situation& situation, Element& element, Context& context, int resolvingGlobals,
                                 int& ran)
{
    return ::runFallback(situation, element, context, resolvingGlobals, ran);
}

int StylesheetHooks::executeAttributeSets(Situation& situation, Element& element, Context& context,
                                          int resolvingGlobals)
{
    return ::executeAttributeSets(situation, element, context, resolvingGlobals);
}

int executeInstruction(Situation& situation, XSLElement& element, Context& context, int resolvingGlobals)
{
    if (context.isFinished())
        return 0;
    // Checked before PlaceScope exists, so the situation's place is still the caller's; the
    // message gets its position from element itself.
    if (KYR_STACK_EXHAUSTED(situation)) {
        element.report(situation, MT_ERROR, kStackExhausted, Str(), Str());
        return 1;
    }
    PlaceScope place(situation, element);
    int unbind = 1;
    // Returns without place.restore(), which keeps the situation at the failing instruction.
    if (runOperation(situation, element, context, resolvingGlobals, unbind))
        return 1;
    Processor* p = situation.getProcessor();
    // Without children there is nothing to unbind. The shift brings the operation's bit to the
    // bottom: code 12 gives 1 and keeps its bindings, code 13 gives 0 and has them removed.
    if (unbind && p && element.children.count() && !((kKeepsBindings >> element.op) & 1))
        p->removeChildVariableBindings(situation, element);
    place.restore();
    return 0;
}

int runFallback(Situation& situation, Element& element, Context& context, int resolvingGlobals, int& ran)
{
    VarsList* vars = nullptr;
    for (int i = 0; i < element.children.count(); ++i) {
        Vertex* child = element.children.item(i);
        if (!(child->type & VT_XSL_FLAG) || static_cast<XSLElement*>(child)->op != XSL_FALLBACK)
            continue;
        // Fetched at the first fallback found, so an element without one needs no processor and
        // raises no error.
        if (!vars) {
            Processor* p = processorFor(situation, element);
            if (!p)
                return 1;
            vars = p->variables();
        }
        vars->openLevel();
        // Runs the children directly, since executing the fallback itself would answer 0 and do
        // nothing.
        if (toD(child)->children.execute(situation, context, resolvingGlobals))
            return 1;
        vars->closeLevel();
        ran = 1;
    }
    return 0;
}

int executeAttributeSets(Situation& situation, Element& element, Context& context, int resolvingGlobals)
{
    const QNameList* names = element.getAttSetNames(0);
    if (!names || !names->count())
        return 0;
    Stylesheet* sheet = Stylesheet::of(*element.tree);
    if (!sheet)
        return 0;
    // Only globals are visible inside attribute sets (without a run there
    // are no variables at all).
    Processor* p = situation.getProcessor();
    VarsList* vars = p ? p->variables() : nullptr;
    if (vars)
        vars->saveLevel(0, vars->callLevel());
    // Brings the caller's variable levels back on every way out, including the early return for a
    // failed set.
    struct Restore {
        VarsList* v;
        ~Restore()
        {
            if (v)
                v->restoreLevel();
        }
    } restore{vars};
    QNameList stack;
    for (int i = 0; i < names->count(); ++i) {
        // Set anew for each name, so that messages about it refer to element wherever the previous
        // set left the place.
        situation.setCurrentVertexAndFile(&element);
        if (sheet->attributeSets.executeAttSet(situation, *(*names)[i], context, *element.tree, stack, resolvingGlobals))
            return 1;
    }
    return 0;
}

// ---- helpers of the operations ---------------------------------------------------

Processor* processorFor(Situation& situation, Element& element)
{
    // A processor without variables counts as no run at all. The error is reported here, so
    // callers just fail on null.
    Processor* p = situation.getProcessor();
    if (p && p->variables())
        return p;
    element.report(situation, MT_ERROR, 1, Str(), Str());
    return nullptr;
}

OutputterObj* outputterFor(Situation& situation, Element& element)
{
    Processor* p = processorFor(situation, element);
    OutputterObj* out = p ? p->topOutputter() : nullptr;
    // With p null the error has already been reported, so a second message is avoided.
    if (p && !out)
        element.report(situation, MT_ERROR, 1, Str(), Str());
    return out;
}

int reportInvalidQName(Situation& situation, Element& element, const Str& text)
{
    // An empty name is shown as a pair of quotes, so the message does not have a blank in its
    // place.
    element.report(situation, MT_ERROR, 100, text.length() ? text : Str("\"\""), Str());
    return 1;
}

namespace {

// Whether the prefix of a name resolved at element was bound by the
// element's namespaces (or needs none), so that no run's own resolution of
// unbound prefixes took part.
bool resolvedInScope(Element& element, const QName& name)
{
    if (name.prefix == kNoNameId || name.prefix == element.tree->standardName(STD_XMLNS))
        return true;
    const NSList& spaces = element.namespaces();
    const int i = spaces.findIndex(name.prefix);
    // A prefix that is declared but has no URI counts as unbound.
    return i >= 0 && spaces.ns(i)->uri != kNoNameId;
}

}  // namespace

int resolveNameAttribute(Situation& situation, XSLElement& element, int code, QName& out, int useDefault)
{
    // The attribute and the namespaces in scope never change, so the name
    // resolved once stands for the element's later executions.
    const int key = 2 * (code + 1) + (useDefault ? 1 : 0);
    // The key joins the attribute code and the default flag: code 3 gives 8 without the default
    // and 9 with it, code 4 starts at 10. An element holds one cached name, so a different key
    // replaces it.
    if (element.cachedNameKey == key) {
        out = element.cachedName;
        return 0;
    }
    const Attribute* a = element.atts.find(code);
    // A missing attribute is read as empty text and so ends in the same error as an invalid name.
    const BorrowedStr text(a ? a->text() : "", a ? a->textLength() : 0);
    if (!text.length() || !isValidQName(text))
        return reportInvalidQName(situation, element, text);
    if (element.resolveQName(situation, out, text, useDefault))
        return 1;
    // A name resolved in another way may differ in the next run, so it is returned but not cached.
    if (resolvedInScope(element, out)) {
        element.cachedName = out;
        element.cachedNameKey = key;
    }
    return 0;
}

int evaluateAttribute(Situation& situation, Element& element, int code, Context& context, int resolvingGlobals,
                      Str& out, bool& present)
{
    Attribute* a = element.atts.find(code);
    // Lets callers tell a missing attribute from an empty one: both leave out empty and answer 0.
    present = a != nullptr;
    out.empty();
    if (!a)
        return 0;
    Expression* compiled = xpathExpression(a->expression());
    if (!compiled) {
        out.assignBytes(a->text(), a->textLength());
        return 0;
    }
    // A template that is only literal text needs no evaluation, so context is not used for it.
    if (const Str* literal = literalTemplateText(*compiled)) {
        out = *literal;
        return 0;
    }
    Expression value(compiled->getOwner(), EX_NONE);
    if (compiled->evaluate(situation, value, context, resolvingGlobals))
        return 1;
    value.toString(situation, out);
    return 0;
}

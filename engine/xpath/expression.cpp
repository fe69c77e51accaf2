// The expression model: constant tables, construction, destruction, value
// setters and inspection of Expression and LocationStep.
#include "engine/xpath/expression.h"

#include <cstring>

#include "engine/base/holder.h"
#include "engine/base/situation.h"
#include "engine/tree/tree.h"
#include "engine/xpath/owner.h"
#include "engine/xpath/valuestring.h"

// Indexed by token kind minus 19. Note the cross-mapping: the tokens `>` and
// `<=` (24, 25) give the operators 15 and 14, `mod` and `div` (30, 31) 21 and 20.
const OperatorRow kOperatorTable[15] = {
    {EX_OR, VT_BOOLEAN, 3},   {EX_AND, VT_BOOLEAN, 3},   {EX_EQ, VT_BOOLEAN, 2},    {EX_NEQ, VT_BOOLEAN, 2},
    {EX_LT, VT_BOOLEAN, 2},   {EX_GT, VT_BOOLEAN, 2},    {EX_LE, VT_BOOLEAN, 2},    {EX_GE, VT_BOOLEAN, 2},
    {EX_PLUS, VT_NUMBER, 2},  {EX_MINUS, VT_NUMBER, 2},  {EX_MULT, VT_NUMBER, 2},   {EX_MOD, VT_NUMBER, 2},
    {EX_DIV, VT_NUMBER, 2},   {EX_NEGATE, VT_NUMBER, 1}, {EX_UNION, VT_NODESET, 3},
};

// The row with the null name ends the search in lookupFunction and doubles as its answer for
// unknown names, so it must stay last.
const FunctionRow kFunctionTable[37] = {
    {"last", EXF_LAST, VT_NUMBER},
    {"position", EXF_POSITION, VT_NUMBER},
    {"count", EXF_COUNT, VT_NUMBER},
    {"id", EXF_ID, VT_NODESET},
    {"local-name", EXF_LOCAL_NAME, VT_STRING},
    {"namespace-uri", EXF_NAMESPACE_URI, VT_STRING},
    {"name", EXF_NAME, VT_STRING},
    {"string", EXF_STRING, VT_STRING},
    {"concat", EXF_CONCAT, VT_STRING},
    {"starts-with", EXF_STARTS_WITH, VT_BOOLEAN},
    {"contains", EXF_CONTAINS, VT_BOOLEAN},
    {"substring-before", EXF_SUBSTRING_BEFORE, VT_STRING},
    {"substring-after", EXF_SUBSTRING_AFTER, VT_STRING},
    {"substring", EXF_SUBSTRING, VT_STRING},
    {"string-length", EXF_STRING_LENGTH, VT_NUMBER},
    {"normalize-space", EXF_NORMALIZE_SPACE, VT_STRING},
    {"translate", EXF_TRANSLATE, VT_STRING},
    {"boolean", EXF_BOOLEAN, VT_BOOLEAN},
    {"not", EXF_NOT, VT_BOOLEAN},
    {"true", EXF_TRUE, VT_BOOLEAN},
    {"false", EXF_FALSE, VT_BOOLEAN},
    {"lang", EXF_LANG, VT_BOOLEAN},
    {"number", EXF_NUMBER, VT_NUMBER},
    {"sum", EXF_SUM, VT_NUMBER},
    {"floor", EXF_FLOOR, VT_NUMBER},
    {"ceiling", EXF_CEILING, VT_NUMBER},
    {"round", EXF_ROUND, VT_NUMBER},
    {"document", EXF_DOCUMENT, VT_NODESET},
    {"key", EXF_KEY, VT_NODESET},
    {"format-number", EXF_FORMAT_NUMBER, VT_STRING},
    {"current", EXF_CURRENT, VT_NODESET},
    {"unparsed-entity-uri", EXF_UNPARSED_ENTITY_URI, VT_STRING},
    {"generate-id", EXF_GENERATE_ID, VT_STRING},
    {"system-property", EXF_SYSTEM_PROPERTY, VT_STRING},
    {"function-available", EXF_FUNCTION_AVAILABLE, VT_BOOLEAN},
    {"element-available", EXF_ELEMENT_AVAILABLE, VT_BOOLEAN},
    {nullptr, EXF_UNKNOWN, VT_NONE},
};

// The position of a name is its Axis value, so the order must follow that enumeration. lookupAxis
// stops at the null in slot 13, which keeps "root" behind it from being found by name.
const char* const kAxisNames[15] = {
    "ancestor", "ancestor-or-self", "attribute", "child",     "descendant",        "descendant-or-self", "following",
    "following-sibling", "namespace", "parent",  "preceding", "preceding-sibling", "self",               nullptr,
    "root",
};

const char* const kNodeTestNames[5] = {"node", "text", "processing-instruction", "comment", nullptr};

// Indexed by the VTX_ constants, as in appendString; a text that moves here needs its constant
// moved too.
const char* const kValueTexts[7] = {"NaN", "+Infinity", "-Infinity", "true", "false", "", "[External Object]"};

// The answer is a row in every case: a name that matches none gives the closing row with
// EXF_UNKNOWN, so callers test the code and not for null.
const FunctionRow& lookupFunction(const char* name, int n)
{
    const FunctionRow* row = kFunctionTable;
    while (row->name && !sameText(name, n, row->name))
        ++row;
    return *row;
}

Axis lookupAxis(const char* name, int n)
{
    for (int i = 0; kAxisNames[i]; ++i)
        if (sameText(name, n, kAxisNames[i]))
            return static_cast<Axis>(i);
    return AXIS_NONE;
}

LocationStep::~LocationStep() { predicates.freeAll(); }

Expression::Expression(ExpressionOwner* owner, ExpressionKind kind) : kind(kind), owner(owner)
{
    // A variable or extension whose name is never filled in is still destroyed through clearValue,
    // where deleting null does nothing.
    value_.name = nullptr;
    switch (kind) {
    case EX_PATH:
        type = VT_NODESET;
        break;
    case EX_STEP:
        type = VT_NODESET;
        // An EX_STEP expression has its LocationStep from the start; appendStep writes to it
        // without a check.
        step = new LocationStep(owner);
        break;
    case EX_AVT:
        type = VT_STRING;
        break;
    default:
        type = VT_NONE;
        break;
    }
}

Expression::~Expression() { clearContent(); }

// kind and type tell which member of value_ is owned, so this must run before either is changed.
// The setters clear first for that reason.
void Expression::clearValue()
{
    if (kind == EX_ATOM) {
        // A borrowed string belongs to someone else and is left alone; deleting it would free text
        // its owner still uses.
        if (type == VT_STRING && !borrowsString)
            delete value_.string;
        else if (type == VT_NODESET)
            delete value_.nodeSet;
    } else if (kind == EX_VARIABLE || kind == EX_EXTENSION) {
        delete value_.name;
    }
    value_.name = nullptr;
    borrowsString = 0;
}

// Frees everything the expression owns but leaves kind and type as they were; the setters
// overwrite both right afterwards.
void Expression::clearContent()
{
    if (args.allocated())
        args.freeAll();
    clearValue();
    if (step) {
        delete step;
        step = nullptr;
    }
    if (fragment) {
        delete fragment;
        fragment = nullptr;
    }
}

void Expression::setFragment()
{
    // Clearing comes before the new kind and tree are set: it still needs the old kind to free the
    // value, and it would delete a tree stored earlier.
    clearContent();
    kind = EX_FRAGMENT;
    type = VT_NODESET;
    fragment = new Tree();
}

void Expression::setNumber(const Number& value)
{
    clearContent();
    kind = EX_ATOM;
    type = VT_NUMBER;
    value_.number = value;
}

// Stores a copy. The value must not be the string this expression owns, because clearContent
// deletes that before the copy is made.
void Expression::setString(const Str& value)
{
    clearContent();
    kind = EX_ATOM;
    type = VT_STRING;
    value_.string = ValueString::copyOf(value);
}

// Stores the address without copying, so text must outlive this value or its next change. evaluate
// uses it for literal operands, which live longer than the call.
void Expression::borrowString(const Str& text)
{
    clearContent();
    kind = EX_ATOM;
    type = VT_STRING;
    value_.string = const_cast<Str*>(&text);
    // Set after clearContent, which resets the flag; without it the destructor would delete the
    // lender's string.
    borrowsString = 1;
}

void Expression::setString(const DStr& value)
{
    clearContent();
    kind = EX_ATOM;
    type = VT_STRING;
    value_.string = ValueString::copyOf(value);
}

void Expression::setString(const char* value)
{
    // A null pointer is passed on with length 0, which keeps strlen from reading it.
    setStringBytes(value, value ? static_cast<int>(std::strlen(value)) : 0);
}

void Expression::setStringBytes(const char* bytes, int n)
{
    clearContent();
    kind = EX_ATOM;
    type = VT_STRING;
    value_.string = ValueString::copyOf(bytes, n);
}

void Expression::setBoolean(int value)
{
    clearContent();
    kind = EX_ATOM;
    type = VT_BOOLEAN;
    // Any nonzero input is stored as 1.
    value_.boolean = value ? 1u : 0u;
}

void Expression::setNodeSet(Context* nodes)
{
    // Takes ownership of nodes, which must not be the set already held here: clearContent would
    // delete it before it is stored again.
    Holder<Context> held(nodes);
    clearContent();
    kind = EX_ATOM;
    type = VT_NODESET;
    value_.nodeSet = held.release();
}

void Expression::appendStep(Axis axis, NodeTestKind nodeTest)
{
    auto* node = new Expression(owner, EX_STEP);
    // The list owns the new step from here on, while node stays usable for filling in the axis and
    // test.
    args.appendOwned(node);
    node->step->axis = axis;
    node->step->nodeTest = nodeTest;
}

// Searches depth first: the expression itself, its arguments, then the predicates of its step,
// ending at the first match. The content of a fragment is not searched.
bool Expression::containsKind(ExpressionKind wanted) const
{
    if (kind == wanted)
        return true;
    for (int i = 0; i < args.count(); ++i)
        if (args[i]->containsKind(wanted))
            return true;
    if (step)
        for (int i = 0; i < step->predicates.count(); ++i)
            if (step->predicates[i]->containsKind(wanted))
                return true;
    return false;
}

int reportXPathError(Situation& situation, ExpressionOwner* owner, int code, const Str& arg1)
{
    if (owner)
        owner->report(situation, MT_ERROR, code, arg1, Str());
    else
        situation.reportMessage(MT_ERROR, code, arg1, Str());
    // The answer is 1 in every case, so a caller can report and fail in a single return statement.
    return 1;
}

int resolveXPathName(Situation& situation, ExpressionOwner* owner, QName& out, const char* name, int n)
{
    Str text;
    // The name comes as a pointer and a length, so it is copied into a Str that both the error and
    // the owner's resolver can take. Without an owner no name can be resolved, not even one
    // without a prefix.
    text.assignBytes(name, n);
    if (!owner)
        return reportXPathError(situation, owner, XE_PREFIX, text);
    return owner->resolveQName(situation, out, text);
}

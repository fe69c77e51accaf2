// Compiled XPath expressions and XPath values: the codes that every XPath
// module shares, the constant tables of operators, functions, axes, node
// tests and value texts, and Expression and LocationStep with the operations
// that build, parse, fill, clear and inspect them.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>

#include "engine/base/holder.h"
#include "engine/base/list.h"
#include "engine/base/names.h"
#include "engine/base/str.h"
#include "engine/tree/clist.h"
#include "engine/xpath/number.h"

class DOMProvider;
class ExpressionOwner;
class NodeMarks;
class Tree;
class Situation;
class Tokenizer;

enum ValueType : std::uint32_t {
    VT_NUMBER = 0,
    VT_STRING = 1,
    VT_BOOLEAN = 2,
    VT_NODESET = 3,
    VT_EXTERNAL = 7,  // produced by no operation of the engine; its text is "[External Object]"
    VT_NONE = 8,      // undetermined: no value yet
};

enum ExpressionKind : std::uint32_t {
    EX_ATOM = 0,        // a literal, a number, or an evaluated value
    EX_VARIABLE = 1,    // value: the variable's QName
    EX_PATH = 2,        // arguments: the steps
    EX_STEP = 3,        // step: the LocationStep
    EX_EXTENSION = 4,   // a call of a function not in the function table; value: its QName
    EX_FILTER = 5,      // primary, predicates, then the continuing path when hasPath
    EX_AVT = 6,         // attribute value template: its parts in order
    EX_FRAGMENT = 7,    // result-tree fragment
    EX_NONE = 8,        // a fresh node nothing has been parsed into
    EX_OR = 9,
    EX_AND = 10,
    EX_EQ = 11,
    EX_NEQ = 12,
    EX_LT = 13,
    EX_LE = 14,
    EX_GT = 15,
    EX_GE = 16,
    EX_PLUS = 17,
    EX_MINUS = 18,
    EX_MULT = 19,
    EX_DIV = 20,
    EX_MOD = 21,
    EX_NEGATE = 22,
    EX_UNION = 23,
    // 24 and 25 are not used.
    EXF_LAST = 26,
    EXF_POSITION,
    EXF_COUNT,
    EXF_ID,
    EXF_LOCAL_NAME,
    EXF_NAMESPACE_URI,
    EXF_NAME,
    EXF_STRING,
    EXF_CONCAT,
    EXF_STARTS_WITH,
    EXF_CONTAINS,
    EXF_SUBSTRING_BEFORE,
    EXF_SUBSTRING_AFTER,
    EXF_SUBSTRING,
    EXF_STRING_LENGTH,
    EXF_NORMALIZE_SPACE,
    EXF_TRANSLATE,
    EXF_BOOLEAN,
    EXF_NOT,
    EXF_TRUE,
    EXF_FALSE,
    EXF_LANG,
    EXF_NUMBER,
    EXF_SUM,
    EXF_FLOOR,
    EXF_CEILING,
    EXF_ROUND,
    EXF_DOCUMENT,
    EXF_KEY,
    EXF_FORMAT_NUMBER,
    EXF_CURRENT,
    EXF_UNPARSED_ENTITY_URI,
    EXF_GENERATE_ID,
    EXF_SYSTEM_PROPERTY,
    EXF_FUNCTION_AVAILABLE,
    EXF_ELEMENT_AVAILABLE,  // 61
    EXF_UNKNOWN = 62,       // the end row of the function table: not a known function
};

// Indexes of the axis-name table.
enum Axis : std::uint32_t {
    AXIS_ANCESTOR = 0,
    AXIS_ANCESTOR_OR_SELF,
    AXIS_ATTRIBUTE,
    AXIS_CHILD,
    AXIS_DESCENDANT,
    AXIS_DESCENDANT_OR_SELF,
    AXIS_FOLLOWING,
    AXIS_FOLLOWING_SIBLING,
    AXIS_NAMESPACE,
    AXIS_PARENT,
    AXIS_PRECEDING,
    AXIS_PRECEDING_SIBLING,
    AXIS_SELF,  // 12: the last name an expression may use
    AXIS_NONE,  // 13: no axis set yet
    AXIS_ROOT,  // 14: the document node of the context node, which starts an absolute path
};

// Indexes of the node-test name table; NT_NAME is a name test.
enum NodeTestKind : std::uint32_t { NT_NODE = 0, NT_TEXT, NT_PI, NT_COMMENT, NT_NAME };

// The engine codes of the XPath errors.
enum XPathError : int {
    XE_UNKNOWN_AXIS = 10,
    XE_SYNTAX = 11,
    XE_NUMBER_FORMAT = 12,
    XE_VARIABLE_NAME = 13,
    XE_LITERAL_END = 14,
    XE_LPAREN_EXPECTED = 15,
    XE_RPAREN_EXPECTED = 16,
    XE_OPENER_EXPECTED = 17,
    XE_RBRACKET_EXPECTED = 18,
    XE_PATTERN_EMPTY = 19,
    XE_TOKEN = 20,
    XE_PATTERN_AXIS = 21,
    XE_PATTERN = 22,
    XE_PATTERN_VARIABLE = 23,
    XE_PREFIX = 24,
    XE_TWO_COLONS = 25,
    XE_VARIABLE_NOT_FOUND = 46,
    XE_NOT_NODESET = 48,
    XE_ARGUMENT_COUNT = 49,
    XE_ARGUMENT_TYPE = 50,
    XE_FUNCTION_UNSUPPORTED = 51,
    XE_COMPARISON_OPERAND = 103,
    XE_TOO_MANY_TOKENS = 110,
};

// Whether the n bytes at bytes are exactly the text word.
inline bool sameText(const char* bytes, int n, const char* word)
{
    return std::strlen(word) == static_cast<std::size_t>(n) && std::memcmp(bytes, word, static_cast<std::size_t>(n)) == 0;
}

// A row of the operator table; arity 1 one operand, 2 two, 3 any number.
struct OperatorRow {
    ExpressionKind kind;
    ValueType type;
    int arity;
};
// 15 rows indexed by token kind minus 19 (or ... |).
extern const OperatorRow kOperatorTable[15];

struct FunctionRow {
    const char* name;
    ExpressionKind kind;
    ValueType type;
};
// 36 rows, row i of kind 26 + i, then the end row {null, 62, undetermined}.
extern const FunctionRow kFunctionTable[37];
// The first row whose name is exactly the n bytes at name; the end row when none is.
const FunctionRow& lookupFunction(const char* name, int n);

// Entries 0 to 12, null, "root".
extern const char* const kAxisNames[15];
// The axis named by the n bytes at name among entries 0 to 12; AXIS_NONE when none.
Axis lookupAxis(const char* name, int n);

// "node", "text", "processing-instruction", "comment", null.
extern const char* const kNodeTestNames[5];

enum ValueText : int { VTX_NAN = 0, VTX_PLUS_INFINITY, VTX_MINUS_INFINITY, VTX_TRUE, VTX_FALSE, VTX_EMPTY, VTX_EXTERNAL };
extern const char* const kValueTexts[7];

class Expression;
class LocationStep;

// Where Expression::textValue puts a text it cannot lend from the value
// itself: text it builds, or a view of a tree's own text.
class TextScratch {
public:
    TextScratch() = default;
    ~TextScratch() { dropView(); }
    TextScratch(const TextScratch&) = delete;
    TextScratch& operator=(const TextScratch&) = delete;

    // The built text, emptied first; a view made before is dropped.
    DStr& text()
    {
        dropView();
        text_.empty();
        return text_;
    }
    // A Str over n zero-terminated bytes that outlive this scratch.
    const Str& view(const char* bytes, int n)
    {
        dropView();
        view_ = new (room_) BorrowedStr(bytes, n);
        return *view_;
    }

private:
    void dropView()
    {
        if (view_)
            view_->~BorrowedStr();
        view_ = nullptr;
    }
    DStr text_;
    alignas(BorrowedStr) unsigned char room_[sizeof(BorrowedStr)];
    BorrowedStr* view_ = nullptr;
};

// Receives the nodes of one step's final pass in axis order, each with
// whether it passed every predicate; stop ends the walk.
class StepSink {
public:
    virtual ~StepSink() = default;
    // 0, or 1 after an error was reported.
    virtual int take(Situation& situation, NodeHandle node, bool passed, bool& stop) = 0;
};

// One walk along an axis from a context node, giving the axis's nodes in
// axis order before any node test. With marks, the walk adds each node it
// passes to them and ends on reaching one an earlier walk of the same marks
// passed: the rest of the axis from there is that walk's. Marks serve the
// ancestor, sibling, following and preceding axes (other axes ignore them);
// the walks that share them go through their context nodes in document
// order, on the preceding axes in reverse document order. With climbs, the
// following and preceding walks remember where the climb from each node at
// their start led, and walks in any order reuse it.
class AxisWalk {
public:
    AxisWalk(DOMProvider& provider, Axis axis, NodeHandle contextNode, NodeMarks* marks = nullptr,
             NodeMarks* climbs = nullptr);
    // The next node, 0 once the axis is exhausted (and from then on).
    NodeHandle next();
    Axis axis() const { return axis_; }
    DOMProvider& provider() const { return provider_; }

private:
    inline NodeHandle step();
    NodeHandle afterSubtree(NodeHandle h);
    NodeHandle climbPreceding(NodeHandle h);
    // Records found and chain for the nodes from h up to below stop.
    void rememberClimb(NodeHandle h, NodeHandle stop, NodeHandle found, NodeHandle chain);

    DOMProvider& provider_;
    Axis axis_;
    NodeHandle context_;
    NodeMarks* marks_;
    NodeMarks* climbs_;
    NodeHandle cursor_ = 0;
    // Preceding axis: the ancestor of the context node whose earlier children
    // the walk is in; reaching it from below climbs on instead of yielding it.
    NodeHandle chain_ = 0;
    bool done_ = false;
};

// Walks one step from start, counting context positions per predicate
// (passes that only count serve the predicates that call last()), and hands
// the nodes of the final pass to sink; along, when set, replaces the step's
// axis. The final pass walks with marks when they are given (predicates
// that cannot depend on positions only); every pass with climbs when they
// are given. 0, or 1 after an error.
int walkStep(Situation& situation, const LocationStep& step, NodeHandle start, Context& predicateContext,
             int resolvingGlobals, StepSink& sink, Axis along = AXIS_NONE, NodeMarks* marks = nullptr,
             NodeMarks* climbs = nullptr);

// Sorts the context's nodes into document order, drops duplicates and
// positions it at its first node; a list already in strict order is left as
// it is. 0, or 1 after an error.
int sortNodeSet(Situation& situation, Context& nodes);

// The default priority of a template whose pattern is this location path:
// 0.5 for several steps or a step with predicates; for one step, by its node
// test: node(), text(), comment() and processing-instruction() without a
// target -0.5, processing-instruction('target') 0, a name 0, prefix:* -0.25,
// * -0.5.
double defaultPriority(const Expression& path);

// Reports an XPath error at owner (or straight to the situation without
// one), with one argument or none; answers 1.
int reportXPathError(Situation& situation, ExpressionOwner* owner, int code, const Str& arg1 = Str());
// Resolves the n bytes at name at owner, without the default namespace. 0, or 1 after an error.
int resolveXPathName(Situation& situation, ExpressionOwner* owner, QName& out, const char* name, int n);

// One step of a location path. The predicates are owned.
class LocationStep : public Allocated {
public:
    explicit LocationStep(ExpressionOwner* owner) : owner(owner) {}
    ~LocationStep();
    LocationStep(const LocationStep&) = delete;
    LocationStep& operator=(const LocationStep&) = delete;

    // Reads one step with its predicates from the token at position; the
    // position ends behind it. 0, or 1 after an error was reported.
    int parse(Situation& situation, Tokenizer& tokenizer, int& position);
    // The next node of the walk that passes the node test (along the walk's axis); 0 at the end.
    NodeHandle nextOnAxis(AxisWalk& walk) const
    {
        for (NodeHandle x = walk.next(); x; x = walk.next())
            if (matchesNodeTest(walk.provider(), x, walk.axis()))
                return x;
        return 0;
    }
    // The node test together with the axis's principal node type.
    bool matchesNodeTest(DOMProvider& provider, NodeHandle node) const { return matchesNodeTest(provider, node, axis); }
    bool matchesNodeTest(DOMProvider& provider, NodeHandle node, Axis along) const;

    Axis axis = AXIS_NONE;
    NodeTestKind nodeTest = NT_NAME;
    // Ids of the owner's dictionary; a local part "*" stands for any name.
    QName name;
    // The target of processing-instruction('target'); empty otherwise.
    Str literal;
    PList<Expression*> predicates{0};
    // Some predicate is positional: pattern matching evaluates the whole step from the node's parent.
    std::uint32_t hasPositionalPredicate = 0;
    // The first predicate is the only positional one: a pattern finds the
    // node's position by counting the siblings before it.
    std::uint32_t onlyFirstPredicatePositional = 0;
    ExpressionOwner* owner;

    // The name test's texts in the owner's dictionary, looked up on first use.
    mutable const Str* testLocal = nullptr;
    mutable const Str* testUri = nullptr;
    mutable bool testTextsKnown = false;
    // The local part is "*".
    mutable bool testAnyLocal = false;
};

// A compiled expression node, and also a value: evaluation writes each
// result into a caller-owned Expression of kind atom. The root of a tree of
// nodes owns all of it: arguments, step, values and names.
class Expression : public Allocated {
public:
    // Paths and steps are node sets (a step gets its LocationStep), attribute
    // value templates strings, every other kind undetermined.
    Expression(ExpressionOwner* owner, ExpressionKind kind);
    ~Expression();
    Expression(const Expression&) = delete;
    Expression& operator=(const Expression&) = delete;

    // Deletes the arguments and what the node holds by its kind (the value
    // of an atom, the name of a variable or extension call, the step, the
    // fragment's tree); type and kind stay.
    void clearContent();

    // Each clears the content and makes the node an atom of the value's type.
    void setNumber(const Number& value);
    void setString(const Str& value);
    void setString(const DStr& value);
    void setString(const char* value);
    // The n bytes at bytes (which must not be this value's own text).
    void setStringBytes(const char* bytes, int n);
    void setBoolean(int value);
    // A string atom that reads text without owning it; text must outlive this value.
    void borrowString(const Str& text);
    // Whether this is a string atom.
    bool isStringAtom() const { return kind == EX_ATOM && type == VT_STRING; }

    // Makes the node a result-tree fragment (kind 7, a node set) with a new
    // temporary tree, which the caller fills and the node owns.
    void setFragment();
    Tree* getFragment() const { return fragment; }

    // Appends a new step node of this owner with that axis and node test.
    void appendStep(Axis axis, NodeTestKind nodeTest);

    ExpressionOwner* getOwner() const { return owner; }
    // Whether this node, an argument or a step's predicate (recursively) has that kind.
    bool containsKind(ExpressionKind kind) const;

    // Reports an error at the owner with one argument (or none); answers 1.
    int report(Situation& situation, int code, const Str& arg1 = Str()) const
    {
        return reportXPathError(situation, owner, code, arg1);
    }

    // Parsing (called on a fresh node of kind none). With pattern set the
    // result must also be an XSLT pattern. 0, or 1 after an error.
    int parse(Situation& situation, const Str& text, int pattern);
    int parseRange(Situation& situation, Tokenizer& tokenizer, int from, int to);
    int parseBasic(Situation& situation, Tokenizer& tokenizer, int from, int to);
    int parsePath(Situation& situation, Tokenizer& tokenizer, int& position, int afterFilter);
    // 0 not positional, 1 positional, 2 calls last(); sets usesLast.
    int analysePositional(int depth);
    int checkPattern(Situation& situation);
    // Sets a positional step predicate's bounds from its form (a number, or
    // position() compared with a number); other forms get no bounds.
    void setPositionBounds();

    // Evaluation. Every operation answers 0, or 1 after an error was reported.
    // Evaluates this node at the context into result, which the caller owns.
    int evaluate(Situation& situation, Expression& result, Context& context, int resolvingGlobals);
    // Evaluates this node at the context and appends the string of its
    // value to out, as evaluate and appendString would, without making the
    // value where the text can be had directly (literals, attribute value
    // templates, the first node of a node set).
    int evaluateToText(Situation& situation, DStr& out, Context& context, int resolvingGlobals);
    // The conversions of an evaluated value.
    void appendString(Situation& situation, DStr& out) const;
    void toString(Situation& situation, Str& out) const;
    // The string of the value without a copy: a string atom's own text, the
    // text of an own attribute or text node through a view in scratch, else
    // the text built in scratch.
    const Str& textValue(Situation& situation, TextScratch& scratch) const;
    void toNumber(Situation& situation, Number& out) const;
    bool toBoolean() const;
    // A comparison (EX_EQ to EX_GE) of this evaluated value with another.
    int compare(Situation& situation, bool& out, const Expression& other, ExpressionKind op) const;
    // or, and, comparisons and arithmetic over evaluated operands.
    int evaluateOperator(Situation& situation, Expression& result, PList<Expression*>& operands);
    // A function of the core library (or current()) over evaluated arguments.
    int callFunction(Situation& situation, Expression& result, PList<Expression*>& arguments, Context& context);
    // A new context holding this expression's node set, started at the input
    // context's node at position (-1: its current position); out is set only on success.
    int createContext(Situation& situation, Context*& out, Context& input, int position, int resolvingGlobals);
    // createContext of a union: its parts' node sets in document order, each node once.
    int uniteParts(Situation& situation, Context*& out, Context& input, int position, int resolvingGlobals);
    // The node set of a location path from start; the input's current node
    // becomes the new context's current node.
    int createPathContext(Situation& situation, Context*& out, NodeHandle start, Context& input,
                          int resolvingGlobals);
    // Pattern matching of the node at the context's position: 0 with matched
    // set, or 1 after an error in a predicate.
    int matchesPattern(Situation& situation, Context& context, bool& matched, int resolvingGlobals);
    // Steps 0 to index of this path against node, the last of them tested on node.
    int matchSteps(Situation& situation, NodeHandle node, int index, bool& matched, int resolvingGlobals);
    // This step node against one node.
    int matchStep(Situation& situation, NodeHandle node, bool& matched, int resolvingGlobals);
    // Predicate test at the context: a number equals the position, anything else as a boolean.
    int evaluatePredicate(Situation& situation, Context& context, bool& out, int resolvingGlobals);

    // Walks the steps of this path from start when it is a node, else from
    // the nodes of *nodes (document order, no duplicates); the node set of
    // the path in document order replaces *nodes. A step from many nodes
    // takes them freed of duplicates; a step that cannot give one node from
    // two context nodes takes each node of the step before as it comes.
    int walkPath(Situation& situation, NodeHandle start, Holder<Context>& nodes, Context& predicateContext,
                 int resolvingGlobals);
    // walkPath with a predicate context whose current node is the input's,
    // made only when some step has predicates.
    int walkWithPredicateContext(Situation& situation, NodeHandle start, Holder<Context>& nodes, Context& input,
                                 int resolvingGlobals);

    // Makes the node a node-set atom holding nodes (owned).
    void setNodeSet(Context* nodes);
    // The context of a node-set value, else null.
    Context* getNodeSet() const { return kind == EX_ATOM && type == VT_NODESET ? value_.nodeSet : nullptr; }
    // The variable's binding through the owner's scope, evaluating a global on demand when allowed.
    int findVariable(Situation& situation, Expression*& bound, int resolvingGlobals) const;
    // prefix:local (or local) of a QName of the owner's dictionary.
    void nameText(const QName& name, Str& out) const;

    // Values of an atom.
    double numberValue() const { return value_.number; }
    // The text of a string atom; null for an atom of another type.
    const Str* stringValue() const { return type == VT_STRING ? value_.string : nullptr; }
    int booleanValue() const { return static_cast<int>(value_.boolean); }
    // The name of a variable reference or an extension-function call (null until resolved).
    const QName* qname() const { return (kind == EX_VARIABLE || kind == EX_EXTENSION) ? value_.name : nullptr; }

    ValueType type;
    ExpressionKind kind;
    // Operands, steps, predicates or parts, in order; owned.
    PList<Expression*> args{1};
    // Kind EX_STEP only; owned.
    LocationStep* step = nullptr;
    // Kind EX_FILTER: the last argument is a relative path that continues the filter.
    std::uint32_t hasPath = 0;
    // Kind EX_FRAGMENT: the fragment's temporary tree; owned.
    Tree* fragment = nullptr;
    // Of a predicate: the lowest and highest context positions that can satisfy it; 0 = no bound.
    std::int32_t positionFrom = 0;
    std::int32_t positionTo = 0;
    // Of a predicate: it calls last().
    std::uint32_t usesLast = 0;
    // Of a string atom: the text is another Expression's, not owned (an
    // operand reading a literal while the call it belongs to runs).
    std::uint32_t borrowsString = 0;
    ExpressionOwner* owner;

private:
    // Frees the value by type or kind; the slot is left clear.
    void clearValue();
    // Appends a new operand node of this owner and parses from..to into it.
    int parseArgument(Situation& situation, Tokenizer& tokenizer, int from, int to);
    // Parses the arguments of a function call whose name is at from and whose ')' should be at to.
    int parseArguments(Situation& situation, Tokenizer& tokenizer, int from, int to);
    int checkPatternAlternative(Situation& situation);
    // Keeps the nodes of *nodes that pass predicates from..to of args, each at the list positioned there.
    // Keeps the nodes that pass predicates from to to; nodes is replaced.
    int filterByPredicates(Situation& situation, Holder<Context>& nodes, PList<Expression*>& predicates, int from,
                           int to, int resolvingGlobals);
    int coreFunction(Situation& situation, Expression& result, PList<Expression*>& arguments, Context& context);
    // createContext of a filter path $v/... without predicates, reading the
    // variable's node set in place: 0, 1 after an error, or 2 when the
    // variable holds no node-set value (the general way takes it).
    int walkFromVariable(Situation& situation, Context*& out, Context& input, int resolvingGlobals);

    // Numbers are held in place; strings, names and node sets are owned.
    union {
        double number;
        Str* string;
        std::uint32_t boolean;
        QName* name;
        Context* nodeSet;
    } value_;
};

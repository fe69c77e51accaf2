// XPath evaluation of values: the dispatch by kind, conversions between the
// four types, comparisons (node sets compared by sorting and extremes, never
// pair by pair) and the logical and arithmetic operators.
#include <cmath>
#include <cstring>

#include "engine/base/holder.h"
#include "engine/base/situation.h"
#include "engine/base/stackguard.h"
#include "engine/tree/domprovider.h"
#include "engine/tree/tree.h"
#include "engine/tree/vertex.h"
#include "engine/xpath/expression.h"
#include "engine/xpath/owner.h"

namespace {

// Evaluated operands or arguments: one block holding the list's pointers
// and then the Expressions they point at, in order; the list is full and
// never grows. The Expressions are destroyed with the list, whose base frees
// the block.
static_assert(alignof(Expression) <= alignof(Expression*), "Expressions follow the pointers in one block");
struct Operands : PList<Expression*> {
    Operands() : PList<Expression*>(1) {}
    ~Operands() override
    {
        // The Expressions were built in place inside the list's block, so each destructor is
        // called by hand; deleting one would pass an address inside the block to the allocator. A
        // list never filled has count_ 0 and the loop does nothing.
        for (int i = 0; i < count_; ++i)
            (*this)[i]->~Expression();
    }
    // Fills the list with n fresh Expressions of owner.
    void make(int n, ExpressionOwner* owner)
    {
        // The byte length of the pointer array is also the offset of the first Expression: with
        // 8-byte pointers and n = 3 the values start at byte 24. The assertion above keeps that
        // offset aligned for them.
        const std::size_t pointers = sizeof(Expression*) * static_cast<std::size_t>(n);
        void* block = allocateMemory(pointers + sizeof(Expression) * static_cast<std::size_t>(n));
        auto** slots = static_cast<Expression**>(block);
        auto* values = reinterpret_cast<Expression*>(static_cast<char*>(block) + pointers);
        for (int i = 0; i < n; ++i)
            slots[i] = new (values + i) Expression(owner, EX_NONE);
        // The block is handed to the base by hand; allocated_ and count_ both become n, which
        // makes the list full. The destructor relies on count_ matching the number of Expressions
        // built.
        items_ = block;
        allocated_ = n;
        count_ = n;
    }
};

// Operands::make out of line, so that its locals stay out of evaluate's frame.
[[gnu::noinline]] void makeOperands(Operands& operands, int n, ExpressionOwner* owner) { operands.make(n, owner); }

// Gives the operator that keeps the answer when the two sides change places: 3 < x becomes x > 3.
// Equality and inequality are symmetric and come back unchanged.
ExpressionKind mirrored(ExpressionKind op)
{
    switch (op) {
    case EX_LT:
        return EX_GT;
    case EX_GT:
        return EX_LT;
    case EX_LE:
        return EX_GE;
    case EX_GE:
        return EX_LE;
    default:
        return op;
    }
}

// The greater-than cases swap the sides of lessThan. The cases with equality join two positive
// tests instead of negating the opposite one, since a negation would turn an unordered pair (NaN)
// into true.
bool compareNumbers(ExpressionKind op, const Number& a, double b)
{
    switch (op) {
    case EX_EQ:
        return a == b;
    case EX_NEQ:
        return !(a == b);
    case EX_LT:
        return a.lessThan(b);
    case EX_GT:
        return Number(b).lessThan(a);
    case EX_LE:
        return a.lessThan(b) || a == b;
    case EX_GE:
        return Number(b).lessThan(a) || a == b;
    default:
        return false;
    }
}

// Expects 0 or 1 on both sides, so that false orders before true; two different nonzero values
// would count as unequal here.
bool compareBooleans(ExpressionKind op, int a, int b)
{
    switch (op) {
    case EX_EQ:
        return a == b;
    case EX_NEQ:
        return a != b;
    case EX_LT:
        return a < b;
    case EX_GT:
        return a > b;
    case EX_LE:
        return a <= b;
    case EX_GE:
        return a >= b;
    default:
        return false;
    }
}

// The lengths are compared first, so texts of different length are settled without looking at
// their bytes.
bool sameString(const Str& a, const Str& b) { return a.length() == b.length() && a.compare(b) == 0; }

// The string value of a node, emptied first.
void nodeString(DOMProvider& provider, NodeHandle node, DStr& out)
{
    // appendStringValue adds to what is there, and callers reuse one buffer for many nodes;
    // without this the values would run together.
    out.empty();
    provider.appendStringValue(node, out);
}

// Goes through the node's string value. What scratch held before is lost; it is passed in so that
// a loop over nodes can keep one buffer.
double nodeNumber(DOMProvider& provider, NodeHandle node, DStr& scratch)
{
    nodeString(provider, node, scratch);
    Number n;
    n.setFromString(scratch);
    return n;
}

// The string values of a node set, one buffer, sorted for binary search.
class SortedStrings : public SortAccess {
public:
    SortedStrings(DOMProvider& provider, const Context& nodes)
    {
        DStr scratch;
        for (int i = 0; i < nodes.getSize(); ++i) {
            nodeString(provider, nodes[i], scratch);
            // Each span records an offset, not a pointer, because the buffer may move while it
            // grows. The values "b" and "ab" give the bytes "bab" with spans {0,1} and {1,2},
            // which sorting turns into {1,2}, {0,1}.
            spans_.append({bytes_.length(), scratch.length()});
            bytes_ += scratch;
        }
        // The base pointer is taken once all text is in. Nothing may be appended afterwards, as
        // every comparison reads through this pointer.
        bytes_.consolidate();
        base_ = static_cast<char*>(bytes_);
        if (spans_.count() > 1)
            sortRangeWith(*this, 0, spans_.count() - 1);
    }
    bool contains(const char* text, int n) const
    {
        // The search must use the same order3 as the sort. A negative order means the middle entry
        // sorts before the text, so the search goes on to the right. With no entries hi starts at
        // -1 and the answer is false.
        int lo = 0, hi = spans_.count() - 1;
        while (lo <= hi) {
            int mid = (lo + hi) / 2;
            int order = order3(spans_[mid], text, n);
            if (order == 0)
                return true;
            if (order < 0)
                lo = mid + 1;
            else
                hi = mid - 1;
        }
        return false;
    }
    int compare(int i, int j) override { return order3(spans_[i], base_ + spans_[j].start, spans_[j].length); }
    // Sorting moves the spans alone; the bytes stay where they were appended.
    void swap(int i, int j) override
    {
        Span t = spans_[i];
        spans_[i] = spans_[j];
        spans_[j] = t;
    }

private:
    struct Span {
        int start;
        int length;
    };
    int order3(const Span& s, const char* text, int n) const
    {
        // Bytes decide first, then length, so "ab" sorts before "abc". When either text is empty,
        // common is 0 and memcmp is not called.
        int common = s.length < n ? s.length : n;
        int order = common ? std::memcmp(base_ + s.start, text, static_cast<std::size_t>(common)) : 0;
        if (order)
            return order;
        return s.length == n ? 0 : (s.length < n ? -1 : 1);
    }
    DStr bytes_;
    const char* base_ = nullptr;
    List<Span> spans_{4};
};

// Some pair of nodes from a and b compares true under op.
bool compareNodeSets(DOMProvider& provider, ExpressionKind op, const Context& a, const Context& b)
{
    int n = a.getSize(), m = b.getSize();
    // With an empty side there is no pair to satisfy the operator, so even `!=` answers false.
    if (!n || !m)
        return false;
    DStr scratch;
    if (op == EX_EQ) {
        // Only b is sorted; each value of a is then looked up by binary search, which avoids n
        // times m string comparisons.
        SortedStrings right(provider, b);
        for (int i = 0; i < n; ++i) {
            nodeString(provider, a[i], scratch);
            if (right.contains(static_cast<char*>(scratch), scratch.length()))
                return true;
        }
        return false;
    }
    if (op == EX_NEQ) {
        // False only when every node of both sets has one and the same string value.
        Str first;
        nodeString(provider, a[0], scratch);
        first = scratch;
        // Looking for one value that differs from a[0] is enough. If it is in b, it forms a pair
        // with a[0]. If it is in a, b[0] cannot equal both it and a[0], so one of the two pairs
        // differs: {x, y} against {x} is true through y and x.
        for (int side = 0; side < 2; ++side) {
            const Context& c = side ? b : a;
            for (int i = 0; i < c.getSize(); ++i) {
                nodeString(provider, c[i], scratch);
                if (!sameString(first, scratch))
                    return true;
            }
        }
        return false;
    }
    // Ordering: the smallest left against the greatest right (or the
    // reverse); NaN compares false with everything and is left out.
    bool less = op == EX_LT || op == EX_LE;
    // These flags say whether a side has given a number yet. The first one replaces the starting 0
    // whatever its size, so that 0 never takes part in the comparison.
    bool haveLeft = false, haveRight = false;
    double left = 0, right = 0;
    for (int i = 0; i < n; ++i) {
        double x = nodeNumber(provider, a[i], scratch);
        if (std::isnan(x))
            continue;
        // For `<` and `<=` the left side keeps its minimum and the right its maximum; for `>` and
        // `>=` it is the other way round. With {5, 9} < {3, 7} the test is 5 < 7, true; with {5,
        // 9} > {3, 7} it is 9 > 3.
        if (!haveLeft || (less ? x < left : x > left))
            left = x;
        haveLeft = true;
    }
    for (int i = 0; i < m; ++i) {
        double x = nodeNumber(provider, b[i], scratch);
        if (std::isnan(x))
            continue;
        if (!haveRight || (less ? x > right : x < right))
            right = x;
        haveRight = true;
    }
    // A side whose values were all NaN has no extreme, and the answer is false.
    return haveLeft && haveRight && compareNumbers(op, Number(left), right);
}

}  // namespace

// Rebuilds the "prefix:local" text of a name from its dictionary ids. The colon appears only with
// a non-empty prefix, and an id the dictionary does not find adds nothing. Without an owner there
// is no dictionary and the text is empty.
void Expression::nameText(const QName& name, Str& out) const
{
    if (!owner) {
        out.empty();
        return;
    }
    HashTable& dictionary = owner->dictionary();
    const Str* prefix = dictionary.find(name.prefix);
    const Str* local = dictionary.find(name.local);
    DStr joined;
    if (name.prefix != kNoNameId && prefix && prefix->length()) {
        joined += *prefix;
        joined += ':';
    }
    if (local)
        joined += *local;
    out = joined;
}

// On 0, bound is non-null and still belongs to the scope, so the caller must not delete it. On 1
// an error has ended the lookup and bound must not be used.
int Expression::findVariable(Situation& situation, Expression*& bound, int resolvingGlobals) const
{
    VariableScope* scope = owner ? owner->variables(situation) : nullptr;
    bound = scope ? scope->find(*value_.name) : nullptr;
    if (!bound && scope && resolvingGlobals) {
        // resolveGlobal answers a status and not the value, so the name is looked up a second time
        // after it succeeds. Its failure is passed on without adding the not-found error.
        if (scope->resolveGlobal(situation, *value_.name))
            return 1;
        bound = scope->find(*value_.name);
    }
    if (bound)
        return 0;
    Str name;
    nameText(*value_.name, name);
    return report(situation, XE_VARIABLE_NOT_FOUND, name);
}

namespace {

// Whether the stack limit is reached (one frame below the caller's, which
// errs on the safe side), after error 111 at the owner. An atom never
// recurses and is not checked. Out of line, so that evaluate's frame, which
// every nesting level repeats, stays as small.
[[gnu::noinline]] int stackExhaustedAt(Situation& situation, const Expression& e)
{
    if (e.kind == EX_ATOM || !KYR_STACK_EXHAUSTED(situation))
        return 0;
    ExpressionOwner* owner = e.getOwner();
    // Without an owner there is no place to report at, so the situation's own report is used and
    // its answer becomes the status.
    if (!owner)
        return reportStackExhausted(situation);
    owner->report(situation, MT_ERROR, kStackExhausted, Str(), Str());
    return 1;
}

}  // namespace

int Expression::evaluate(Situation& situation, Expression& result, Context& context, int resolvingGlobals)
{
    // Nested operands and globals evaluated on demand recurse here.
    if (stackExhaustedAt(situation, *this))
        return 1;
    switch (kind) {
    case EX_ATOM:
        switch (type) {
        case VT_NUMBER:
            result.setNumber(value_.number);
            break;
        case VT_STRING:
            result.setString(*value_.string);
            break;
        case VT_BOOLEAN:
            result.setBoolean(static_cast<int>(value_.boolean));
            break;
        case VT_NODESET:
            // The result takes ownership of the set it is given. Without the copy, this atom and
            // the result would both delete the same Context.
            result.setNodeSet(value_.nodeSet->copy());
            break;
        default:
            break;
        }
        return 0;
    case EX_VARIABLE: {
        Expression* bound;
        if (findVariable(situation, bound, resolvingGlobals))
            return 1;
        // The bound expression is evaluated into the caller's result, so a bound atom is copied
        // and stays usable for further references. The 0 stops it from resolving globals on
        // demand.
        return bound->evaluate(situation, result, context, 0);
    }
    case EX_PATH:
    case EX_FILTER:
    case EX_UNION: {
        Context* nodes;
        if (createContext(situation, nodes, context, -1, resolvingGlobals))
            return 1;
        // The new Context passes to the result, which deletes it when it is cleared.
        result.setNodeSet(nodes);
        return 0;
    }
    case EX_EXTENSION: {
        Str name;
        nameText(*value_.name, name);
        return report(situation, XE_FUNCTION_UNSUPPORTED, name);
    }
    case EX_FRAGMENT: {
        Holder<Context> root(new Context(context.getCurrentNode()));
        // The node handle is the address of the root inside this expression's own tree, so the
        // result must not be used after this fragment is deleted. The holder keeps the Context
        // until the result takes it.
        root->set(reinterpret_cast<NodeHandle>(&fragment->getRoot()));
        result.setNodeSet(root.release());
        return 0;
    }
    case EX_AVT: {
        DStr joined;
        for (int i = 0; i < args.count(); ++i) {
            // A fresh value for every part, turned into text at once. The result is set after the
            // last part, so a failing part leaves it as it was.
            Expression part(owner, EX_NONE);
            if (args[i]->evaluate(situation, part, context, resolvingGlobals))
                return 1;
            part.appendString(situation, joined);
        }
        result.setString(joined);
        return 0;
    }
    default:
        break;
    }
    // Relies on the numeric order of ExpressionKind: operators run from EX_OR to EX_UNION,
    // functions from EXF_LAST to just before EXF_UNKNOWN. Other kinds leave the result untouched
    // and answer 0. A new kind must be placed with these ranges in mind.
    if (kind < EX_OR || kind >= EXF_UNKNOWN || (kind > EX_UNION && kind < EXF_LAST))
        return 0;
    // Every operand is evaluated, left to right, before the operator runs:
    // `or` and `and` evaluate them all.
    Operands operands;
    // A call without arguments allocates nothing; callFunction then receives an empty list.
    if (args.count())
        makeOperands(operands, args.count(), owner);
    // A literal operand lends its text: the operands end with this call.
    for (int i = 0; i < args.count(); ++i)
        if (args[i]->isStringAtom())
            operands[i]->borrowString(*args[i]->value_.string);
        else if (args[i]->evaluate(situation, *operands[i], context, resolvingGlobals))
            return 1;
    // By now the kind is an operator or a function, as EX_UNION was answered in the switch;
    // everything above EX_NEGATE is therefore a function call.
    if (kind <= EX_NEGATE)
        return evaluateOperator(situation, result, operands);
    return callFunction(situation, result, operands, context);
}

// Appends the text that evaluate followed by appendString would give, but writes strings,
// templates and paths straight into out without an intermediate value. When a later part of a
// template fails, the text of the earlier parts stays in out.
int Expression::evaluateToText(Situation& situation, DStr& out, Context& context, int resolvingGlobals)
{
    switch (kind) {
    case EX_ATOM:
        if (type != VT_STRING)
            break;
        out += *value_.string;
        return 0;
    case EX_AVT:
        // This branch recurses without passing through evaluate, so it has to make the stack check
        // itself.
        if (stackExhaustedAt(situation, *this))
            return 1;
        for (int i = 0; i < args.count(); ++i)
            if (args[i]->evaluateToText(situation, out, context, resolvingGlobals))
                return 1;
        return 0;
    case EX_PATH:
    case EX_FILTER:
    case EX_UNION: {
        if (stackExhaustedAt(situation, *this))
            return 1;
        Context* made;
        if (createContext(situation, made, context, -1, resolvingGlobals))
            return 1;
        // The set is needed for its current node alone and is freed on return. A set without a
        // current node adds nothing.
        Holder<Context> nodes(made);
        if (const NodeHandle node = nodes->current())
            domProviderOf(situation).appendStringValue(node, out);
        return 0;
    }
    default:
        break;
    }
    Expression result(owner, EX_NONE);
    if (evaluate(situation, result, context, resolvingGlobals))
        return 1;
    result.appendString(situation, out);
    return 0;
}

void Expression::appendString(Situation& situation, DStr& out) const
{
    switch (type) {
    case VT_NUMBER: {
        char text[kNumberTextRoom];
        out.appendBytes(text, Number(value_.number).toText(text));
        break;
    }
    case VT_STRING:
        out += *value_.string;
        break;
    case VT_BOOLEAN:
        out += kValueTexts[value_.boolean ? VTX_TRUE : VTX_FALSE];
        break;
    case VT_NODESET: {
        // A node set's text is that of its current node, not of all its nodes joined; without one,
        // nothing is appended.
        NodeHandle node = value_.nodeSet->current();
        if (node)
            domProviderOf(situation).appendStringValue(node, out);
        break;
    }
    case VT_EXTERNAL:
        out += kValueTexts[VTX_EXTERNAL];
        break;
    default:
        break;
    }
}

void Expression::toString(Situation& situation, Str& out) const
{
    // An undetermined value leaves out unchanged rather than emptying it, so a caller that wants
    // empty text must pass an empty Str.
    if (type == VT_NONE)
        return;
    if (type == VT_STRING) {
        out = *value_.string;
        return;
    }
    DStr text;
    appendString(situation, text);
    out = text;
}

// Avoids a copy where it can. The reference may point into this value, into scratch or, through
// scratch, at a vertex's own text, so it holds only while all of them live unchanged.
const Str& Expression::textValue(Situation& situation, TextScratch& scratch) const
{
    if (type == VT_STRING)
        return *value_.string;
    // An attribute or text node of an own tree: its string value is its text.
    if (const Context* nodes = getNodeSet()) {
        const NodeHandle node = nodes->current();
        // An even handle above 1 is read as the address of a Vertex. Null, 1 and odd handles must
        // not be dereferenced and go through the provider below.
        if (node > 1 && (node & 1) == 0) {
            const Vertex* v = reinterpret_cast<const Vertex*>(node);
            if (v->kind() == VT_ATTRIBUTE || v->kind() == VT_TEXT) {
                const ValueVertex* leaf = static_cast<const ValueVertex*>(v);
                return scratch.view(leaf->text(), leaf->textLength());
            }
        }
    }
    DStr& text = scratch.text();
    appendString(situation, text);
    return text;
}

void Expression::toNumber(Situation& situation, Number& out) const
{
    switch (type) {
    case VT_NUMBER:
        out = value_.number;
        break;
    case VT_STRING:
        out.setFromString(*value_.string);
        break;
    case VT_BOOLEAN:
        out = value_.boolean ? 1.0 : 0.0;
        break;
    case VT_NODESET: {
        DStr text;
        // A node set becomes a number by way of its text, so only its current node counts.
        appendString(situation, text);
        out.setFromString(text);
        break;
    }
    default:
        out = 0.0;
        break;
    }
}

bool Expression::toBoolean() const
{
    switch (type) {
    case VT_NUMBER: {
        Number n(value_.number);
        // Zero of either sign and NaN are false. NaN needs its own test because it does not equal
        // 0 and would otherwise come out true.
        return !n.isNaN() && !(n == 0.0);
    }
    case VT_STRING:
        // Length alone decides: the strings "0" and "false" are both true.
        return value_.string->length() > 0;
    case VT_BOOLEAN:
        return value_.boolean != 0;
    case VT_NODESET:
        return !value_.nodeSet->isEmpty();
    default:
        return false;
    }
}

int Expression::compare(Situation& situation, bool& out, const Expression& other, ExpressionKind op) const
{
    if (type == VT_EXTERNAL || other.type == VT_EXTERNAL)
        return report(situation, XE_COMPARISON_OPERAND);
    // Puts the node set on the left, so the code below handles one arrangement only. 3 < nodes is
    // answered as nodes > 3, and the recursion goes one level deep, as the new left side is a node
    // set.
    if (type != VT_NODESET && other.type == VT_NODESET)
        return other.compare(situation, out, *this, mirrored(op));
    out = false;
    if (type != VT_NODESET) {
        // Without node sets, equality converts both sides to the stronger type: boolean before
        // number before string. Ordering is numeric whatever the types, so "10" < "9" compares 10
        // with 9 and is false.
        if (op == EX_EQ || op == EX_NEQ) {
            if (type == VT_BOOLEAN || other.type == VT_BOOLEAN) {
                out = compareBooleans(op, toBoolean(), other.toBoolean());
            } else if (type == VT_NUMBER || other.type == VT_NUMBER) {
                Number a, b;
                toNumber(situation, a);
                other.toNumber(situation, b);
                out = compareNumbers(op, a, b);
            } else {
                TextScratch aText, bText;
                // The outer comparison flips the answer for `!=`: equal strings give true ==
                // false, which is false.
                out = sameString(textValue(situation, aText), other.textValue(situation, bText)) == (op == EX_EQ);
            }
        } else {
            Number a, b;
            toNumber(situation, a);
            other.toNumber(situation, b);
            out = compareNumbers(op, a, b);
        }
        return 0;
    }

    DOMProvider& provider = domProviderOf(situation);
    const Context& nodes = *value_.nodeSet;
    DStr scratch;
    switch (other.type) {
    case VT_BOOLEAN:
        // Against a boolean the set counts as a whole, true when it has nodes; an empty set
        // therefore equals false, although it has no node to compare.
        out = compareBooleans(op, toBoolean(), other.toBoolean());
        break;
    case VT_NUMBER:
        for (int i = 0; i < nodes.getSize() && !out; ++i)
            out = compareNumbers(op, Number(nodeNumber(provider, nodes[i], scratch)), other.value_.number);
        break;
    case VT_NODESET:
        out = compareNodeSets(provider, op, nodes, *other.value_.nodeSet);
        break;
    default: {
        // A string (an undetermined value reads as the empty string).
        TextScratch otherText;
        const Str& text = other.textValue(situation, otherText);
        if (op == EX_EQ || op == EX_NEQ) {
            for (int i = 0; i < nodes.getSize() && !out; ++i) {
                nodeString(provider, nodes[i], scratch);
                // One matching node is enough for either operator, so nodes with the values "a"
                // and "b" are both `=` and `!=` to "a". An empty set leaves out false.
                out = sameString(scratch, text) == (op == EX_EQ);
            }
        } else {
            Number right;
            // The text is converted once, before the loop, since it is the same for every node.
            right.setFromString(text);
            for (int i = 0; i < nodes.getSize() && !out; ++i)
                out = compareNumbers(op, Number(nodeNumber(provider, nodes[i], scratch)), right);
        }
        break;
    }
    }
    return 0;
}

int Expression::evaluateOperator(Situation& situation, Expression& result, PList<Expression*>& operands)
{
    switch (kind) {
    case EX_OR:
    case EX_AND: {
        // The first decisive operand ends the scan.
        bool decisive = kind == EX_OR;
        // Starts as the answer for a scan that finds nothing decisive: false for `or`, true for
        // `and`.
        bool value = !decisive;
        for (int i = 0; i < operands.count(); ++i)
            if (operands[i]->toBoolean() == decisive) {
                value = decisive;
                break;
            }
        result.setBoolean(value);
        return 0;
    }
    case EX_EQ:
    case EX_NEQ:
    case EX_LT:
    case EX_LE:
    case EX_GT:
    case EX_GE: {
        bool value;
        // The count is checked before the operands are indexed; a wrong number is reported as a
        // syntax error.
        if (operands.count() != 2)
            return report(situation, XE_SYNTAX);
        if (operands[0]->compare(situation, value, *operands[1], kind))
            return 1;
        result.setBoolean(value);
        return 0;
    }
    case EX_NEGATE: {
        Number n;
        if (operands.count() != 1)
            return report(situation, XE_SYNTAX);
        operands[0]->toNumber(situation, n);
        result.setNumber(-static_cast<double>(n));
        return 0;
    }
    default:
        break;
    }
    if (operands.count() < 1)
        return report(situation, XE_SYNTAX);
    Number n;
    operands[0]->toNumber(situation, n);
    double a = n;
    // Folds from the left, so 10 - 3 - 2 gives (10 - 3) - 2 = 5. A single operand passes through
    // as its number.
    for (int i = 1; i < operands.count(); ++i) {
        operands[i]->toNumber(situation, n);
        double b = n;
        switch (kind) {
        case EX_PLUS:
            a += b;
            break;
        case EX_MINUS:
            a -= b;
            break;
        case EX_MULT:
            a *= b;
            break;
        case EX_DIV:
            a /= b;
            break;
        case EX_MOD:
            // fmod keeps the sign of the dividend: -5 mod 2 is -1 and 5 mod -2 is 1.
            a = std::fmod(a, b);
            break;
        default:
            break;
        }
    }
    // Negative zero equals 0.0 and is replaced by plain zero, as in -3 * 0. NaN fails the test and
    // goes through unchanged.
    result.setNumber(a == 0.0 ? 0.0 : a);
    return 0;
}

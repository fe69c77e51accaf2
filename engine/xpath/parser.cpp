// The XPath parser: splits token ranges at the operator of lowest precedence
// outside brackets, parses what remains as a primary, filter, call or path,
// derives the position bounds of step predicates and checks patterns.
#include "engine/xpath/expression.h"

#include <climits>
#include <cmath>

#include "engine/base/holder.h"
#include "engine/base/situation.h"
#include "engine/base/stackguard.h"
#include "engine/xpath/tokenizer.h"

namespace {

// Precedence class of an operator token, lowest binding first; -1 for others.
int precedenceClass(TokenKind kind)
{
    switch (kind) {
    case TOK_OR:
        return 0;
    case TOK_AND:
        return 1;
    case TOK_EQ:
    case TOK_NEQ:
        return 2;
    case TOK_LT:
    case TOK_GT:
    case TOK_LE:
    case TOK_GE:
        return 3;
    case TOK_PLUS:
    case TOK_MINUS:
        return 4;
    case TOK_MULT:
    case TOK_DIV:
    case TOK_MOD:
        return 5;
    // Union binds tighter than the sign, so -a|b splits at the sign first and negates the union
    // a|b.
    case TOK_NEGATE:
        return 6;
    case TOK_UNION:
        return 7;
    default:
        return -1;
    }
}

bool startsStep(TokenKind kind)
{
    return kind == TOK_NAME || kind == TOK_AXISNAME || kind == TOK_NTYPE || kind == TOK_PERIOD ||
           kind == TOK_DPERIOD || kind == TOK_AT;
}

bool isOpening(TokenKind kind) { return kind == TOK_LPAREN || kind == TOK_LBRACKET; }
bool isClosing(TokenKind kind) { return kind == TOK_RPAREN || kind == TOK_RBRACKET; }

// Casting a double outside the 32-bit range is undefined, so the limits are tested first. NaN
// fails both tests and would reach the cast; callers must rule it out.
std::int32_t saturate(double value)
{
    if (value >= 2147483647.0)
        return INT32_MAX;
    if (value <= -2147483648.0)
        return INT32_MIN;
    return static_cast<std::int32_t>(value);
}

}  // namespace

// Works in three stages: the text becomes tokens, parseRange builds the tree below this node, and
// a pattern is then checked on the finished tree. Each stage reports its own error, and a nonzero
// answer means that one was reported.
int Expression::parse(Situation& situation, const Str& text, int pattern)
{
    Tokenizer tokenizer(*this);
    if (tokenizer.tokenize(situation, text))
        return 1;
    if (parseRange(situation, tokenizer, 0, tokenizer.count() - 1))
        return 1;
    if (pattern && checkPattern(situation))
        return 1;
    return 0;
}

int Expression::parseArgument(Situation& situation, Tokenizer& tokenizer, int from, int to)
{
    auto* operand = new Expression(owner, EX_NONE);
    // The operand joins args before it is parsed, so the tree owns it even when its parse fails.
    // Callers also rely on it being the last argument afterwards.
    args.appendOwned(operand);
    return operand->parseRange(situation, tokenizer, from, to);
}

int Expression::parseRange(Situation& situation, Tokenizer& tokenizer, int from, int to)
{
    // Every nesting (brackets, predicates, arguments, signs) passes here.
    if (KYR_STACK_EXHAUSTED(situation))
        return report(situation, kStackExhausted);
    // Catches a missing operand: in "1 +" the right side starts after its own end. The test comes
    // before the end token is dropped, so a range of just that token goes on to parsePath, which
    // reports it as empty.
    if (to < from)
        return report(situation, XE_SYNTAX);
    if (tokenizer.kind(to) == TOK_END)
        --to;
    // The pair is dropped only when the first parenthesis closes at the last token. "((a))" loses
    // both pairs, but "(1)+(2)" keeps its own, as its first parenthesis closes before the plus.
    while (from < to && tokenizer.kind(from) == TOK_LPAREN && tokenizer.kind(to) == TOK_RPAREN &&
           tokenizer.findClosing(from) == to) {
        ++from;
        --to;
    }

    // Right to left: the rightmost operator of the lowest class splits, so
    // two-operand operators associate to the left.
    int split = -1, leftmost = -1, lowest = 8;
    for (int i = to; i >= from; --i) {
        TokenKind k = tokenizer.kind(i);
        if (isClosing(k)) {
            TokenKind open = k == TOK_RPAREN ? TOK_LPAREN : TOK_LBRACKET;
            // Walks left to the opener of this bracket, counting only brackets of the same sort.
            // Setting i to the opener then hides everything inside, so operators in predicates and
            // arguments cannot split this range.
            int level = 0, j = i;
            for (; j >= from; --j) {
                TokenKind kj = tokenizer.kind(j);
                if (kj == k)
                    ++level;
                else if (kj == open && --level == 0)
                    break;
            }
            if (j < from)
                return report(situation, XE_OPENER_EXPECTED);
            i = j;
            continue;
        }
        int c = precedenceClass(k);
        if (c < 0)
            continue;
        // Strictly lower, so among equals the one met first, the rightmost, stays: "1-2-3" splits
        // at the second minus and gives (1-2)-3. The start value 8 lies above every class, so the
        // first operator found is taken and split is set before the branch below reads it.
        if (c < lowest) {
            lowest = c;
            split = leftmost = i;
        } else if (k == tokenizer.kind(split)) {
            // For "a or b or c" split stays at the second "or" and leftmost moves to the first.
            // Only or, and and | use it, and each of these is alone in its class.
            leftmost = i;
        }
    }
    if (split < 0)
        return parseBasic(situation, tokenizer, from, to);

    TokenKind op = tokenizer.kind(split);
    // The table is indexed by token, so its rows must follow the order of the operator tokens from
    // TOK_OR on.
    const OperatorRow& row = kOperatorTable[op - TOK_OR];
    kind = row.kind;
    type = row.type;
    if (row.arity == 1) {
        if (split != from)
            return report(situation, XE_SYNTAX);
        return parseArgument(situation, tokenizer, from + 1, to);
    }
    // The left operand must be parsed first: it becomes args[0] and the right one args[1], the
    // order setPositionBounds reads.
    if (row.arity == 2)
        return parseArgument(situation, tokenizer, from, split - 1) ||
               parseArgument(situation, tokenizer, split + 1, to);
    // or, and, |: one node with an operand between each two occurrences.
    if (parseArgument(situation, tokenizer, from, leftmost - 1))
        return 1;
    // In "a or b[c or d] or e" the operators stand at 1, 5 and 8. The one at 5 has level 1 and is
    // passed over, so the operands are tokens 0, 2 to 7 and 9, all under one node.
    int start = leftmost + 1, level = 0;
    for (int j = leftmost + 1; j <= to; ++j) {
        TokenKind k = tokenizer.kind(j);
        if (level == 0 && k == op) {
            if (parseArgument(situation, tokenizer, start, j - 1))
                return 1;
            start = j + 1;
        } else if (isOpening(k)) {
            ++level;
        } else if (isClosing(k)) {
            --level;
        }
    }
    return parseArgument(situation, tokenizer, start, to);
}

// Handles a range without an operator outside brackets. A primary followed by [, / or // becomes a
// filter, a primary alone becomes its own node, and whatever else is read as a path. Each branch
// must use up the range to its last token, or it reports a syntax error.
int Expression::parseBasic(Situation& situation, Tokenizer& tokenizer, int from, int to)
{
    TokenKind first = tokenizer.kind(from);
    const TokenItem& token = tokenizer[from];

    // The end of a primary expression at from, -1 when there is none.
    int end = -1;
    if (first == TOK_FNAME || first == TOK_LPAREN) {
        int open = first == TOK_FNAME ? from + 1 : from;
        if (tokenizer.kind(open) == TOK_LPAREN) {
            int close = tokenizer.findClosing(open);
            if (tokenizer.kind(close) == TOK_RPAREN)
                end = close;
        }
    } else if (first == TOK_VARIABLE || first == TOK_LITERAL || first == TOK_NUMBER) {
        end = from;
    }

    if (end >= 0 && end + 1 <= to) {
        TokenKind after = tokenizer.kind(end + 1);
        if (after == TOK_LBRACKET || after == TOK_SLASH || after == TOK_DSLASH) {
            // A filter's args hold the primary, then its predicates, then at most one path. For
            // $x[1][2]/a these are $x, 1, 2 and the path.
            kind = EX_FILTER;
            type = VT_NODESET;
            if (parseArgument(situation, tokenizer, from, end))
                return 1;
            int position = end + 1;
            while (position <= to && tokenizer.kind(position) == TOK_LBRACKET) {
                int close = tokenizer.findClosing(position);
                // The search for the bracket is not limited to this range, so a match beyond to
                // counts as missing.
                if (tokenizer.kind(close) == TOK_END || close > to)
                    return report(situation, XE_RBRACKET_EXPECTED);
                if (close == position + 1)
                    return report(situation, XE_SYNTAX);
                if (parseArgument(situation, tokenizer, position + 1, close - 1))
                    return 1;
                // This is the predicate that parseArgument has just appended. Its bounds are
                // worked out only when it depends on the position.
                Expression* predicate = args.last();
                if (predicate->analysePositional(0))
                    predicate->setPositionBounds();
                position = close + 1;
            }
            if (position <= to &&
                (tokenizer.kind(position) == TOK_SLASH || tokenizer.kind(position) == TOK_DSLASH)) {
                auto* path = new Expression(owner, EX_PATH);
                args.appendOwned(path);
                // The 1 keeps parsePath from adding a root step, since this path starts from the
                // nodes of the filter.
                if (path->parsePath(situation, tokenizer, position, 1))
                    return 1;
                // Tells a path in the last place of args from one more predicate.
                hasPath = 1;
            }
            if (position != to + 1)
                return report(situation, XE_SYNTAX);
            return 0;
        }
    }

    switch (first) {
    case TOK_VARIABLE: {
        kind = EX_VARIABLE;
        type = VT_NONE;
        Holder<QName> name(new QName);
        // Leaves out the leading $ of the token. The holder frees the name if it cannot be
        // resolved; after that the node takes it over.
        if (resolveXPathName(situation, owner, *name, token.start + 1, token.length - 1))
            return 1;
        value_.name = name.release();
        return to == from ? 0 : report(situation, XE_SYNTAX);
    }
    case TOK_LITERAL: {
        Str text;
        // Leaves out the two quotes: 'ab' has length 4 and yields the 2 characters from the second
        // one on.
        text.assignBytes(token.start + 1, token.length - 2);
        setString(text);
        return to == from ? 0 : report(situation, XE_SYNTAX);
    }
    case TOK_NUMBER: {
        Str text;
        text.assignBytes(token.start, token.length);
        Number number;
        number.setFromString(text);
        setNumber(number);
        return to == from ? 0 : report(situation, XE_SYNTAX);
    }
    case TOK_FNAME: {
        const FunctionRow& row = lookupFunction(token.start, token.length);
        // A row without a name means that the function is not in the table; the call then keeps
        // its resolved name for an extension.
        if (row.name) {
            kind = row.kind;
            type = row.type;
        } else {
            kind = EX_EXTENSION;
            type = VT_NONE;
            Holder<QName> name(new QName);
            if (resolveXPathName(situation, owner, *name, token.start, token.length))
                return 1;
            value_.name = name.release();
        }
        return parseArguments(situation, tokenizer, from, to);
    }
    default: {
        kind = EX_PATH;
        type = VT_NODESET;
        int position = from;
        if (parsePath(situation, tokenizer, position, 0))
            return 1;
        return position == to + 1 ? 0 : report(situation, XE_SYNTAX);
    }
    }
}

int Expression::parseArguments(Situation& situation, Tokenizer& tokenizer, int from, int to)
{
    // from is the function name and from + 1 its parenthesis, so the first argument starts at from
    // + 2.
    int start = from + 2;
    for (;;) {
        int comma = tokenizer.findAtLevel(TOK_COMMA, start);
        // The search has no upper limit, so a comma past to belongs to something outside this
        // call.
        if (comma > to || tokenizer.kind(comma) == TOK_END)
            break;
        TokenKind before = tokenizer.kind(comma - 1);
        // An argument before the comma is empty, as in f(,a) or f(a,,b).
        if (before == TOK_LPAREN || before == TOK_COMMA)
            return report(situation, XE_SYNTAX);
        if (parseArgument(situation, tokenizer, start, comma - 1))
            return 1;
        start = comma + 1;
    }
    int close = tokenizer.findAtLevel(TOK_RPAREN, start);
    if (tokenizer.kind(close) == TOK_END || close > to)
        return report(situation, XE_RPAREN_EXPECTED);
    if (tokenizer.kind(close - 1) == TOK_COMMA)
        return report(situation, XE_SYNTAX);
    // In f() the closing parenthesis stands at start itself, and no argument is added.
    if (close != start && parseArgument(situation, tokenizer, start, close - 1))
        return 1;
    return close == to ? 0 : report(situation, XE_SYNTAX);
}

// Reads steps and slashes from position on and leaves position at the first token that is not part
// of the path. It does not know where the caller's range ends, so the caller must compare position
// with it afterwards.
int Expression::parsePath(Situation& situation, Tokenizer& tokenizer, int& position, int afterFilter)
{
    TokenKind k = tokenizer.kind(position);
    if (k == TOK_END)
        return report(situation, XE_PATTERN_EMPTY);
    if (k == TOK_SLASH || k == TOK_DSLASH) {
        if (!afterFilter)
            appendStep(AXIS_ROOT, NT_NODE);
        // Only a single slash is consumed here. A double one stays for the loop, which adds its
        // extra step: //a becomes root, descendant-or-self::node() and child a.
        if (k == TOK_SLASH)
            ++position;
    }
    // separator is set while a slash waits for its step, stepRead while a step waits for a slash.
    // separatorAfterStep tells whether the last slash followed a step, which makes another step
    // compulsory.
    bool separator = false, stepRead = false, separatorAfterStep = false;
    for (;;) {
        k = tokenizer.kind(position);
        if (startsStep(k)) {
            if (stepRead)
                return report(situation, XE_SYNTAX);
            auto* node = new Expression(owner, EX_STEP);
            args.appendOwned(node);
            if (node->step->parse(situation, tokenizer, position))
                return 1;
            stepRead = true;
            separator = false;
            continue;
        }
        if (k == TOK_SLASH || k == TOK_DSLASH) {
            if (separator)
                return report(situation, XE_SYNTAX);
            if (k == TOK_DSLASH)
                appendStep(AXIS_DESCENDANT_OR_SELF, NT_NODE);
            separatorAfterStep = stepRead;
            ++position;
            if (tokenizer.kind(position) == TOK_END)
                return report(situation, XE_PATTERN_EMPTY);
            separator = true;
            stepRead = false;
            continue;
        }
        // Another token ends the path. A lone / is complete, as its root step is in args. In b[a/]
        // a slash after a step is still open at the bracket, and in $x/ args is empty; both fail.
        if (args.count() > 0 && !(separator && separatorAfterStep))
            return 0;
        return report(situation, XE_PATTERN_EMPTY);
    }
}

// Reads one step with its predicates and moves position past it. The first token settles the axis,
// test then indexes the node test token, and the predicates follow.
int LocationStep::parse(Situation& situation, Tokenizer& tokenizer, int& position)
{
    if (tokenizer.kind(position) == TOK_END)
        return reportXPathError(situation, owner, XE_PATTERN_EMPTY);
    const TokenItem& token = tokenizer[position++];
    int test;
    switch (token.kind) {
    case TOK_NAME:
    case TOK_NTYPE:
        axis = AXIS_CHILD;
        test = position - 1;
        break;
    case TOK_AXISNAME: {
        Axis found = lookupAxis(token.start, token.length);
        if (found == AXIS_NONE) {
            Str name;
            name.assignBytes(token.start, token.length);
            return reportXPathError(situation, owner, XE_UNKNOWN_AXIS, name);
        }
        axis = found;
        if (tokenizer.kind(position) == TOK_DCOLON)
            ++position;
        test = position;
        // The end token is not passed, so position stays in the list; a missing node test is then
        // reported as a syntax error below.
        if (tokenizer.kind(position) != TOK_END)
            ++position;
        break;
    }
    // The short forms return at once and take no predicates: in .[1] the bracket is left over, and
    // parseBasic reports it.
    case TOK_PERIOD:
        axis = AXIS_SELF;
        nodeTest = NT_NODE;
        return 0;
    case TOK_DPERIOD:
        axis = AXIS_PARENT;
        nodeTest = NT_NODE;
        return 0;
    case TOK_AT:
        axis = AXIS_ATTRIBUTE;
        test = position;
        if (tokenizer.kind(position) != TOK_END)
            ++position;
        break;
    default:
        return reportXPathError(situation, owner, XE_SYNTAX);
    }

    const TokenItem& testToken = tokenizer[test];
    if (testToken.kind == TOK_NTYPE) {
        int index = 0;
        // Only three names are compared; a token that matches none of them gets index 3. The
        // enumeration must therefore keep the order of kNodeTestNames.
        while (index < 3 && !sameText(testToken.start, testToken.length, kNodeTestNames[index]))
            ++index;
        nodeTest = static_cast<NodeTestKind>(index);
        if (tokenizer.kind(position) != TOK_LPAREN)
            return reportXPathError(situation, owner, XE_LPAREN_EXPECTED);
        ++position;
        if (nodeTest == NT_PI && tokenizer.kind(position) == TOK_LITERAL) {
            const TokenItem& target = tokenizer[position];
            literal.assignBytes(target.start + 1, target.length - 2);
            ++position;
        }
        if (tokenizer.kind(position) != TOK_RPAREN)
            return reportXPathError(situation, owner, XE_RPAREN_EXPECTED);
        ++position;
    } else if (testToken.kind == TOK_NAME) {
        nodeTest = NT_NAME;
        if (resolveXPathName(situation, owner, name, testToken.start, testToken.length))
            return 1;
    } else {
        return reportXPathError(situation, owner, XE_SYNTAX);
    }

    while (tokenizer.kind(position) == TOK_LBRACKET) {
        int close = tokenizer.findClosing(position);
        if (tokenizer.kind(close) == TOK_END)
            return reportXPathError(situation, owner, XE_RBRACKET_EXPECTED);
        Holder<Expression> predicate(new Expression(owner, EX_NONE));
        if (predicate->parseRange(situation, tokenizer, position + 1, close - 1))
            return 1;
        if (predicate->analysePositional(0)) {
            // The count is taken before the append, so it is 0 only for the first predicate.
            // a[2][b] gives true; a[b][2] and a[1][2] give false, because the later positional
            // predicate overwrites the flag.
            onlyFirstPredicatePositional = predicates.count() == 0;
            hasPositionalPredicate = 1;
            predicate->setPositionBounds();
        }
        predicates.appendOwned(predicate.release());
        position = close + 1;
    }
    return 0;
}

// Answers 0 when the predicate does not depend on the position, 1 when it does and 2 when it also
// needs last(). Depth 0 is the predicate itself, where a numeric value counts as a position test,
// as in a[3].
int Expression::analysePositional(int depth)
{
    switch (kind) {
    // The search stops at these kinds. A last() inside a path's own predicate, as in a[b[last()]],
    // belongs to the inner step and must not mark the outer predicate.
    case EX_ATOM:
    case EX_VARIABLE:
    case EX_PATH:
    case EX_STEP:
    case EX_AVT:
    case EX_FRAGMENT:
    case EX_NONE:
        usesLast = 0;
        return depth == 0 && type == VT_NUMBER ? 1 : 0;
    case EXF_LAST:
        usesLast = 1;
        return 2;
    case EXF_POSITION:
        usesLast = 0;
        return 1;
    default:
        break;
    }
    int answer = 0;
    for (int i = 0; i < args.count(); ++i) {
        int r = args[i]->analysePositional(depth + 1);
        if (r)
            answer = r;
        // 2 is the strongest answer, so the remaining operands cannot change it.
        if (r == 2)
            break;
    }
    // A computed number without position() or last() is still compared with the position when it
    // is the whole predicate.
    if (depth == 0 && type == VT_NUMBER && answer == 0)
        answer = 1;
    usesLast = answer == 2;
    return answer;
}

void Expression::setPositionBounds()
{
    // A bound left at 0 means none on that side, so every early return below leaves the predicate
    // without bounds.
    positionFrom = positionTo = 0;
    if (kind == EX_ATOM && type == VT_NUMBER) {
        positionFrom = positionTo = Number(numberValue()).toInt();
        return;
    }
    if (kind != EX_EQ && kind != EX_LT && kind != EX_LE && kind != EX_GT && kind != EX_GE)
        return;
    // Only position() on the left and a number literal on the right are recognised; 3 > position()
    // gets no bounds.
    if (args.count() != 2 || args[0]->kind != EXF_POSITION || args[1]->kind != EX_ATOM || args[1]->type != VT_NUMBER)
        return;
    double n = args[1]->numberValue();
    if (std::isnan(n))
        return;
    int k = Number(n).toInt();
    switch (kind) {
    case EX_EQ:
        positionFrom = positionTo = k;
        break;
    case EX_LE:
        positionTo = k;
        break;
    case EX_GE:
        positionFrom = k;
        break;
    // Uses n and not the rounded k. For n = 2.4, ceil(n) - 1 is 2, while k - 1 would be 1 and lose
    // position 2.
    case EX_LT:
        // The greatest whole position below n; none for an infinite n.
        if (!std::isinf(n))
            positionTo = saturate(std::ceil(n) - 1.0);
        break;
    // Again from n: for 2.5, floor(n) + 1 is 3, while k is already 3 and k + 1 would lose that
    // position.
    case EX_GT:
        // The least whole position above n; unreachable for +Infinity.
        if (std::isinf(n))
            positionFrom = n > 0 ? INT32_MAX : 0;
        else
            positionFrom = saturate(std::floor(n) + 1.0);
        break;
    default:
        break;
    }
}

int Expression::checkPattern(Situation& situation)
{
    if (containsKind(EXF_CURRENT))
        return report(situation, XE_PATTERN);
    // Only a union at the top is taken apart. (a|b) passes because parseRange drops the outer
    // parentheses, but in (a|b)|c the inner union is an alternative itself and is refused.
    if (kind == EX_UNION) {
        for (int i = 0; i < args.count(); ++i)
            if (args[i]->checkPatternAlternative(situation))
                return 1;
        return 0;
    }
    return checkPatternAlternative(situation);
}

int Expression::checkPatternAlternative(Situation& situation)
{
    if (kind == EX_VARIABLE)
        return report(situation, XE_PATTERN_VARIABLE);
    if (kind != EX_PATH)
        return report(situation, XE_PATTERN);
    for (int i = 0; i < args.count(); ++i) {
        // The test for EX_PATH above matters here: a path's args are steps, whereas those of other
        // kinds need not have one.
        const LocationStep* s = args[i]->step;
        if (s->axis == AXIS_CHILD || s->axis == AXIS_ATTRIBUTE || s->axis == AXIS_ROOT)
            continue;
        // This is the step that // produces, and the same step written out in full passes too.
        // With another node test the axis is refused.
        if (s->axis == AXIS_DESCENDANT_OR_SELF) {
            if (s->nodeTest != NT_NODE)
                return report(situation, XE_PATTERN);
            continue;
        }
        return report(situation, XE_PATTERN_AXIS);
    }
    return 0;
}

// Tests of the XPath parser: the trees that range splitting builds, the
// position bounds of step predicates, pattern checks and the error codes.
#include <string>

#include "tests/engine/xpath/xpath_fixture.h"

namespace {

// The expected text is either the tree in prefix form, operator first, or "error" with its code
// and, for some codes, the name at fault.
struct ParseCase {
    const char* text;
    const char* expected;
};

class ParserTest : public XPathTest {
protected:
    // A nonzero pattern has the text parsed as a match pattern, which brings in the extra
    // restrictions tested further down.
    void expectAll(const ParseCase* cases, std::size_t n, int pattern = 0)
    {
        for (std::size_t i = 0; i < n; ++i)
            EXPECT_EQ(parsed(cases[i].text, pattern), cases[i].expected) << cases[i].text;
    }
};

TEST_F(ParserTest, OperatorsSplitAtTheLowestPrecedenceAndAssociateLeft)
{
    // Chains of or, and and | become one node with many operands, while arithmetic and comparisons
    // nest to the left: 1 - 2 - 3 is (1 - 2) - 3. Parentheses keep a union apart, so (a | b) | c
    // is not flattened. The sign binds tighter than * but looser than |, hence -a | b negates the
    // whole union. In div div div just the middle word can be an operator, because an operand
    // stands before it.
    const ParseCase cases[] = {
        {"((1))", "1"},
        {"(1) + (2)", "(+ 1 2)"},
        {"1 - 2 - 3", "(- (- 1 2) 3)"},
        {"1 - 2 + 3", "(+ (- 1 2) 3)"},
        {"a or b and c", "(or (path child::a) (and (path child::b) (path child::c)))"},
        {"a or b or c", "(or (path child::a) (path child::b) (path child::c))"},
        {"a and (b or c) and d", "(and (path child::a) (or (path child::b) (path child::c)) (path child::d))"},
        {"1 = 2 != 3", "(!= (= 1 2) 3)"},
        {"1 < 2 > 3 <= 4 >= 5", "(>= (<= (> (< 1 2) 3) 4) 5)"},
        {"1 + 2 * 3 div 4 mod 5", "(+ 1 (mod (div (* 2 3) 4) 5))"},
        {"1 - -1", "(- 1 (neg 1))"},
        {"- 1", "(neg 1)"},
        {"-1 * 2", "(* (neg 1) 2)"},
        {"-a | b", "(neg (| (path child::a) (path child::b)))"},
        {"a | b | c", "(| (path child::a) (path child::b) (path child::c))"},
        {"(a | b) | c", "(| (| (path child::a) (path child::b)) (path child::c))"},
        {"not(a)and b", "(and (not (path child::a)) (path child::b))"},
        {"div div div", "(div (path child::div) (path child::div))"},
        {"a[1 = 1 or 2] = 3", "(= (path child::a[(or (= 1 1) 2)]) 3)"},
    };
    expectAll(cases, std::size(cases));
}

TEST_F(ParserTest, PrimariesCallsFiltersAndNames)
{
    // Function names are case-sensitive, so COUNT becomes an extension call like f. Predicates on
    // a variable, a call or parentheses make a filter node, written filter/ when a path follows.
    // These carry no position bounds, whereas the step a[1] in the same table has {1,1}.
    const ParseCase cases[] = {
        {"'a b'", "'a b'"},
        {"\"it's\"", "'it's'"},
        {"12.50", "12.5"},
        {".5", "0.5"},
        {"$x", "$x"},
        {"$ns:x", "${urn:ns}x"},
        {"count()", "(count)"},
        {"concat('a', \"b\", 3)", "(concat 'a' 'b' 3)"},
        {"substring('abc', 1 + 1)", "(substring 'abc' (+ 1 1))"},
        {"f(g(1), h(2, 3))", "(ext f (ext g 1) (ext h 2 3))"},
        {"ns:f(1)", "(ext {urn:ns}f 1)"},
        {"COUNT(a)", "(ext COUNT (path child::a))"},
        {"$x[1]/y", "(filter/ $x 1 (path child::y))"},
        {"$x[1][last()]", "(filter $x 1 (last))"},
        {"(a)[2]", "(filter (path child::a) 2)"},
        {"f(a)//b", "(filter/ (ext f (path child::a)) (path descendant-or-self::node() child::b))"},
        {"id('x')/a[1]", "(filter/ (id 'x') (path child::a[1 {1,1}]))"},
        {"(a | b)/c", "(filter/ (| (path child::a) (path child::b)) (path child::c))"},
    };
    expectAll(cases, std::size(cases));
}

TEST_F(ParserTest, LocationPathsAndSteps)
{
    // The abbreviations leave no trace in the tree: // becomes a whole descendant-or-self::node()
    // step, @ the attribute axis, and a leading slash a root step. Prefixes are already replaced
    // by their URIs. In a[b[1]] the bounds belong to the inner step b, and a gets none.
    const ParseCase cases[] = {
        {"/", "(path root::node())"},
        {"/a", "(path root::node() child::a)"},
        {"//a", "(path root::node() descendant-or-self::node() child::a)"},
        {"a//b", "(path child::a descendant-or-self::node() child::b)"},
        {".", "(path self::node())"},
        {"..", "(path parent::node())"},
        {"../@x", "(path parent::node() attribute::x)"},
        {"@*", "(path attribute::*)"},
        {"ns:*", "(path child::{urn:ns}*)"},
        {"@xml:lang", "(path attribute::{http://www.w3.org/XML/1998/namespace}lang)"},
        {"child::ns:a/descendant::text()", "(path child::{urn:ns}a descendant::text())"},
        {"child :: a", "(path child::a)"},
        {"processing-instruction('x')", "(path child::processing-instruction(x))"},
        {"processing-instruction()", "(path child::processing-instruction())"},
        {"comment() | node()", "(| (path child::comment()) (path child::node()))"},
        {"following-sibling::*[2]", "(path following-sibling::*[2 {2,2}])"},
        {"a[@x = 'y'][2]", "(path child::a[(= (path attribute::x) 'y')][2 {2,2}])"},
        {"a[b[1]]", "(path child::a[(path child::b[1 {1,1}])])"},
        {"/ | a", "(| (path root::node()) (path child::a))"},
        {"count(/)", "(count (path root::node()))"},
    };
    expectAll(cases, std::size(cases));
}

TEST_F(ParserTest, StepPredicatePositionBounds)
{
    // 400 digits lie far beyond the largest double, about 1.8e308.
    const std::string huge(400, '9');  // reads as +Infinity
    // Named strings, because the table below keeps just their character pointers and they must
    // live until expectAll has run.
    const std::string lessHuge = "a[position() < " + huge + "]";
    const std::string moreHuge = "a[position() > " + huge + "]";
    // The braces hold the lowest and highest position worth visiting, with 0 for an open end; the
    // predicate itself stays in the tree. position() < 3 gives {0,2}, but < 3.4 gives {0,3} since
    // 3 still passes, and > 2 gives {3,0}. For < 1 the upper bound works out as 0, which reads as
    // open, so no bounds are shown, while < 0 gives -1. Limits too large for an int stop at
    // 2147483647. Bounds need position() on the left and a literal number on the right: 2 =
    // position() and 1 + 1 get none.
    const ParseCase cases[] = {
        {"a[3]", "(path child::a[3 {3,3}])"},
        {"a[2.5]", "(path child::a[2.5 {3,3}])"},
        {"a[position() = 2]", "(path child::a[(= (position) 2) {2,2}])"},
        {"a[position() < 3]", "(path child::a[(< (position) 3) {0,2}])"},
        {"a[position() < 3.4]", "(path child::a[(< (position) 3.4) {0,3}])"},
        {"a[position() < 1]", "(path child::a[(< (position) 1)])"},
        {"a[position() < 0]", "(path child::a[(< (position) 0) {0,-1}])"},
        {"a[position() < 10000000000]", "(path child::a[(< (position) 10000000000) {0,2147483647}])"},
        {lessHuge.c_str(), "(path child::a[(< (position) +Infinity)])"},
        {"a[position() <= 2]", "(path child::a[(<= (position) 2) {0,2}])"},
        {"a[position() > 2]", "(path child::a[(> (position) 2) {3,0}])"},
        {"a[position() > 2.5]", "(path child::a[(> (position) 2.5) {3,0}])"},
        {"a[position() > 2.4]", "(path child::a[(> (position) 2.4) {3,0}])"},
        {"a[position() > 10000000000]", "(path child::a[(> (position) 10000000000) {2147483647,0}])"},
        {moreHuge.c_str(), "(path child::a[(> (position) +Infinity) {2147483647,0}])"},
        {"a[position() >= 2]", "(path child::a[(>= (position) 2) {2,0}])"},
        {"a[position() != 2]", "(path child::a[(!= (position) 2)])"},
        {"a[2 = position()]", "(path child::a[(= 2 (position))])"},
        {"a[last()]", "(path child::a[(last) last])"},
        {"a[position() = last()]", "(path child::a[(= (position) (last)) last])"},
        {"a[last() - 1]", "(path child::a[(- (last) 1) last])"},
        {"a[1 + 1]", "(path child::a[(+ 1 1)])"},
        {"a[$n]", "(path child::a[$n])"},
    };
    expectAll(cases, std::size(cases));

    // Which predicates make the step positional.
    struct FlagCase {
        // A step is positional when a predicate yields a number or uses position() or last(), as
        // count(b) does by its type. One such predicate among several is enough. a[b[1]] is not,
        // since the number applies to b, and a variable such as $n does not set the flag.
        const char* text;
        std::uint32_t positional;
    } flags[] = {{"a[1]", 1}, {"a[position() != 2]", 1}, {"a[1 + 1]", 1}, {"a[last()]", 1}, {"a[@x]", 0},
                 {"a[$n]", 0}, {"a[count(b)]", 1}, {"a[b[1]]", 0}, {"a[@x][2]", 1}};
    for (const FlagCase& c : flags) {
        Expression e(&owner, EX_NONE);
        // Stops at a failed parse, because the line after it reads args[0], the first step of the
        // path.
        ASSERT_EQ(e.parse(situation, Str(c.text), 0), 0) << c.text;
        EXPECT_EQ(e.args[0]->step->hasPositionalPredicate, c.positional) << c.text;
    }
}

TEST_F(ParserTest, SyntaxErrors)
{
    // The codes separate the kinds of mistake: 19 where an expression or step is missing at the
    // end, 11 for a token out of place, 18 for an unclosed predicate, 16 for an unclosed call or a
    // wrong node test argument, 17 for a closing bracket too many. 10, 24 and 25 also report the
    // name. root::a fails because root is an axis of the tree and not one that can be written. Two
    // signs in a row are refused, although 1 - -1 parses, as its first minus is binary.
    const ParseCase cases[] = {
        {"", "error 19"},         {"   ", "error 19"},        {"()", "error 19"},      {"--1", "error 11"},
        {"- -1", "error 11"},     {"f(,a)", "error 11"},      {"f(a,)", "error 11"},   {"f(a,,b)", "error 11"},
        {"$x/", "error 19"},      {"a[]", "error 11"},        {"$x[]", "error 11"},    {"a[1", "error 18"},
        {"$x[1", "error 18"},     {"a)", "error 17"},         {"a[1]]", "error 17"},   {"text(", "error 16"},
        {"f(1", "error 16"},      {"a/", "error 19"},         {"a//", "error 19"},     {"//", "error 19"},
        {"a b", "error 11"},      {"a[1]b", "error 11"},      {"a/ /b", "error 11"},   {"@", "error 11"},
        {"child::", "error 11"},  {"@(", "error 11"},         {"1 +", "error 11"},     {"+ 1", "error 11"},
        {"a or", "error 11"},     {"a or or b", "error 11"},  {"1 2", "error 11"},     {"f(1) 2", "error 11"},
        {"'a' 'b'", "error 11"},  {"$x $y", "error 11"},      {"(1", "error 19"},      {"text('x')", "error 16"},
        {"foo::a", "error 10 foo"}, {"root::a", "error 10 root"}, {"q:a", "error 24 q"}, {"$q:a", "error 24 q"},
        {"q:f()", "error 24 q"},  {"a[q:b]", "error 24 q"},   {"a:b:c", "error 25 a:b:c"}, {"1 + (2 * )", "error 11"},
    };
    expectAll(cases, std::size(cases));
}

TEST_F(ParserTest, PatternRestrictions)
{
    // The steps of a pattern may use child and attribute, plus the step that // stands for; other
    // axes give 21, but a written descendant-or-self::a gives 22. Predicates are free to use other
    // axes, as a[ancestor::b] does. current() is refused at any depth shown here, even as an
    // argument of a call inside a predicate. A bare variable has its own code, 23, while a
    // filtered one gives 22.
    const ParseCase cases[] = {
        {"a|b", "(| (path child::a) (path child::b))"},
        {"/", "(path root::node())"},
        {"//a", "(path root::node() descendant-or-self::node() child::a)"},
        {"@x", "(path attribute::x)"},
        {"a//b", "(path child::a descendant-or-self::node() child::b)"},
        {"child::a/attribute::ns:*", "(path child::a attribute::{urn:ns}*)"},
        {"a[ancestor::b][1]", "(path child::a[(path ancestor::b)][1 {1,1}])"},
        {"text() | comment()", "(| (path child::text()) (path child::comment()))"},
        {"self::a", "error 21"},
        {"descendant::a", "error 21"},
        {"parent::a", "error 21"},
        {".", "error 21"},
        {"a | ..", "error 21"},
        {"descendant-or-self::a", "error 22"},
        {"id('x')", "error 22"},
        {"key('k', 1)", "error 22"},
        {"a[current()]", "error 22"},
        {"current()", "error 22"},
        {"a | b[f(current())]", "error 22"},
        {"$v[1]", "error 22"},
        {"1", "error 22"},
        {"a = b", "error 22"},
        {"(a | b) | c", "error 22"},
        {"$v", "error 23"},
        {"a | $v", "error 23"},
    };
    expectAll(cases, std::size(cases), 1);
}

TEST_F(ParserTest, TokenLimitAndDeepNesting)
{
    // One number and 1499 pairs of plus and number make 2999 tokens, the longest input accepted;
    // the sign put in front makes 3000 and gives 110.
    std::string sum = "1";
    for (int i = 0; i < 1499; ++i)
        sum += "+1";  // 2999 tokens
    EXPECT_EQ(parsed(sum.c_str()).substr(0, 4), "(+ (");
    EXPECT_EQ(parsed(("-" + sum).c_str()), "error 110");

    // Again 2999 tokens, 1499 on either side of the number, so the depth of nesting is tested
    // right at the limit.
    std::string parens = std::string(1499, '(') + "1" + std::string(1499, ')');
    EXPECT_EQ(parsed(parens.c_str()), "1");
    // 2998 signs and a number stay within the limit, so the error must come from the repeated sign
    // and not from the length.
    std::string signs = std::string(2998, '-') + "1";
    EXPECT_EQ(parsed(signs.c_str()), "error 11");
    // Each level costs three tokens, so 900 levels and the number make 2701. Calls and predicates
    // nest through different parts of the grammar, so both are driven deep.
    std::string calls, steps;
    for (int i = 0; i < 900; ++i) {
        calls += "f(";
        steps += "a[";
    }
    calls += "1" + std::string(900, ')');
    steps += "1" + std::string(900, ']');
    EXPECT_EQ(parsed(calls.c_str()).substr(0, 10), "(ext f (ex");
    EXPECT_EQ(parsed(steps.c_str()).substr(0, 16), "(path child::a[(");
}

TEST_F(ParserTest, FailedParsesFreeWhatTheyBuiltUnderEveryFailingAllocation)
{
    // The first text parses when no allocation fails; the second breaks off in an open predicate
    // and the third meets an unbound prefix after two arguments are built. Together they leave the
    // parser with finished and half-built trees to free.
    const char* const texts[] = {"a[position() < 3]/ns:b | $x[1]//c[f(1, 'x')]", "a[1] | b[", "concat(1, 2, $q:x)"};
    for (const char* text : texts) {
        // Everything is created inside the callback, so each run starts fresh and has destroyed
        // its expression by the time the callback returns. The result of parse is ignored, as
        // either outcome is acceptable here.
        forEveryFailingAllocation([&] {
            RecordingSituation s;
            NamespaceOwner o;
            o.bind("ns", "urn:ns");
            Expression e(&o, EX_NONE);
            e.parse(s, Str(text), 0);
        });
    }
}

TEST_F(ParserTest, DefaultPriorityOfPatternPaths)
{
    // A single step naming a node, including a processing instruction with a target, has priority
    // 0, a namespace wildcard -0.25, and other wildcards and node type tests -0.5, as has "/"
    // alone. A predicate or a further step raises it to 0.5, which covers //a because its root and
    // descendant steps count.
    struct Case {
        const char* pattern;
        double priority;
    } cases[] = {
        {"a", 0},           {"ns:a", 0},      {"@x", 0},       {"ns:*", -0.25},     {"@ns:*", -0.25},
        {"*", -0.5},        {"@*", -0.5},     {"node()", -0.5}, {"text()", -0.5},   {"comment()", -0.5},
        {"processing-instruction()", -0.5},   {"processing-instruction('t')", 0},    {"/", -0.5},
        {"a[1]", 0.5},      {"a/b", 0.5},     {"//a", 0.5},    {"*[@x]", 0.5},
    };
    for (const Case& c : cases) {
        Expression e(&owner, EX_NONE);
        // The last argument asks for a pattern parse, and defaultPriority is called just when that
        // has succeeded.
        ASSERT_EQ(e.parse(situation, Str(c.pattern), 1), 0) << c.pattern;
        EXPECT_EQ(defaultPriority(e), c.priority) << c.pattern;
    }
}

}  // namespace

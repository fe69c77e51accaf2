// Tests of XPath evaluation: values and conversions, operators and
// comparisons, variables, the core functions, and node sets along every
// axis with positions, over a small own tree.
#include <cmath>
#include <string>

#include "engine/base/holder.h"
#include "engine/tree/domprovider.h"
#include "tests/engine/tree/tree_fixture.h"
#include "tests/engine/xpath/xpath_fixture.h"
#include "tests/support/stack_thread.h"

namespace {

// Checks evaluation against one small document that the fixture builds afresh for each test,
// mostly through tables that pair an expression with the text its result should print as.
// expectAll sends each row through eval, which falls back to the r element as context node, so
// relative paths start at r's children. The expected text also shows the type: strings are quoted,
// booleans start with a question mark, node sets stand in brackets and failures read as an error
// number. Tests that need fragments, another owner, great depth or a stack limit call parse and
// evaluate themselves, where 0 means success and 1 failure.
NodeHandle H(Vertex* v) { return reinterpret_cast<NodeHandle>(v); }

// <r xml:lang="en-US">
//   <x id="1">a</x><x>b</x><x>c</x><x>d</x><x>e</x>
//   <p><p1/></p><q><c/></q>
//   <!--note--><?tg data?>
//   <price>1</price><price>2</price><ns:y xmlns:ns="urn:ns">t</ns:y>
// </r>
class EvaluateTest : public XPathTest {
protected:
    // Child positions matter here: under r the five x come at 0 to 4, then p at 5, q at 6, the
    // comment at 7, the processing instruction at 8, the prices at 9 and 10 and ns:y at 11. Tests
    // address nodes by these numbers, as in node({0, 6}) for q. The tables also count on 13
    // elements and on the string value abcde12t, so an added node shifts many expectations.
    EvaluateTest()
    {
        TreeMaker m(tree, situation);
        m.start("r").att("xml:lang", "en-US", kXmlNamespace);
        const char* letters[] = {"a", "b", "c", "d", "e"};
        for (int i = 0; i < 5; ++i) {
            m.start("x");
            // A single x carries an id, so x[@id] picks it out from its siblings.
            if (i == 0)
                m.att("id", "1");
            m.text(letters[i]).end();
        }
        m.start("p").start("p1").end().end();
        m.start("q").start("c").end().end();
        m.comment("note").pi("tg", "data");
        m.start("price").text("1").end().start("price").text("2").end();
        // The declaration is issued before the element that carries it. It belongs to ns:y and not
        // to r, which is why namespace::ns is empty from r but finds a node from ns:y.
        m.ns("ns", "urn:ns").start("ns:y", "urn:ns").text("t").end();
        m.end().finish();
    }

    NodeHandle root() { return H(&tree.getRoot()); }
    NodeHandle r() { return H(childAt(tree, {0})); }
    NodeHandle node(std::initializer_list<int> path) { return H(childAt(tree, path)); }

    // A zero handle means r, so a test that wants the root must pass it. The position argument
    // counts from 0 while position() counts from 1: with position 2 and size 3, position() =
    // last() holds because 2 + 1 is 3.
    std::string eval(const char* text, NodeHandle at = 0, int position = 0, int size = 1)
    {
        return evalAt(text, at ? at : r(), position, size);
    }
    // A mismatch does not end the loop, and the streamed expression text tells which row failed.
    void expectAll(const EvalCase* cases, std::size_t n, NodeHandle at = 0)
    {
        for (std::size_t i = 0; i < n; ++i)
            EXPECT_EQ(eval(cases[i].text, at), cases[i].expected) << cases[i].text;
    }

    Tree tree{Str("doc.xml"), 0};
};

TEST_F(EvaluateTest, ArithmeticAndNumberTexts)
{
    // Subtraction groups from the left, so 1 - 2 - 3 is -4. The result of mod takes the sign of
    // its left operand: -5 mod 2 is -1 but 5 mod -2 is 1. The row with 1000000000000000 needs a
    // remainder beyond the 32-bit integer range. Numbers print with at most 13 significant digits,
    // so 123456789012345 loses its last two and turns to exponent form.
    const EvalCase cases[] = {
        {"1 - 2 - 3", "-4"},          {"1 - 2 + 3", "2"},
        {"7 mod 0", "NaN"},           {"-4 mod 2", "0"},
        {"-0", "-0"},                 {"0 * -1", "0"},
        {"1 div 0", "+Infinity"},     {"-1 div 0", "-Infinity"},
        {"0 div 0", "NaN"},           {"5 mod 2", "1"},
        {"-5 mod 2", "-1"},           {"5 mod -2", "1"},
        {"5 mod (1 div 0)", "5"},     {"1000000000000000 mod 7", "6"},
        {"5.5 mod 2", "1.5"},         {"2 * 3 + 4 div 8", "6.5"},
        {"string(1 div 3)", "'0.3333333333333'"},
        {"string(number('1e21'))", "'1e+21'"},
        {"string(123456789012345)", "'1.234567890123e+14'"},
        {"'3' + true()", "4"},        {"'x' + 1", "NaN"},
    };
    expectAll(cases, std::size(cases));
}

TEST_F(EvaluateTest, ComparisonsOfValues)
{
    // Equality allows a small tolerance while < does not, so 1 and 1 + 0.00000000001 are both
    // equal and in order. The same tolerance makes boolean() of that tiny number false. Two
    // infinities must still compare equal, although their difference is NaN. Relational operators
    // turn strings into numbers, so 'b' > 'a' compares NaN with NaN and is false. An empty string
    // is NaN too, not 0.
    const EvalCase cases[] = {
        {"0.1 + 0.2 = 0.3", "?true"},       {"1 < 1 + 0.00000000001", "?true"},
        {"1 = 1 + 0.00000000001", "?true"}, {"boolean(0.00000000001)", "?false"},
        {"' 12 ' = 12", "?true"},           {"'12a' = 12", "?false"},
        {"'1e2' = 100", "?true"},           {"'' = 0", "?false"},
        {"'a' = 'a'", "?true"},             {"'a' != 'b'", "?true"},
        {"true() = 'x'", "?true"},          {"false() = 0", "?true"},
        {"'b' > 'a'", "?false"},            {"'2' >= 2", "?true"},
        {"0 div 0 != 0 div 0", "?true"},    {"0 div 0 = 0 div 0", "?false"},
        {"1 div 0 = 2 div 0", "?true"},     {"1 <= 1.00000000001", "?true"},
        {"2 >= 1", "?true"},                {"1 > 2", "?false"},
    };
    expectAll(cases, std::size(cases));
}

TEST_F(EvaluateTest, NodeSetComparisons)
{
    // A comparison with a node set holds if some node satisfies it, so x = x[3] and x != x[3] are
    // both true, while x[3] != x[3] has just one pair of equal texts and is false. An empty set
    // satisfies nothing, not even nothing = nothing. Against a boolean the set itself is converted
    // first, which is why nothing = false() is true. The last row is such an empty case, since p1
    // is a child of p and not of r.
    const EvalCase cases[] = {
        {"x = 'c'", "?true"},      {"x = 'z'", "?false"},     {"x != 'a'", "?true"},
        {"'c' = x", "?true"},      {"price < 2", "?true"},    {"price > 2", "?false"},
        {"price >= 2", "?true"},   {"2 > price", "?true"},    {"price = 2", "?true"},
        {"x = x[3]", "?true"},     {"x != x[3]", "?true"},    {"x[3] != x[3]", "?false"},
        {"price < x", "?false"},   {"price < price", "?true"}, {"price <= price[1]", "?true"},
        {"x = true()", "?true"},   {"nothing = false()", "?true"}, {"nothing != ''", "?false"},
        {"nothing < 1", "?false"}, {"nothing = nothing", "?false"}, {"x[1] = p1", "?false"},
    };
    expectAll(cases, std::size(cases));
}

TEST_F(EvaluateTest, VariablesAndUnknownFunctions)
{
    // The lambda is called on the spot, so the expression is built and filled before bindVariable
    // receives it.
    ASSERT_EQ(owner.bindVariable(situation, "v", [&] {
        auto* e = new Expression(&owner, EX_NONE);
        e->setNumber(3);
        return e;
    }()), 0);
    ASSERT_EQ(owner.bindVariable(situation, "ns:s", [&] {
        auto* e = new Expression(&owner, EX_NONE);
        e->setString("abc");
        return e;
    }()), 0);
    ASSERT_EQ(owner.bindVariable(situation, "empty", [&] {
        auto* e = new Expression(&owner, EX_NONE);
        // A context without nodes gives a variable that is bound but empty, unlike $none in the
        // table below, which is not bound and fails.
        e->setNodeSet(new Context());
        return e;
    }()), 0);
    // An unbound variable is reported even where the left operand already settles the result, as
    // in false() and $undefined. In these rows 46 stands for an unbound variable, 48 for a value
    // that is not a node set where one is needed, and 51 for an unknown function. $none/a gives 46
    // because the lookup fails before the type of the value can matter.
    const EvalCase cases[] = {
        {"$v * 2", "6"},
        {"$ns:s", "'abc'"},
        {"$empty = false()", "?true"},
        {"$empty != ''", "?false"},
        {"$empty < 1", "?false"},
        {"count($empty)", "0"},
        {"$none", "error 46 none"},
        {"$ns:none", "error 46 ns:none"},
        {"false() and $undefined", "error 46 undefined"},
        {"true() or 1 div $undefined", "error 46 undefined"},
        {"$none/a", "error 46 none"},
        {"$v/a", "error 48"},
        {"foo()", "error 51 foo"},
        {"ns:foo(1)", "error 51 ns:foo"},
        {"(1 + 2)/a", "error 48"},
        {"1 | x", "error 48"},
        {"format-number(1, '0')", "error 51 format-number"},
    };
    expectAll(cases, std::size(cases));
}

TEST_F(EvaluateTest, StringFunctions)
{
    // substring rounds its start and length before it selects: 1.5 and 2.6 become 2 and 3, so
    // positions 2 to 4 give 234. A start of 0 with length 3 covers positions 0 to 2, of which 1
    // and 2 exist. Minus infinity plus infinity is NaN, which selects nothing. Lengths and
    // positions count characters and not bytes, so the two-byte \xc3\xa9 counts as one. In new
    // rows no hex digit may follow such an escape directly, since the compiler would read it as
    // part of the escape.
    const EvalCase cases[] = {
        {"substring('12345', 1.5, 2.6)", "'234'"},
        {"substring('12345', 0, 3)", "'12'"},
        {"substring('12345', -42, 1 div 0)", "'12345'"},
        {"substring('12345', 0 div 0, 3)", "''"},
        {"substring('12345', -1 div 0, 1 div 0)", "''"},
        {"substring('12345', 2, -1)", "''"},
        {"substring('12345', 2)", "'2345'"},
        {"substring('12345', 5, 10)", "'5'"},
        {"substring('12345', 6)", "''"},
        {"substring('\xc3\xa9t\xc3\xa9', 2, 1)", "'t'"},
        {"substring('12345', 2, 0 div 0)", "''"},
        {"substring-before('1999/04/01', '/')", "'1999'"},
        {"substring-after('1999/04/01', '/')", "'04/01'"},
        {"substring-after('abc', '')", "'abc'"},
        {"substring-before('abc', '')", "''"},
        {"substring-after('\xc3\xa9/x', '/')", "'x'"},
        {"substring-after('abc', 'z')", "''"},
        {"contains('', '')", "?true"},
        {"starts-with('abc', '')", "?true"},
        {"starts-with('abc', 'bc')", "?false"},
        {"contains('abc', 'bc')", "?true"},
        {"translate('bar', 'abc', 'ABC')", "'BAr'"},
        {"translate('--aaa--', 'abc-', 'ABC')", "'AAA'"},
        {"translate('\xc3\xa9t\xc3\xa9', '\xc3\xa9', 'e')", "'ete'"},
        {"normalize-space('  a \t\n b\r\n  ')", "'a b'"},
        {"normalize-space('   ')", "''"},
        // Attribute and text arguments are read in place, other nodes by their string value.
        {"concat(substring-before(@xml:lang, '-'), x[2]/text(), x[3], p, string-length(x/text()))", "'enbc1'"},
        {"translate(x[1]/@id, '1', 'one')", "'o'"},
        {"x[4]/text() = 'd'", "?true"},
        {"starts-with(comment(), 'no')", "?true"},
        // Text already normal comes back as it is; one stray space or tab does not.
        {"normalize-space('ab c d')", "'ab c d'"},
        {"normalize-space('a  b')", "'a b'"},
        {"normalize-space('a\tb')", "'a b'"},
        {"normalize-space(' a')", "'a'"},
        {"normalize-space('a ')", "'a'"},
        {"normalize-space('')", "''"},
        {"string-length('\xc3\xa9')", "1"},
        {"string-length('')", "0"},
        {"concat('a', 1, true())", "'a1true'"},
        {"string(x)", "'a'"},
        {"string()", "'abcde12t'"},
        {"string-length()", "8"},
        {"normalize-space()", "'abcde12t'"},
    };
    expectAll(cases, std::size(cases));
}

TEST_F(EvaluateTest, NumberBooleanAndNodeFunctions)
{
    // Halves round towards positive infinity, so round(2.5) is 3 and round(-2.5) is -2. lang()
    // ignores case and accepts a prefix that ends at a hyphen: en matches en-US, but e and the
    // longer en-US-x do not. It looks at ancestors too, so the text inside x[1] answers for r's
    // attribute. An id attribute alone does not make id('1') find its element. In the failing rows
    // 49 is a wrong number of arguments and 50 an argument that is not a node set.
    const EvalCase cases[] = {
        {"round(2.5)", "3"},           {"round(-2.5)", "-2"},      {"round(-0.5)", "0"},
        {"round(-0.2)", "0"},          {"round(0 div 0)", "NaN"},  {"round(1 div 0)", "+Infinity"},
        {"floor(-1.5)", "-2"},         {"ceiling(1.2)", "2"},      {"number('  3 ')", "3"},
        {"number(true())", "1"},       {"number(x[2])", "NaN"},    {"number()", "NaN"},
        {"sum(price)", "3"},           {"sum(x)", "NaN"},          {"sum(nothing)", "0"},
        {"count(x)", "5"},             {"count(//*)", "13"},       {"boolean('')", "?false"},
        {"not(0)", "?true"},           {"boolean(x)", "?true"},    {"boolean(nothing)", "?false"},
        {"true()", "?true"},           {"false()", "?false"},      {"local-name(ns:y)", "'y'"},
        {"namespace-uri(ns:y)", "'urn:ns'"}, {"name(ns:y)", "'ns:y'"}, {"name()", "'r'"},
        {"name(nothing)", "''"},       {"local-name(@xml:lang)", "'lang'"},
        {"name(@*)", "'xml:lang'"},    {"id('1')", "[]"},          {"last()", "1"},
        {"position()", "1"},           {"lang('en')", "?true"},    {"lang('EN')", "?true"},
        {"lang('e')", "?false"},       {"lang('en-us')", "?true"}, {"lang('en-US-x')", "?false"},
        {"x[1]/text()[lang('en')]", "[text:a]"},
        {"count(1)", "error 50"},      {"sum('3')", "error 50"},   {"name(1)", "error 50"},
        {"concat('a')", "error 49"},   {"true(1)", "error 49"},    {"substring('a')", "error 49"},
        {"count()", "error 49"},       {"translate('a', 'b')", "error 49"},
        {"current()", "[r]"},          {"current(1, 2)", "[r]"},
    };
    expectAll(cases, std::size(cases));
    // These two calls set position and size by hand, because expectAll leaves them at the
    // defaults, where position() and last() are both 1.
    EXPECT_EQ(eval("position() = last()", r(), 2, 3), "?true");
    EXPECT_EQ(eval("last()", r(), 0, 4), "4");
}

TEST_F(EvaluateTest, PathsAndPositions)
{
    const EvalCase cases[] = {
        {"x[2]", "[x(b)]"},
        {"x[last()]", "[x(e)]"},
        {"x[last()][last()]", "[x(e)]"},
        {"x[position() < 3][last()]", "[x(b)]"},
        {"x[position() = last()]", "[x(e)]"},
        {"x[position() > 2.5]", "[x(c) x(d) x(e)]"},
        {"x[position() < 3.4]", "[x(a) x(b) x(c)]"},
        {"x[position() < 0]", "[]"},
        {"x[position() >= 4]", "[x(d) x(e)]"},
        {"x[position() != 2][2]", "[x(c)]"},
        {"x[. = 'c']/following-sibling::x[1]", "[x(d)]"},
        {"x[3]/preceding-sibling::*[1]", "[x(b)]"},
        {"x[3]/preceding-sibling::x", "[x(a) x(b)]"},
        {"q/c/ancestor::*[1]", "[q]"},
        {"q/c/ancestor::*", "[r q]"},
        {"q/c/ancestor-or-self::*[2]", "[q]"},
        {"q/c/ancestor::node()", "[/ r q]"},
        {"q/c/preceding::*[1]", "[p1]"},
        {"q/c/preceding::*[2]", "[p]"},
        {"q/c/preceding::*", "[x(a) x(b) x(c) x(d) x(e) p p1]"},
        {"p/following::*[1]", "[q]"},
        {"count(p/following::node())", "10"},
        {"@xml:lang/following::*[1]", "[x(a)]"},
        {"x[1]/@id/following::*", "[x(b) x(c) x(d) x(e) p p1 q c price price ns:y]"},
        {"x[1]/@id/preceding::*", "[]"},
        {"x[1]/@id/..", "[x(a)]"},
        {"x[1]/@id/ancestor::*", "[r x(a)]"},
        {"x[1]/text()/@*", "[]"},
        {"@*/self::lang", "[]"},
        {"/..", "[]"},
        {"/", "[/]"},
        {"/r/p/p1", "[p1]"},
        {"//p1", "[p1]"},
        {"//x[2]", "[x(b)]"},
        {"(//x)[2]", "[x(b)]"},
        {"x | x", "[x(a) x(b) x(c) x(d) x(e)]"},
        {"x[3] | x[1] | p", "[x(a) x(c) p]"},
        {"//x/..", "[r]"},
        {"comment() | processing-instruction()", "[comment pi:tg]"},
        {"processing-instruction('tg')", "[pi:tg]"},
        {"processing-instruction('other')", "[]"},
        {"node()[4]/text()", "[text:d]"},
        {"*[3]", "[x(c)]"},
        {"ns:*", "[ns:y]"},
        {"ns:y/self::ns:y", "[ns:y]"},
        {"y", "[]"},
        {"descendant::*[last()]", "[ns:y]"},
        {"descendant-or-self::*[1]", "[r]"},
        {"x[@id]", "[x(a)]"},
        {"x[1]/@*", "[@id=1]"},
        {"namespace::ns", "[]"},
        {"ns:y/namespace::ns", "[ns:ns]"},
        {"ns:y/namespace::*[name() = 'ns']", "[ns:ns]"},
        {"x[2]/self::node()", "[x(b)]"},
        {"x[2]/parent::r", "[r]"},
        {"x[2]/..//c", "[c]"},
        {"x[1]/text()/self::x", "[]"},
        {"x[1]/text()/self::node()", "[text:a]"},
        {"x/text()[1]", "[text:a text:b text:c text:d text:e]"},
        {"(x/text())[1]", "[text:a]"},
        {"(x | price)[last()]", "[price]"},
        {"count(x[position() < 3] | x[position() > 3])", "4"},
        // `//` before a step without positions walks the descendants directly.
        {"//*", "[r x(a) x(b) x(c) x(d) x(e) p p1 q c price price ns:y]"},
        {"//*[self::p1 or self::c]", "[p1 c]"},
        {"//*[1]", "[r x(a) p1 c]"},
        {"//*[last()]", "[r p1 c ns:y]"},
        {"//x[. = 'c']/../q//*", "[c]"},
        {"//text()[. != 'a']", "[text:b text:c text:d text:e text:1 text:2 text:t]"},
        {"/r//*[2]", "[x(b)]"},
    };
    expectAll(cases, std::size(cases));
    // The root has no parent and text has no attributes, so both give an empty set and not an
    // error.
    EXPECT_EQ(eval("..", root()), "[]");
    EXPECT_EQ(eval("@*", node({0, 0, 0})), "[]");
    // The context node is an attribute itself here: a name test on self rejects it even though the
    // name fits, while node() accepts it.
    EXPECT_EQ(eval("self::id", H(toE(childAt(tree, {0, 0}))->atts.item(0))), "[]");
    EXPECT_EQ(eval("self::node()", H(toE(childAt(tree, {0, 0}))->atts.item(0))), "[@id=1]");
}

TEST_F(EvaluateTest, PatternsMatchFromTheLastStepTowardsTheRoot)
{
    // Each row lists the nodes of the tree that match the pattern, so no context node narrows it:
    // x finds every x, and * includes r, a child of the root. node() leaves out the root and the
    // attributes. Positions count among siblings that pass the same test, so text()[1] matches
    // every text node here, each being the first in its parent. With several predicates the later
    // one sees the survivors: x[. != 'a'][1] is x(b).
    const EvalCase cases[] = {
        {"/", "[/]"},
        {"/r", "[r]"},
        {"/x", "[]"},
        {"x", "[x(a) x(b) x(c) x(d) x(e)]"},
        {"//x", "[x(a) x(b) x(c) x(d) x(e)]"},
        {"r//p1", "[p1]"},
        {"r/p1", "[]"},
        {"/r/p/p1", "[p1]"},
        {"p/p1 | q//c", "[p1 c]"},
        {"*", "[r x(a) x(b) x(c) x(d) x(e) p p1 q c price price ns:y]"},
        {"node()", "[r x(a) text:a x(b) text:b x(c) text:c x(d) text:d x(e) text:e p p1 q c comment pi:tg price text:1 price "
                   "text:2 ns:y text:t]"},
        {"@*", "[@xml:lang=en-US @id=1]"},
        {"@id", "[@id=1]"},
        {"@xml:lang", "[@xml:lang=en-US]"},
        {"x[1]", "[x(a)]"},
        {"x[last()]", "[x(e)]"},
        {"x[position() mod 2 = 0]", "[x(b) x(d)]"},
        {"x[position() > 3]", "[x(d) x(e)]"},
        {"x[@id]", "[x(a)]"},
        {"x[. = 'c']", "[x(c)]"},
        {"*[2]", "[x(b)]"},
        {"x[2][. = 'b']", "[x(b)]"},
        {"x[. != 'a'][1]", "[x(b)]"},
        {"x[last() - 1][. = 'd']", "[x(d)]"},
        {"x[position() < 3][@id]", "[x(a)]"},
        {"x[position() > 1][. = 'a']", "[]"},
        {"r/*[1]/text()", "[text:a]"},
        {"text()[1]", "[text:a text:b text:c text:d text:e text:1 text:2 text:t]"},
        {"comment() | processing-instruction('tg')", "[comment pi:tg]"},
        {"processing-instruction('no')", "[]"},
        {"ns:*", "[ns:y]"},
        {"ns:y/text()", "[text:t]"},
        {"x[$undefined]", "error 46 undefined"},
    };
    for (const EvalCase& c : cases)
        EXPECT_EQ(matching(c.text, root()), c.expected) << c.text;
}

TEST_F(EvaluateTest, PathsFromNodeSetVariables)
{
    // Paths from a variable read its nodes in place: from one node, from
    // several, from none, and with predicates on the variable or the steps.
    auto bindNodes = [&](const char* name, std::initializer_list<NodeHandle> nodes) {
        auto* e = new Expression(&owner, EX_NONE);
        auto* context = new Context();
        for (NodeHandle h : nodes)
            context->append(h);
        e->setNodeSet(context);
        ASSERT_EQ(owner.bindVariable(situation, name, e), 0);
    };
    bindNodes("one", {node({0, 5})});
    bindNodes("pq", {node({0, 5}), node({0, 6})});
    bindNodes("none", {});
    const EvalCase cases[] = {
        {"$one/p1", "[p1]"},
        {"$one/../x[2]", "[x(b)]"},
        {"$pq/*", "[p1 c]"},
        {"$pq/*[1]", "[p1 c]"},
        {"$pq/..", "[r]"},
        {"$pq[2]/c", "[c]"},
        {"$pq/c | $one/p1", "[p1 c]"},
        {"$none/p1", "[]"},
        {"string($pq/c/..)", "''"},
    };
    expectAll(cases, std::size(cases));
}

TEST_F(EvaluateTest, ResultTreeFragmentsEvaluateToTheirRoot)
{
    // The fragment stays in scope until the end of the test, so its nodes are still there when the
    // bound value is used below.
    Expression fragment(&owner, EX_NONE);
    fragment.setFragment();
    EXPECT_EQ(fragment.kind, EX_FRAGMENT);
    EXPECT_EQ(fragment.type, VT_NODESET);
    TreeMaker m(*fragment.getFragment(), situation);
    m.start("a").text("1").end().start("a").text("2").end().finish();
    Context context(r());
    context.append(r());
    // Evaluation turns the fragment into a node set that holds just its root. That is why
    // count($f) is 1 although there are two a elements, string($f) joins their texts to 12, and a
    // second step is needed to reach them.
    auto* value = new Expression(&owner, EX_NONE);
    ASSERT_EQ(fragment.evaluate(situation, *value, context, 0), 0);
    ASSERT_EQ(owner.bindVariable(situation, "f", value), 0);
    EXPECT_EQ(eval("$f/a"), "[a a]");
    EXPECT_EQ(eval("string($f)"), "'12'");
    EXPECT_EQ(eval("count($f)"), "1");
    EXPECT_EQ(eval("$f/a[2] = 2"), "?true");
}

TEST_F(EvaluateTest, ElementOwnersResolveThroughTheElementsNamespaces)
{
    Element& y = *toE(childAt(tree, {0, 11}));
    // This owner resolves prefixes from the declarations in force at y, so ns works without any
    // binding made by the test.
    ElementOwner at(y);
    Expression e(&at, EX_NONE);
    ASSERT_EQ(e.parse(situation, Str("self::ns:y/text()"), 0), 0);
    Context context(H(&y));
    context.append(H(&y));
    Expression result(&at, EX_NONE);
    ASSERT_EQ(e.evaluate(situation, result, context, 0), 0);
    ASSERT_EQ(result.getNodeSet()->getSize(), 1);
    EXPECT_EQ(describe((*result.getNodeSet())[0]), "text:t");
    Expression unbound(&at, EX_NONE);
    // Old messages are dropped so that lastError can only report what the next parse records.
    situation.messages.clear();
    // An unknown prefix already fails in parse, but an unknown variable passes parse and fails in
    // evaluate. Callers therefore have to check both results.
    EXPECT_EQ(unbound.parse(situation, Str("q:a"), 0), 1);
    EXPECT_EQ(lastError(), "error 24 q");
    Expression variable(&at, EX_NONE);
    ASSERT_EQ(variable.parse(situation, Str("$v"), 0), 0);
    EXPECT_EQ(variable.evaluate(situation, result, context, 0), 1);
    EXPECT_EQ(lastError(), "error 46 v");
}

// A plain function with its own locals, because it runs on a separate thread without the fixture.
// Locals are destroyed in reverse order, so memory, declared first, outlasts the tree and the
// expressions.
void deepPredicatesOverADeepDocument()
{
    TestMemory memory;
    RecordingSituation situation;
    NamespaceOwner owner;
    Tree tree{Str("deep.xml"), 0};
    TreeMaker m(tree, situation);
    // Each level takes three tokens, a name and two brackets, and the innermost 1 adds one: 3 *
    // 999 + 1 = 2998.
    const int depth = 999;  // 2998 tokens
    for (int i = 0; i < depth; ++i)
        m.start("a");
    for (int i = 0; i < depth; ++i)
        m.end();
    m.finish();
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "a[";
    text += "1" + std::string(depth, ']');
    Expression e(&owner, EX_NONE);
    ASSERT_EQ(e.parse(situation, Str(text.c_str()), 0), 0);
    NodeHandle root = H(&tree.getRoot());
    Context context(root);
    context.append(root);
    Expression result(&owner, EX_NONE);
    ASSERT_EQ(e.evaluate(situation, result, context, 0), 0);
    // Every predicate level steps one element deeper, and the innermost a[1] reaches the 999th.
    // The chain just decides whether the outermost a is kept, so the result is a single node.
    EXPECT_EQ(result.getNodeSet()->getSize(), 1);
    Expression count(&owner, EX_NONE);
    ASSERT_EQ(count.parse(situation, Str("count(//a[ancestor::a][1])"), 0), 0);
    ASSERT_EQ(count.evaluate(situation, result, context, 0), 0);
    // Each a is the sole element child of its parent, so [1] keeps it. Only the outermost lacks an
    // a ancestor, which leaves 998.
    EXPECT_EQ(result.numberValue(), depth - 1);
}

TEST(EvaluateHostile, DeepPredicatesOverADeepDocument)
{
    // Nesting as deep as the token limit allows, over a document as deep, on
    // a stack large enough for it in every build.
    onThreadWithStack(64u << 20, deepPredicatesOverADeepDocument);
}

}  // namespace

TEST_F(EvaluateTest, EvaluationStopsAtTheStackLimit)
{
    // A limit above every frame: parsing stops at once, and so does the
    // first evaluation of an expression parsed before.
    situation.setStackLimit(~std::uintptr_t(0));
    EXPECT_EQ(eval("1 + 1", r()), "parse error 111");
    // The limit must be lifted for this parse, otherwise the failure would again come from parsing
    // and evaluate would never be reached.
    situation.setStackLimit(0);
    Expression e(&owner, EX_NONE);
    ASSERT_EQ(e.parse(situation, Str("1 + 1"), 0), 0);
    situation.setStackLimit(~std::uintptr_t(0));
    Context context(r());
    context.append(r());
    Expression result(&owner, EX_NONE);
    EXPECT_EQ(e.evaluate(situation, result, context, 0), 1);
    EXPECT_EQ(lastError(), "error 111");
    situation.setStackLimit(0);
    // With the limit lifted, the same situation works again, so a stop leaves no lasting failure
    // state behind.
    EXPECT_EQ(eval("1 + 1", r()), "2");
}

TEST_F(EvaluateTest, PositionalPredicatesOfFilters)
{
    // The parentheses make the predicate filter a finished set instead of a step. Bounds may be
    // fractional, negative or past the end: 1.5 equals no position and selects nothing, < 3.5
    // keeps three, >= -3 keeps all five, and [6] is empty without an error. After position() > 1
    // the numbering restarts, so a following [1] keeps one node.
    const EvalCase cases[] = {
        {"count((x)[2])", "1"},          {"count((x)[position() > 3])", "2"},
        {"count((x)[position() <= 2])", "2"}, {"count((x)[1.5])", "0"},
        {"count((x)[position() < 0])", "0"},  {"count((x)[position() = last()])", "1"},
        {"count((x)[6])", "0"},          {"count((x)[position() >= -3])", "5"},
        {"count((x)[position() > 1][1])", "1"}, {"count((x)[position() < 3.5])", "3"},
    };
    expectAll(cases, std::size(cases));
}

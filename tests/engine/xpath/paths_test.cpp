// Tests of location paths whose steps start from many nodes at once: steps
// that overlap (siblings of siblings, following of following), the
// preceding axis in deep documents, positions per context node, and running
// out of memory in the middle of a long path.
#include <string>

#include "engine/base/holder.h"
#include "tests/engine/tree/tree_fixture.h"
#include "tests/engine/xpath/xpath_fixture.h"

namespace {

NodeHandle H(Vertex* v) { return reinterpret_cast<NodeHandle>(v); }

class PathsTest : public XPathTest {
protected:
    NodeHandle root() { return H(&tree.getRoot()); }
    void expectAll(const EvalCase* cases, std::size_t n)
    {
        for (std::size_t i = 0; i < n; ++i)
            EXPECT_EQ(evalAt(cases[i].text, root()), cases[i].expected) << cases[i].text;
    }

    Tree tree{Str("paths.xml"), 0};
};

// <r> with 1000 empty <k/> children.
class SiblingsTest : public PathsTest {
protected:
    SiblingsTest()
    {
        TreeMaker m(tree, situation);
        m.start("r");
        for (int i = 0; i < 1000; ++i)
            m.start("k").end();
        m.end().finish();
    }
};

TEST_F(SiblingsTest, OverlappingStepsGiveEachNodeOnce)
{
    const EvalCase cases[] = {
        {"count(/r/k/following-sibling::k/preceding-sibling::k)", "999"},    // k1..k999
        {"count(/r/k/following-sibling::k/following-sibling::k)", "998"},    // k3..k1000
        {"count(/r/k/preceding-sibling::k/following-sibling::k)", "999"},    // k2..k1000
        {"count(/r/k/preceding-sibling::k/preceding-sibling::k)", "998"},    // k1..k998
        {"count(//k/following::k/following::k)", "998"},
        {"count(//k/preceding::k/preceding::k)", "998"},
        {"count(//node()/following::node()/following::node())", "998"},
        {"count(//k/ancestor::*/following-sibling::k)", "0"},
        {"count(//k/ancestor-or-self::node()/child::k)", "1000"},
        {"count(/r/k/following-sibling::k[. = '']/preceding-sibling::k)", "999"},
        {"count(/r/k/following-sibling::k/preceding-sibling::k[last()])", "1"},  // k1
    };
    expectAll(cases, std::size(cases));
}

TEST_F(SiblingsTest, PositionsCountFromEachContextNode)
{
    const EvalCase cases[] = {
        {"count(//k/following::k[1])", "999"},                                      // k2..k1000
        {"count(//k/preceding-sibling::k[2])", "998"},                              // k1..k998
        {"count(/r/k/following-sibling::k[last()])", "1"},                          // k1000
        {"count(/r/k/following-sibling::k[position() > 997])", "2"},                // k999, k1000
        {"count(/r/k[3]/following-sibling::k/preceding-sibling::k[1])", "997"},     // k3..k999
        {"count(/r/k[position() > 990]/preceding-sibling::k[position() < 3])", "11"},  // k989..k999
        {"count((/r/k/following-sibling::k)[position() < 10])", "9"},
        {"count(/r/k/following-sibling::k[position() = last() - 1])", "1"},         // k999
    };
    expectAll(cases, std::size(cases));
}

// Siblings that fail the node test are passed once too.
TEST_F(PathsTest, WalksThatShareMarksStillFindTheNodesBehindOthers)
{
    TreeMaker m(tree, situation);
    m.start("r");
    for (int i = 0; i < 300; ++i)
        m.start("m").end();
    m.start("k").end();
    for (int i = 0; i < 300; ++i)
        m.start("m").end();
    m.end().finish();
    const EvalCase cases[] = {
        {"count(/r/m/following-sibling::k)", "1"},
        {"count(/r/m/preceding-sibling::k)", "1"},
        {"count(/r/m/following::k/following::m)", "300"},
        {"count(/r/*/following-sibling::*[self::k])", "1"},
        {"count(/r/m/following-sibling::*[1][self::k])", "1"},
        {"count(/r/m/preceding::*[300][self::k])", "1"},
    };
    expectAll(cases, std::size(cases));
}

// <r><a><b/><c/></a><d><e/></d><f/></r>: every axis from many nodes, worked
// out by hand in document order r a b c d e f.
TEST_F(PathsTest, EveryAxisFromManyNodes)
{
    TreeMaker m(tree, situation);
    m.start("r").start("a").start("b").end().start("c").end().end();
    m.start("d").start("e").end().end().start("f").end().end().finish();
    const EvalCase cases[] = {
        // following: a {d e f}, b {c d e f}, c {d e f}, d {f}, e {f}; again from {c d e f}.
        {"//node()/following::node()/following::node()", "[d e f]"},
        // preceding: c {b}, d {a b c}, e {a b c}, f {a b c d e}; again from {a b c d e}.
        {"//*/preceding::*/preceding::*", "[a b c]"},
        {"//e/ancestor::*/preceding::*", "[a b c]"},
        {"//*/following-sibling::*/preceding-sibling::*", "[a b d]"},
        {"//*/following::*[1]", "[c d f]"},
        {"//*/preceding::*[1]", "[b c e]"},
        {"//*/preceding::*[last()]", "[a b]"},
        {"//*/following-sibling::*[2]", "[f]"},
        {"//*/following-sibling::*[last()]", "[c f]"},
        {"//*/../*[1]", "[r a b e]"},
        {"//*/ancestor-or-self::*/descendant::*", "[a b c d e f]"},
        {"//*/ancestor::*", "[r a d]"},
        {"//*//*", "[a b c d e f]"},
        {"//a//* | //d//*", "[b c e]"},
        {"/r/*/descendant-or-self::node()", "[a b c d e f]"},
        {"/r/*/descendant::*[1]", "[b e]"},
        {"(//c | //e)/preceding::*", "[a b c]"},
        {"(//b | //e)/following::*", "[c d e f]"},
        {"//*/self::*[following-sibling::*]", "[a b d]"},
        {"//*/parent::*", "[r a d]"},
    };
    expectAll(cases, std::size(cases));
}

// Unions whose parts follow each other are joined as they are; parts out of
// order or overlapping are merged. Paths from one node give their nodes in
// document order without a sort, also through later steps.
TEST_F(PathsTest, UnionsAndPathsFromOneNodeKeepDocumentOrder)
{
    TreeMaker m(tree, situation);
    m.start("r").start("a").att("p", "1").att("q", "2").start("b").end().start("c").end().end();
    m.start("d").start("e").end().end().start("f").end().end().finish();
    const EvalCase cases[] = {
        {"/r/a/@* | /r/a/node()", "[@p=1 @q=2 b c]"},
        {"/r/a/node() | /r/a/@*", "[@p=1 @q=2 b c]"},
        {"/r/f | /r/a", "[a f]"},
        {"/r/d/e | /r/a/b | /r/d", "[b d e]"},
        {"/r/a | /r/a/c | /r/a", "[a c]"},
        {"/r/*/* | /r/a/@q | /r/a", "[a @q=2 b c e]"},
        {"/r/a/following-sibling::*/node()", "[e]"},
        {"/r/*/@* | /r/*/*/..", "[a @p=1 @q=2 d]"},
        {"/r/descendant::*", "[a b c d e f]"},
        {"/r/a/b/following-sibling::*/self::*", "[c]"},
        {"/r/a/b/parent::*/*", "[b c]"},
    };
    expectAll(cases, std::size(cases));
}

// An attribute comes before its element's children in document order, so
// its following axis holds them (and a second attribute of the same element
// adds nothing new).
TEST_F(PathsTest, FollowingFromAttributesIncludesTheElementsChildren)
{
    TreeMaker m(tree, situation);
    m.start("r").start("a").att("x", "1").att("y", "2").start("b").end().text("t").end();
    m.start("d").att("z", "3").end().start("e").end().end().finish();
    const EvalCase cases[] = {
        {"//a/@x/following::*", "[b d e]"},
        {"//a/@x/following::node()[1]", "[b]"},
        {"//a/@*/following::*", "[b d e]"},
        {"count(//@*/following::node())", "4"},  // b, t, d, e
        {"//d/@z/following::*", "[e]"},
        {"//@*/following::*[1]", "[b e]"},
        {"//@*/following::*/following::*", "[d e]"},
        {"//a/@x/preceding::*", "[]"},
        {"//d/@z/preceding::*", "[a b]"},
    };
    expectAll(cases, std::size(cases));
}

// An attribute is the first node of its own -or-self axes (then its element
// and that one's ancestors); a name test there wants an element.
TEST_F(PathsTest, OrSelfAxesFromAnAttributeHoldTheAttribute)
{
    TreeMaker m(tree, situation);
    m.start("r").start("a").att("x", "1").end().end().finish();
    const EvalCase cases[] = {
        {"count(//@x/ancestor-or-self::node())", "4"},
        {"name(//@x/descendant-or-self::node())", "'x'"},
        {"count(//@x/descendant-or-self::node())", "1"},
        {"//@x/ancestor-or-self::*", "[r a]"},
        {"count(//@x/ancestor-or-self::x)", "0"},
        {"count(//@x/ancestor::node())", "3"},
        {"count(//a/descendant-or-self::node())", "1"},
    };
    expectAll(cases, std::size(cases));
}

// A chain of depth x elements, each but the last holding a y and the next
// x; the last holds a y and a text node.
void makeLadder(Tree& tree, Situation& situation, int depth, bool withY)
{
    TreeMaker m(tree, situation);
    for (int i = 0; i < depth; ++i) {
        m.start("x");
        if (withY)
            m.start("y").end();
    }
    m.text("t");
    for (int i = 0; i < depth; ++i)
        m.end();
    m.finish();
}

TEST_F(PathsTest, PrecedingInDeepDocumentsSkipsTheAncestors)
{
    makeLadder(tree, situation, 500, false);
    const EvalCase cases[] = {
        {"count(//x/preceding::node())", "0"},
        {"count(//x/preceding::x[1])", "0"},
        {"count(//text()/preceding::node())", "0"},
        {"count(//x/following::node())", "0"},
        {"count(//text()/ancestor::x)", "500"},
        {"count(//x/ancestor-or-self::x)", "500"},
        {"count(//x/descendant::x)", "499"},
        {"count(//x/ancestor::*/preceding::*)", "0"},
    };
    expectAll(cases, std::size(cases));
}

TEST_F(PathsTest, PrecedingInDeepDocumentsFindsTheSideBranches)
{
    // x(i) holds y(i) and x(i + 1): the preceding nodes of x(i + 1) are y(1) to y(i).
    makeLadder(tree, situation, 500, true);
    const EvalCase cases[] = {
        {"count(//x/preceding::node())", "499"},
        {"count(//text()/preceding::node())", "500"},
        {"count(//x/preceding::y[1])", "499"},
        {"count(//x/preceding::*[last()])", "1"},
        {"count(//x/preceding::*[last()]/preceding::*)", "0"},
        {"count(//y/following::node())", "999"},  // x(2) to x(500), y(2) to y(500), the text
        {"count(//x/ancestor::x)", "499"},
        {"count(//y/ancestor::*/preceding-sibling::*)", "499"},
        {"count(//x/descendant::y)", "500"},
        {"count(//text()/preceding::y[500]/following::y)", "499"},
    };
    expectAll(cases, std::size(cases));
}

TEST_F(SiblingsTest, RunningOutOfMemoryInALongPathReleasesEverything)
{
    Expression e(&owner, EX_NONE);
    ASSERT_EQ(e.parse(situation, Str("count(/r/k/following-sibling::k/preceding-sibling::k[1]/following::k)"), 0), 0);
    Context context(root());
    context.append(root());
    // One run first, so that what the situation makes on first use is there.
    Expression first(&owner, EX_NONE);
    ASSERT_EQ(e.evaluate(situation, first, context, 0), 0);
    double answer = 0;
    long made = forEveryFailingAllocation([&] {
        Expression result(&owner, EX_NONE);
        ASSERT_EQ(e.evaluate(situation, result, context, 0), 0);
        answer = result.numberValue();
    });
    EXPECT_GT(made, 10);
    EXPECT_EQ(answer, 999);  // following-sibling k2..k1000, then k1..k999, then k2..k1000
}

// Steps and filters with predicates keep their node lists in holders while
// the predicates run, so a failing allocation there leaks nothing.
TEST_F(PathsTest, RunningOutOfMemoryInPredicatesReleasesEverything)
{
    TreeMaker m(tree, situation);
    m.start("r").start("x").text("a").end().start("x").text("b").end().start("x").text("c").end().end().finish();
    for (const char* text : {"count(//x[. != 'q'][position() < 3])", "count((//x)[. != 'q'][position() < 3])"}) {
        Expression e(&owner, EX_NONE);
        ASSERT_EQ(e.parse(situation, Str(text), 0), 0);
        Context context(root());
        context.append(root());
        Expression first(&owner, EX_NONE);  // what the situation makes on first use
        ASSERT_EQ(e.evaluate(situation, first, context, 0), 0);
        double answer = 0;
        forEveryFailingAllocation([&] {
            Expression result(&owner, EX_NONE);
            ASSERT_EQ(e.evaluate(situation, result, context, 0), 0);
            answer = result.numberValue();
        });
        EXPECT_EQ(answer, 2) << text;
    }
}

}  // namespace

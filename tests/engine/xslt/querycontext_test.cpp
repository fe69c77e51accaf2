// Standalone queries through the query context and the flat query
// functions: over an own tree and over a fake host DOM served through a
// DOM handler table, with namespaces, variables, errors and the sharing
// of one situation by several contexts.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/base/situation.h"
#include "engine/output/domhandler.h"
#include "engine/xslt/querycontext.h"
#include "engine/xslt/tqp.h"
#include "tests/engine/output/fake_dom.h"
#include "tests/engine/tree/tree_fixture.h"
#include "tests/engine/xslt/processor_fixture.h"

namespace {

using namespace fakedom;

// <r n="5"><a>x</a><a>y</a><p:b xmlns:p="urn:p">z</p:b></r>, as an own tree
// and as a host DOM.
class QueryTest : public ::testing::Test {
protected:
    // Builds the same document twice, once as a tree and once as host nodes. The two must be kept
    // alike, because the tests expect the same answers from both.
    QueryTest()
    {
        // current is state of the fake DOM outside this fixture. It has to point at this fixture's
        // DOM while the tests run, and the destructor sets it back to null so that it does not
        // outlive dom.
        current = &dom;
        TreeMaker m(tree, s);
        m.start("r").att("n", "5").start("a").text("x").end().start("a").text("y").end();
        m.ns("p", "urn:p").start("p:b", "urn:p").text("z").end().end().finish();

        FakeNode* doc = dom.make(DOM_DOCUMENT);
        hostR = dom.child(doc, dom.make(DOM_ELEMENT, "r"));
        dom.attribute(hostR, "n", "5");
        dom.child(dom.child(hostR, dom.make(DOM_ELEMENT, "a")), dom.make(DOM_TEXT, "", "", "x"));
        dom.child(dom.child(hostR, dom.make(DOM_ELEMENT, "a")), dom.make(DOM_TEXT, "", "", "y"));
        FakeNode* b = dom.child(hostR, dom.make(DOM_ELEMENT, "p:b", "urn:p"));
        dom.ns(b, "p", "urn:p");
        dom.child(b, dom.make(DOM_TEXT, "", "", "z"));
        // The handler table is registered with the situation and not with a context, so it serves
        // the contexts that the tests create later.
        EXPECT_EQ(TQP_registerDOMHandler(&s, &table, nullptr), 0);
    }
    ~QueryTest() override { current = nullptr; }

    // A node of an own tree is passed as the address of its vertex. The path {0} is the first
    // child of the root, the element r.
    NodeHandle ownR() { return reinterpret_cast<NodeHandle>(childAt(tree, {0})); }

    // "type:string" of the last result of c.
    static std::string result(QueryContext* c)
    {
        // 9 is none of the result types seen in these tests (0 none, 1 number, 2 string, 3
        // boolean, 4 node list), so a getter that writes nothing is noticed.
        std::uint32_t type = 9;
        const char* text = nullptr;
        EXPECT_EQ(TQP_getResultType(c, &type), 0);
        EXPECT_EQ(TQP_getResultString(c, &text), 0);
        return std::to_string(type) + ":" + (text ? text : "(null)");
    }

    ProcessorSituation s;
    Tree tree{Str("own.xml"), 0};
    FakeDOM dom;
    DOMHandler table = plainTable();
    FakeNode* hostR = nullptr;
};

struct QueryCase {
    const char* text;
    // The position counts from 0 while position() counts from 1, so position 2 of size 5 gives
    // position() = 3 and last() = 5.
    int position, size;
    const char* expected;  // "type:string value"
};

// The string of a node list is that of its first node, so //a gives "x", while string(.) joins all
// text below r to "xyz". key is reported as not available, in line with its refusal in query
// contexts, and concat as available.
const QueryCase kResults[] = {
    {"count(//a)", 0, 1, "1:2"},
    {"string(.)", 0, 1, "2:xyz"},
    {"true()", 0, 1, "3:true"},
    {"//a", 0, 1, "4:x"},
    {"@n * 2", 0, 1, "1:10"},
    {"name(*[3])", 0, 1, "2:p:b"},
    {"namespace-uri(*[3])", 0, 1, "2:urn:p"},
    {"position()", 0, 5, "1:1"},
    {"last()", 0, 5, "1:5"},
    {"position()", 2, 5, "1:3"},
    {"function-available('key')", 0, 1, "3:false"},
    {"function-available('concat')", 0, 1, "3:true"},
};

TEST_F(QueryTest, ResultsOverOwnTreeAndHostDOM)
{
    QueryContext* c = nullptr;
    ASSERT_EQ(TQP_createQueryContext(&s, &c), 0);
    for (const QueryCase& k : kResults) {
        // The own tree goes through the method and the host node through the flat function, in
        // turn on one context. Each query therefore has to replace the result of the one before
        // it, including one from the other kind of tree.
        EXPECT_EQ(c->query(k.text, ownR(), k.position, k.size), 0) << k.text;
        EXPECT_EQ(result(c), k.expected) << "own: " << k.text;
        EXPECT_EQ(TQP_query(c, k.text, value(hostR), k.position, k.size), 0) << k.text;
        EXPECT_EQ(result(c), k.expected) << "host: " << k.text;
    }
    EXPECT_EQ(TQP_destroyQueryContext(c), 0);
}

TEST_F(QueryTest, ResultGettersByType)
{
    QueryContext* c = nullptr;
    ASSERT_EQ(TQP_createQueryContext(&s, &c), 0);
    std::uint32_t flag = 9;
    double number = 0;
    // The getters convert the last result: the comparison is true and reads as flag 1 and as
    // number 1, the string '2.5' reads as 2.5, and 'abc', which is no number, reads as NaN.
    EXPECT_EQ(TQP_query(c, "count(a) = 2", value(hostR), 0, 1), 0);
    EXPECT_EQ(TQP_getResultBool(c, &flag), 0);
    EXPECT_EQ(flag, 1u);
    EXPECT_EQ(TQP_getResultNumber(c, &number), 0);
    EXPECT_EQ(number, 1.0);
    EXPECT_EQ(TQP_query(c, "'2.5'", value(hostR), 0, 1), 0);
    EXPECT_EQ(TQP_getResultNumber(c, &number), 0);
    EXPECT_EQ(number, 2.5);
    EXPECT_EQ(TQP_query(c, "'abc'", value(hostR), 0, 1), 0);
    EXPECT_EQ(TQP_getResultNumber(c, &number), 0);
    EXPECT_TRUE(std::isnan(number));
    TQP_destroyQueryContext(c);
}

// Items come back as the host's values (own vertices as their addresses);
// indexes outside the list answer 0.
TEST_F(QueryTest, NodeListItems)
{
    // The whole exchange is repeated with two mask bits, since the values handed out for host
    // nodes must be the same ones that were passed in, whatever the setting. The setting is made
    // before the context is created.
    for (int maskBit : {0, 2}) {
        ASSERT_EQ(TQP_setMaskBit(&s, maskBit), 0);
        QueryContext* c = nullptr;
        ASSERT_EQ(TQP_createQueryContext(&s, &c), 0);
        Context* nodes = nullptr;
        ASSERT_EQ(TQP_query(c, "*", value(hostR), 0, 1), 0);
        EXPECT_EQ(TQP_getResultNodeset(c, &nodes), 0);
        ASSERT_NE(nodes, nullptr);
        ASSERT_EQ(TQP_getNodeListLength(nodes), 3);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(TQP_getNodeListItem(c, nodes, i), value(hostR->children[static_cast<std::size_t>(i)]));
        EXPECT_EQ(TQP_getNodeListItem(c, nodes, -1), 0u);
        EXPECT_EQ(TQP_getNodeListItem(c, nodes, 3), 0u);

        // The node list is now taken from the context itself and holds a vertex of the own tree:
        // a[2] is the second child of r, which is the path {0, 1}.
        ASSERT_EQ(c->query("a[2]", ownR(), 0, 1), 0);
        nodes = c->getNodesetResult();
        ASSERT_NE(nodes, nullptr);
        ASSERT_EQ(TQP_getNodeListLength(nodes), 1);
        EXPECT_EQ(TQP_getNodeListItem(c, nodes, 0), reinterpret_cast<std::uintptr_t>(childAt(tree, {0, 1})));

        // A result that is no node list is not an error: the getter returns 0 and sets the pointer
        // to null, so callers have to test the pointer and not only the code.
        ASSERT_EQ(TQP_query(c, "1 + 1", value(hostR), 0, 1), 0);
        EXPECT_EQ(TQP_getResultNodeset(c, &nodes), 0);
        EXPECT_EQ(nodes, nullptr);
        TQP_destroyQueryContext(c);
    }
    // Bit 31 is refused, and the refusal leaves the setting of the last round, 2, as it was.
    EXPECT_NE(TQP_setMaskBit(&s, 31), 0);
    EXPECT_EQ(s.getTQPMaskBit(), 2);
}

TEST_F(QueryTest, NoResultYet)
{
    QueryContext* c = nullptr;
    ASSERT_EQ(TQP_createQueryContext(&s, &c), 0);
    double number = 0;
    const char* text = nullptr;
    std::uint32_t n = 9;
    // The pointer starts with an address that is no context, so that the null written by the
    // getter can be seen. It is never dereferenced.
    Context* nodes = reinterpret_cast<Context*>(&n);
    EXPECT_EQ(TQP_getResultNumber(c, &number), 0);
    EXPECT_TRUE(std::isnan(number));
    EXPECT_EQ(TQP_getResultString(c, &text), 0);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(TQP_getResultType(c, &n), 0);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(TQP_getResultNodeset(c, &nodes), 0);
    EXPECT_EQ(nodes, nullptr);
    EXPECT_EQ(TQP_getNodeListLength(nullptr), 0);
    // A failed query leaves no result.
    EXPECT_NE(TQP_query(c, "1 +", value(hostR), 0, 1), 0);
    // The type goes back to 0 after the failed query, so a caller cannot mistake an older result
    // for the answer to the failed text.
    EXPECT_EQ(TQP_getResultType(c, &n), 0);
    EXPECT_EQ(n, 0u);
    // Host value 0 is no context node.
    EXPECT_EQ(TQP_query(c, "count(.) + 1", 0, 0, 1), 0);
    TQP_destroyQueryContext(c);
}

TEST_F(QueryTest, NullArguments)
{
    // The start value is not null, because creation has to set the pointer to null even when it
    // fails. With a null object, the destroy and free calls answer 0, the calls that add, compile
    // or query answer 1, and the getters answer null or 0.
    QueryContext* c = reinterpret_cast<QueryContext*>(&s);
    EXPECT_EQ(TQP_createQueryContext(nullptr, &c), 1);
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(TQP_destroyQueryContext(nullptr), 0);
    EXPECT_EQ(TQP_freeQueryExpression(nullptr), 0);
    EXPECT_EQ(TQP_addNamespaceDeclaration(nullptr, "p", "urn:p"), 1);
    EXPECT_EQ(TQP_addVariableString(nullptr, "v", "x"), 1);
    EXPECT_EQ(TQP_compileQuery(nullptr, "1"), 1);
    EXPECT_EQ(TQP_query(nullptr, "1", 0, 0, 1), 1);
    EXPECT_EQ(TQP_queryWithExpression(nullptr, nullptr, 0, 0, 1), 1);
    EXPECT_EQ(TQP_retrieveQueryExpression(nullptr), nullptr);
    EXPECT_EQ(TQP_getNodeListItem(nullptr, nullptr, 0), 0u);
    EXPECT_EQ(TQP_setMaskBit(nullptr, 1), 1);
    EXPECT_EQ(TQP_getOptions(nullptr), 0u);

    // A situation that makes no processor gets no context.
    RecordingSituation bare;
    c = reinterpret_cast<QueryContext*>(&s);
    EXPECT_NE(TQP_createQueryContext(&bare, &c), 0);
    EXPECT_EQ(c, nullptr);
    // The flag must not remain set on a situation whose context could not be created, as no
    // context would be left to remove it.
    EXPECT_FALSE(bare.hasFlag(SITUATION_QUERY_CONTEXT));
}

TEST_F(QueryTest, SituationSettings)
{
    EXPECT_EQ(TQP_setOptions(&s, 1), 0);
    EXPECT_EQ(TQP_getOptions(&s), 1u);
    // A table without functions is refused, which leaves a nonzero error code in the situation.
    DOMHandler empty{};
    EXPECT_NE(TQP_registerDOMHandler(&s, &empty, nullptr), 0);
    // The code of the refusal sticks until the next query.
    EXPECT_EQ(TQP_unregisterDOMHandler(&s), 1);
    // Without a handler the host nodes are no nodes.
    QueryContext* c = nullptr;
    ASSERT_EQ(TQP_createQueryContext(&s, &c), 0);
    // The query itself succeeds. The host value is simply not taken as a node, so there is nothing
    // to count, although the host r has three element children.
    EXPECT_EQ(TQP_query(c, "count(*)", value(hostR), 0, 1), 0);
    EXPECT_EQ(result(c), "1:0");
    TQP_destroyQueryContext(c);
}

TEST_F(QueryTest, NamespacesHoldForOneQuery)
{
    QueryContext* c = nullptr;
    ASSERT_EQ(TQP_createQueryContext(&s, &c), 0);
    EXPECT_EQ(TQP_addNamespaceDeclaration(c, "q", "urn:p"), 0);
    // The query uses up the declarations made before it. The same text works once and then fails
    // with 24, because q is no longer bound.
    EXPECT_EQ(TQP_query(c, "count(q:b)", value(hostR), 0, 1), 0);
    EXPECT_EQ(result(c), "1:1");
    EXPECT_EQ(TQP_query(c, "count(q:b)", value(hostR), 0, 1), 24);
    EXPECT_TRUE(s.hasMessage(MT_ERROR, 24));
    // A declared default namespace names variables, not steps.
    EXPECT_EQ(TQP_addNamespaceDeclaration(c, "", "urn:p"), 24);
    // The step b means no namespace, so it does not find p:b although urn:p was declared as
    // default, and the count is 0. The 24 returned by the declaration before it is the code left
    // from the failed query.
    EXPECT_EQ(TQP_query(c, "count(b)", ownR(), 0, 1), 0);
    EXPECT_EQ(result(c), "1:0");
    EXPECT_EQ(TQP_addNamespaceDeclaration(c, "q", "urn:p"), 0);
    EXPECT_EQ(c->query("count(q:b)", ownR(), 0, 1), 0);
    EXPECT_EQ(result(c), "1:1");
    TQP_destroyQueryContext(c);
}

TEST_F(QueryTest, VariablesHoldForOneQuery)
{
    QueryContext* c = nullptr;
    ASSERT_EQ(TQP_createQueryContext(&s, &c), 0);
    EXPECT_EQ(TQP_addVariableString(c, "s", "str"), 0);
    EXPECT_EQ(TQP_addVariableNumber(c, "n", 2.5), 0);
    // Any nonzero number counts as true, so 7 shows up as "true" in the joined string.
    EXPECT_EQ(TQP_addVariableBoolean(c, "b", 7), 0);
    EXPECT_EQ(TQP_addNamespaceDeclaration(c, "q", "urn:q"), 0);
    // The prefix of a variable name is resolved when the variable is added, so q has to be
    // declared before this line.
    EXPECT_EQ(TQP_addVariableString(c, "q:s", "other"), 0);
    EXPECT_EQ(TQP_query(c, "concat($s, $n, $b, $q:s)", value(hostR), 0, 1), 0);
    EXPECT_EQ(result(c), "2:str2.5trueother");
    EXPECT_EQ(TQP_query(c, "$s", value(hostR), 0, 1), 46);

    // A second binding of a name before the query: 53.
    EXPECT_EQ(TQP_addVariableNumber(c, "n", 1), 46);
    // The first binding of n was stored although it returned 46, which was only the code left by
    // the failed query. The second one is refused and changes nothing.
    EXPECT_EQ(TQP_addVariableNumber(c, "n", 2), 53);
    EXPECT_TRUE(s.hasMessage(MT_ERROR, 53));
    // The code sticks until the next query, which clears it.
    EXPECT_EQ(TQP_addVariableString(c, "m", "x"), 53);
    // The sum shows which bindings were kept: n is 1 and m has one character, which gives 2. Had
    // the refused binding won, the result would be 3.
    EXPECT_EQ(TQP_query(c, "$n + string-length($m)", value(hostR), 0, 1), 0);
    EXPECT_EQ(result(c), "1:2");
    TQP_destroyQueryContext(c);
}

TEST_F(QueryTest, BindingToAnotherContextsResult)
{
    QueryContext* a = nullptr;
    QueryContext* b = nullptr;
    ASSERT_EQ(TQP_createQueryContext(&s, &a), 0);
    ASSERT_EQ(TQP_createQueryContext(&s, &b), 0);
    // b has no result yet, so there is nothing to bind and the answer is 46. Once b has run a
    // query, the same call succeeds.
    EXPECT_EQ(TQP_addVariableBinding(a, "v", b), 46);
    EXPECT_EQ(TQP_query(b, "a", value(hostR), 0, 1), 0);
    EXPECT_EQ(TQP_addVariableBinding(a, "v", b), 0);
    // Interleaved: b's next query does not change a's value, and a sees
    // nothing of b's pending bindings.
    EXPECT_EQ(TQP_addVariableString(b, "w", "b's"), 0);
    EXPECT_EQ(TQP_query(b, "3", value(hostR), 0, 1), 0);
    EXPECT_EQ(TQP_addVariableString(b, "v", "b's"), 0);
    // a counts two nodes, the result b had when the binding was made, and not the number 3 that b
    // has produced since. The v pending in b does not clash with the v of a, and b still finds its
    // own in the query that follows.
    EXPECT_EQ(TQP_query(a, "count($v)", value(hostR), 0, 1), 0);
    EXPECT_EQ(result(a), "1:2");
    EXPECT_EQ(TQP_query(b, "$v", value(hostR), 0, 1), 0);
    EXPECT_EQ(result(b), "2:b's");

    const char* values[] = {"7", "'t'", "1 = 1", "*"};
    const char* expected[] = {"1:8", "2:tt", "3:true", "1:3"};
    const char* uses[] = {"$self + 1", "concat($self, $self)", "$self and true()", "count($self)"};
    // Each round binds the context's own last result and then runs a query that replaces that
    // result. The bound value has to survive the replacement for each of the four types: 7 + 1
    // gives 8, and count($self) gives 3.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(TQP_query(a, values[i], value(hostR), 0, 1), 0);
        EXPECT_EQ(TQP_addVariableBinding(a, "self", a), 0);
        EXPECT_EQ(TQP_query(a, uses[i], value(hostR), 0, 1), 0);
        EXPECT_EQ(result(a), expected[i]) << uses[i];
    }
    TQP_destroyQueryContext(a);
    TQP_destroyQueryContext(b);
}

TEST_F(QueryTest, RetrievedExpression)
{
    QueryContext* c = nullptr;
    ASSERT_EQ(TQP_createQueryContext(&s, &c), 0);
    EXPECT_EQ(TQP_addNamespaceDeclaration(c, "q", "urn:q"), 0);
    // The prefix has to be declared for the compile, while $q:v may still be unbound. A missing
    // variable is an error only when the expression is run.
    EXPECT_EQ(TQP_compileQuery(c, "concat($q:v, count(*))"), 0);
    QueryExpression* e = TQP_retrieveQueryExpression(c);
    ASSERT_NE(e, nullptr);
    // Retrieving hands the expression over to the caller, so a second call has nothing left to
    // give. The test frees it with TQP_freeQueryExpression at its end.
    EXPECT_EQ(TQP_retrieveQueryExpression(c), nullptr);
    for (const char* v : {"one", "two"}) {
        // Variables are matched by namespace URI and local name. other:v satisfies $q:v because
        // both prefixes stand for urn:q.
        EXPECT_EQ(TQP_addNamespaceDeclaration(c, "other", "urn:q"), 0);
        EXPECT_EQ(TQP_addVariableString(c, "other:v", v), 0);
        EXPECT_EQ(TQP_queryWithExpression(c, e, value(hostR), 0, 1), 0);
        EXPECT_EQ(result(c), std::string("2:") + v + "3");
    }
    // Two ordinary queries run in between to show that they do not disturb the retrieved
    // expression. It then runs over the own tree, where 4 joined with the count 3 gives "43".
    EXPECT_EQ(TQP_query(c, "1", value(hostR), 0, 1), 0);
    EXPECT_EQ(TQP_query(c, "2", value(hostR), 0, 1), 0);
    EXPECT_EQ(TQP_addNamespaceDeclaration(c, "q", "urn:q"), 0);
    EXPECT_EQ(TQP_addVariableNumber(c, "q:v", 4), 0);
    EXPECT_EQ(c->queryWithExpression(*e, ownR(), 0, 1), 0);
    EXPECT_EQ(result(c), "2:43");
    // Unbound now: 46, and the compile error of a bad text.
    EXPECT_EQ(TQP_queryWithExpression(c, e, value(hostR), 0, 1), 46);
    // The code of a failed compile must be its own and not the 46 left in the situation by the
    // query before it.
    const int code = TQP_compileQuery(c, "1 +");
    EXPECT_NE(code, 46);
    EXPECT_EQ(code, static_cast<int>(s.getError()));
    EXPECT_EQ(TQP_retrieveQueryExpression(c), nullptr);
    TQP_destroyQueryContext(c);
    // The expression outlives its context and the processor made for it.
    s.clearErrorCode();
    ASSERT_EQ(TQP_createQueryContext(&s, &c), 0);
    EXPECT_EQ(TQP_addNamespaceDeclaration(c, "q", "urn:q"), 0);
    EXPECT_EQ(TQP_addVariableString(c, "q:v", "new"), 0);
    EXPECT_EQ(TQP_queryWithExpression(c, e, value(hostR), 0, 1), 0);
    EXPECT_EQ(result(c), "2:new3");
    TQP_destroyQueryContext(c);
    EXPECT_EQ(TQP_freeQueryExpression(e), 0);
}

// key() and format-number() are refused while any context lives; the last
// context to go removes the refusal and the processor made for them.
TEST_F(QueryTest, ContextsShareTheSituation)
{
    // The test runs once for each order of destruction, because neither the first nor the second
    // context may be the one that owns the shared state.
    for (int firstGoesFirst : {1, 0}) {
        QueryContext* a = nullptr;
        QueryContext* b = nullptr;
        ASSERT_EQ(TQP_createQueryContext(&s, &a), 0);
        ASSERT_EQ(TQP_createQueryContext(&s, &b), 0);
        EXPECT_EQ(a->processor(), b->processor());
        EXPECT_EQ(TQP_query(a, "key('k', 'x')", value(hostR), 0, 1), 51);
        EXPECT_EQ(TQP_query(b, "format-number(1, '0')", value(hostR), 0, 1), 51);
        TQP_destroyQueryContext(firstGoesFirst ? a : b);
        QueryContext* left = firstGoesFirst ? b : a;
        EXPECT_TRUE(s.hasFlag(SITUATION_QUERY_CONTEXT));
        EXPECT_EQ(TQP_query(left, "key('k', 'x')", value(hostR), 0, 1), 51);
        // The 51 is left over from the refused key() call. The variable is stored all the same,
        // and the next query gives 3 + 1 = 4.
        EXPECT_EQ(TQP_addVariableNumber(left, "v", 1), 51);
        EXPECT_EQ(left->query("count(*) + $v", ownR(), 0, 1), 0);
        EXPECT_EQ(result(left), "1:4");
        TQP_destroyQueryContext(left);
        EXPECT_FALSE(s.hasFlag(SITUATION_QUERY_CONTEXT));
        EXPECT_EQ(s.getProcessor(), nullptr);
    }
}

// A processor of the situation's own stays with it.
TEST_F(QueryTest, SituationsOwnProcessorStays)
{
    Processor* made = nullptr;
    s.createProcessor(&made);
    // The holder keeps the processor owned by the test, so the context may use it but must not
    // delete it.
    Holder<Processor> own(made);
    QueryContext* c = nullptr;
    ASSERT_EQ(TQP_createQueryContext(&s, &c), 0);
    EXPECT_EQ(c->processor(), made);
    EXPECT_EQ(TQP_query(c, "count(*)", value(hostR), 0, 1), 0);
    TQP_destroyQueryContext(c);
    EXPECT_EQ(s.getProcessor(), made);
    // The processor is used on after the context has gone, so whatever marks it as serving queries
    // has to be taken back.
    EXPECT_EQ(made->queryFlag(), 0);
}

}  // namespace

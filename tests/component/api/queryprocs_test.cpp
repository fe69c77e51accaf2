// The query procedures over a fake host DOM served through a DOM handler
// table: the calling order a host follows, failures as plain answers with the
// handler's view of them, null handles, the mask bit and the set procedures.
#include "component/api/queryprocs.h"

#include "kyr/query.h"
#include "tests/component/api/host_fixture.h"
#include "tests/engine/output/fake_dom.h"
#include "tests/support/client_fixtures.h"

#include <string>
#include <vector>

namespace {

using namespace fakedom;
using namespace kyr::test;
using MOK_T_NMT::queryProcedureRows;

// The procedure of a method, by its registered name.
template <typename P>
P proc(const char* method)
{
    // The row keeps its procedure without its type, so P must be exactly the type it was
    // registered from. A name without a row records a test failure that shows it.
    for (const auto& row : queryProcedureRows)
        if (std::string(row.method) == method)
            return reinterpret_cast<P>(row.proc);
    ADD_FAILURE() << method;
    return nullptr;
}
// Looked up at the call: the rows are filled by another file's initialiser.
template <typename P>
struct Lazy {
    // The registered method name. Storing just this makes the objects below constants, which are
    // ready before any dynamic initialiser runs.
    const char* method;
    // Takes the arguments by value, which suits the handles, pointers and numbers passed here. The
    // table is searched at each call.
    template <typename... A>
    auto operator()(A... args) const
    {
        return proc<P>(method)(args...);
    }
};

constexpr Lazy<KYRCreateKYRSituationProc> createSituation{"CreateKYRSituation"};
constexpr Lazy<KYRDestroyKYRSituationProc> destroySituation{"DestroyKYRSituation"};
constexpr Lazy<KYRRegisterDOMHandlerProc> registerDOM{"RegisterDOMHandler"};
constexpr Lazy<KYRUnregisterDOMHandlerProc> unregisterDOM{"UnregisterDOMHandler"};
constexpr Lazy<KYRSetSituationOptionsProc> setOptions{"SetSituationOptions"};
constexpr Lazy<KYRSetSituationMaskBitProc> setMaskBit{"SetSituationMaskBit"};
constexpr Lazy<KYRGetSituationOptionsProc> getOptions{"GetSituationOptions"};
constexpr Lazy<KYRCreateQueryContextProc> createQuery{"CreateQueryContext"};
constexpr Lazy<KYRDestroyQueryContextProc> destroyQuery{"DestroyQueryContext"};
constexpr Lazy<KYRAddQueryContextVariableBindingProc> bindQuery{"AddQueryContextVariableBinding"};
constexpr Lazy<KYRAddQueryContextVariableNumberProc> bindNumber{"AddQueryContextVariableNumber"};
constexpr Lazy<KYRAddQueryContextVariableStringProc> bindString{"AddQueryContextVariableString"};
constexpr Lazy<KYRAddQueryContextVariableBooleanProc> bindBoolean{"AddQueryContextVariableBoolean"};
constexpr Lazy<KYRAddNamespaceDeclarationProc> declare{"AddNamespaceDeclaration"};
constexpr Lazy<KYRQueryProc> runQuery{"Query"};
constexpr Lazy<KYRCompileQueryProc> compile{"CompileQuery"};
constexpr Lazy<KYRRetrieveQueryExpressionProc> retrieve{"RetrieveQueryExpression"};
constexpr Lazy<KYRFreeQueryExpressionProc> freeExpression{"FreeQueryExpression"};
constexpr Lazy<KYRQueryWithExpressionProc> runExpression{"QueryWithExpression"};
constexpr Lazy<KYRGetQueryResultTypeProc> resultType{"GetQueryResultType"};
constexpr Lazy<KYRGetQueryResultNumberProc> resultNumber{"GetQueryResultNumber"};
constexpr Lazy<KYRGetQueryResultBoolProc> resultBool{"GetQueryResultBool"};
constexpr Lazy<KYRGetQueryResultStringProc> resultString{"GetQueryResultString"};
constexpr Lazy<KYRGetQueryResultNodesetProc> resultNodes{"GetQueryResultNodeset"};
constexpr Lazy<KYRGetQueryNodeListLengthProc> listLength{"GetQueryNodeListLength"};
constexpr Lazy<KYRGetQueryNodeListItemProc> listItem{"GetQueryNodeListItem"};

// Joins the fake DOM, one sample document and an error handler for each test. current is shared
// beyond the fixture, so it is pointed at this fixture's dom before the document is built and
// cleared before dom is destroyed.
class QueryProcedures : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        current = &dom;
        doc = sampleDocument(dom);
        table = plainTable();
    }
    void TearDown() override
    {
        current = nullptr;
        HostTest::TearDown();
    }
    // A situation with the fixture handler (or none) and the fake DOM.
    KYRQuerySituation open(bool withHandler = true)
    {
        KYRQuerySituation s = nullptr;
        // methods ends with this call, while table and handler are members and outlast the
        // situations a test opens. A null instance gives a situation without a handler, even
        // though factory and methods are still passed.
        ProcTable methods = handler.methods();
        EXPECT_EQ(createSituation(&s, withHandler ? &handler : nullptr, handler.factory(), methods.get()), 0);
        EXPECT_EQ(registerDOM(s, &table, nullptr), 0);
        return s;
    }
    std::uintptr_t docValue() const { return value(doc); }

    FakeDOM dom;
    FakeNode* doc = nullptr;
    DOMHandler table{};
    FixtureErrorHandler handler;
};

TEST_F(QueryProcedures, AHostRunsQueriesOverItsDOMInTheExpectedOrder)
{
    KYRQuerySituation s = open();
    KYRQueryHandle q = nullptr, other = nullptr;
    // Two contexts share the situation, so that the failure on one and the binding between them
    // can be shown.
    ASSERT_EQ(createQuery(s, &q), 0);
    ASSERT_EQ(createQuery(s, &other), 0);
    // A node-set result: the host's own node values come back.
    // Namespaces and variables hold for the next query only.
    EXPECT_EQ(declare(q, "p", "urn:p"), 0);
    ASSERT_EQ(runQuery(q, "/p:r/node()", docValue(), 0, 1), 0);
    std::uint32_t type = 0;
    EXPECT_EQ(resultType(q, &type), 0);
    // The type codes seen in this test are 1 for a number, 2 for a string, 3 for a boolean and 4
    // for a node set.
    EXPECT_EQ(type, 4u);
    KYRQueryNodeSet nodes = nullptr;
    ASSERT_EQ(resultNodes(q, &nodes), 0);
    FakeNode* r = doc->children[0];
    ASSERT_EQ(listLength(nodes), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(listItem(q, nodes, i), value(r->children[static_cast<std::size_t>(i)])) << i;
    EXPECT_EQ(listItem(q, nodes, 4), 0u);
    EXPECT_EQ(listItem(q, nodes, -1), 0u);

    // Values of each type, the bound variables and the namespace included.
    struct Case {
        const char* text;
        std::uint32_t type;
        const char* string;
    } cases[] = {
        {"count(/p:r/@*) + $n", 1, "4.5"},
        {"concat(string(/p:r/@p:b), $s)", 2, "2<x"},
        {"$b and /p:r/e", 3, "true"},
    };
    // The expected texts follow from the sample: two attributes plus 2.5 give 4.5; the attribute
    // text 2< followed by x gives 2<x; the bound 7 counts as true because it is not zero.
    // Namespace and variables are set anew in each round since the run before used them up.
    for (const Case& c : cases) {
        EXPECT_EQ(declare(q, "p", "urn:p"), 0);
        EXPECT_EQ(bindNumber(q, "n", 2.5), 0);
        EXPECT_EQ(bindString(q, "s", "x"), 0);
        EXPECT_EQ(bindBoolean(q, "b", 7), 0);
        EXPECT_EQ(runQuery(q, c.text, docValue(), 0, 1), 0) << c.text;
        EXPECT_EQ(resultType(q, &type), 0);
        EXPECT_EQ(type, c.type) << c.text;
        const char* text = nullptr;
        EXPECT_EQ(resultString(q, &text), 0);
        EXPECT_STREQ(text, c.string) << c.text;
    }
    double number = 0;
    std::uint32_t flag = 0;
    // The last case's result is still held and converts on request: true reads as 1 either way.
    EXPECT_EQ(resultNumber(q, &number), 0);
    EXPECT_EQ(number, 1);  // the boolean as a number
    EXPECT_EQ(resultBool(q, &flag), 0);
    EXPECT_EQ(flag, 1u);

    // A compiled expression runs at another node; a query is bound as a variable.
    ASSERT_EQ(compile(q, "count(node())"), 0);
    // The expression becomes the caller's and is given back with freeExpression. It is relative,
    // so running it at r counts r's four children.
    KYRQueryExpression e = retrieve(q);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(runExpression(q, e, value(r), 0, 1), 0);
    EXPECT_EQ(resultNumber(q, &number), 0);
    EXPECT_EQ(number, 4);
    // Declarations belong to one context, so p is unknown here although q has used it. The failure
    // does not spoil the context: the next query on it succeeds.
    EXPECT_EQ(runQuery(other, "/p:r/@a", docValue(), 0, 1), 1);  // no prefix p on that context
    EXPECT_EQ(runQuery(other, "/*/@a", docValue(), 0, 1), 0);
    // Makes the node set held by other the value of $a; its string value is that of the attribute,
    // 1. other is destroyed only after the run that reads it.
    EXPECT_EQ(bindQuery(q, "a", other), 0);
    EXPECT_EQ(runQuery(q, "string($a)", docValue(), 0, 1), 0);
    const char* text = nullptr;
    EXPECT_EQ(resultString(q, &text), 0);
    EXPECT_STREQ(text, "1");
    EXPECT_EQ(freeExpression(e), 0);

    // The contexts go first, then the DOM handler, then the situation, whose end deletes the error
    // handler.
    EXPECT_EQ(destroyQuery(other), 0);
    EXPECT_EQ(destroyQuery(q), 0);
    EXPECT_EQ(unregisterDOM(s), 0);
    EXPECT_EQ(destroySituation(s), 0);
    EXPECT_EQ(handler.deleted, 1);
    ASSERT_EQ(handler.seen.size(), 1u);  // the undeclared prefix
    EXPECT_EQ(handler.seen[0].kind, "fatalError");
}

TEST_F(QueryProcedures, AFailureAnswersOneOnceAndTheNextCallStartsClean)
{
    for (bool withHandler : {true, false}) {
        // Both rounds share one handler, and the counts below are per round.
        handler.seen.clear();
        KYRQuerySituation s = open(withHandler);
        KYRQueryHandle q = nullptr;
        ASSERT_EQ(createQuery(s, &q), 0);
        // An operand missing, a parenthesis left open and an undeclared prefix: three failures,
        // and below three reports, so none is reported twice.
        EXPECT_EQ(runQuery(q, "1 +", docValue(), 0, 1), 1);
        EXPECT_EQ(compile(q, "(("), 1);
        EXPECT_EQ(bindNumber(q, "u:n", 1), 1);  // undeclared prefix
        // No stale code from the failures before.
        EXPECT_EQ(compile(q, "1"), 0);
        EXPECT_EQ(bindNumber(q, "n", 1), 0);
        // The context node may be 0 here because the expression reads just a variable.
        EXPECT_EQ(runQuery(q, "$n", 0, 0, 1), 0);
        EXPECT_EQ(destroyQuery(q), 0);
        EXPECT_EQ(destroySituation(s), 0);
        if (withHandler) {
            ASSERT_EQ(handler.seen.size(), 3u);
            for (const auto& seen : handler.seen)
                EXPECT_EQ(seen.kind, "fatalError") << seen.message;
            EXPECT_EQ(handler.seen[0].component, "KYRXSLT");
        } else {
            EXPECT_TRUE(handler.seen.empty());
        }
    }
}

TEST_F(QueryProcedures, NullHandlesAnswerTheCatchValue)
{
    KYRQuerySituation s = open();
    KYRQueryHandle q = nullptr;
    ASSERT_EQ(createQuery(s, &q), 0);
    double number = 0;
    std::uint32_t word = 0;
    const char* text = nullptr;
    KYRQueryNodeSet nodes = nullptr;
    // answer is wide enough for status codes, counts and node values alike; rows with a pointer
    // answer store whether it was non-null.
    struct Case {
        const char* what;
        long long answer, expected;
    } cases[] = {
        {"CreateKYRSituation out", createSituation(nullptr, nullptr, nullptr, nullptr), 1},
        {"DestroyKYRSituation", destroySituation(nullptr), 1},
        {"RegisterDOMHandler", registerDOM(nullptr, &table, nullptr), 1},
        {"UnregisterDOMHandler", unregisterDOM(nullptr), 1},
        {"SetSituationOptions", setOptions(nullptr, 1), 1},
        {"SetSituationMaskBit", setMaskBit(nullptr, 1), 1},
        {"GetSituationOptions", getOptions(nullptr), 0},
        {"CreateQueryContext situation", createQuery(nullptr, &q), 1},
        {"CreateQueryContext out", createQuery(s, nullptr), 1},
        {"DestroyQueryContext", destroyQuery(nullptr), 1},
        {"AddQueryContextVariableBinding", bindQuery(nullptr, "v", q), 1},
        {"AddQueryContextVariableBinding other", bindQuery(q, "v", nullptr), 1},
        {"AddQueryContextVariableNumber", bindNumber(nullptr, "v", 1), 1},
        {"AddQueryContextVariableString", bindString(nullptr, "v", "x"), 1},
        {"AddQueryContextVariableBoolean", bindBoolean(nullptr, "v", 1), 1},
        {"AddNamespaceDeclaration", declare(nullptr, "p", "u"), 1},
        {"Query", runQuery(nullptr, "1", 0, 0, 1), 1},
        {"CompileQuery", compile(nullptr, "1"), 1},
        {"RetrieveQueryExpression", retrieve(nullptr) != nullptr, 0},
        {"RetrieveQueryExpression without one", retrieve(q) != nullptr, 0},
        {"FreeQueryExpression", freeExpression(nullptr), 0},
        {"QueryWithExpression", runExpression(nullptr, nullptr, 0, 0, 1), 1},
        {"QueryWithExpression expression", runExpression(q, nullptr, 0, 0, 1), 1},
        {"GetQueryResultType", resultType(nullptr, &word), 1},
        {"GetQueryResultType out", resultType(q, nullptr), 1},
        {"GetQueryResultNumber", resultNumber(nullptr, &number), 1},
        {"GetQueryResultBool", resultBool(nullptr, &word), 1},
        {"GetQueryResultString", resultString(nullptr, &text), 1},
        {"GetQueryResultNodeset", resultNodes(nullptr, &nodes), 1},
        {"GetQueryNodeListLength", listLength(nullptr), 0},
        {"GetQueryNodeListItem", static_cast<long long>(listItem(nullptr, nullptr, 0)), 0},
        {"GetQueryNodeListItem nodes", static_cast<long long>(listItem(q, nullptr, 0)), 0},
    };
    // The calls have already run, top to bottom, while the table was being filled; this loop just
    // compares, naming the row.
    for (const Case& c : cases)
        EXPECT_EQ(c.answer, c.expected) << c.what;
    // q still works because the failed CreateQueryContext row left it alone; a q set to null would
    // answer 1 here.
    EXPECT_EQ(destroyQuery(q), 0);
    EXPECT_EQ(destroySituation(s), 0);
    // A null argument is answered by the return value alone and is not reported.
    EXPECT_TRUE(handler.seen.empty());
}

TEST_F(QueryProcedures, TheMaskBitMovesWhereHostValuesKeepTheirBitZero)
{
    KYRQuerySituation s = open();
    KYRQueryHandle q = nullptr;
    ASSERT_EQ(createQuery(s, &q), 0);
    // Compiled up front, so that both ways of running a query are tried with the refused value.
    ASSERT_EQ(compile(q, "count(node())"), 0);
    KYRQueryExpression e = retrieve(q);
    // Bit 0 of a host value would be lost: refused, nothing reaches the DOM.
    int names = dom.gotNames;
    EXPECT_EQ(runQuery(q, "1", docValue() | 1, 0, 1), 1);
    EXPECT_EQ(runExpression(q, e, docValue() | 1, 0, 1), 1);
    // No node name was asked for, so the refusal came before the DOM was used.
    EXPECT_EQ(dom.gotNames, names);

    // With the mask bit at 2, odd values are fine and bit 2 is the one refused.
    EXPECT_EQ(setMaskBit(s, 2), 0);
    // Mask bit 2 stands for the value 1 << 2 = 4. Host node values must now leave that bit clear,
    // as bit 0 before.
    EXPECT_EQ(runQuery(q, "1", docValue() | 4, 0, 1), 1);
    EXPECT_EQ(runQuery(q, "1", docValue() | 1, 0, 1), 0);  // the value itself is never looked at
    // Walks real nodes under the new bit: the four children are found, so node values survive the
    // move.
    EXPECT_EQ(runQuery(q, "count(/*/node())", docValue(), 0, 1), 0);
    double number = 0;
    EXPECT_EQ(resultNumber(q, &number), 0);
    EXPECT_EQ(number, 4);
    EXPECT_EQ(freeExpression(e), 0);
    EXPECT_EQ(destroyQuery(q), 0);
    EXPECT_EQ(destroySituation(s), 0);
    EXPECT_TRUE(handler.seen.empty());
}

TEST_F(QueryProcedures, TheSetProceduresThrowTheirComponentErrorToTheHost)
{
    KYRQuerySituation s = open();
    EXPECT_EQ(setOptions(s, 0x5), 0);
    EXPECT_EQ(getOptions(s), 0x5u);
    // A refused bit is raised as an exception instead of being returned as 1, and the error
    // handler hears of it as well.
    EXPECT_EQ(thrownBy([&] { setMaskBit(s, 31); }),
              (ErrorText{"KYRTransformerExt::TQP_setMaskBit reported error", "KYR", 1}));
    ASSERT_EQ(handler.seen.size(), 1u);
    EXPECT_EQ(handler.seen[0].kind, "fatalError");
    // The refused bit left the old one: odd values still refused.
    KYRQueryHandle q = nullptr;
    ASSERT_EQ(createQuery(s, &q), 0);
    EXPECT_EQ(runQuery(q, "1", docValue() | 1, 0, 1), 1);
    EXPECT_EQ(destroyQuery(q), 0);
    EXPECT_EQ(destroySituation(s), 0);
}

TEST_F(QueryProcedures, ASituationWhoseHandlerTableIsTooLongIsNotMade)
{
    ProcTable longer = handler.methods(KYR_HANDLER_METHODS + 1);
    // Starts as a non-null value that is not a handle, so the null afterwards shows that the
    // failed creation writes its out parameter.
    KYRQuerySituation s = reinterpret_cast<KYRQuerySituation>(1);
    EXPECT_EQ(createSituation(&s, &handler, handler.factory(), longer.get()), 1);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(handler.deleted, 1);  // the wrapper made went again
}

}  // namespace

// Tests of the expression model: its tables, construction by kind, value
// setters and clearing, steps and the kind search.
#include "engine/xpath/expression.h"

#include <cstring>

#include "tests/engine/xpath/xpath_fixture.h"

namespace {

// Checks the fixed tables that map names and tokens to kinds and types, then the Expression node
// that uses those kinds. The table tests need no fixture and mostly compare rows by index, so they
// break when a row or an enumerator moves. The model tests build nodes with the fixture's owner,
// change them through setters or appendStep, and read back kind, type, value and children.
TEST(ExpressionTables, FunctionRowsFollowTheirKindsAndEndInTheEndRow)
{
    for (int i = 0; i < 36; ++i) {
        // A row's index is its kind minus EXF_LAST, so a new function needs its row and its
        // enumerator at the same place. Comparing addresses below proves that lookup returns the
        // table row itself and that no earlier row has the same name.
        EXPECT_EQ(kFunctionTable[i].kind, static_cast<ExpressionKind>(EXF_LAST + i)) << kFunctionTable[i].name;
        EXPECT_EQ(&lookupFunction(kFunctionTable[i].name, static_cast<int>(std::strlen(kFunctionTable[i].name))),
                  &kFunctionTable[i]);
    }
    // The row after the 36 functions has a null name, which marks the end for code that walks the
    // table.
    EXPECT_EQ(kFunctionTable[36].name, nullptr);
    EXPECT_EQ(lookupFunction("Count", 5).kind, EXF_UNKNOWN);
    EXPECT_EQ(lookupFunction("count", 4).kind, EXF_UNKNOWN);  // a prefix of a name is not the name
    EXPECT_EQ(lookupFunction("counts", 6).kind, EXF_UNKNOWN);
    EXPECT_EQ(lookupFunction("concat", 6).type, VT_STRING);
    EXPECT_EQ(lookupFunction("current", 7).type, VT_NODESET);
}

TEST(ExpressionTables, OperatorRowsCrossMapComparisonsAndDivMod)
{
    struct Case {
        TokenKind token;
        ExpressionKind kind;
        ValueType type;
        int arity;
    } cases[] = {
        {TOK_OR, EX_OR, VT_BOOLEAN, 3},     {TOK_AND, EX_AND, VT_BOOLEAN, 3},   {TOK_EQ, EX_EQ, VT_BOOLEAN, 2},
        {TOK_NEQ, EX_NEQ, VT_BOOLEAN, 2},   {TOK_LT, EX_LT, VT_BOOLEAN, 2},     {TOK_GT, EX_GT, VT_BOOLEAN, 2},
        {TOK_LE, EX_LE, VT_BOOLEAN, 2},     {TOK_GE, EX_GE, VT_BOOLEAN, 2},     {TOK_PLUS, EX_PLUS, VT_NUMBER, 2},
        {TOK_MINUS, EX_MINUS, VT_NUMBER, 2}, {TOK_MULT, EX_MULT, VT_NUMBER, 2}, {TOK_MOD, EX_MOD, VT_NUMBER, 2},
        {TOK_DIV, EX_DIV, VT_NUMBER, 2},    {TOK_NEGATE, EX_NEGATE, VT_NUMBER, 1}, {TOK_UNION, EX_UNION, VT_NODESET, 3},
    };
    for (const Case& c : cases) {
        // Rows are found by the token's distance from TOK_OR, so the order of the table has to
        // follow the token values.
        const OperatorRow& row = kOperatorTable[c.token - TOK_OR];
        EXPECT_EQ(row.kind, c.kind) << c.token;
        EXPECT_EQ(row.type, c.type) << c.token;
        EXPECT_EQ(row.arity, c.arity) << c.token;
    }
    // The codes as numbers, which other modules store.
    EXPECT_EQ(kOperatorTable[24 - 19].kind, 15u);
    EXPECT_EQ(kOperatorTable[25 - 19].kind, 14u);
    EXPECT_EQ(kOperatorTable[30 - 19].kind, 21u);
    EXPECT_EQ(kOperatorTable[31 - 19].kind, 20u);
}

TEST(ExpressionTables, AxisLookupSearchesOnlyTheThirteenNames)
{
    EXPECT_EQ(lookupAxis("child", 5), AXIS_CHILD);
    EXPECT_EQ(lookupAxis("self", 4), AXIS_SELF);
    EXPECT_EQ(lookupAxis("ancestor-or-self", 16), AXIS_ANCESTOR_OR_SELF);
    // AXIS_ROOT has an entry in the name table, as checked below, but lookup does not accept its
    // name, so an expression cannot ask for it as an axis.
    EXPECT_EQ(lookupAxis("root", 4), AXIS_NONE);
    EXPECT_EQ(lookupAxis("Child", 5), AXIS_NONE);
    EXPECT_EQ(lookupAxis("chil", 4), AXIS_NONE);
    EXPECT_STREQ(kAxisNames[AXIS_ROOT], "root");
    EXPECT_STREQ(kValueTexts[VTX_EXTERNAL], "[External Object]");
}

class ExpressionModel : public XPathTest {};

TEST_F(ExpressionModel, KindGivesTheStaticTypeAndAStep)
{
    struct Case {
        ExpressionKind kind;
        ValueType type;
        bool step;
    } cases[] = {
        {EX_PATH, VT_NODESET, false}, {EX_STEP, VT_NODESET, true}, {EX_AVT, VT_STRING, false},
        {EX_ATOM, VT_NONE, false},    {EX_NONE, VT_NONE, false},   {EX_OR, VT_NONE, false},
        {EXF_COUNT, VT_NONE, false},
    };
    for (const Case& c : cases) {
        Expression e(&owner, c.kind);
        EXPECT_EQ(e.type, c.type) << c.kind;
        EXPECT_EQ(e.step != nullptr, c.step) << c.kind;
        EXPECT_EQ(e.getOwner(), &owner);
        if (c.step) {
            EXPECT_EQ(e.step->axis, AXIS_NONE);
            EXPECT_EQ(e.step->nodeTest, NT_NAME);
            EXPECT_EQ(e.step->owner, &owner);
        }
    }
}

TEST_F(ExpressionModel, SettersReplaceTheValueAndMakeAnAtom)
{
    Expression e(&owner, EX_PATH);
    // The path gets a child first so that setString has something to discard: turning the node
    // into an atom must leave no old steps in args.
    e.appendStep(AXIS_CHILD, NT_NODE);
    e.setString("abc");
    EXPECT_EQ(e.kind, EX_ATOM);
    EXPECT_EQ(e.args.count(), 0);
    EXPECT_TRUE(*e.stringValue() == "abc");
    e.setNumber(2.5);
    EXPECT_EQ(e.type, VT_NUMBER);
    // stringValue is null while the node holds another type, so callers have to check the type
    // before they dereference it.
    EXPECT_EQ(e.stringValue(), nullptr);
    EXPECT_EQ(e.numberValue(), 2.5);
    // Any nonzero value is stored as 1, so booleans can be compared directly.
    e.setBoolean(7);
    EXPECT_EQ(e.type, VT_BOOLEAN);
    EXPECT_EQ(e.booleanValue(), 1);
    DStr joined("x");
    joined += "yz";
    e.setString(joined);
    EXPECT_TRUE(*e.stringValue() == "xyz");
    // The cast selects the overload for character pointers. A null pointer becomes an empty string
    // and not a missing one, so stringValue can be dereferenced afterwards.
    e.setString(static_cast<const char*>(nullptr));
    EXPECT_EQ(e.stringValue()->length(), 0);
    // Clearing keeps type and kind and frees what the node held.
    e.clearContent();
    EXPECT_EQ(e.kind, EX_ATOM);
    EXPECT_EQ(e.type, VT_STRING);
    e.setBoolean(0);
    e.clearContent();
    EXPECT_EQ(e.booleanValue(), 0);
}

TEST_F(ExpressionModel, AppendStepAndContainsKindLookIntoPredicates)
{
    Expression path(&owner, EX_PATH);
    path.appendStep(AXIS_DESCENDANT_OR_SELF, NT_NODE);
    ASSERT_EQ(path.args.count(), 1);
    const Expression& step = *path.args[0];
    EXPECT_EQ(step.kind, EX_STEP);
    EXPECT_EQ(step.step->axis, AXIS_DESCENDANT_OR_SELF);
    EXPECT_EQ(step.step->nodeTest, NT_NODE);
    // This check comes before the predicate is added, to show that the later hit is due to the
    // predicate alone.
    EXPECT_FALSE(path.containsKind(EXF_CURRENT));
    auto* call = new Expression(&owner, EXF_CURRENT);
    // appendOwned hands the call over to the predicate list, so the test must not delete it.
    path.args[0]->step->predicates.appendOwned(call);
    EXPECT_TRUE(path.containsKind(EXF_CURRENT));
    EXPECT_TRUE(path.containsKind(EX_STEP));
    EXPECT_FALSE(path.containsKind(EX_VARIABLE));
}

}  // namespace

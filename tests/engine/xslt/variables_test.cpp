// VarsList: bindings by level and call level, parameters taking passed
// values, conflicts (error 53), lookups from another dictionary, and the
// level logs that closing a level reads.
#include "engine/xslt/variables.h"

#include <string>

#include <gtest/gtest.h>

#include "engine/tree/tree.h"
#include "engine/xpath/expression.h"
#include "engine/xpath/owner.h"
#include "tests/support/recording_situation.h"
#include "tests/support/test_memory.h"

namespace {

class VarsListTest : public ::testing::Test {
protected:
    QName name(const char* local, const char* uri = nullptr)
    {
        QName q;
        q.local = tree.cstrToId(local);
        if (uri)
            q.uri = tree.cstrToId(uri);
        return q;
    }
    Expression* number(double n)
    {
        auto* e = new Expression(&owner, EX_NONE);
        e->setNumber(Number(n));
        return e;
    }
    // The visible value as text: the number, or "none".
    std::string value(const char* local)
    {
        Expression* e = vars.getValue(name(local));
        if (!e)
            return "none";
        Str text;
        e->toString(situation, text);
        return std::string(static_cast<const char*>(text));
    }
    void bind(const char* local, double n, int isVariable = 1)
    {
        ASSERT_EQ(vars.addBinding(situation, name(local), number(n), isVariable), 0);
    }
    void prebind(const char* local, double n) { ASSERT_EQ(vars.addPrebinding(situation, name(local), number(n)), 0); }
    int items(const char* local)
    {
        VarBindings* b = vars.find(name(local));
        return b ? b->items.count() : 0;
    }
    // Levels as a run has them: the run opens level 1 for the globals, the
    // stylesheet level 2 for applying templates.
    void runLevels(int to)
    {
        while (vars.level() < to)
            vars.openLevel();
    }

    // The binary's environment installs the test memory hook.
    RecordingSituation situation;
    Tree tree{Str("style.xsl"), 1};
    NamespaceOwner owner;
    VarsList vars{tree};
};

TEST_F(VarsListTest, SecondBindingAtOneLevelIsError53)
{
    runLevels(2);
    bind("x", 1);
    EXPECT_EQ(vars.addBinding(situation, name("x"), number(2), 1), 1);
    ASSERT_EQ(situation.messages.size(), 1u);
    EXPECT_EQ(situation.messages[0].code, 53);
    EXPECT_EQ(situation.messages[0].arg1, "x");
    EXPECT_EQ(value("x"), "1");
    // Once the instruction holding the first has unbound it, the name is free again.
    vars.removeBinding(name("x"));
    bind("x", 3);
    EXPECT_EQ(value("x"), "3");
    // Names in different namespaces do not conflict.
    EXPECT_EQ(vars.addBinding(situation, name("x", "urn:a"), number(4), 1), 0);
}

TEST_F(VarsListTest, SecondWithParamOfOneNameIsError53)
{
    runLevels(2);
    prebind("p", 1);
    EXPECT_EQ(vars.addPrebinding(situation, name("p"), number(2)), 1);
    EXPECT_EQ(situation.messages.back().code, 53);
    // Another call level (a call inside a variable's content) may pass it again.
    vars.raiseCallLevel();
    prebind("p", 3);
    EXPECT_EQ(items("p"), 2);
}

TEST_F(VarsListTest, ParameterTakesThePassedValue)
{
    runLevels(2);
    prebind("p", 5);
    prebind("unused", 6);
    vars.openLevel();  // the called template
    bind("p", 1, 0);
    EXPECT_EQ(value("p"), "5");
    bind("q", 7, 0);  // a parameter nobody passed keeps its own value
    EXPECT_EQ(value("q"), "7");
    EXPECT_EQ(value("unused"), "none");  // prebindings are not values
    vars.closeLevelWithPrebindings();
    EXPECT_EQ(vars.level(), 2);
    EXPECT_EQ(items("p"), 0);
    EXPECT_EQ(items("unused"), 0);
    EXPECT_EQ(items("q"), 0);
}

TEST_F(VarsListTest, EveryInstantiationReadsThePassedValueInPlace)
{
    // xsl:apply-templates passes one with-param to the template of each
    // node: each parameter reads the with-param's own value, which stays
    // until the caller drops its prebindings.
    runLevels(2);
    prebind("p", 5);
    Expression* passed = vars.find(name("p"))->items.last()->value;
    for (int node = 0; node < 3; ++node) {
        vars.openLevel();
        bind("p", 1, 0);
        EXPECT_EQ(vars.getValue(name("p")), passed);
        prebind("p", 8);  // it calls a template passing p on
        vars.openLevel();
        bind("p", 2, 0);
        EXPECT_EQ(value("p"), "8");
        vars.closeLevel();
        vars.removePrebindings();
        EXPECT_EQ(value("p"), "5");
        vars.closeLevel();
    }
    EXPECT_EQ(items("p"), 1);
    vars.removePrebindings();
    EXPECT_EQ(items("p"), 0);
}

TEST_F(VarsListTest, VariableDoesNotTakeAPassedValue)
{
    runLevels(2);
    prebind("p", 5);
    vars.openLevel();
    bind("p", 1, 1);
    EXPECT_EQ(value("p"), "1");
    vars.closeLevelWithPrebindings();
    EXPECT_EQ(items("p"), 0);
}

TEST_F(VarsListTest, PassedValueIsTakenOnlyFromTheCallersLevelAndCallLevel)
{
    runLevels(2);
    prebind("p", 5);
    vars.openLevel();
    vars.openLevel();  // two levels up: not this call's with-param
    bind("p", 1, 0);
    EXPECT_EQ(value("p"), "1");
    vars.closeLevel();
    vars.raiseCallLevel();  // one level up but at another call level
    bind("p", 2, 0);
    EXPECT_EQ(value("p"), "2");
}

TEST_F(VarsListTest, UnusedWithParamsGoWithRemovePrebindings)
{
    runLevels(2);
    bind("local", 1);
    prebind("p", 5);
    prebind("local", 6);  // beside the caller's own variable of that name
    vars.removePrebindings();
    EXPECT_EQ(items("p"), 0);
    EXPECT_EQ(items("local"), 1);
    EXPECT_EQ(value("local"), "1");
}

TEST_F(VarsListTest, TemplatesSeeTheirOwnLevelAndTheGlobals)
{
    runLevels(1);
    bind("g", 1);
    bind("shadowed", 2);
    runLevels(2);
    bind("callers", 3);
    vars.openLevel();  // a called template
    EXPECT_EQ(value("g"), "1");
    EXPECT_EQ(value("callers"), "none");
    bind("shadowed", 4);
    EXPECT_EQ(value("shadowed"), "4");
    vars.closeLevel();
    EXPECT_EQ(value("callers"), "3");
    EXPECT_EQ(value("shadowed"), "2");
}

TEST_F(VarsListTest, HostParameterReachesTheGlobalParam)
{
    // Host parameters are prebound at level 0; the global xsl:param at level 1 takes them.
    prebind("host", 9);
    runLevels(1);
    bind("host", 1, 0);
    runLevels(5);
    EXPECT_EQ(value("host"), "9");  // the second item from the bottom, at level 1
    // A global param without a host value keeps its own.
    vars.saveLevel(1, 0);
    bind("own", 2, 0);
    vars.restoreLevel();
    EXPECT_EQ(value("own"), "2");
}

TEST_F(VarsListTest, CallLevelsBoundWhatCloseLevelUnbinds)
{
    runLevels(2);
    bind("a", 1);
    vars.raiseCallLevel();  // a variable's content, run at the same level
    bind("b", 2);
    vars.closeLevel();  // at the raised call level: only b goes
    EXPECT_EQ(vars.level(), 1);
    EXPECT_EQ(items("a"), 1);
    EXPECT_EQ(items("b"), 0);
    vars.lowerCallLevel();
    vars.openLevel();
    vars.raiseCallLevel();
    bind("c", 3);
    vars.lowerCallLevel();
    vars.closeLevel();  // call level 0 unbinds call level 1 as well
    EXPECT_EQ(items("a"), 0);
    EXPECT_EQ(items("c"), 0);
}

TEST_F(VarsListTest, ClosingASavedLevelKeepsTheOuterBindings)
{
    runLevels(5);
    bind("outer", 1);
    // A global evaluated on first use from level 5: level 1, its content one above.
    vars.saveLevel(1, 0);
    vars.openLevel();
    vars.openLevel();
    vars.openLevel();
    vars.openLevel();  // level 5 again, in a template the global's content calls
    bind("outer", 2);
    vars.closeLevel();
    vars.closeLevel();
    vars.closeLevel();
    vars.closeLevel();
    bind("global", 3);
    vars.restoreLevel();
    EXPECT_EQ(vars.level(), 5);
    EXPECT_EQ(value("outer"), "1");
    EXPECT_EQ(value("global"), "3");
    vars.closeLevel();
    EXPECT_EQ(items("outer"), 0);
    EXPECT_EQ(items("global"), 1);
    // An attribute set's variable at level 0, unbound when its instruction ends.
    vars.saveLevel(0, vars.callLevel());
    bind("inSet", 4);
    vars.removeBinding(name("inSet"));
    vars.restoreLevel();
    EXPECT_EQ(items("inSet"), 0);
}

// A global evaluated on first use, as the processor does it: level 1 and call
// level 0 saved, its select evaluated one level above, its value bound at 1.
TEST_F(VarsListTest, GlobalBoundFromATemplateHidesNoLocal)
{
    runLevels(4);
    vars.raiseCallLevel();
    bind("h", 1);  // the template's local h
    vars.saveLevel(1, 0);  // global k on first use
    EXPECT_EQ(vars.callLevel(), 0);
    vars.openLevel();
    EXPECT_EQ(value("h"), "none");  // k's select sees no local h
    vars.saveLevel(1, 0);  // so global h first
    vars.openLevel();
    vars.closeLevel();
    bind("h", 10);
    vars.restoreLevel();
    EXPECT_EQ(value("h"), "10");  // k's select now sees the global
    vars.openLevel();
    vars.openLevel();  // a template k's content calls, at the outer template's level number
    EXPECT_EQ(vars.level(), 4);
    EXPECT_EQ(value("h"), "10");
    bind("h", 20);  // its own local h: no conflict with the outer one
    EXPECT_EQ(value("h"), "20");
    vars.closeLevel();
    vars.closeLevel();
    vars.closeLevel();
    bind("k", 11);
    vars.restoreLevel();
    EXPECT_EQ(vars.level(), 4);
    EXPECT_EQ(vars.callLevel(), 1);
    EXPECT_EQ(value("h"), "1");  // the template's local still
    EXPECT_EQ(value("k"), "11");
    VarBindings* h = vars.find(name("h"));
    ASSERT_EQ(h->items.count(), 2);
    EXPECT_EQ(h->items[0]->level, 1);  // the global below the local
    EXPECT_EQ(vars.addBinding(situation, name("h"), number(3), 1), 1);  // the local conflicts still
    vars.lowerCallLevel();
    vars.closeLevel();
    EXPECT_EQ(value("h"), "10");  // afterwards the global everywhere
    // Binding a global twice is a conflict.
    vars.saveLevel(1, 0);
    EXPECT_EQ(vars.addBinding(situation, name("h"), number(4), 1), 1);
    vars.restoreLevel();
}

TEST_F(VarsListTest, GlobalParamTakesTheHostValueBelowALocal)
{
    prebind("p", 9);  // a host parameter
    runLevels(3);
    bind("p", 1);  // a template's local p
    vars.saveLevel(1, 0);
    bind("p", 2, 0);  // the global xsl:param, evaluated on first use
    vars.restoreLevel();
    EXPECT_EQ(value("p"), "1");
    vars.closeLevel();
    EXPECT_EQ(value("p"), "9");
    VarBindings* p = vars.find(name("p"));
    ASSERT_EQ(p->items.count(), 2);
    EXPECT_EQ(p->items[0]->prebinding, 1);
    EXPECT_EQ(p->items[1]->level, 1);
}

TEST_F(VarsListTest, LookupWithNamesOfAnotherDictionary)
{
    runLevels(1);
    bind("v", 1);
    ASSERT_EQ(vars.addBinding(situation, name("v", "urn:a"), number(2), 1), 0);
    // A query's names come from its own dictionary, with other ids.
    NamespaceOwner query;
    query.bind("a", "urn:a");
    QName plain, prefixed, missing;
    ASSERT_EQ(query.resolveQName(situation, plain, Str("v")), 0);
    ASSERT_EQ(query.resolveQName(situation, prefixed, Str("a:v")), 0);
    ASSERT_EQ(query.resolveQName(situation, missing, Str("w")), 0);
    Str text;
    vars.getValue(plain, query.dictionary())->toString(situation, text);
    EXPECT_STREQ(static_cast<const char*>(text), "1");
    vars.getValue(prefixed, query.dictionary())->toString(situation, text);
    EXPECT_STREQ(static_cast<const char*>(text), "2");
    EXPECT_EQ(vars.getValue(missing, query.dictionary()), nullptr);
    EXPECT_EQ(vars.find(name("v"), tree.dict()), vars.find(name("v")));
}

TEST_F(VarsListTest, ManyNamesAndDeepLevels)
{
    runLevels(2);
    const int names = 2000;
    for (int i = 0; i < names; ++i)
        bind(("n" + std::to_string(i)).c_str(), i);
    // Recursion: one binding per level, each closed in turn.
    const int depth = 10000;
    for (int d = 0; d < depth; ++d) {
        vars.openLevel();
        bind("n7", d);
    }
    EXPECT_EQ(value("n7"), std::to_string(depth - 1));
    EXPECT_EQ(value("n8"), "none");  // the caller's, not visible
    for (int d = 0; d < depth; ++d)
        vars.closeLevel();
    for (int i = 0; i < names; i += 97)
        EXPECT_EQ(value(("n" + std::to_string(i)).c_str()), std::to_string(i));
    vars.closeLevel();
    EXPECT_EQ(items("n0"), 0);
    EXPECT_EQ(items("n1999"), 0);
}

TEST_F(VarsListTest, EvaluatingMark)
{
    VarBindings& b = vars.markEvaluating(name("g"));
    EXPECT_EQ(b.evaluating, 1);
    EXPECT_EQ(vars.find(name("g")), &b);
    vars.unmarkEvaluating(b);
    EXPECT_EQ(b.evaluating, 0);
}

TEST_F(VarsListTest, FailingAllocationsLeaveNothingBehind)
{
    // Names interned first: the tree's dictionary keeps what it interns.
    QName params[7], globals[40];
    for (int i = 0; i < 7; ++i)
        params[i] = name(("p" + std::to_string(i)).c_str());
    for (int i = 0; i < 40; ++i)
        globals[i] = name(("g" + std::to_string(i)).c_str());
    forEveryFailingAllocation([&] {
        VarsList list(tree);
        list.openLevel();
        list.openLevel();
        for (int i = 0; i < 40; ++i) {
            list.addPrebinding(situation, params[i % 7], number(i));
            list.openLevel();
            list.addBinding(situation, params[i % 7], number(-i), 0);
            list.saveLevel(1, 0);
            list.addBinding(situation, globals[i], number(i), 1);
            list.restoreLevel();
            if (i % 3)
                list.closeLevelWithPrebindings();
        }
    });
}

}  // namespace

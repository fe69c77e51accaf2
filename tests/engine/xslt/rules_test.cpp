// Template rules of compiled stylesheets: choice across import levels,
// apply-imports, default and explicit priorities, named templates.
#include <gtest/gtest.h>

#include <vector>

#include "engine/xslt/priority.h"
#include "tests/engine/xslt/structure_fixture.h"

namespace {

// Three levels: main imports a.xsl, which imports b.xsl.
Compiled threeLevels()
{
    // The text of each rule names its level and its pattern, so the label of a chosen template
    // tells where it came from. The priority 10 in a.xsl is there to lose against the main module.
    return Compiled(module("<xsl:import href='a.xsl'/>"
                           "<xsl:template match='x'>M-x</xsl:template>"
                           "<xsl:template match='x' mode='m'>M-x-m</xsl:template>"),
                    {{"file:///s/a.xsl", module("<xsl:import href='b.xsl'/>"
                                                "<xsl:template match='x' priority='10'>A-x</xsl:template>"
                                                "<xsl:template match='y'>A-y</xsl:template>")},
                     {"file:///s/b.xsl", module("<xsl:template match='x'>B-x</xsl:template>"
                                                "<xsl:template match='y'>B-y</xsl:template>"
                                                "<xsl:template match='z'>B-z</xsl:template>")}});
}

TEST(Rules, ChoiceAcrossThreeImportLevels)
{
    Compiled c = threeLevels();
    ASSERT_EQ(c.result, 0) << c.first();
    Source doc(c.s, "<r><x/><y/><z/><w/></r>");
    EXPECT_EQ(chosen(c, doc.find("x")), "M-x");  // the importing level wins whatever the priority
    EXPECT_EQ(chosen(c, doc.find("y")), "A-y");
    EXPECT_EQ(chosen(c, doc.find("z")), "B-z");
    // No rule matches w, and the search answers with no template rather than with a built-in one.
    EXPECT_EQ(chosen(c, doc.find("w")), "none");
    QName m = c.name("m");
    // A mode restricts the search to rules with that mode. y has rules in both imported modules,
    // but none with mode m, so it gets nothing.
    EXPECT_EQ(chosen(c, doc.find("x"), &m), "M-x-m");
    EXPECT_EQ(chosen(c, doc.find("y"), &m), "none");
}

TEST(Rules, ApplyImportsSearchesOnlyTheImportsOfTheRulesModule)
{
    Compiled c = threeLevels();
    ASSERT_EQ(c.result, 0) << c.first();
    Source doc(c.s, "<r><x/><y/><z/></r>");
    // The module of each level's rule for x.
    Context context(reinterpret_cast<NodeHandle>(doc.find("x")));
    context.set(reinterpret_cast<NodeHandle>(doc.find("x")));
    XSLElement* main = nullptr;
    // With 0 and no module the search covers all levels. It gives the main module's rule for x,
    // whose module is where the next search begins.
    ASSERT_EQ(c.sheet->findBestRule(c.s, context, nullptr, 0, nullptr, main), 0);
    ASSERT_NE(main, nullptr);
    XSLElement* fromA = nullptr;
    // With 1 the search leaves out the given module and looks only at what it imports. From main
    // that finds A-x, from a.xsl it finds B-x, and b.xsl imports nothing, so the chain ends with
    // none.
    ASSERT_EQ(c.sheet->findBestRule(c.s, context, nullptr, 1, main->module, fromA), 0);
    EXPECT_EQ(label(fromA), "A-x");
    EXPECT_EQ(chosen(c, doc.find("x"), nullptr, 1, fromA->module), "B-x");
    EXPECT_EQ(chosen(c, doc.find("y"), nullptr, 1, fromA->module), "B-y");
    XSLElement* fromB = nullptr;
    ASSERT_EQ(c.sheet->findBestRule(c.s, context, nullptr, 1, fromA->module, fromB), 0);
    EXPECT_EQ(chosen(c, doc.find("x"), nullptr, 1, fromB->module), "none");
    // Without a module: the imports of the top level.
    EXPECT_EQ(chosen(c, doc.find("x"), nullptr, 1, nullptr), "A-x");
}

TEST(Rules, PrecedencesCountDownInPostOrder)
{
    Compiled c = threeLevels();
    ASSERT_EQ(c.result, 0) << c.first();
    const StylesheetStructure& top = c.sheet->top;
    ASSERT_EQ(top.imports.count(), 1);
    ASSERT_EQ(top.imports[0]->imports.count(), 1);
    // The numbers are given out from 65535 downwards, and a module gets its number after its
    // imports: b.xsl 65535, a.xsl 65534, main 65533. The module that wins a conflict therefore has
    // the smaller number.
    EXPECT_EQ(top.imports[0]->imports[0]->importPrecedence, 65535u);
    EXPECT_EQ(top.imports[0]->importPrecedence, 65534u);
    EXPECT_EQ(top.importPrecedence, 65533u);
}

TEST(Rules, WithinALevelTheHighestPriorityThenTheLaterRuleWins)
{
    Compiled c(module("<xsl:template match='x'>first</xsl:template>"
                      "<xsl:template match='x'>second</xsl:template>"
                      "<xsl:template match='y' priority='1'>high</xsl:template>"
                      "<xsl:template match='y'>later-low</xsl:template>"
                      "<xsl:template match='r/z'>path</xsl:template>"
                      "<xsl:template match='z'>name</xsl:template>"
                      "<xsl:template match='*'>any</xsl:template>"));
    ASSERT_EQ(c.result, 0) << c.first();
    Source doc(c.s, "<r><x/><y/><z/><q/></r>");
    EXPECT_EQ(chosen(c, doc.find("x")), "second");
    EXPECT_EQ(chosen(c, doc.find("y")), "high");
    EXPECT_EQ(chosen(c, doc.find("z")), "path");
    EXPECT_EQ(chosen(c, doc.find("q")), "any");
}

TEST(Rules, RulesAscendByPriorityInDocumentOrder)
{
    Compiled c(module("<xsl:template match='a' priority='2'>p2</xsl:template>"
                      "<xsl:template match='a'>p0</xsl:template>"
                      "<xsl:template name='n'>named</xsl:template>"
                      "<xsl:template match='a' priority='2'>p2b</xsl:template>"
                      "<xsl:template match='a' priority='-1'>m1</xsl:template>"));
    ASSERT_EQ(c.result, 0) << c.first();
    // The list is in ascending order and equal priorities keep document order, so p2 stands before
    // p2b. A search from the end therefore meets the highest priority first and, among equals, the
    // later rule.
    const RuleSList& rules = c.sheet->top.rules;
    std::string order;
    for (int i = 0; i < rules.count(); ++i)
        order += label(rules[i]->templ) + " ";
    EXPECT_EQ(order, "named m1 p0 p2 p2b ");
    // A template with only a name is kept in the same list without a pattern. Its very low
    // priority puts it in front of the rules that can match.
    EXPECT_EQ(rules[0]->priority, -10000000.0);
    EXPECT_EQ(rules[0]->match, nullptr);
}

// The pattern field also serves the test of priority texts, where it holds the text to be parsed.
struct PriorityCase {
    const char* pattern;
    double priority;
};

TEST(Rules, DefaultPriorities)
{
    const PriorityCase cases[] = {
        {"a", 0},
        {"p:a", 0},
        {"@a", 0},
        {"p:*", -0.25},
        {"*", -0.5},
        {"@*", -0.5},
        {"node()", -0.5},
        {"text()", -0.5},
        {"comment()", -0.5},
        {"processing-instruction()", -0.5},
        {"processing-instruction('t')", 0},
        {"a/b", 0.5},
        {"a//b", 0.5},
        {"a[1]", 0.5},
        {"*[@x]", 0.5},
        {"p:*|a", 0},       // a union takes its largest alternative
        {"*|node()", -0.5},
        {"a|b/c", 0.5},
    };
    for (const PriorityCase& pc : cases) {
        Compiled c(module(std::string("<xsl:template match=\"") + pc.pattern + "\"/>", "xmlns:p='urn:p'"));
        ASSERT_EQ(c.result, 0) << pc.pattern << ": " << c.first();
        // A union must stay one rule with one priority instead of being split into a rule for each
        // alternative: a|b/c gives a single rule with 0.5.
        ASSERT_EQ(c.sheet->top.rules.count(), 1);
        // The values can be compared exactly, because 0, 0.25 and 0.5 have exact binary forms.
        EXPECT_EQ(c.sheet->top.rules[0]->priority, pc.priority) << pc.pattern;
    }
}

TEST(Rules, PriorityTexts)
{
    // White space around the number is ignored, and an empty or blank text counts as 0 and not as
    // an error.
    const PriorityCase good[] = {{"2", 2},     {" -1.5\t", -1.5}, {".5", 0.5}, {"5.", 5},
                                 {"", 0},      {" \n ", 0},       {"-0.25", -0.25}, {"007", 7}};
    for (const PriorityCase& pc : good) {
        double value = 99;
        EXPECT_EQ(parsePriority(Str(pc.pattern), value), 0) << pc.pattern;
        EXPECT_EQ(value, pc.priority) << pc.pattern;
    }
    // A 1 with 400 zeros is well formed but larger than a double can hold, which ends near
    // 1.8e308. It has to be refused and not read as infinity.
    const std::string huge = "1" + std::string(400, '0');
    // Exponents, hexadecimal digits, a plus sign and the names of special values are refused,
    // although the C library's number parser would take them. The no-break space is no XML white
    // space. Its literal is split because the hex escape would otherwise swallow the digit 1.
    const char* bad[] = {"NaN", "inf", "-inf", "0x10", "1e3", "0,5", "+1", "-", ".", "1 2", "- 1", "1.2.3",
                         "\xc2\xa0" "1", huge.c_str()};
    for (const char* text : bad) {
        double value = 99;
        EXPECT_EQ(parsePriority(Str(text), value), 1) << text;
        // A refused text must leave the caller's value alone, so the 99 set before the call is
        // still there.
        EXPECT_EQ(value, 99) << text;
    }
}

TEST(Rules, BadPriorityIsError12AtTheTemplate)
{
    Compiled c(module("\n<xsl:template match='a' priority='1e3'/>"));
    EXPECT_EQ(c.result, 1);
    EXPECT_EQ(c.first(), "12");
    ASSERT_NE(c.firstOf(MT_ERROR), nullptr);
    EXPECT_EQ(c.firstOf(MT_ERROR)->file, kMainSheet);
    EXPECT_EQ(c.firstOf(MT_ERROR)->line, 2u);
}

TEST(Rules, NamedTemplatesByLevel)
{
    Compiled c(module("<xsl:import href='a.xsl'/><xsl:import href='b.xsl'/>"
                      "<xsl:template name='t'>M-t</xsl:template>",
                      "xmlns:p='urn:p'"),
               {{"file:///s/a.xsl", module("<xsl:template name='u'>A-u</xsl:template>"
                                           "<xsl:template name='q:v' xmlns:q='urn:p'>A-v</xsl:template>")},
                {"file:///s/b.xsl", module("<xsl:template name='t'>B-t</xsl:template>"
                                           "<xsl:template name='u'>B-u</xsl:template>")}});
    ASSERT_EQ(c.result, 0) << c.first();
    // The name t exists in main and in b.xsl, and the importing module wins. v was declared with
    // the prefix q in a.xsl and is found by its URI urn:p, while v without a namespace finds
    // nothing.
    EXPECT_EQ(label(c.sheet->findRuleByName(c.name("t"))), "M-t");
    EXPECT_EQ(label(c.sheet->findRuleByName(c.name("u"))), "B-u");  // the later import first
    EXPECT_EQ(label(c.sheet->findRuleByName(c.name("v", "urn:p"))), "A-v");
    EXPECT_EQ(label(c.sheet->findRuleByName(c.name("v"))), "none");
}

// One row of the error table. The expected text is the message code followed by its argument.
struct ErrorCase {
    const char* name;
    std::string text;
    const char* error;
};

// A duplicate is recognised by namespace and local name, so p:t and q:t clash when both prefixes
// stand for urn:p. The message shows the second name as it was written, q:t.
TEST(Rules, TemplateAttributeErrors)
{
    const ErrorCase cases[] = {
        {"duplicate name", module("<xsl:template name='p:t'/><xsl:template name='p:t'/>", "xmlns:p='urn:p'"),
         "32 p:t"},
        {"duplicate across prefixes", module("<xsl:template name='p:t'/><xsl:template name='q:t'/>",
                                             "xmlns:p='urn:p' xmlns:q='urn:p'"),
         "32 q:t"},
        {"bad name", module("<xsl:template name='1t'/>"), "100 1t"},
        {"empty name", module("<xsl:template name=''/>"), "100 \"\""},
        {"bad mode", module("<xsl:template match='a' mode='a b'/>"), "100 a b"},
        {"unbound mode prefix", module("<xsl:template match='a' mode='z:m'/>"), "24 z"},
    };
    for (const ErrorCase& ec : cases) {
        Compiled c(ec.text);
        EXPECT_EQ(c.result, 1) << ec.name;
        EXPECT_EQ(c.first(), ec.error) << ec.name;
    }
}

TEST(Rules, SameNameInAnotherLevelIsNoDuplicate)
{
    // Duplicates are checked within one import level only. A main module may define a template
    // that its import also has, and so override it.
    Compiled c(module("<xsl:import href='a.xsl'/><xsl:template name='t'/>"),
               {{"file:///s/a.xsl", module("<xsl:template name='t'/>")}});
    EXPECT_EQ(c.result, 0) << c.first();
}

}  // namespace

namespace {

// The winner as every rule of the level, tested from the last, gives it.
XSLElement* everyRuleWinner(Compiled& c, const StylesheetStructure& level, Context& context, const QName* mode)
{
    // Walking backwards through the ascending list makes the first match the rule of highest
    // priority and, among equals, the latest. This plain walk is the reference that the indexed
    // search is measured against.
    for (int i = level.rules.count() - 1; i >= 0; --i) {
        const RuleItem* rule = level.rules[i];
        if (!rule->match || !rule->match->expression())
            continue;
        // Either both modes are absent or both are present with the same URI and local name.
        // Prefixes are not compared.
        if ((rule->mode == nullptr) != (mode == nullptr) ||
            (mode && (rule->mode->uri != mode->uri || rule->mode->local != mode->local)))
            continue;
        int matched = 0;
        EXPECT_EQ(rule->match->expression()->matchesPattern(c.s, context, matched), 0);
        if (matched)
            return rule->templ;
    }
    return nullptr;
}

TEST(Rules, NameIndexChoosesAsTheWalkOverEveryRule)
{
    const char* patterns[] = {"a",   "b",     "p:a",      "*",        "p:*",     "a|b",      "@x",   "@*",
                              "a/b", "b//a",  "a[@x]",    "text()",   "node()",  "comment()", "a|*",  "c|@x|b",
                              "/",   "b[2]",  "p:b|q:a",  "processing-instruction()",         "c",   "@p:x"};
    std::string body;
    int n = 0;
    // The 22 patterns are used three times, which gives 66 rules. As 22 leaves the remainder 1
    // when divided by 3, each pattern gets mode m in exactly one of the three rounds.
    for (int round = 0; round < 3; ++round)
        for (const char* pattern : patterns) {
            // The test for 5 comes first, so rules 0 and 35 get 0.5 although 7 divides them too.
            // Rule 7 gets -1, and rule 1 keeps the default priority of its pattern.
            const std::string priority = (n % 5 == 0) ? " priority='0.5'" : (n % 7 == 0) ? " priority='-1'" : "";
            const std::string mode = (n % 3 == 0) ? " mode='m'" : "";
            body += std::string("<xsl:template match=\"") + pattern + "\"" + priority + mode + ">r" +
                    std::to_string(n++) + "</xsl:template>";
        }
    Compiled c(module(body, "xmlns:p='urn:p' xmlns:q='urn:q'"));
    ASSERT_EQ(c.result, 0) << c.first();
    Source doc(c.s, "<a x='1' xmlns:p='urn:p'><b p:x='2'><a/>t<!--c--><?pi d?></b><b><p:a/><p:b/><c x='3'/></b>"
                    "<q:a xmlns:q='urn:q'/></a>");
    QName m = c.name("m");
    int nodes = 0;
    // The callback is called on entering and on leaving a vertex, and the check runs only on
    // entering so that each is counted once. Returning 0 lets the walk go on.
    walkSubtree(&doc.t->getRoot(), WALK_NO_NAMESPACES, true, [&](Vertex* v, bool entering) {
        if (!entering)
            return 0;
        ++nodes;
        for (const QName* mode : {static_cast<const QName*>(nullptr), static_cast<const QName*>(&m)}) {
            Context context(reinterpret_cast<NodeHandle>(v));
            context.set(reinterpret_cast<NodeHandle>(v));
            XSLElement* indexed = nullptr;
            // The indexed search of one level has to choose the same template as the full walk.
            // Each rule has its own number as text, so equal labels mean the same rule, or none in
            // both cases.
            EXPECT_EQ(c.sheet->top.findBestRule(c.s, context, mode, 0, indexed), 0);
            EXPECT_EQ(label(indexed), label(everyRuleWinner(c, c.sheet->top, context, mode)))
                << "node " << nodes << (mode ? " in mode m" : "");
        }
        return 0;
    });
    // Guards against a walk that skips nodes: the root, 8 elements, 3 attributes, a text, a
    // comment and a processing instruction make 15.
    EXPECT_EQ(nodes, 15);
}

}  // namespace

namespace {

TEST(Rules, InsertionPlacesAsTheLinearScan)
{
    // Priorities with ties, values within the comparison's tolerance of each
    // other, and plain steps; the reference is the scan for the first rule
    // that compares greater.
    const double base[] = {0, 0.5, -0.5, 0.5 + 0.4e-10, 0.5 - 0.6e-10, 2, 0.5 + 1.2e-10, -10000000, 0.5 - 1e-10,
                           0.25, 0.5 + 0.9e-10, 3, 0.5, 0};
    std::vector<double> priorities;
    // The fixed seed makes each run insert the same 400 priorities, so a failure can be repeated.
    // The unsigned arithmetic wraps around by definition.
    unsigned seed = 7;
    for (int i = 0; i < 400; ++i) {
        // The lowest bits of such a generator repeat after a short period, so they are shifted out
        // before the value picks one of the 14 entries.
        seed = seed * 1103515245u + 12345u;
        priorities.push_back(base[(seed >> 8) % (sizeof base / sizeof base[0])]);
    }
    RuleSList rules;
    std::vector<int> reference;
    for (int i = 0; i < static_cast<int>(priorities.size()); ++i) {
        QName name;
        // The local name carries the insertion number, which identifies the rule when the two
        // orders are compared at the end.
        name.local = static_cast<NameId>(i);
        rules.insert(new RuleItem(nullptr, nullptr, priorities[i], name, nullptr));
        // A new rule goes in front of the first rule it compares less than, and to the end if
        // there is none. A rule that compares equal is passed over, so ties stay in insertion
        // order.
        std::size_t at = reference.size();
        for (std::size_t j = 0; j < reference.size(); ++j)
            if (compareDoubles(priorities[i], priorities[reference[j]]) == -1) {
                at = j;
                break;
            }
        reference.insert(reference.begin() + static_cast<std::ptrdiff_t>(at), i);
    }
    ASSERT_EQ(rules.count(), static_cast<int>(reference.size()));
    for (int j = 0; j < rules.count(); ++j)
        EXPECT_EQ(rules[j]->name.local, static_cast<NameId>(reference[j])) << j;
}

TEST(Rules, FindByNameAnswersTheFirstRuleOfTheNameInListOrder)
{
    RuleSList rules;
    XSLElement* tags[4];
    // The templates are made-up addresses that only have to be distinct and not null. The list
    // must hand them back without following them.
    for (int i = 0; i < 4; ++i)
        tags[i] = reinterpret_cast<XSLElement*>(std::uintptr_t(16 * (i + 1)));
    QName n;
    n.uri = 1;
    n.local = 2;
    QName other = n;
    other.prefix = 9;  // the prefix does not count
    rules.insert(new RuleItem(tags[0], nullptr, 1, n, nullptr));
    // The key has another prefix than the stored name and must still find it, as URI and local
    // name are equal.
    EXPECT_EQ(rules.findByName(other), tags[0]);
    rules.insert(new RuleItem(tags[1], nullptr, 2, n, nullptr));  // behind the first
    EXPECT_EQ(rules.findByName(n), tags[0]);
    // With priority 0 this rule goes to the front of the list, so the answer changes from the
    // first tag to the third. List order decides here, not the order of insertion.
    rules.insert(new RuleItem(tags[2], nullptr, 0, n, nullptr));  // in front of both
    EXPECT_EQ(rules.findByName(n), tags[2]);
    rules.insert(new RuleItem(tags[3], nullptr, 0, QName(), nullptr));
    QName unknown = n;
    unknown.uri = 3;
    EXPECT_EQ(rules.findByName(unknown), nullptr);
    // An empty name finds nothing, even though the list now holds a rule without a name. Otherwise
    // unnamed rules could be called by name.
    EXPECT_EQ(rules.findByName(QName()), nullptr);
}

}  // namespace

// Top-level declarations of compiled stylesheets: whitespace name tests,
// attribute sets, namespace aliases, global variables and xsl:output
// settings, each merged by import precedence.
#include <gtest/gtest.h>

#include <vector>

#include "engine/base/xslcodes.h"
#include "tests/engine/xslt/structure_fixture.h"

namespace {

// Compiles small stylesheets held in strings and checks what their top-level declarations leave on
// the sheet or in its tree. A test builds a Compiled from a main module and, where it includes or
// imports, from pairs of URI and text. It then checks the result and queries the merged rules,
// sets, aliases, globals or output settings. Failures are compared as text such as "100 1b", a
// message code followed by its argument. Attribute sets are also executed, with RecordingHooks in
// place of a real executor, so that the order of their members can be read back.
EQName expanded(const char* uri, const char* local)
{
    EQName n;
    n.uri = uri;
    n.local = local;
    return n;
}

// ---- strip-space and preserve-space ---------------------------------------------

TEST(SpaceNames, StripAnyAndPreserveOneInTheSameModule)
{
    // Both declarations match p:x, the * with score -50 and the full name with score 0. The two
    // lookups are separate and report their scores, so a caller can compare them and let preserve
    // win here.
    Compiled c(module("<xsl:strip-space elements='*'/><xsl:preserve-space elements='p:x'/>", "xmlns:p='urn:p'"));
    ASSERT_EQ(c.result, 0) << c.first();
    std::uint32_t precedence = 0;
    // No rule in this test scores 1, so a lookup that failed to write the score would be noticed.
    int score = 1;
    ASSERT_EQ(c.sheet->findStripSpaceRule(expanded("urn:p", "x"), precedence, score), 1);
    EXPECT_EQ(score, -50);
    // The module imports nothing, so the matching rule must carry the precedence of the top level
    // itself.
    EXPECT_EQ(precedence, c.sheet->top.importPrecedence);
    ASSERT_EQ(c.sheet->findPreserveSpaceRule(expanded("urn:p", "x"), precedence, score), 1);
    EXPECT_EQ(score, 0);
    // Names are compared by namespace URI: x in no namespace is not p:x, and the answer is 0.
    EXPECT_EQ(c.sheet->findPreserveSpaceRule(expanded("", "x"), precedence, score), 0);
    EXPECT_TRUE(c.sheet->hasAnyStripSpace());
    EXPECT_TRUE(c.sheet->hasAnyPreserveSpace());
}

// One row: the elements list, the expanded name looked up, whether it matches (1 or 0) and the
// score left behind. The rows expect 0 for a full name, -25 for p:*, -50 for * and -1000 when
// nothing matches.
struct ScoreCase {
    const char* elements;
    const char* uri;
    const char* local;
    int matched;
    int score;
};

// Calls matchSpaceName directly on the names of the top level, so import levels play no part. With
// "* p:* p:x" and the name x in urn:p the three tests score -50, -25 and 0, and the greatest is
// kept wherever it stands in the list.
TEST(SpaceNames, MatchKeepsTheBestScore)
{
    const ScoreCase cases[] = {
        {"p:* *", "urn:p", "x", 1, -25},  // a later * does not overwrite the better score
        {"* p:*", "urn:p", "x", 1, -25},
        {"* p:* p:x", "urn:p", "x", 1, 0},
        {"p:*", "urn:q", "x", 0, -1000},
        {"x", "", "x", 1, 0},
        {"x", "urn:p", "x", 0, -1000},
        {"p:x", "", "x", 0, -1000},
        {"*", "", "y", 1, -50},
    };
    for (const ScoreCase& sc : cases) {
        Compiled c(module(std::string("<xsl:strip-space elements='") + sc.elements + "'/>", "xmlns:p='urn:p'"));
        ASSERT_EQ(c.result, 0) << sc.elements << ": " << c.first();
        // Set anew for each row. Rows without a match expect -1000, so the score must be written
        // even when the answer is false.
        int score = 1;
        EXPECT_EQ(matchSpaceName(c.sheet->top.stripNames, expanded(sc.uri, sc.local), score), sc.matched != 0)
            << sc.elements;
        EXPECT_EQ(score, sc.score) << sc.elements;
    }
}

// The name x is listed only in the imported module and y only in the main one, so the two lookups
// must be answered at different levels and give different precedences.
TEST(SpaceNames, FirstMatchingLevelAnswersWithItsPrecedence)
{
    Compiled c(module("<xsl:import href='a.xsl'/><xsl:strip-space elements='y'/>"),
               {{"file:///s/a.xsl", module("<xsl:strip-space elements='x'/><xsl:preserve-space elements='*'/>")}});
    ASSERT_EQ(c.result, 0) << c.first();
    std::uint32_t precedence = 0;
    int score = 0;
    // The top level has a strip list, but x is not in it, so the search must go on to the import
    // instead of stopping at the first list it finds.
    ASSERT_EQ(c.sheet->findStripSpaceRule(expanded("", "x"), precedence, score), 1);
    EXPECT_EQ(precedence, c.sheet->top.imports[0]->importPrecedence);
    ASSERT_EQ(c.sheet->findStripSpaceRule(expanded("", "y"), precedence, score), 1);
    EXPECT_EQ(precedence, c.sheet->top.importPrecedence);
    // The only preserve-space declaration stands in a.xsl, so this question has to cover imported
    // levels too.
    EXPECT_TRUE(c.sheet->hasAnyPreserveSpace());

    Compiled none(module("<xsl:template match='a'/>"));
    EXPECT_FALSE(none.sheet->hasAnyStripSpace());
    EXPECT_FALSE(none.sheet->hasAnyPreserveSpace());
}

// A bad token anywhere in the list fails the compilation, and the message names that token alone:
// 'a 1b' accepts a and reports 1b.
TEST(SpaceNames, Errors)
{
    const struct {
        const char* body;
        // The code, a space and the argument. An empty argument shows as two quotes, but a blank
        // one is kept as it is: in the second row the separator is followed by the value's own
        // space and tab. The tab is written as a character reference because a literal one would
        // be normalized to a space in an attribute.
        const char* error;
    } cases[] = {
        {"<xsl:strip-space elements=''/>", "100 \"\""},
        {"<xsl:preserve-space elements=' &#9;'/>", "100  \t"},
        {"<xsl:strip-space elements='a 1b'/>", "100 1b"},
        {"<xsl:strip-space elements='p:*:*'/>", "100 p:*:*"},
        {"<xsl:strip-space elements='z:*'/>", "24 z"},
    };
    for (const auto& ec : cases) {
        // With p declared, p:*:* can fail only for its form (100), while z stays undeclared and
        // gives 24 with the prefix alone.
        Compiled c(module(ec.body, "xmlns:p='urn:p'"));
        EXPECT_EQ(c.result, 1) << ec.body;
        EXPECT_EQ(c.first(), ec.error) << ec.body;
    }
}

// ---- attribute sets -----------------------------------------------------------------

// Records the xsl:attribute elements that attribute sets execute, by name.
class RecordingHooks : public StylesheetHooks {
public:
    // Writes nothing to an output. Returning 0 reports success, so that the attribute set goes on
    // to its next member.
    int executeInstruction(Situation&, XSLElement& element, Context&, int) override
    {
        const Attribute* name = element.atts.find(XSLA_NAME);
        // Despite the variable's name this is the namespace attribute, which the tests use as a
        // marker: name='a' namespace='1' is recorded as "a=1", and a member without it as "a".
        const Attribute* select = element.atts.find(XSLA_NAMESPACE);
        executed.push_back(std::string(name ? name->text() : "?") +
                           (select ? "=" + std::string(select->text()) : ""));
        return 0;
    }
    std::vector<std::string> executed;
};

std::string runSet(Compiled& c, RecordingHooks& hooks, const char* set)
{
    // One hooks object serves several runs, so names left by an earlier run would otherwise lead
    // the result.
    hooks.executed.clear();
    Context context;
    // Starts empty and must be empty again after a successful run, which is checked below. A
    // failed run returns before that check.
    QNameList stack;
    std::string out;
    if (c.sheet->attributeSets.executeAttSet(c.s, c.name(set), context, *c.t, stack, 0))
        return "error " + c.first();
    for (const std::string& e : hooks.executed)
        out += e + " ";
    EXPECT_EQ(stack.count(), 0);
    return out;
}

// Two definitions of s at one precedence are merged member by member, and the sets named by
// use-attribute-sets run before the set's own members, so that its own attributes can override
// theirs.
TEST(AttributeSets, MergeUsedSetsFirstAndRedefinitionWarning)
{
    // Declared before c, which is given its address, so the hooks are destroyed after the sheet
    // that refers to them.
    RecordingHooks hooks;
    // namespace='...' marks which definition of a member is in force.
    Compiled c(module("<xsl:attribute-set name='s' use-attribute-sets='u'>"
                      "<xsl:attribute name='a' namespace='1'/><xsl:attribute name='b' namespace='1'/>"
                      "</xsl:attribute-set>"
                      "<xsl:attribute-set name='u'><xsl:attribute name='c'/></xsl:attribute-set>"
                      "\n<xsl:attribute-set name='s'>"
                      "<xsl:attribute name='b' namespace='2'/><xsl:attribute name='d'/>"
                      "</xsl:attribute-set>"),
               {}, &hooks);
    ASSERT_EQ(c.result, 0) << c.first();
    // The used set u gives c first. Then a comes from the first definition, b keeps its place but
    // takes the second definition, and d is added at the end.
    EXPECT_EQ(runSet(c, hooks, "s"), "c a=1 b=2 d ");
    EXPECT_EQ(c.first(MT_WARNING), "98 b s");
    ASSERT_NE(c.firstOf(MT_WARNING), nullptr);
    EXPECT_EQ(c.firstOf(MT_WARNING)->line, 2u);
    // Of the members of s only b is defined twice, so there is one warning and not one for each
    // member.
    EXPECT_EQ(c.s.count(MT_WARNING, 98), 1);
}

// The included i.xsl shares the main module's precedence, but its import j.xsl is lower. Main's a
// therefore replaces the one from j.xsl without a warning, while b, defined only in j.xsl, stays
// in the merged set.
TEST(AttributeSets, ImportingLevelWinsWithoutWarning)
{
    RecordingHooks hooks;
    Compiled c(module("<xsl:include href='i.xsl'/>"
                      "<xsl:attribute-set name='s'><xsl:attribute name='a' namespace='M'/></xsl:attribute-set>"),
               {{"file:///s/i.xsl", module("<xsl:import href='j.xsl'/>")},
                {"file:///s/j.xsl", module("<xsl:attribute-set name='s'>"
                                           "<xsl:attribute name='a' namespace='J'/><xsl:attribute name='b'/>"
                                           "</xsl:attribute-set>")}},
               &hooks);
    ASSERT_EQ(c.result, 0) << c.first();
    EXPECT_EQ(runSet(c, hooks, "s"), "a=M b ");
    EXPECT_EQ(c.first(MT_WARNING), "");
}

// Neither a circle nor an unknown used set fails the compilation. Both show when a set is
// executed: 35 names the set that is met again, and 34 the set that cannot be found.
TEST(AttributeSets, CircularAndMissingSetsWhenExecuted)
{
    RecordingHooks hooks;
    Compiled c(module("<xsl:attribute-set name='s' use-attribute-sets='t'/>"
                      "<xsl:attribute-set name='t' use-attribute-sets='s'/>"
                      "<xsl:attribute-set name='self' use-attribute-sets='self'/>"
                      "<xsl:attribute-set name='m' use-attribute-sets='p:missing'/>",
                      "xmlns:p='urn:p'"),
               {}, &hooks);
    ASSERT_EQ(c.result, 0) << c.first();
    EXPECT_EQ(runSet(c, hooks, "s"), "error 35 s");
    // Messages pile up in the situation, so without this the next result would still tell of s.
    c.s.messages.clear();
    EXPECT_EQ(runSet(c, hooks, "self"), "error 35 self");
    c.s.messages.clear();
    EXPECT_EQ(runSet(c, hooks, "m"), "error 34 p:missing");
    c.s.messages.clear();
    // A set that is asked for directly and does not exist gives the same error as a missing used
    // set.
    EXPECT_EQ(runSet(c, hooks, "nothing"), "error 34 nothing");
}

// The sets run in the order the attribute lists them, 't s', not in the order of their
// declarations, so b comes before a.
TEST(AttributeSets, LiteralResultElementUsesSets)
{
    RecordingHooks hooks;
    Compiled c(module("<xsl:attribute-set name='s'><xsl:attribute name='a'/></xsl:attribute-set>"
                      "<xsl:attribute-set name='t'><xsl:attribute name='b'/></xsl:attribute-set>"
                      "<xsl:template match='/'><out xsl:use-attribute-sets='t s'/></xsl:template>"),
               {}, &hooks);
    ASSERT_EQ(c.result, 0) << c.first();
    // The template is the third child of the stylesheet element, after the two attribute sets, and
    // the literal result element is its first child. A declaration added in front would shift
    // these indexes.
    Element* out = toE(toE(c.t->getRoot().children.item(0))->children.item(2));
    Element* lre = toE(out->children.item(0));
    ASSERT_NE(lre->getAttSetNames(0), nullptr);
    EXPECT_EQ(lre->getAttSetNames(0)->count(), 2);
    Context context;
    // RecordingHooks overrides just executeInstruction. The inherited executeAttributeSets looks
    // up the element's sets and ends in that recording method.
    ASSERT_EQ(hooks.executeAttributeSets(c.s, *lre, context, 0), 0) << c.first();
    ASSERT_EQ(hooks.executed.size(), 2u);
    EXPECT_EQ(hooks.executed[0], "b");
    EXPECT_EQ(hooks.executed[1], "a");
}

TEST(AttributeSets, Errors)
{
    const struct {
        const char* body;
        const char* error;
    } cases[] = {
        {"<xsl:attribute-set name='1s'/>", "100 1s"},
        {"<xsl:attribute-set name='s' use-attribute-sets=''/>", "100 \"\""},
        {"<xsl:attribute-set name='s' use-attribute-sets='a b:c:d'/>", "100 b:c:d"},
        {"<xsl:attribute-set name='s'><xsl:attribute name='{$x}'/></xsl:attribute-set>", "100 {$x}"},
        {"<xsl:template match='/'><xsl:copy use-attribute-sets='z:s'/></xsl:template>", "24 z"},
    };
    for (const auto& ec : cases) {
        // The prefix b is not declared here, yet b:c:d gives 100 and not 24: the form of a name is
        // judged before its prefix is looked up. The xsl:copy row shows that sets named inside a
        // template are also checked at compile time.
        Compiled c(module(ec.body));
        EXPECT_EQ(c.result, 1) << ec.body;
        EXPECT_EQ(c.first(), ec.error) << ec.body;
    }
}

// ---- namespace aliases ----------------------------------------------------------------

std::string aliasOf(Compiled& c, const char* uri)
{
    // Aliases are found by the id of the stylesheet namespace, not by its prefix. The text built
    // below is the result URI and the result prefix, with kNoNameId standing for the default
    // namespace.
    const AliasItem* item = getAliasList(*c.t)->find(c.t->cstrToId(uri));
    if (!item)
        return "none";
    return std::string(static_cast<const char*>(c.t->idToStr(item->resultNamespace))) + " " +
           (item->resultPrefix == kNoNameId ? "#default"
                                            : std::string(static_cast<const char*>(c.t->idToStr(item->resultPrefix))));
}

// The second alias for a conflicts with the first at the same precedence, so it wins and warning
// 99 names the stylesheet URI. The second alias for c repeats the first exactly and must stay
// silent.
TEST(Aliases, RecordedAndRedefinedAtTheSamePrecedence)
{
    Compiled c(module("<xsl:namespace-alias stylesheet-prefix='a' result-prefix='b'/>"
                      "\n<xsl:namespace-alias stylesheet-prefix='a' result-prefix='#default'/>"
                      "<xsl:namespace-alias stylesheet-prefix='c' result-prefix='b'/>"
                      "<xsl:namespace-alias stylesheet-prefix='c' result-prefix='b'/>",
                      "xmlns:a='urn:a' xmlns:b='urn:b' xmlns:c='urn:c' xmlns='urn:d'"));
    ASSERT_EQ(c.result, 0) << c.first();
    // The #default takes the default namespace in scope at the declaration, here urn:d.
    EXPECT_EQ(aliasOf(c, "urn:a"), "urn:d #default");
    EXPECT_EQ(aliasOf(c, "urn:c"), "urn:b b");
    EXPECT_EQ(c.first(MT_WARNING), "99 urn:a");
    EXPECT_EQ(c.s.count(MT_WARNING, 99), 1);
    EXPECT_EQ(c.firstOf(MT_WARNING)->line, 2u);
}

// The two aliases in j.xsl conflict with each other, but main's alias outranks both. The conflict
// has no effect and must not be reported.
TEST(Aliases, ImportingLevelWinsWithoutWarning)
{
    Compiled c(module("<xsl:namespace-alias stylesheet-prefix='a' result-prefix='m'/><xsl:include href='i.xsl'/>",
                      "xmlns:a='urn:a' xmlns:m='urn:m'"),
               {{"file:///s/i.xsl", module("<xsl:import href='j.xsl'/>")},
                {"file:///s/j.xsl",
                 module("<xsl:namespace-alias stylesheet-prefix='a' result-prefix='j'/>"
                        "<xsl:namespace-alias stylesheet-prefix='a' result-prefix='k'/>",
                        "xmlns:a='urn:a' xmlns:j='urn:j' xmlns:k='urn:k'")}});
    ASSERT_EQ(c.result, 0) << c.first();
    EXPECT_EQ(aliasOf(c, "urn:a"), "urn:m m");
    EXPECT_EQ(c.first(MT_WARNING), "");
}

TEST(Aliases, Errors)
{
    const struct {
        const char* attributes;
        const char* error;
    } cases[] = {
        {"stylesheet-prefix='#default' result-prefix='a'", "72 #default"},
        {"stylesheet-prefix='a' result-prefix='#default'", "72 #default"},
        {"stylesheet-prefix='z' result-prefix='a'", "72 z"},
        {"stylesheet-prefix='a:b' result-prefix='a'", "101 a:b"},
        {"stylesheet-prefix='a' result-prefix=''", "101 \"\""},
        {"stylesheet-prefix='1a' result-prefix='a'", "101 1a"},
    };
    for (const auto& ec : cases) {
        // Only the prefix a is declared and there is no default namespace, so both #default and z
        // have nothing to stand for and give 72. Values that are not a name without a colon give
        // 101.
        Compiled c(module(std::string("<xsl:namespace-alias ") + ec.attributes + "/>", "xmlns:a='urn:a'"));
        EXPECT_EQ(c.result, 1) << ec.attributes;
        EXPECT_EQ(c.first(), ec.error) << ec.attributes;
    }
}

// ---- global variables -----------------------------------------------------------------------

std::string globalOf(Compiled& c, const char* name)
{
    // Looks the global up by expanded name. "none" means no such global, while an empty string
    // means a global without a select attribute.
    Element* e = c.sheet->globals.find(c.name(name));
    if (!e)
        return "none";
    const Attribute* select = e->atts.find(XSLA_SELECT);
    return select ? std::string(select->text()) : "";
}

TEST(Globals, ImportPrecedenceDecides)
{
    Compiled included(module("<xsl:variable name='v' select='1'/><xsl:include href='i.xsl'/>"
                             "<xsl:template match='/'><xsl:variable name='local' select='0'/></xsl:template>"),
                      {{"file:///s/i.xsl", module("<xsl:import href='j.xsl'/><xsl:param name='w' select='4'/>")},
                       {"file:///s/j.xsl", module("<xsl:variable name='v' select='2'/><xsl:param name='w' select='3'/>")}});
    ASSERT_EQ(included.result, 0) << included.first();
    EXPECT_EQ(globalOf(included, "v"), "1");
    EXPECT_EQ(globalOf(included, "w"), "4");
    // Variables inside templates must not enter the table of globals.
    EXPECT_EQ(globalOf(included, "local"), "none");

    // Of two imports the later one has the higher precedence, so B wins.
    Compiled twoImports(module("<xsl:import href='a.xsl'/><xsl:import href='b.xsl'/>"),
                        {{"file:///s/a.xsl", module("<xsl:variable name='v' select='A'/>")},
                         {"file:///s/b.xsl", module("<xsl:variable name='v' select='B'/>")}});
    ASSERT_EQ(twoImports.result, 0) << twoImports.first();
    EXPECT_EQ(globalOf(twoImports, "v"), "B");
}

// The prefixes p and q are bound to one URI, so p:v and q:v are the same name. A param and a
// variable share one set of names, so they clash as well.
TEST(Globals, SamePrecedenceIsError53)
{
    const struct {
        std::string main;
        // The file of the second declaration, which is the one the error must point at.
        const char* file;
    } cases[] = {
        {module("<xsl:variable name='p:v' select='1'/>\n<xsl:param name='q:v' select='2'/>",
                "xmlns:p='urn:p' xmlns:q='urn:p'"),
         kMainSheet},
        {module("<xsl:variable name='p:v' select='1'/><xsl:include href='i.xsl'/>", "xmlns:p='urn:p'"),
         "file:///s/i.xsl"},
    };
    for (const auto& ec : cases) {
        Compiled c(ec.main, {{"file:///s/i.xsl", module("\n<xsl:variable name='q:v' select='2'/>", "xmlns:q='urn:p'")}});
        EXPECT_EQ(c.result, 1);
        EXPECT_EQ(c.first(), "53 q:v");
        ASSERT_NE(c.firstOf(MT_ERROR), nullptr);
        EXPECT_EQ(c.firstOf(MT_ERROR)->file, ec.file);
        EXPECT_EQ(c.firstOf(MT_ERROR)->line, 2u);
    }
}

TEST(Globals, BadNameIsError100)
{
    Compiled c(module("<xsl:variable name='a b'/>"));
    EXPECT_EQ(c.result, 1);
    EXPECT_EQ(c.first(), "100 a b");
}

// ---- xsl:output ----------------------------------------------------------------------------------

TEST(Output, SettingsReachTheDefinitionByPrecedence)
{
    // Single settings are replaced by precedence, each on its own: method and indent come from the
    // main module, and media-type survives from the import because nothing above sets it. The
    // cdata-section-elements lists are joined instead.
    Compiled c(module("<xsl:output method='html' indent='no' cdata-section-elements='a p:b'/>"
                      "<xsl:include href='i.xsl'/>",
                      "xmlns='urn:d' xmlns:p='urn:p'"),
               {{"file:///s/i.xsl", module("<xsl:import href='j.xsl'/>")},
                {"file:///s/j.xsl", module("<xsl:output method='text' indent='yes' media-type='text/x-j'"
                                           " cdata-section-elements='c'/>")}});
    ASSERT_EQ(c.result, 0) << c.first();
    const OutputDefinition& out = c.sheet->output;
    EXPECT_EQ(out.method().local, "html");
    EXPECT_EQ(static_cast<std::uint32_t>(out.methodPrecedence()), c.sheet->top.importPrecedence);
    EXPECT_EQ(out.item(XSLA_INDENT)->value, "no");
    EXPECT_EQ(out.item(XSLA_MEDIA_TYPE)->value, "text/x-j");
    // Each setting keeps the precedence of the module that gave it. The cast brings it to the
    // unsigned type of importPrecedence.
    EXPECT_EQ(static_cast<std::uint32_t>(out.item(XSLA_MEDIA_TYPE)->precedence),
              c.sheet->top.imports[0]->importPrecedence);
    // Two names from the main module and one from the import, 2 + 1 = 3.
    ASSERT_EQ(out.cdataElements().count(), 3);
    EXPECT_EQ(out.cdataElements()[0]->uri, "urn:d");  // resolved with the default namespace
    EXPECT_EQ(out.cdataElements()[1]->uri, "urn:p");
    EXPECT_EQ(c.first(MT_WARNING), "");
}

// A repeat at one precedence gives warning 85 with the attribute's name, on the line of the later
// element. The attribute p:x is in a foreign namespace, so it is passed over without an error.
TEST(Output, SameModuleRepeatWarnsAndTheLaterWins)
{
    Compiled c(module("<xsl:output indent='yes'/>\n<xsl:output indent='no' p:x='ignored'/>", "xmlns:p='urn:p'"));
    ASSERT_EQ(c.result, 0) << c.first();
    EXPECT_EQ(c.sheet->output.item(XSLA_INDENT)->value, "no");
    EXPECT_EQ(c.first(MT_WARNING), "85 indent");
    EXPECT_EQ(c.firstOf(MT_WARNING)->line, 2u);
}

TEST(Output, Errors)
{
    const struct {
        const char* attributes;
        const char* error;
    } cases[] = {
        {"method='a b'", "100 a b"},
        {"method=''", "100 \"\""},
        {"cdata-section-elements='a 1b'", "100 1b"},
        {"indent='Yes'", "54 indent"},
        {"method='z:m'", "24 z"},
    };
    for (const auto& ec : cases) {
        // Values are compared with case, so 'Yes' is not yes and gives 54 with the attribute's
        // name, where the name errors give the bad value instead.
        Compiled c(module(std::string("<xsl:output ") + ec.attributes + "/>"));
        EXPECT_EQ(c.result, 1) << ec.attributes;
        EXPECT_EQ(c.first(), ec.error) << ec.attributes;
    }
}

}  // namespace

namespace {

// ---- exclude-result-prefixes and extension-element-prefixes ---------------------------

TEST(PrefixLists, NamespacesOfTheMainStylesheetElement)
{
    Compiled c("<xsl:stylesheet " + xslNamespace() +
               " version='1.0' xmlns='urn:d' xmlns:e='urn:e' xmlns:x='urn:x' exclude-result-prefixes='x #default'"
               " extension-element-prefixes='e'><xsl:template match='/'><e:run/><x:out/></xsl:template>"
               "</xsl:stylesheet>");
    ASSERT_EQ(c.result, 0) << c.first();
    const Element* tmpl = toE(toE(c.t->getRoot().children.item(0))->children.item(0));
    // The flag marks an extension element. The namespace of e:run is listed in
    // extension-element-prefixes. That of x:out is merely excluded from the result, so x:out stays
    // a literal result element.
    EXPECT_NE(tmpl->children.item(0)->type & VT_EXT_FLAG, 0u);
    EXPECT_EQ(tmpl->children.item(1)->type & VT_EXT_FLAG, 0u);
    // The literal result element's namespace nodes of excluded namespaces are hidden.
    Element* out = toE(tmpl->children.item(1));
    std::string hidden;
    for (int i = 0; i < out->namespaces().count(); ++i) {
        const NmSpace* ns = out->namespaces().ns(i);
        if (ns->hidden)
            hidden += std::string(static_cast<const char*>(c.t->idToStr(ns->uri))) + " ";
    }
    // The space after each URI keeps a longer URI from matching. The namespace urn:e is expected
    // too, although exclude-result-prefixes does not list it: an extension namespace is hidden as
    // well.
    EXPECT_NE(hidden.find("urn:x "), std::string::npos) << hidden;
    EXPECT_NE(hidden.find("urn:d "), std::string::npos) << hidden;
    EXPECT_NE(hidden.find("urn:e "), std::string::npos) << hidden;
}

TEST(PrefixLists, Errors)
{
    const struct {
        const char* attribute;
        const char* error;
    } cases[] = {
        {"exclude-result-prefixes=''", "100 \"\""},
        {"exclude-result-prefixes=' '", "100 \"\""},
        {"exclude-result-prefixes='a:b:c'", "100 a:b:c"},
        {"exclude-result-prefixes='z'", "72 z"},
        {"extension-element-prefixes='#default'", "72 #default"},
    };
    for (const auto& ec : cases) {
        // The attribute goes on the stylesheet element itself. A blank list counts as empty here
        // and shows as two quotes, unlike the space lists. An undeclared prefix gives 72.
        Compiled c(module("", ec.attribute));
        EXPECT_EQ(c.result, 1) << ec.attribute;
        EXPECT_EQ(c.first(), ec.error) << ec.attribute;
    }
}

}  // namespace

namespace {

TEST(AttributeSetsHostile, LongChainsOfUsedSets)
{
    // Set s0 uses s1, and so on up to s20000, and a used set runs before its user. The executor
    // must therefore go 20000 links deep before the first attribute is made, without running out
    // of stack.
    const int depth = 20000;
    std::string body;
    for (int i = 0; i < depth; ++i)
        body += "<xsl:attribute-set name='s" + std::to_string(i) + "' use-attribute-sets='s" + std::to_string(i + 1) +
                "'/>";
    const std::string last = "<xsl:attribute-set name='s" + std::to_string(depth) + "'><xsl:attribute name='a'/>"
                             "</xsl:attribute-set>";
    RecordingHooks hooks;
    Compiled chain(module(body + last), {}, &hooks);
    ASSERT_EQ(chain.result, 0) << chain.first();
    EXPECT_EQ(runSet(chain, hooks, "s0"), "a ");
    // The same chain closed into a circle.
    Compiled circle(module(body + "<xsl:attribute-set name='s" + std::to_string(depth) +
                           "' use-attribute-sets='s0'/>"),
                    {}, &hooks);
    ASSERT_EQ(circle.result, 0) << circle.first();
    // The run goes from s7 up to s20000, on to s0 and back to s7, which is the first set to be met
    // twice and so the one named.
    EXPECT_EQ(runSet(circle, hooks, "s7"), "error 35 s7");
    // Every mark is gone after the error: the next run finds the circle again.
    circle.s.messages.clear();
    EXPECT_EQ(runSet(circle, hooks, "s7"), "error 35 s7");
}

}  // namespace

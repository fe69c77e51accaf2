// Tests of sort definitions: xsl:sort children read at the instruction's
// context with their defaults, warnings and errors, and node lists sorted
// with them, the process locale untouched.
#include <clocale>
#include <string>
#include <vector>

#include "engine/xslt/sortdef.h"
#include "tests/engine/xslt/checks_fixture.h"
#include "tests/engine/xslt/document_fixture.h"
#include "tests/support/test_memory.h"

namespace {

// Names handed to acceptOnly, oldest first. The probe is a plain function with nowhere to keep
// state, so the log lives at namespace scope and each new ProbeScope empties it.
std::vector<std::string> probed;
// Accepts three names and refuses the rest, so results do not depend on the locales installed.
// "de" itself is refused: a sort with lang='de' avoids warning 93 only by reaching "de_DE".
bool acceptOnly(const char* name)
{
    probed.push_back(name);
    const std::string n = name;
    return n == "de_DE" || n == "C" || n == "cs_CZ";
}

// The collation probe of the machine replaced for one test.
class ProbeScope {
public:
    // The setter hands back the probe it replaces, so scopes can nest: each puts back what it
    // found, innermost first.
    explicit ProbeScope(CollationProbe probe) : previous_(setCollationProbe(probe)) { probed.clear(); }
    ~ProbeScope() { setCollationProbe(previous_); }

private:
    CollationProbe previous_;
};

// Fixture with one small source document and a fixed collation probe. sorted() runs one sort and
// returns either the node order or the error text, so a table row can expect either in the same
// column.
class SortTest : public DocumentTest {
protected:
    SortTest() : probe(acceptOnly)
    {
        // The values are chosen to collide: nodes 2, 4 and 6 share t='a', nodes 4 and 5 share
        // n='2', and n='x' is no number. Only the root and node 1 carry dir, with opposite values,
        // which shows where a template was evaluated.
        source = root(parse("<r dir='descending' lang='de'>"
                            "<i id='1' n='10' t='b' dir='ascending'/><i id='2' n='9' t='a'/>"
                            "<i id='3' n='x' t='c'/><i id='4' n='2' t='a'/>"
                            "<i id='5' n='2' t='B'/><i id='6' n='-1.5' t='a'/></r>"));
    }

    // The nodes of select from the source, sorted by the xsl:sort elements
    // of sorts inside an xsl:for-each; the instruction's context node is at.
    std::string sorted(const std::string& sorts, const char* nodesPath = "//i", const char* at = "/r")
    {
        // Messages from an earlier call would otherwise show up in warnings(), which reads the
        // whole list.
        situation.messages.clear();
        sheets.push_back(std::make_unique<Sheet>(
            sheet("<xsl:template match='/'><xsl:for-each select='x'>" + sorts + "</xsl:for-each></xsl:template>")));
        Sheet& sh = *sheets.back();
        if (!sh.error().empty())
            return "sheet error " + sh.error();
        Element& forEach = *sh.at({0, 0, 0});
        const NodeHandle node = one(at, source);
        // The instruction gets a context of its own, holding just the node at; templates such as
        // order='{@dir}' are read there, apart from the list being sorted.
        Context instruction(node);
        instruction.append(node);
        SortDefList defs;
        // A nonzero result means failure, with the reason left among the recorded messages for
        // lastError() to turn into text.
        if (makeSortDefs(forEach, situation, defs, instruction, 0))
            return lastError();
        Context nodes(node);
        for (NodeHandle h : select(nodesPath, source))
            nodes.append(h);
        // Sorts the list in place, so describe() below reads the new order from the same context.
        if (nodes.getList()->sort(situation, &forEach, nodes, &defs))
            return lastError();
        return describe(nodes);
    }
    // Codes of the warnings so far, in order.
    std::string warnings()
    {
        // Entries are separated by spaces, each a code with ":" and the first argument when there
        // is one: an unknown prefixed data-type followed by a text sort gives "90:my:type 94".
        std::string out;
        for (const RecordedMessage& m : situation.messages)
            if (m.type == MT_WARNING)
                out += (out.empty() ? "" : " ") + std::to_string(m.code) + (m.arg1.empty() ? "" : ":" + m.arg1);
        return out;
    }

    ProbeScope probe;
    NodeHandle source = 0;
    std::vector<std::unique_ptr<Sheet>> sheets;
};

// In the first row "x" sorts before all numbers, then come -1.5, 2, 2, 9 and 10. Descending order
// reverses the keys but not the ties: node 4 still precedes node 5. Each definition that sorts as
// text adds one warning 94, numeric ones none. The '@id = 4' row compares "false" with "true" as
// text, so node 4 comes last.
TEST_F(SortTest, KeysOrderNodesAndTiesKeepDocumentOrder)
{
    struct Case {
        const char* sorts;
        const char* expected;
        const char* warnings;
    } cases[] = {
        {"<xsl:sort select='@n' data-type='number' lang='de'/>", "i#3 i#6 i#4 i#5 i#2 i#1", ""},
        {"<xsl:sort select='@n' data-type='number' order='descending' lang='de'/>", "i#1 i#2 i#4 i#5 i#6 i#3", ""},
        {"<xsl:sort select='@t' lang='de'/>", "i#5 i#2 i#4 i#6 i#1 i#3", "94"},  // bytes: "B" before "a"
        {"<xsl:sort select='@t' lang='de'/><xsl:sort select='@n' data-type='number' lang='de'/>",
         "i#5 i#6 i#4 i#2 i#1 i#3", "94"},
        {"<xsl:sort select='@t' order='descending' lang='de'/><xsl:sort select='@n' lang='de'/>",
         "i#3 i#1 i#6 i#4 i#2 i#5", "94 94"},  // text "-1.5" < "2" < "9"
        {"<xsl:sort select='string-length(@t) + 1' data-type='number' lang='de'/>", "i#1 i#2 i#3 i#4 i#5 i#6", ""},
        {"<xsl:sort select='@id = 4' lang='de'/><xsl:sort select='@id' data-type='number' order='descending' "
         "lang='de'/>",
         "i#6 i#5 i#3 i#2 i#1 i#4", "94"},
        {"<xsl:sort lang='de'/>", "i#1 i#2 i#3 i#4 i#5 i#6", "94"},  // no select: the (empty) string values
        {"<xsl:sort select='current()/@t' lang='de'/>", "i#5 i#2 i#4 i#6 i#1 i#3", "94"},  // current() is the item
    };
    for (const Case& c : cases) {
        // Must run before warnings(), which reports on the latest sorted() call only.
        EXPECT_EQ(sorted(c.sorts), c.expected) << c.sorts;
        EXPECT_EQ(warnings(), c.warnings) << c.sorts;
    }
}

// Unknown values of order, case-order and lang, and a prefixed data-type, only warn, and the sort
// goes on. A data-type that is empty or no valid name is error 100, and an unknown variable in a
// template is error 46. With my:type the n values compare as text, so "10" comes before "2".
TEST_F(SortTest, AttributeValuesWarnOrFail)
{
    // The ids are single digits, so text and numeric sorting agree and a row on @id shows only the
    // effect of the attribute under test.
    struct Case {
        const char* sorts;
        const char* expected;
        const char* warnings;
    } cases[] = {
        {"<xsl:sort select='@n' data-type='my:type' xmlns:my='urn:my' lang='de'/>", "i#6 i#1 i#4 i#5 i#2 i#3",
         "90:my:type 94"},
        {"<xsl:sort select='@id' order='up' lang='de'/>", "i#1 i#2 i#3 i#4 i#5 i#6", "91:up 94"},
        {"<xsl:sort select='@id' case-order='upper-first' lang='de'/>", "i#1 i#2 i#3 i#4 i#5 i#6", "94"},
        {"<xsl:sort select='@id' case-order='lower-first' lang='de'/>", "i#1 i#2 i#3 i#4 i#5 i#6", "94"},
        {"<xsl:sort select='@id' case-order='mixed' lang='de'/>", "i#1 i#2 i#3 i#4 i#5 i#6", "92:mixed 94"},
        {"<xsl:sort select='@id' data-type='1st'/>", "error 100 1st", ""},
        {"<xsl:sort select='@id' data-type=''/>", "error 100 \"\"", ""},
        {"<xsl:sort select='@id' data-type='{@none}'/>", "error 100 \"\"", ""},
        {"<xsl:sort select='@id' order='{$missing}'/>", "error 46 missing", ""},
        {"<xsl:sort select='@id' data-type='number' lang='xx'/>", "i#1 i#2 i#3 i#4 i#5 i#6", "93:xx"},
        {"<xsl:sort select='@id' data-type='number' lang='C'/>", "i#1 i#2 i#3 i#4 i#5 i#6", ""},
        {"<xsl:sort select='@id' data-type='number' lang='CES'/>", "i#1 i#2 i#3 i#4 i#5 i#6", ""},
        {"<xsl:sort select='@id' data-type='number' lang='de DE'/>", "i#1 i#2 i#3 i#4 i#5 i#6", "93:de DE"},
        {"<xsl:sort select='@id' data-type='number' lang=''/>", "i#1 i#2 i#3 i#4 i#5 i#6", "93:en"},
        {"<xsl:sort select='@id' data-type='number'/>", "i#1 i#2 i#3 i#4 i#5 i#6", "93:en"},
        {"<xsl:sort select='@id' data-type='number' lang='{@lang}'/>", "i#1 i#2 i#3 i#4 i#5 i#6", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sorted(c.sorts), c.expected) << c.sorts;
        EXPECT_EQ(warnings(), c.warnings) << c.sorts;
    }
}

TEST_F(SortTest, LanguagesAreProbedByTheirTableRows)
{
    // The returned order is ignored here; only the names left in the probe log matter.
    sorted("<xsl:sort select='@id' data-type='number' lang='CES'/>");
    // The tag is tried as written first, then the locale name from its table row.
    EXPECT_EQ(probed, (std::vector<std::string>{"CES", "cs_CZ"}));
    sorted("<xsl:sort select='@id' data-type='number' lang='en'/>");
    // The log still holds the first call's names, since it is emptied per ProbeScope and not per
    // sort. Both English names are refused, so the search runs through both.
    EXPECT_EQ(probed, (std::vector<std::string>{"CES", "cs_CZ", "en", "en_US"}));
    probed.clear();
    sorted("<xsl:sort select='@id' data-type='number' lang='../de'/>");  // no plain tag: never probed
    EXPECT_TRUE(probed.empty());
}

// Attribute value templates are evaluated once, at the context of the
// instruction, not at each node being sorted.
TEST_F(SortTest, TemplatesAreEvaluatedAtTheInstructionsContext)
{
    // The root's dir is 'descending'. Evaluated at the items instead, the template would give
    // 'ascending' for node 1 and an empty string for the others.
    EXPECT_EQ(sorted("<xsl:sort select='@id' data-type='number' order='{@dir}' lang='de'/>"),
              "i#6 i#5 i#4 i#3 i#2 i#1");
    EXPECT_EQ(sorted("<xsl:sort select='@id' data-type='number' order='{@dir}' lang='de'/>", "//i", "//i[@id='1']"),
              "i#1 i#2 i#3 i#4 i#5 i#6");
}

// Calls makeSortDefs directly, without sorting, to look at the definitions it collects from
// children of mixed kinds.
TEST_F(SortTest, WithParamAndSortMixedCollectEverySort)
{
    Sheet sh(sheet("<xsl:template match='/'><xsl:apply-templates select='x'>"
                   "<xsl:with-param name='p' select='1'/><xsl:sort select='@t'/>"
                   "<xsl:with-param name='q' select='2'/><xsl:sort select='@n' data-type='number'/>"
                   "</xsl:apply-templates></xsl:template>"));
    ASSERT_EQ(sh.error(), "");
    Element& apply = *sh.at({0, 0, 0});
    Context instruction(source);
    instruction.append(source);
    SortDefList defs;
    ASSERT_EQ(makeSortDefs(apply, situation, defs, instruction, 0), 0);
    // Asserted rather than expected because the lines below index both definitions.
    ASSERT_EQ(defs.count(), 2);
    EXPECT_EQ(defs.isText(0), 1);
    EXPECT_EQ(defs.isText(1), 0);
    // Neither sort names a language, yet warning 93 is absent: it comes when a list is sorted,
    // while 94 comes when the definitions are made.
    EXPECT_EQ(warnings(), "94");
    // The children stay where they were.
    EXPECT_EQ(static_cast<XSLElement*>(apply.children.item(0))->op, XSL_WITH_PARAM);
    EXPECT_EQ(static_cast<XSLElement*>(apply.children.item(1))->op, XSL_SORT);

    // Any other instruction ends the walk.
    Sheet other(sheet("<xsl:template match='/'><xsl:for-each select='x'><xsl:sort select='@t'/>"
                      "<xsl:value-of select='.'/><xsl:sort select='@n'/></xsl:for-each></xsl:template>"));
    SortDefList some;
    ASSERT_EQ(makeSortDefs(*other.at({0, 0, 0}), situation, some, instruction, 0), 0);
    // The sort after xsl:value-of is not collected, and meeting it there is no error.
    EXPECT_EQ(some.count(), 1);
}

TEST_F(SortTest, AFailedSortFreesItsKeys)
{
    // The unknown variable stands in select, which is evaluated for the nodes and not while
    // definitions are made. So makeSortDefs succeeds and the failure falls in the middle of the
    // sort.
    Sheet sh(sheet("<xsl:template match='/'><xsl:for-each select='x'><xsl:sort select='@t' lang='de'/>"
                   "<xsl:sort select='$missing' lang='de'/></xsl:for-each></xsl:template>"));
    ASSERT_EQ(sh.error(), "");
    Context instruction(source);
    instruction.append(source);
    SortDefList defs;
    ASSERT_EQ(makeSortDefs(*sh.at({0, 0, 0}), situation, defs, instruction, 0), 0);
    Context nodes(source);
    for (NodeHandle h : select("//i", source))
        nodes.append(h);
    // Counted once the definitions and the node list exist, so the comparison covers only blocks
    // taken by the failing sort.
    const long before = TestMemory::liveBlocks();
    EXPECT_EQ(nodes.getList()->sort(situation, nullptr, nodes, &defs), 1);
    EXPECT_EQ(lastError(), "error 46 missing");
    EXPECT_EQ(TestMemory::liveBlocks(), before);
    // The list sorts again with other definitions.
    SortDefList none;
    // An empty definition list is valid: the sort succeeds and the nodes read in document order,
    // so the failure left the list whole.
    EXPECT_EQ(nodes.getList()->sort(situation, nullptr, nodes, &none), 0);
    EXPECT_EQ(describe(nodes), "i#1 i#2 i#3 i#4 i#5 i#6");
}

TEST_F(SortTest, TheProcessLocaleIsLeftAsItWas)
{
    ProbeScope machine(nullptr);  // the real probe
    // Passing null only queries. The name is copied because later setlocale calls may overwrite
    // the returned string.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    ASSERT_TRUE(std::setlocale(LC_COLLATE, "C.UTF-8"));
    // Warnings are not checked, as they depend on which locales the machine has; the order must be
    // the same either way.
    EXPECT_EQ(sorted("<xsl:sort select='@t' lang='de'/><xsl:sort select='@n' data-type='number' lang='fr'/>"),
              "i#5 i#6 i#4 i#2 i#1 i#3");
    EXPECT_STREQ(std::setlocale(LC_COLLATE, nullptr), "C.UTF-8");
    // The failing path returns early, so it too has to leave the collation locale alone.
    EXPECT_EQ(sorted("<xsl:sort select='$missing'/>"), "error 46 missing");
    EXPECT_STREQ(std::setlocale(LC_COLLATE, nullptr), "C.UTF-8");
    // The locale belongs to the whole process, so later tests would inherit the change.
    std::setlocale(LC_ALL, saved.c_str());
}

// Results are exactly -1, 0 or 1, and a prefix sorts before the longer string. Byte 0xC3 counts as
// 195, above "z" at 122; read as a signed char it would be negative and sort first. "Z" (90)
// before "a" (97) is the rule that puts "B" first in the tables above.
TEST(CollateCompare, BytesAsUnsigned)
{
    EXPECT_EQ(collateCompare("a", "b"), -1);
    EXPECT_EQ(collateCompare("b", "a"), 1);
    EXPECT_EQ(collateCompare("ab", "ab"), 0);
    EXPECT_EQ(collateCompare("a", "ab"), -1);
    EXPECT_EQ(collateCompare("\xC3\xA9", "z"), 1);
    EXPECT_EQ(collateCompare("Z", "a"), -1);
}

}  // namespace

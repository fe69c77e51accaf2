// Tests of xsl:number: format tokens and number lists, decimal, alphabetic
// and roman numbers with grouping, and counting at levels single, multiple
// and any with count and from patterns, with and without the cache.
#include <string>
#include <vector>

#include "engine/xslt/numbering.h"
#include "engine/xslt/numbersettings.h"
#include "tests/engine/xslt/checks_fixture.h"
#include "tests/engine/xslt/document_fixture.h"

namespace {

// Takes the length from the string itself, so the comparison covers the whole content and not just
// the part up to a first zero byte.
std::string text(const DStr& s) { return std::string(static_cast<const char*>(s), static_cast<std::size_t>(s.length())); }

class NumberFormatTest : public ::testing::Test {
protected:
    // Formats the list with no grouping unless a separator and a size are given. The output string
    // starts with other text on purpose: an implementation that appended to it would leave "stale"
    // in front of the answer.
    std::string format(std::vector<int> numbers, const char* format, const char* separator = "", int size = 0)
    {
        NumberList list;
        for (int n : numbers)
            list.append(n);
        DStr out("stale");
        EXPECT_EQ(formatNumberList(situation, list, Str(format), Str("en"), 0, Str(separator), size, out), 0);
        return text(out);
    }

    RecordingSituation situation;
};

// A format splits into runs of letters and digits and the runs between them, and both kinds come
// back as tokens. Characters are classified as Unicode, not as bytes: the Arabic digit forms a
// token like "1", and the dash is punctuation although it takes three bytes.
TEST_F(NumberFormatTest, FormatTokens)
{
    // Some literals are split after a hex escape, as in "\x94" "1". An escape takes in as many hex
    // digits as follow, so a 1 written directly behind it would become part of the character.
    struct Case {
        const char* format;
        const char* tokens;  // joined by |
    } cases[] = {
        {"1.a", "1|.|a"},
        {"(01)", "(|01|)"},
        {"i, ii", "i|, |ii"},
        {"\xD9\xA1-x", "\xD9\xA1|-|x"},  // ARABIC-INDIC DIGIT ONE is a digit
        {"\xE2\x80\x94" "1", "\xE2\x80\x94|1"},
        {"", ""},
    };
    for (const Case& c : cases) {
        const char* cursor = c.format;
        Str token;
        std::string joined;
        // Each call moves the cursor past the token it returns, and the false answer at the end of
        // the string ends the loop. An empty format gives false at once.
        while (getFormatToken(cursor, token))
            joined += (joined.empty() ? "" : "|") + std::string(static_cast<const char*>(token));
        EXPECT_EQ(joined, c.tokens) << c.format;
    }
}

TEST_F(NumberFormatTest, FormatTable)
{
    // When the list is longer than the format, the last token and the last separator are used
    // again: 1, 2, 3 with "A-1" gives A-2-3. A format with a single token has no separator, so "."
    // joins the numbers and the rest stays as suffix: 1, 2 with "1." gives 1.2. and not 1.2 alone.
    struct Case {
        std::vector<int> numbers;
        // Letters count in base 26 without a zero: 26 is z, 27 is aa, and 28 is 1 * 26 + 2, which
        // is AB. Zero and negative numbers have no letter or roman form and are written in
        // decimal.
        const char* format;
        // Zeros pad only when the token is zeros followed by a 1. So "01" turns 5 into 05, while
        // "02" and "0" leave it as 5, and a number longer than the token is not cut.
        const char* expected;
    } cases[] = {
        {{5}, "1", "5"},
        {{5}, "01", "05"},
        {{1234}, "001", "1234"},
        {{5}, "02", "5"},
        {{5}, "0", "5"},
        {{28}, "A", "AB"},
        {{27}, "a", "aa"},
        {{26}, "a", "z"},
        {{1}, "a", "a"},
        {{1999}, "i", "mcmxcix"},
        {{4}, "I", "IV"},
        {{3999}, "I", "MMMCMXCIX"},
        {{444}, "i", "cdxliv"},
        {{4000}, "I", "4000"},  // beyond roman: decimal
        {{0}, "I", "0"},
        {{0}, "a", "0"},
        {{-3}, "A", "-3"},
        {{-5}, "1", "-5"},
        {{-5}, "001", "-05"},  // the sign counts toward the width
        {{5}, "(1)", "(5)"},
        {{2, 3, 4}, "1.a", "2.c.d"},
        {{3}, "1.", "3."},
        {{2, 3}, "1.1", "2.3"},
        {{1, 2}, "1.", "1.2."},
        {{1, 2, 3}, "A-1", "A-2-3"},
        {{1, 2}, "[1]", "[1.2]"},  // the prefix is no separator
        {{5}, "(", "(5("},         // no format token: "1", the punctuation is prefix and suffix
        {{}, "1", "1"},
        {{}, "[1]", "[]"},
        {{7}, "", "7"},
        {{7}, "x", "7"},          // a letter other than a, A, i, I writes decimal
        {{7}, "\xD9\xA1", "7"},   // so does a digit other than 1
        {{7}, "ab", "7"},
        {{12}, "\xE2\x80\x94" "1\xE2\x80\x94", "\xE2\x80\x94" "12\xE2\x80\x94"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(format(c.numbers, c.format), c.expected) << c.format;
}

// The width is the length of the token. 39 zeros and a 1 make 40 places, so 123 gets 37 zeros in
// front. The token of 5000 characters makes sure that no fixed buffer shortens the result.
TEST_F(NumberFormatTest, WideZeroPaddingKeepsEveryDigit)
{
    const std::string token = std::string(39, '0') + "1";
    EXPECT_EQ(format({123}, token.c_str()), std::string(37, '0') + "123");
    const std::string huge = std::string(4999, '0') + "1";
    EXPECT_EQ(format({9}, huge.c_str()), std::string(4999, '0') + "9");
}

// Groups are counted from the right over digits alone. The sign is no digit, so -123 stays whole
// and does not become -,123. Padding comes before grouping: 5 with "0001" is first 0005 and then,
// in groups of two, 00,05.
TEST_F(NumberFormatTest, GroupingCountsDigitsOnly)
{
    struct Case {
        int number;
        const char* format;
        // The separator may take more than one byte; the no-break space used here takes two in
        // UTF-8.
        const char* separator;
        int size;
        const char* expected;
    } cases[] = {
        {1234567, "1", ",", 3, "1,234,567"},
        {12, "1", ",", 3, "12"},
        {123, "1", ",", 3, "123"},
        {-1234, "1", ",", 3, "-1,234"},
        {-123, "1", ",", 3, "-123"},
        {5, "0001", ",", 2, "00,05"},
        {123456, "1", "\xC2\xA0", 2, "12\xC2\xA0" "34\xC2\xA0" "56"},
        {2147483647, "1", ".", 3, "2.147.483.647"},
        {28, "A", ",", 1, "AB"},  // only decimal numbers are grouped
    };
    for (const Case& c : cases)
        EXPECT_EQ(format({c.number}, c.format, c.separator, c.size), c.expected) << c.number;
}

// The size includes the closing zero byte: three digits just fit into 4 bytes, four do not.
// snprintf would answer 4 for the second call, the length it needed, so a caller used to that must
// test for -1 here instead.
TEST(BoundedPrint, AnswersMinusOneWhenTheTextDoesNotFit)
{
    char buffer[4];
    EXPECT_EQ(boundedPrint(buffer, 4, "%d", 123), 3);
    EXPECT_STREQ(buffer, "123");
    EXPECT_EQ(boundedPrint(buffer, 4, "%d", 1234), -1);
    EXPECT_EQ(boundedPrint(buffer, 0, "%d", 1), -1);
}

// <doc>
//   <section id="s1"><title/><sub id="a"/><sub id="b"/></section>
//   <section id="s2"><sub id="c"/><sub id="d"/><!--x--><sub id="e"/></section>
//   <chapter id="c1"><section id="s3"><sub id="f"/></section></chapter>
//   <?pi x?><?pi y?><?other z?>
// </doc>
class CountNumbersTest : public DocumentTest {
protected:
    // The document is written without whitespace between the elements. Text nodes there would be
    // part of the tree and would shift the walks over neighbouring nodes that the tests below
    // check.
    CountNumbersTest()
    {
        doc = root(parse("<doc><section id='s1'><title/><sub id='a'/><sub id='b'/></section>"
                         "<section id='s2'><sub id='c'/><sub id='d'/><!--x--><sub id='e'/></section>"
                         "<chapter id='c1'><section id='s3'><sub id='f'/></section></chapter>"
                         "<?pi x?><?pi y?><?other z?></doc>"));
    }

    // The numbers joined by "." or "error CODE".
    std::string numbers(const char* nodePath, int level, const char* count, const char* from,
                        NumberCache* cache = nullptr)
    {
        // Messages of an earlier call are dropped first, so that lastError and the warning checks
        // see this call's messages only.
        situation.messages.clear();
        NumberList out;
        // A null count stands for nodes of the same kind and name as the numbered one, and a null
        // from sets no limit. An empty list is no failure: it gives the empty string, as the level
        // table expects for a count that no ancestor matches.
        if (countNumbers(situation, level, count ? compile(count, 1) : nullptr, from ? compile(from, 1) : nullptr,
                         one(nodePath, doc), out, 0, cache))
            return lastError();
        std::string joined;
        for (int i = 0; i < out.count(); ++i)
            joined += (i ? "." : "") + std::to_string(out[i]);
        return joined;
    }

    // The root of the parsed document, against which the node paths are evaluated.
    NodeHandle doc = 0;
};

// Single numbers the nearest node, from the start upward, that matches count, by its place among
// matching siblings. Multiple does so for each matching ancestor, outermost first. Any counts the
// matching nodes from the document's start, or from the last from match, up to the node itself.
TEST_F(CountNumbersTest, Levels)
{
    // The count pattern decides which siblings are counted. For sub f, "section|sub" gives 1.1,
    // since s3 is the first section in its chapter. Adding chapter to the pattern gives 3.1.1,
    // because the chapter now counts after the two sections beside it.
    struct Case {
        const char* node;
        int level;
        // With level any, sub f and "sub|section" give 6 subs and 3 sections, 9 in all. For
        // section s2 and "*" the count is doc, s1, title, a, b and s2 itself, which makes 6.
        const char* count;
        const char* from;
        const char* expected;
    } cases[] = {
        {"//sub[@id='e']", NUMBER_SINGLE, nullptr, nullptr, "3"},
        {"//sub[@id='e']", NUMBER_SINGLE, "sub", nullptr, "3"},
        {"//sub[@id='e']", NUMBER_SINGLE, "section", nullptr, "2"},
        {"//sub[@id='e']", NUMBER_SINGLE, "title", nullptr, ""},
        {"//sub[@id='f']", NUMBER_SINGLE, "section", nullptr, "1"},
        {"//sub[@id='f']", NUMBER_SINGLE, "section", "chapter", "1"},
        {"//sub[@id='f']", NUMBER_SINGLE, "chapter|section", "section", ""},  // the from match ends the walk first
        {"//comment()", NUMBER_SINGLE, nullptr, nullptr, "1"},
        {"//processing-instruction('pi')[2]", NUMBER_SINGLE, nullptr, nullptr, "2"},
        {"//processing-instruction('other')", NUMBER_SINGLE, nullptr, nullptr, "1"},
        {"//processing-instruction('other')", NUMBER_SINGLE, "processing-instruction()", nullptr, "3"},
        {"//sub[@id='e']/..", NUMBER_SINGLE, nullptr, nullptr, "2"},
        {"//sub[@id='a']/@id", NUMBER_SINGLE, nullptr, nullptr, "1"},
        {"//sub[@id='e']", NUMBER_MULTIPLE, "section|sub", nullptr, "2.3"},
        {"//sub[@id='e']", NUMBER_MULTIPLE, nullptr, nullptr, "3"},
        {"//sub[@id='f']", NUMBER_MULTIPLE, "*", nullptr, "1.3.1.1"},
        {"//sub[@id='f']", NUMBER_MULTIPLE, "*", "doc", "3.1.1"},
        {"//sub[@id='f']", NUMBER_MULTIPLE, "section|sub", nullptr, "1.1"},
        {"//sub[@id='f']", NUMBER_MULTIPLE, "chapter|section|sub", nullptr, "3.1.1"},
        {"//sub[@id='e']", NUMBER_ANY, "sub", nullptr, "5"},
        {"//sub[@id='e']", NUMBER_ANY, nullptr, nullptr, "5"},
        {"//sub[@id='f']", NUMBER_ANY, "sub", nullptr, "6"},
        {"//sub[@id='e']", NUMBER_ANY, "sub", "section", "3"},
        {"//sub[@id='f']", NUMBER_ANY, "sub|section", nullptr, "9"},
        {"//sub[@id='f']", NUMBER_ANY, "sub", "chapter", "1"},
        {"//section[@id='s2']", NUMBER_ANY, "*", nullptr, "6"},  // its ancestors count too
        {"//processing-instruction('other')", NUMBER_ANY, "sub|comment()", nullptr, "7"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(numbers(c.node, c.level, c.count, c.from), c.expected)
            << c.node << " level " << c.level << " count " << (c.count ? c.count : "-") << " from "
            << (c.from ? c.from : "-");
}

// The one title stands in s1, before the section that holds c, so the count stops at s2 with
// nothing found. Level any then answers 1 and warns with code 97, where level single would give an
// empty list without a word.
TEST_F(CountNumbersTest, LevelAnyWithNothingCountedWarnsAndGivesOne)
{
    EXPECT_EQ(numbers("//sub[@id='c']", NUMBER_ANY, "title", "section"), "1");
    ASSERT_EQ(situation.messages.size(), 1u);
    EXPECT_EQ(situation.messages[0].type, MT_WARNING);
    EXPECT_EQ(situation.messages[0].code, 97);
}

// An error in a predicate has to come out of the walk as a failure and not be taken for a pattern
// that does not match. It is tried once in count and once in from.
TEST_F(CountNumbersTest, PatternErrorsFail)
{
    EXPECT_EQ(numbers("//sub[@id='e']", NUMBER_SINGLE, "sub[$missing]", nullptr), "error 46 missing");
    EXPECT_EQ(numbers("//sub[@id='e']", NUMBER_ANY, "sub", "*[$missing]"), "error 46 missing");
}

// The last argument of previousNode chooses the walk. With 1 it stays among the preceding
// siblings; with 0 it goes back in document order, into the last descendant of the sibling before
// or, without one, up to the parent.
TEST_F(CountNumbersTest, NodeWalks)
{
    const NodeHandle e = one("//sub[@id='e']", doc), c1 = one("//chapter", doc);
    // The comment directly before e is returned; the walk does not skip nodes of other kinds.
    EXPECT_EQ(previousNode(situation, e, 1), one("//comment()", doc));
    EXPECT_EQ(describe(previousNode(situation, c1, 0)), "sub#e");  // the last descendant of s2
    EXPECT_EQ(describe(previousNode(situation, one("//sub[@id='c']", doc), 0)), "section#s2");
    EXPECT_EQ(previousNode(situation, one("/doc", doc), 0), 0u);  // its parent is the root
    // c is the first child of its section, so the sibling walk ends here with 0, while the
    // document-order walk above goes on to the parent.
    EXPECT_EQ(previousNode(situation, one("//sub[@id='c']", doc), 1), 0u);
    // An attribute has no predecessor in either sense, even though its element has one; neither
    // has the root in the next line.
    EXPECT_EQ(previousNode(situation, one("//sub[@id='a']/@id", doc), 0), 0u);
    EXPECT_EQ(previousNode(situation, doc, 0), 0u);

    const NodeHandle a = one("//sub[@id='a']", doc), title = one("//title", doc);
    // Two nodes are of the same kind when both the node type and the name agree. Two subs are, a
    // sub and a title are not, and a comment, which has no name, is the same as another comment.
    EXPECT_TRUE(sameNodeKind(situation, a, e));
    EXPECT_FALSE(sameNodeKind(situation, a, title));
    EXPECT_FALSE(sameNodeKind(situation, a, one("//comment()", doc)));
    EXPECT_TRUE(sameNodeKind(situation, one("//comment()", doc), one("//comment()", doc)));
    EXPECT_EQ(compareNodeNames(situation, a, title), -1);  // "sub" < "title"
    EXPECT_EQ(compareNodeNames(situation, title, a), 1);
    EXPECT_EQ(compareNodeNames(situation, a, e), 0);
}

// Numbering every node with a cache gives the answers of the walks without
// one, whatever the order the nodes come in.
TEST_F(CountNumbersTest, TheCacheGivesTheSameAnswersInEveryOrder)
{
    // Twelve elements, with an a in every fourth place and a b elsewhere, hold 0, 2, 4, 1 or 3
    // pieces in turn. The pieces alternate between flat siblings with text and nested b and c
    // elements, so that matching nodes occur at several depths and behind gaps.
    std::string text = "<r>";
    for (int i = 0; i < 12; ++i) {
        text += i % 4 == 3 ? "<a>" : "<b>";
        for (int j = 0; j < (i * 7) % 5; ++j)
            text += j % 2 ? "<c/>t<b/>" : "<c><b/><c/></c>";
        text += i % 4 == 3 ? "</a>" : "</b>";
    }
    text += "</r>";
    const NodeHandle top = root(parse(text, "many.xml"));
    // The nodes come in document order and include the text nodes, 79 in all. Nodes that a count
    // pattern does not match are thus numbered through the cache too.
    const std::vector<NodeHandle> nodes = select("//node()", top);
    // The settings cover the three levels with the default count, with explicit patterns and with
    // a from limit. The last one has predicates, whose answer depends on the children of a node
    // and not on its name alone.
    struct Config {
        int level;
        const char* count;
        const char* from;
    } configs[] = {
        {NUMBER_SINGLE, nullptr, nullptr}, {NUMBER_SINGLE, "b|c", nullptr}, {NUMBER_SINGLE, "b", "a"},
        {NUMBER_MULTIPLE, "b|c", nullptr}, {NUMBER_MULTIPLE, nullptr, nullptr}, {NUMBER_MULTIPLE, "*", "a"},
        {NUMBER_ANY, nullptr, nullptr},    {NUMBER_ANY, "b", nullptr},         {NUMBER_ANY, "c|b", "a"},
        {NUMBER_ANY, "b[c]", "a[b]"},
    };
    auto run = [&](const Config& config, NodeHandle n, NumberCache* cache) {
        NumberList out;
        EXPECT_EQ(countNumbers(situation, config.level, config.count ? compile(config.count, 1) : nullptr,
                               config.from ? compile(config.from, 1) : nullptr, n, out, 0, cache),
                  0);
        std::string joined;
        for (int i = 0; i < out.count(); ++i)
            joined += (i ? "." : "") + std::to_string(out[i]);
        return joined;
    };
    for (const Config& config : configs) {
        std::vector<std::string> expected;
        // The reference answers are computed without a cache and before the cached runs start.
        for (NodeHandle n : nodes)
            expected.push_back(run(config, n, nullptr));
        // What a cache holds belongs to one level, count and from, so each configuration starts
        // with empty ones. Three are used because an order tests something only if the earlier
        // orders have not filled the cache already.
        NumberCache forward, backward, mixed;
        for (std::size_t i = 0; i < nodes.size(); ++i)
            EXPECT_EQ(run(config, nodes[i], &forward), expected[i]) << "level " << config.level << " node " << i;
        // The index is unsigned, so the test comes before the decrement: the loop runs from the
        // last node down to 0 and stops without wrapping around.
        for (std::size_t i = nodes.size(); i-- > 0;)
            EXPECT_EQ(run(config, nodes[i], &backward), expected[i]) << "level " << config.level << " node " << i;
        for (std::size_t k = 0; k < nodes.size(); ++k) {
            // A stride of 37 through 79 nodes visits each one once, since the two numbers have no
            // common factor. The order begins 0, 37, 74, 32 and so jumps both forward and back.
            const std::size_t i = (k * 37) % nodes.size();
            EXPECT_EQ(run(config, nodes[i], &mixed), expected[i]) << "level " << config.level << " node " << i;
        }
    }
}

// Whole xsl:number instructions of a stylesheet, run at a source node.
class NumberInstructionTest : public DocumentTest {
protected:
    // The node used by default, the fourth u, lies below the third t of the second s. That gives
    // 2.3.4 over the levels, and 10 when level any counts each element up to it. The attribute f
    // supplies a format that is read from the source document.
    NumberInstructionTest()
    {
        doc = root(parse("<r f='i'><s/><s><t/><t/><t><u/><u/><u/><u/></t></s></r>"));
    }

    // The text of the instruction at the node, or "error CODE ARG"; the
    // warnings' codes follow after "|".
    std::string run(const std::string& instruction, const char* at = "//u[4]")
    {
        situation.messages.clear();
        Sheet sh(sheet("<xsl:template match='/'>" + instruction + "</xsl:template>"));
        // A sheet that does not compile gets a prefix of its own, so that a compile error cannot
        // pass for the runtime error a case expects.
        if (!sh.error().empty())
            return "sheet error " + sh.error();
        const NodeHandle node = one(at, doc);
        Context context(node);
        context.append(node);
        DStr out;
        // The path 0, 0, 0 leads from the stylesheet element to its template and on to the
        // instruction.
        std::string answer = makeNumberText(situation, *sh.at({0, 0, 0}), context, 0, nullptr, out)
                                 ? lastError()
                                 : std::string(static_cast<const char*>(out), static_cast<std::size_t>(out.length()));
        std::string warnings;
        for (const RecordedMessage& m : situation.messages)
            if (m.type == MT_WARNING)
                warnings += "|" + std::to_string(m.code);
        return answer + warnings;
    }

    // The answers at the nodes of at, one after another with one cache,
    // each followed by its warnings as in run, joined by " ".
    std::string runCached(const std::string& instruction, const char* at)
    {
        Sheet sh(sheet("<xsl:template match='/'>" + instruction + "</xsl:template>"));
        if (!sh.error().empty())
            return "sheet error " + sh.error();
        NumberCache cache;
        std::string answers;
        for (NodeHandle node : select(at, doc)) {
            // Clearing the messages for each node ties a warning to its own call. A warning given
            // just the first time would then be missing from the later answers.
            situation.messages.clear();
            Context context(node);
            context.append(node);
            DStr out;
            std::string answer = makeNumberText(situation, *sh.at({0, 0, 0}), context, 0, &cache, out)
                                     ? lastError()
                                     : std::string(static_cast<const char*>(out), static_cast<std::size_t>(out.length()));
            for (const RecordedMessage& m : situation.messages)
                if (m.type == MT_WARNING)
                    answer += "|" + std::to_string(m.code);
            answers += (answers.empty() ? "" : " ") + answer;
        }
        return answers;
    }

    NodeHandle doc = 0;
};

// The instruction's cache keeps settings that read the same at every node
// and no message: templates that depend on the node and warnings stay per call.
TEST_F(NumberInstructionTest, SettingsKeptAcrossCallsAnswerAsReadEachTime)
{
    EXPECT_EQ(runCached("<xsl:number format='(a)'/>", "//u"), "(a) (b) (c) (d)");
    EXPECT_EQ(runCached("<xsl:number format=\"{substring('1aiA', count(preceding-sibling::u) + 1, 1)}\"/>", "//u"),
              "1 b iii D");
    EXPECT_EQ(runCached("<xsl:number grouping-size='3'/>", "//u"), "1|96 2|96 3|96 4|96");
    EXPECT_EQ(runCached("<xsl:number level='any' count='t|u' grouping-separator='.' grouping-size='1'/>", "//u"),
              "4 5 6 7");
}

// Grouping needs both a one-character separator and a positive size. If one is missing or
// unusable, the number is written ungrouped with warning 96. A bad level or letter-value is an
// error instead, as is an undefined variable in a value, a pattern or a template.
TEST_F(NumberInstructionTest, AttributesAndTheirMessages)
{
    struct Case {
        // A value is rounded, so 2.5 gives 3, and a value that is not a number gives 0. Without a
        // value the number comes from counting at the node: the fourth u gives 4, or 2 when
        // count='s' selects its ancestor.
        const char* instruction;
        // A failed call shows its code and argument. For letter-value='{name()}' the argument is
        // u, which shows that the template is evaluated before its result is checked.
        const char* expected;
    } cases[] = {
        {"<xsl:number value='5' format='01'/>", "05"},
        {"<xsl:number value='28' format='A'/>", "AB"},
        {"<xsl:number value='27' format='a'/>", "aa"},
        {"<xsl:number value='1999' format='i'/>", "mcmxcix"},
        {"<xsl:number value='4' format='I'/>", "IV"},
        {"<xsl:number value='5' format='(1)'/>", "(5)"},
        {"<xsl:number value='3' format='1.'/>", "3."},
        {"<xsl:number value='2.5'/>", "3"},
        {"<xsl:number value='0 div 0'/>", "0"},
        {"<xsl:number value='0' format='I'/>", "0"},
        {"<xsl:number level='multiple' count='s|t|u' format='1.a'/>", "2.c.d"},
        {"<xsl:number level='multiple' count='s|t|u'/>", "2.3.4"},
        {"<xsl:number/>", "4"},
        {"<xsl:number level='any'/>", "4"},
        {"<xsl:number level='any' count='*'/>", "10"},
        {"<xsl:number level='any' count='t' from='s'/>", "3"},
        {"<xsl:number count='s'/>", "2"},
        {"<xsl:number format='{/r/@f}'/>", "iv"},
        {"<xsl:number format=\"{translate(name(), 'u', 'I')}\" lang='{name()}' letter-value='traditional'/>", "IV"},
        {"<xsl:number value='1234567' grouping-separator=',' grouping-size='3'/>", "1,234,567"},
        {"<xsl:number value='-1234' grouping-separator=',' grouping-size='{1 + 2}'/>", "-1,234"},
        {"<xsl:number value='12' grouping-separator=',' grouping-size='3'/>", "12"},
        {"<xsl:number value='1234567' grouping-size='3'/>", "1234567|96"},
        {"<xsl:number value='1234567' grouping-separator=','/>", "1234567|96"},
        {"<xsl:number value='1234567' grouping-separator=',,' grouping-size='3'/>", "1234567|96"},
        {"<xsl:number value='1234567' grouping-separator=',' grouping-size='0'/>", "1234567|96"},
        {"<xsl:number value='1234567' grouping-separator=',' grouping-size='x'/>", "1234567|96"},
        {"<xsl:number level='any' count='nothing'/>", "1|97"},
        {"<xsl:number level='all'/>", "error 43 all"},
        {"<xsl:number value='3' level='all'/>", "3"},  // level is not read with a value
        {"<xsl:number value='3' letter-value='roman'/>", "error 44 roman"},
        {"<xsl:number value='3' letter-value='{name()}'/>", "error 44 u"},
        {"<xsl:number value='$missing'/>", "error 46 missing"},
        {"<xsl:number count='u[$missing]'/>", "error 46 missing"},
        {"<xsl:number value='1' format='{$missing}'/>", "error 46 missing"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(c.instruction), c.expected) << c.instruction;
}

}  // namespace

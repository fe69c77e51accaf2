// Tests of decimal formats and format-number(): patterns and their errors,
// special values, symbols set by declarations, the lazily made unnamed
// format, and independence from the process locale.
#include "engine/xpath/decimalformat.h"

#include <clocale>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/tree/tree.h"
#include "tests/engine/tree/tree_fixture.h"
#include "tests/support/recording_situation.h"
#include "tests/support/test_memory.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

struct FormatCase {
    double number;
    const char* pattern;
    const char* expected;  // null: error 42
};

// Gives each test a fresh list of formats and turns a call into one comparable string, so that
// results and errors can stand side by side in tables. Formats declared in one test are unknown to
// the next.
class DecimalFormatTest : public ::testing::Test {
protected:
    // Without this request a call that names no format would fail with error 41.
    DecimalFormatTest() { formats.requestDefault(); }

    // The formatted text, or "error CODE ARG".
    std::string format(double number, const char* pattern, const EQName& name = EQName())
    {
        // Old messages are dropped so that the last one, read below, is sure to come from this
        // call.
        situation.messages.clear();
        // A marker that no failing call may touch. If it has changed after a failure, the returned
        // text says so and the comparison fails.
        Str result("unchanged");
        if (formats.formatNumber(situation, name, Number(number), Str(pattern), result)) {
            if (situation.messages.empty())
                return "failed without message";
            const RecordedMessage& m = situation.messages.back();
            if (!(result == "unchanged"))
                return "result written on failure";
            // The argument is added only when there is one: a bad pattern gives "error 42", an
            // unknown format "error 41 my:fmt".
            return "error " + std::to_string(m.code) + (m.arg1.empty() ? "" : " " + m.arg1);
        }
        return text(result);
    }
    void expectAll(const FormatCase* cases, std::size_t n, const EQName& name = EQName())
    {
        // The loop goes on after a mismatch, and the printed number and pattern identify the row.
        for (std::size_t i = 0; i < n; ++i)
            EXPECT_EQ(format(cases[i].number, cases[i].pattern, name), cases[i].expected ? cases[i].expected : "error 42")
                << cases[i].number << " '" << cases[i].pattern << "'";
    }

    // Parts that are absent are passed as empty strings. An empty prefix then adds no colon when
    // the name is printed in an error.
    static EQName name(const char* prefix, const char* uri, const char* local)
    {
        EQName n;
        n.prefix = prefix;
        n.uri = uri;
        n.local = local;
        return n;
    }

    // Declared first, so it is set up before the situation and the formats and is taken down after
    // both.
    TestMemory memory;
    RecordingSituation situation;
    DecimalFormatList formats;
};

TEST_F(DecimalFormatTest, PatternsOfTheDefaultFormat)
{
    // Rounding comes before the choice of digits: 0.001 in "#.##" rounds to zero, and as no digit
    // is required the result is empty. A quote escapes just the next character, so in "'#'#0" each
    // quote makes a literal "#" and only the 0 takes the digit 5. An infinite number loses the
    // percent sign of "#%" but keeps the brackets of a negative subpattern.
    const FormatCase cases[] = {
        {1234567.891, "#,##0.00", "1,234,567.89"},
        {1234.5, "#,##0.0#", "1,234.5"},
        {0.5, "#.##", ".5"},
        {0.5, "#,###.##", ".5"},
        {0, "#", ""},
        {0, "0", "0"},
        {5, "000.00", "005.00"},
        {1234, "#", "1234"},
        {1234567, "#,##0", "1,234,567"},
        {12, "#,##0", "12"},
        {123, "#,##0", "123"},
        {1234, "#,#", "1,2,3,4"},
        {1234567, "#,##,###", "1,234,567"},  // the last group sets the size
        {3.14159, "0.000", "3.142"},
        {2, "0.0#", "2.0"},
        {2.5, "0.##", "2.5"},
        {0.75, "0", "1"},
        {0.001, "#.##", ""},
        {-3, "#", "-3"},
        {-3, "#;(#)", "(3)"},
        {-1234.5, "#,##0.0", "-1,234.5"},
        {-0.5, "0.0;[0.0]", "[0.5]"},
        {0.25, "#%", "25%"},
        {0.25, "%#", "25%"},
        {0.25, "#% off", "25% off"},
        {0.012, "#\xE2\x80\xB0", "12\xE2\x80\xB0"},
        {5, "'#'#0", "##5"},
        {5, "x'#'0y", "x#0y5"},  // no closing quote: each quote escapes one character
        {5, "#'", "5"},  // a quote at the end is dropped
        {7, "abc", "abc7"},
        {1e21, "#", "1000000000000000000000"},
        {kInf, "#", "Infinity"},
        {-kInf, "#", "-Infinity"},
        {-kInf, "#;(#)", "(Infinity)"},
        {kInf, "#%", "Infinity"},
        {1e308, "#%", "Infinity"},  // overflows only when multiplied
        {kNaN, "#;(#)", "NaN"},
        {kNaN, "#", "NaN"},
    };
    expectAll(cases, std::size(cases));
}

// Declarations and calls of the numberformat conformance cases, worked out
// by hand (the gold files agree).
TEST_F(DecimalFormatTest, ConformanceDeclarations)
{
    // In the first row 931.4857 rounds to 931.486, is padded to six integer digits and grouped
    // with ".", giving "000.931|486". With "a" as zero digit, the digits 0 to 9 become a to j, so
    // 4030201 is written e,ada,cab, while "#" and "0" in that pattern are ordinary text. A minus
    // inside a negative subpattern is literal, so "_" appears only where no subpattern is given.
    struct Case {
        std::vector<std::pair<int, const char*>> symbols;
        double number;
        const char* pattern;
        const char* expected;
    } cases[] = {
        {{{XSLA_DECIMAL_SEPARATOR, "|"}, {XSLA_GROUPING_SEPARATOR, "."}}, 931.4857, "000.000|###", "000.931|486"},
        {{{XSLA_DIGIT, "!"}, {XSLA_PATTERN_SEPARATOR, "\\"}}, -26931.4, "+!!,!!!.!!!\\-!!!,!!!.!!!", "-26,931.4"},
        {{{XSLA_PER_MILLE, "m"}}, 0.4857, "###.###m", "485.7m"},
        {{{XSLA_MINUS_SIGN, "_"}}, -26931.4, "+###,###.###;-###,###.###", "-26,931.4"},
        {{{XSLA_MINUS_SIGN, "_"}}, -26931.4, "###,###.###", "_26,931.4"},
        {{{XSLA_DIGIT, "!"}, {XSLA_ZERO_DIGIT, "a"}}, 4030201.0506, "#!!!,!!!,aaa.aaaaaa0", "#e,ada,cab.afagaa0"},
        {{}, 0.4857, "###.###\xE2\x80\xB0", "485.7\xE2\x80\xB0"},
        {{}, 987654321, "###,##0,00.00", "9,87,65,43,21.00"},
        {{}, 239236.588, "00000.00", "239236.59"},
        {{}, -1.0 / 0.0, "###############################", "-Infinity"},
    };
    int made = 0;
    for (const Case& c : cases) {
        // Each case gets its own name, f0, f1 and so on. Sharing a format would carry symbols over
        // and make a second, different value an error.
        const EQName n = name("", "", ("f" + std::to_string(made++)).c_str());
        DecimalFormat* f;
        // The list keeps the new format and f merely points at it, so the symbols set below are
        // seen when the format is later looked up by name.
        ASSERT_EQ(formats.add(situation, n, f), 0);
        for (const auto& [code, value] : c.symbols)
            ASSERT_EQ(f->setItem(situation, code, Str(value)), 0);
        EXPECT_EQ(format(c.number, c.pattern, n), c.expected) << c.pattern;
    }
}

TEST_F(DecimalFormatTest, InvalidPatternsAreErrorFortyTwo)
{
    // Among the broken rules are the order of digits (no "#" after "0" before the point, no "0"
    // after "#" behind it), grouping separators that are doubled, leading or in the fraction, a
    // second percent or per-mille sign, and an empty or third subpattern.
    const char* const patterns[] = {"#0#",  "#.0#0", "#,,#", ",#", "#;", "#%%", "# %", "#.#.#",
                                    "#;#;#", "'a#",  "\xC2\xA4#", "#'\xC2\xA4", "#.#,#", "#\xE2\x80\xB0%", "#;(#);"};
    for (const char* p : patterns) {
        EXPECT_EQ(format(5, p), "error 42") << p;
        // Both signs must fail alike. The whole pattern is checked before the sign selects a part,
        // so "#;" is refused for 5 as well, although its negative part would not be used.
        EXPECT_EQ(format(-5, p), "error 42") << p;
    }
}

// Patterns whose digit counts are beyond the exact print keep no more
// fraction digits than were printed, and round rather than cut.
TEST_F(DecimalFormatTest, HugeDigitCountsUseTheBoundedPrints)
{
    const std::string manyFraction = "#." + std::string(400, '#');
    EXPECT_EQ(format(1.5, manyFraction.c_str()), "1.5");
    // The digits are those of the double nearest to one third, hence the change after sixteen
    // threes. The output ends after 30 fraction digits although the pattern allows 400.
    EXPECT_EQ(format(1.0 / 3, ("0." + std::string(400, '#')).c_str()), "0.333333333333333314829616256247");
    const std::string manyInteger = std::string(400, '0') + ".##";
    // The integer part is padded to far fewer than the 400 places requested. At two fraction
    // digits 2.999 becomes 3.00, and the optional zeros then vanish along with the point.
    EXPECT_EQ(format(2.999, manyInteger.c_str()), "0000000000003");
    const std::string big = format(1e300, manyFraction.c_str());
    // 1e300 has 301 integer digits and none may be lost. The leading ones show the value the
    // double really holds, not a one followed by zeros.
    ASSERT_EQ(big.size(), 301u);
    EXPECT_EQ(big.substr(0, 22), "1000000000000000052504");
    // Neither a separator nor an exponent may appear anywhere in the number.
    EXPECT_EQ(big.find_first_not_of("0123456789"), std::string::npos);
}

TEST_F(DecimalFormatTest, DeclaredSymbolsReplaceTheDefaults)
{
    Tree tree(Str("style.xsl"), 1);
    TreeMaker m(tree, situation);
    m.start("decimal-format", kXsltNamespace)
        .att("name", "eu", "", XSLA_NAME)
        .att("decimal-separator", ",", "", XSLA_DECIMAL_SEPARATOR)
        .att("grouping-separator", ".", "", XSLA_GROUPING_SEPARATOR)
        .att("minus-sign", "~", "", XSLA_MINUS_SIGN)
        .att("infinity", "inf", "", XSLA_INFINITY)
        .att("NaN", "", "", XSLA_NAN)
        .att("percent", "p", "", XSLA_PERCENT)
        .att("zero-digit", "\xD9\xA0", "", XSLA_ZERO_DIGIT)  // ARABIC-INDIC DIGIT ZERO, two bytes
        .att("digit", "x", "", XSLA_DIGIT)
        .att("pattern-separator", "!", "", XSLA_PATTERN_SEPARATOR)
        .att("foo:zero-digit", "9", "urn:foo")  // in a namespace: no XSLT code, ignored
        .end()
        .finish();
    Element& element = *toE(childAt(tree, {0}));
    // The name is handed over separately. The name attribute in the element sets no symbol.
    const EQName eu = name("e", "", "eu");
    ASSERT_EQ(formats.declare(situation, element, eu), 0);
    EXPECT_TRUE(situation.messages.empty());

    // The digit sign is "x" here, "," separates the fraction and "." the groups, so 1050.5 has the
    // shape 1.050,50. The pattern separator is "!", which leaves ";" as plain text after the digit
    // in the last row.
    const FormatCase cases[] = {
        // Every digit comes from the zero digit's family: U+0660 to U+0669.
        {1050.5, "x.xx\xD9\xA0,\xD9\xA0\xD9\xA0", "\xD9\xA1.\xD9\xA0\xD9\xA5\xD9\xA0,\xD9\xA5\xD9\xA0"},
        {-3, "x", "~\xD9\xA3"},
        {-3, "x!(x)", "(\xD9\xA3)"},
        {0.25, "xp", "\xD9\xA2\xD9\xA5p"},
        {kInf, "x", "inf"},
        {kNaN, "x", ""},
        {5, "#x", "#\xD9\xA5"},  // "#" is an ordinary character now
        {5, "x;", "\xD9\xA5;"},
    };
    expectAll(cases, std::size(cases), name("other", "", "eu"));  // prefixes play no part
    EXPECT_EQ(format(1234.5, "#,##0.0"), "1,234.5");  // the unnamed format keeps its defaults
}

TEST_F(DecimalFormatTest, RepeatedDeclarationsMergeOrFail)
{
    Tree tree(Str("style.xsl"), 1);
    TreeMaker m(tree, situation);
    m.start("stylesheet", kXsltNamespace);
    m.start("decimal-format", kXsltNamespace).att("grouping-separator", ".", "", XSLA_GROUPING_SEPARATOR).end();
    m.start("decimal-format", kXsltNamespace)
        .att("grouping-separator", ".", "", XSLA_GROUPING_SEPARATOR)
        .att("decimal-separator", ",", "", XSLA_DECIMAL_SEPARATOR)
        .end();
    m.start("decimal-format", kXsltNamespace).att("grouping-separator", " ", "", XSLA_GROUPING_SEPARATOR).end();
    m.start("decimal-format", kXsltNamespace).att("percent", "pc", "", XSLA_PERCENT).end();
    m.start("decimal-format", kXsltNamespace).att("NaN", "not a number", "", XSLA_NAN).end();
    m.end().finish();
    // Returns the declaration at the given position inside the stylesheet element. The tests below
    // use them in document order.
    auto element = [&](int i) -> Element& { return *toE(childAt(tree, {0, i})); };

    // Two unnamed declarations share the lazily made unnamed format.
    EXPECT_EQ(formats.declare(situation, element(0), EQName()), 0);
    // Repeating "." for the grouping separator is accepted because the value is the same, and the
    // decimal separator is added to what the first declaration set.
    EXPECT_EQ(formats.declare(situation, element(1), EQName()), 0);
    EXPECT_EQ(formats.count(), 1);
    EXPECT_EQ(format(1234567.5, "#.##0,0"), "1.234.567,5");

    situation.messages.clear();
    // A space conflicts with the "." already declared, which is error 38.
    EXPECT_EQ(formats.declare(situation, element(2), EQName()), 1);
    ASSERT_EQ(situation.messages.size(), 1u);
    EXPECT_EQ(situation.messages[0].code, 38);
    EXPECT_EQ(situation.messages[0].arg1, "grouping-separator");
    EXPECT_EQ(situation.messages[0].line, 4u);  // placed at the failing declaration
    EXPECT_EQ(format(1234567.5, "#.##0,0"), "1.234.567,5");  // unchanged by the failure

    situation.messages.clear();
    // The percent sign must be exactly one character, so "pc" is error 39.
    EXPECT_EQ(formats.declare(situation, element(3), EQName()), 1);
    ASSERT_EQ(situation.messages.size(), 1u);
    EXPECT_EQ(situation.messages[0].code, 39);
    EXPECT_EQ(situation.messages[0].arg1, "percent");

    situation.messages.clear();
    EXPECT_EQ(formats.declare(situation, element(4), EQName()), 0);  // NaN may be any text
    EXPECT_EQ(format(kNaN, "#"), "not a number");
}

TEST_F(DecimalFormatTest, SetItemChecksEachSymbol)
{
    // The braces matter: with EQName() in their place the line would declare a function and not an
    // object.
    DecimalFormat f(EQName{});
    // The rows build on each other, as all act on one format. Once the decimal separator has been
    // set, even its default "." is refused with error 38, while the same value again passes. An
    // empty or cut-short character is error 39, but infinity may be empty.
    struct Case {
        int code;
        const char* value;
        int expected;
        int message;  // 0: none
    } cases[] = {
        {XSLA_DECIMAL_SEPARATOR, "", 1, 39},
        {XSLA_DECIMAL_SEPARATOR, "\xE2\x80\xB0", 0, 0},
        {XSLA_DECIMAL_SEPARATOR, "\xE2\x80\xB0", 0, 0},  // the same value again
        {XSLA_DECIMAL_SEPARATOR, ".", 1, 38},
        {XSLA_DIGIT, "##", 1, 39},
        {XSLA_DIGIT, "\xE2\x80", 1, 39},  // a cut-short character
        {XSLA_INFINITY, "", 0, 0},
        {XSLA_NAME, "anything", 0, 0},  // no symbol: ignored
        {XSLA_NONE, "anything", 0, 0},
    };
    for (const Case& c : cases) {
        situation.messages.clear();
        EXPECT_EQ(f.setItem(situation, c.code, Str(c.value)), c.expected) << c.code << " " << c.value;
        ASSERT_EQ(situation.messages.size(), c.message ? 1u : 0u) << c.code << " " << c.value;
        if (c.message) {
            EXPECT_EQ(situation.messages[0].code, c.message);
        }
    }
    // The refused values left no trace: the separator keeps its first declared value and the digit
    // sign its default.
    EXPECT_TRUE(f.getSymbol(XSLA_DECIMAL_SEPARATOR) == "\xE2\x80\xB0");
    EXPECT_TRUE(f.getSymbol(XSLA_DIGIT) == "#");
}

TEST_F(DecimalFormatTest, UndeclaredNamesAreErrorFortyOne)
{
    // The message shows the prefix and local name as written, not the URI.
    EXPECT_EQ(format(1, "0", name("my", "urn:x", "fmt")), "error 41 my:fmt");
    EXPECT_EQ(format(1, "0", name("", "", "x")), "error 41 x");

    // Without requestDefault even the unnamed format is missing.
    DecimalFormatList bare;
    Str result;
    situation.messages.clear();
    EXPECT_EQ(bare.formatNumber(situation, EQName(), Number(1), Str("0"), result), 1);
    ASSERT_EQ(situation.messages.size(), 1u);
    EXPECT_EQ(situation.messages[0].code, 41);
}

TEST_F(DecimalFormatTest, TheProcessLocaleChangesNothing)
{
    // A null locale only asks for the current one and changes nothing.
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // Copied at once, because the next setlocale call may overwrite the returned text.
    const std::string saved = previous ? previous : "C";
    // A failed call leaves the locale as it was, so the test can be skipped without restoring
    // anything.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) {
        GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed";
    }
    // German writes a comma before the fraction. Number printing that followed the locale would
    // turn .5 into ,5 and break these rows.
    const FormatCase cases[] = {
        {1234567.891, "#,##0.00", "1,234,567.89"},
        {0.5, "#.##", ".5"},
        {-2.25, "0.0#", "-2.25"},
    };
    expectAll(cases, std::size(cases));
    // The locale belongs to the whole process, so it is put back for the tests that run
    // afterwards. The expectations above do not leave the function on a mismatch, so this line is
    // still reached.
    std::setlocale(LC_ALL, saved.c_str());
}

}  // namespace

// Attribute value templates compiled from literal result elements' attributes:
// the brace rules (parts and their values) and parse errors placed at the element.
#include <gtest/gtest.h>

#include "checks_fixture.h"
#include "engine/tree/clist.h"
#include "engine/xslt/compiledexpression.h"

namespace {

// The parts of a template: 'text' for a literal, (+) for a sum, (f) for
// another expression, each separated by a blank.
std::string parts(const Expression& avt)
{
    std::string out;
    for (int i = 0; i < avt.args.count(); ++i) {
        const Expression& part = *avt.args[i];
        if (!out.empty())
            out += " ";
        // Both kind and type are tested, so the number in {1} comes out as (f) and not as quoted
        // text.
        if (part.kind == EX_ATOM && part.type == VT_STRING)
            out += "'" + std::string(static_cast<const char*>(*part.stringValue()), part.stringValue()->length()) + "'";
        else
            out += part.kind == EX_PLUS ? "(+)" : "(f)";
    }
    return out;
}

// The attribute text as written, the string parts() must give for the compiled template, and the
// text the whole template evaluates to.
struct AvtCase {
    const char* name;
    const char* value;
    const char* parts;
    const char* evaluated;
};

// In {{{1} the first two braces give the literal { and the third opens the expression 1, so the
// parts are '{' (f) and the result is {1. An unclosed brace takes the rest of the value as its
// expression: a{1+2 gives a3.
const AvtCase kAvtCases[] = {
    {"DoubledBracesAreOneLiteral", "a{{b}}c", "'a{b}c'", "a{b}c"},
    {"ExpressionBetweenLiterals", "x{1+1}y", "'x' (+) 'y'", "x2y"},
    {"DoubledClosingInsideReachesParserAsOne", "{concat('}}', 'b')}", "(f)", "}b"},
    {"TrailingOpeningBraceDropped", "ab{", "'ab'", "ab"},
    {"UnclosedBraceCompilesTheRest", "a{1+2", "'a' (+)", "a3"},
    {"EmptyValueHasNoParts", "", "", ""},
    {"EmptyBracesGiveNothing", "a{}b", "'a' 'b'", "ab"},
    {"DoubledClosingInLiteral", "a}}b", "'a}b'", "a}b"},
    {"SingleClosingInLiteralStays", "a}b", "'a}b'", "a}b"},
    {"TripleOpeningIsBraceThenExpression", "{{{1}", "'{' (f)", "{1"},
    {"AdjacentExpressions", "{1}{2}", "(f) (f)", "12"},
};

class AvtTest : public ::testing::TestWithParam<AvtCase> {};

TEST_P(AvtTest, Compiles)
{
    const AvtCase& c = GetParam();
    // The value goes in unescaped between double quotes, so a case may use single quotes, as
    // concat('}}', 'b') does, but no double quote, < or &.
    Sheet p(sheet(std::string("<xsl:template><out a=\"") + c.value + "\"/></xsl:template>"));
    ASSERT_EQ(p.result, 0) << p.error();
    Element* out = p.at({0, 0, 0});
    ASSERT_EQ(out->atts.count(), 1);
    Attribute* a = out->atts.att(0);
    Expression* avt = xpathExpression(a->expression());
    ASSERT_NE(avt, nullptr);
    EXPECT_EQ(avt->kind, EX_AVT);
    EXPECT_EQ(parts(*avt), c.parts);

    // The expressions in the table use only constants, so the choice of out as context node does
    // not affect any result.
    Context context(reinterpret_cast<NodeHandle>(out));
    context.set(reinterpret_cast<NodeHandle>(out));
    DStr value;
    ASSERT_EQ(a->expression()->evaluateToString(p.s, context, value), 0);
    EXPECT_EQ(std::string(static_cast<const char*>(value), value.length()), c.evaluated);
}

INSTANTIATE_TEST_SUITE_P(BraceRules, AvtTest, ::testing::ValuesIn(kAvtCases),
                         [](const ::testing::TestParamInfo<AvtCase>& info) { return std::string(info.param.name); });

TEST(AvtErrors, ParseErrorOfAPartStopsTheBuildAtTheElement)
{
    Sheet p(sheet("<xsl:template>\n<out a='x{1 +}y'/></xsl:template>"));
    EXPECT_EQ(p.result, 1);
    const RecordedMessage* m = p.firstError();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->code, XE_SYNTAX);
    EXPECT_EQ(m->file, kSheetBase);
    EXPECT_EQ(m->line, 2u);
}

TEST(AvtErrors, UnboundPrefixInAPart)
{
    // No element declares q, so the message has the prefix as its argument, which error() puts
    // after the code.
    Sheet p(sheet("<xsl:template><out a='{q:x}'/></xsl:template>"));
    EXPECT_EQ(p.error(), "24 q");
}

}  // namespace

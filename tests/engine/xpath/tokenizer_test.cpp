// Tests of the XPath tokenizer: operator and name disambiguation, the look-ahead
// after names, numbers, literals, lexical errors and the token limit.
#include "engine/xpath/tokenizer.h"

#include <string>

#include "tests/engine/xpath/xpath_fixture.h"

namespace {

// Indexed by item.kind without a range check, so the 36 names must keep the order of TokenKind: a
// kind added in the middle would shift the names after it.
const char* const kKindNames[36] = {
    "END", "NAME", "AXIS", "NTYPE", "FNAME", "(", ")", "[", "]", ".", "..", "@", ",", "::", "//", "/", "VAR", "LIT",
    "NUM", "or", "and", "=", "!=", "<", ">", "<=", ">=", "+", "-", "*", "mod", "div", "NEG", "|", "STAR", "NONE",
};

class TokenizerTest : public XPathTest {
protected:
    // Kinds joined by blanks, each NAME, AXIS, FNAME, NTYPE, VAR, LIT and NUM
    // followed by its text; or "error CODE ARG".
    std::string tokens(const std::string& text)
    {
        // Starting with no messages makes back() below an error of this text, and lets a test
        // count what its last call recorded.
        situation.messages.clear();
        Expression e(&owner, EX_NONE);
        Tokenizer t(e);
        // A nonzero return means failure, and a message must then have been recorded, since back()
        // needs a non-empty list.
        if (t.tokenize(situation, Str(text.c_str()))) {
            const RecordedMessage& m = situation.messages.back();
            return "error " + std::to_string(m.code) + (m.arg1.empty() ? "" : " " + m.arg1);
        }
        std::string out;
        for (int i = 0; i < t.count(); ++i) {
            const TokenItem& item = t[i];
            if (!out.empty())
                out += ' ';
            out += kKindNames[item.kind];
            // Only kinds whose text varies show it. The slice is taken by start and length, and a
            // literal's slice includes its quotes.
            if (item.kind == TOK_NAME || item.kind == TOK_AXISNAME || item.kind == TOK_FNAME ||
                item.kind == TOK_NTYPE || item.kind == TOK_VARIABLE || item.kind == TOK_LITERAL ||
                item.kind == TOK_NUMBER)
                out += ":" + std::string(item.start, static_cast<std::size_t>(item.length));
        }
        return out;
    }
};

struct TokenCase {
    const char* text;
    const char* expected;
};

// The token before decides how a star, a minus or an operator word is read. In "div div div" the
// first has nothing before it and is a name, the second follows a name and is the operator, the
// third follows an operator and is a name again.
TEST_F(TokenizerTest, StarMinusAndOperatorNamesDependOnTheTokenBefore)
{
    const TokenCase cases[] = {
        {"a*b", "NAME:a * NAME:b END"},
        {"*", "NAME:* END"},
        {"@*", "@ NAME:* END"},
        {"2*3", "NUM:2 * NUM:3 END"},
        {"* * *", "NAME:* * NAME:* END"},
        {"a-b", "NAME:a-b END"},
        {"a - b", "NAME:a - NAME:b END"},
        {"-1", "NEG NUM:1 END"},
        {"1--1", "NUM:1 - NEG NUM:1 END"},
        {"div div div", "NAME:div div NAME:div END"},
        {"mod", "NAME:mod END"},
        {"a or b and c", "NAME:a or NAME:b and NAME:c END"},
        {"a mod b div c", "NAME:a mod NAME:b div NAME:c END"},
        {"(a) or (b)", "( NAME:a ) or ( NAME:b ) END"},
        {"a Or b", "NAME:a NAME:Or NAME:b END"},
        {"a order b", "NAME:a NAME:order NAME:b END"},
        {"ns:or and ns:and", "NAME:ns:or and NAME:ns:and END"},
        // A `*` ends a name, and an operator name before it is still an operator.
        {"5 mod*", "NUM:5 mod NAME:* END"},
        {"a*", "NAME:a * END"},
        {"$x*2", "VAR:$x * NUM:2 END"},
        {"a[1]*2", "NAME:a [ NUM:1 ] * NUM:2 END"},
        {"(1)-2", "( NUM:1 ) - NUM:2 END"},
        {"f(-1, -2)", "FNAME:f ( NEG NUM:1 , NEG NUM:2 ) END"},
    };
    for (const TokenCase& c : cases)
        EXPECT_EQ(tokens(c.text), c.expected) << c.text;
}

// Blanks or a newline before the parenthesis or double colon do not matter. Axis names are not
// checked here, so a::b still gives AXIS:a. A prefix rules out a node type: ns:node() is a
// function. A variable stays VAR even before a parenthesis.
TEST_F(TokenizerTest, NamesAreClassifiedByWhatFollowsThem)
{
    const TokenCase cases[] = {
        {"child::*", "AXIS:child :: NAME:* END"},
        {"child :: x", "AXIS:child :: NAME:x END"},
        {"ns:*", "NAME:ns:* END"},
        {"ns:a", "NAME:ns:a END"},
        {"node ( )", "NTYPE:node ( ) END"},
        {"text()", "NTYPE:text ( ) END"},
        {"comment()|processing-instruction('p')", "NTYPE:comment ( ) | NTYPE:processing-instruction ( LIT:'p' ) END"},
        {"ns:node()", "FNAME:ns:node ( ) END"},
        {"nodes()", "FNAME:nodes ( ) END"},
        {"count\n(a)", "FNAME:count ( NAME:a ) END"},
        {"_x.y-z", "NAME:_x.y-z END"},
        {"\xc3\xa9t\xc3\xa9", "NAME:\xc3\xa9t\xc3\xa9 END"},
        {"a::b", "AXIS:a :: NAME:b END"},
        {"$ns:v", "VAR:$ns:v END"},
        {"$v(1)", "VAR:$v ( NUM:1 ) END"},
        {"a:", "NAME:a: END"},
    };
    for (const TokenCase& c : cases)
        EXPECT_EQ(tokens(c.text), c.expected) << c.text;
}

// Numbers have no exponent form, so 1.5e3 splits into the number 1.5 and the name e3. Empty or
// blank text is no error and gives END alone.
TEST_F(TokenizerTest, NumbersLiteralsAndPunctuation)
{
    const TokenCase cases[] = {
        {".5", "NUM:.5 END"},
        {".", ". END"},
        {"..", ".. END"},
        {"5.", "NUM:5. END"},
        {"1.5e3", "NUM:1.5 NAME:e3 END"},
        {"'a\"b'", "LIT:'a\"b' END"},
        {"\"it's\"", "LIT:\"it's\" END"},
        {"''", "LIT:'' END"},
        {"a//b/c", "NAME:a // NAME:b / NAME:c END"},
        {"a!=b<=c>=d<e>f=g", "NAME:a != NAME:b <= NAME:c >= NAME:d < NAME:e > NAME:f = NAME:g END"},
        {"@x,..[.]", "@ NAME:x , .. [ . ] END"},
        {"", "END"},
        {" \t\r\n ", "END"},
        {"  a  ", "NAME:a END"},
    };
    for (const TokenCase& c : cases)
        EXPECT_EQ(tokens(c.text), c.expected) << c.text;
}

// A bad character is reported whole: the three bytes of \xe2\x82\xac come back together, the lone
// byte \xff by itself. For a name with a second colon the reported text starts at that name and
// runs on past it, so "x + a:b:c*d" gives a:b:c*d.
TEST_F(TokenizerTest, LexicalErrorsCarryTheirCodeAndText)
{
    const TokenCase cases[] = {
        {"'abc", "error 14"},
        {"$", "error 13"},
        {"$1", "error 13"},
        {"$ x", "error 13"},
        {"a:b:c", "error 25 a:b:c"},
        {"x + a:b:c*d", "error 25 a:b:c*d"},
        {":a", "error 20 :"},
        {"a & b", "error 20 &"},
        {"a ! b", "error 20 !"},
        {"a # b", "error 20 #"},
        {"1.2.3", "error 12"},
        {"a \xe2\x82\xac", "error 20 \xe2\x82\xac"},
        {"\xff", "error 20 \xff"},
        {"a;", "error 20 ;"},
        {"a\x01", "error 20 \x01"},
    };
    for (const TokenCase& c : cases)
        EXPECT_EQ(tokens(c.text), c.expected) << c.text;
}

TEST_F(TokenizerTest, LexicalErrorAfterANameIsReportedWhenItsTokenIsScanned)
{
    // The look-ahead after `a` meets `'` without end; the literal's own scan reports it.
    EXPECT_EQ(tokens("a 'b"), "error 14");
    EXPECT_EQ(tokens("f $"), "error 13");
    // tokens cleared the list first, so this counts the second call alone: the look-ahead after f
    // adds no message.
    EXPECT_EQ(situation.messages.size(), 1u);
}

TEST_F(TokenizerTest, AtMostThreeThousandTokensWithTheEndToken)
{
    std::string text;
    // 2999 names and END make exactly 3000 tokens, the most that is accepted; one more name makes
    // 3001.
    for (int i = 0; i < 2999; ++i)
        text += "a ";
    std::string ok = tokens(text);
    EXPECT_EQ(ok.substr(ok.size() - 3), "END");
    EXPECT_EQ(tokens(text + "a"), "error 110");
    // The limit is met before the open literal is scanned, so the result is 110 and not 14.
    EXPECT_EQ(tokens(text + "a a a 'unterminated"), "error 110");
    EXPECT_EQ(situation.messages.back().arg1, "");
}

TEST_F(TokenizerTest, HostileLongInputs)
{
    // One name of 4 MB, and a run of names that stops at the token limit.
    std::string longName(4 << 20, 'n');
    // The 9 extra characters are "NAME:" in front and " END" behind, so the name came through at
    // full length.
    EXPECT_EQ(tokens(longName).size(), longName.size() + 9);
    std::string manyNames;
    for (int i = 0; i < (1 << 20); ++i)
        manyNames += "a ";
    EXPECT_EQ(tokens(manyNames), "error 110");
    std::string colons = "a:" + std::string(1 << 20, 'b') + ":c";
    EXPECT_EQ(tokens(colons).substr(0, 9), "error 25 ");
}

// isOperatorContext is true for a token after which an operand is due, where a star is a name test
// and a minus a sign. TOK_NONE counts as one, in keeping with "-1" starting with NEG.
TEST(TokenizerContext, OperatorContextKinds)
{
    const TokenKind operand[] = {TOK_AT,  TOK_DCOLON, TOK_LPAREN, TOK_LBRACKET, TOK_OR,    TOK_AND,   TOK_EQ,
                                 TOK_NEQ, TOK_LT,     TOK_GT,     TOK_LE,       TOK_GE,    TOK_PLUS,  TOK_MINUS,
                                 TOK_NEGATE, TOK_MULT, TOK_DIV,   TOK_MOD,      TOK_UNION, TOK_SLASH, TOK_DSLASH,
                                 TOK_COMMA, TOK_NONE};
    const TokenKind operatorAfter[] = {TOK_RPAREN,   TOK_RBRACKET, TOK_PERIOD,  TOK_DPERIOD, TOK_NAME,
                                       TOK_LITERAL, TOK_NUMBER,   TOK_VARIABLE, TOK_FNAME,  TOK_END};
    for (TokenKind k : operand)
        EXPECT_TRUE(Tokenizer::isOperatorContext(k)) << k;
    for (TokenKind k : operatorAfter)
        EXPECT_FALSE(Tokenizer::isOperatorContext(k)) << k;
}

}  // namespace

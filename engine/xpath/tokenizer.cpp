// The XPath tokenizer: one left-to-right scan with a look-ahead after names
// that only skips whitespace, so every text is scanned in linear time.
#include "engine/xpath/tokenizer.h"

#include "engine/base/charclass.h"
#include "engine/base/utf8.h"
#include "engine/xpath/expression.h"

namespace {

// Twenty entries of two characters and a blank; a blank second character
// makes a one-character token. Two-character tokens come first so they win.
const char kShortTokens[] = ".. :: // != <= >= (  )  [  ]  @  ,  |  +  -  =  <  >  /  *  ";
// Runs parallel to kShortTokens: entry i here is the kind of the three bytes at 3 * i there. A
// token added or moved in one table must be added or moved in the other, and the loop bound of 20
// in getToken must follow.
const TokenKind kShortKinds[20] = {
    TOK_DPERIOD, TOK_DCOLON, TOK_DSLASH, TOK_NEQ,    TOK_LE,    TOK_GE, TOK_LPAREN,
    TOK_RPAREN,  TOK_LBRACKET, TOK_RBRACKET, TOK_AT, TOK_COMMA, TOK_UNION, TOK_PLUS,
    TOK_MINUS,   TOK_EQ,     TOK_LT,     TOK_GT,     TOK_SLASH, TOK_STAR,
};

// Bit k set: an operand is expected after a token of kind k.
constexpr std::uint64_t operatorContextMask()
{
    std::uint64_t mask = 0;
    // TOK_NONE belongs to the set because it stands for the start of the text, where an operand
    // must come: a leading `*` is a name test and a leading `-` a sign.
    const TokenKind kinds[] = {TOK_AT,  TOK_DCOLON, TOK_LPAREN, TOK_LBRACKET, TOK_OR,     TOK_AND,   TOK_EQ,
                               TOK_NEQ, TOK_LT,     TOK_GT,     TOK_LE,       TOK_GE,     TOK_PLUS,  TOK_MINUS,
                               TOK_NEGATE, TOK_MULT, TOK_DIV,   TOK_MOD,      TOK_UNION,  TOK_SLASH, TOK_DSLASH,
                               TOK_COMMA, TOK_NONE};
    // The shift is done in 64 bits because kinds such as TOK_NEGATE (32) and TOK_NONE (35) lie
    // beyond a 32-bit mask.
    for (TokenKind k : kinds)
        mask |= std::uint64_t(1) << k;
    return mask;
}
constexpr std::uint64_t kOperatorContext = operatorContextMask();

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The names that are operators where an operator is expected.
const struct {
    const char* name;
    TokenKind kind;
} kOperatorNames[4] = {{"or", TOK_OR}, {"and", TOK_AND}, {"div", TOK_DIV}, {"mod", TOK_MOD}};

}  // namespace

// The bound on kind keeps the shift below the width of the mask.
bool Tokenizer::isOperatorContext(TokenKind kind) { return kind < 64 && ((kOperatorContext >> kind) & 1); }

void Tokenizer::skipSpace(int& position) const
{
    while (!atEnd(position) && isSpace(p_[position]))
        ++position;
}

int Tokenizer::fail(Situation& situation, int code, const char* bytes, int n)
{
    Str argument;
    if (bytes)
        argument.assignBytes(bytes, n);
    return expression_.report(situation, code, argument);
}

int Tokenizer::store(Situation& situation, TokenKind kind, int start, int length)
{
    // The end token needs a place too: a text of 2999 tokens still fits, while one of 3000 fails
    // when its end token is stored.
    if (tokens_.count() >= kMaxTokens)
        return fail(situation, XE_TOO_MANY_TOKENS);
    tokens_.append({kind, p_ + start, length});
    return 0;
}

int Tokenizer::tokenize(Situation& situation, const Str& text)
{
    // Tokens point into this copy, so p_ is taken after the assignment, and tokens of an earlier
    // text are dropped before any new one is stored.
    text_ = text;
    p_ = static_cast<char*>(text_);
    length_ = text_.length();
    tokens_.clear();

    int position = 0;
    skipSpace(position);
    int start = position;
    TokenKind kind;
    if (getToken(situation, kind, position, TOK_NONE))
        return 1;
    while (kind != TOK_END && kind != TOK_NONE) {
        if (store(situation, kind, start, position - start))
            return 1;
        skipSpace(position);
        start = position;
        // The kind just stored decides how the next token is read: `a - -b` gives a name,
        // TOK_MINUS, TOK_NEGATE and a name.
        TokenKind previous = kind;
        if (getToken(situation, kind, position, previous))
            return 1;
    }
    if (kind == TOK_END)
        return store(situation, TOK_END, position, 0);
    // getName answers TOK_NONE without moving position, so n is 0 in that case and the single
    // character at start is reported instead, with all its UTF-8 bytes.
    int n = position - start;
    if (n <= 0)
        n = p_[start] ? utf8StepLength(p_ + start) : 1;
    return fail(situation, XE_TOKEN, p_ + start, n);
}

int Tokenizer::getToken(Situation& situation, TokenKind& kind, int& position, TokenKind previous)
{
    if (atEnd(position)) {
        kind = TOK_END;
        return 0;
    }
    char c = p_[position];
    char next = atEnd(position + 1) ? 0 : p_[position + 1];
    // The first entry that fits wins, so `//` is found before `/` and `<=` before `<`. At the end
    // of the text next is 0, which no two-character entry matches.
    for (int i = 0; i < 20; ++i) {
        const char* entry = kShortTokens + 3 * i;
        if (entry[0] != c || (entry[1] != ' ' && entry[1] != next))
            continue;
        position += entry[1] == ' ' ? 1 : 2;
        kind = kShortKinds[i];
        // For `* * *` the kinds are TOK_NAME, TOK_MULT, TOK_NAME: the first follows TOK_NONE, the
        // second a name and the third an operator.
        if (kind == TOK_STAR)
            kind = isOperatorContext(previous) ? TOK_NAME : TOK_MULT;
        else if (kind == TOK_MINUS)
            kind = isOperatorContext(previous) ? TOK_NEGATE : TOK_MINUS;
        return 0;
    }
    switch (c) {
    case '"':
    case '\'': {
        // A literal runs to the next quote of the same sort; the other sort may stand inside it,
        // and there is no escape. position moves only once the closing quote is found.
        int end = position + 1;
        while (!atEnd(end) && p_[end] != c)
            ++end;
        if (atEnd(end))
            return fail(situation, XE_LITERAL_END);
        position = end + 1;
        kind = TOK_LITERAL;
        return 0;
    }
    case '$': {
        int after = position + 1;
        TokenKind nameKind;
        // Passing TOK_NONE keeps `$or` or `$div` from being read as an operator. Of nameKind only
        // TOK_NONE matters; any other kind becomes TOK_VARIABLE.
        if (getName(situation, nameKind, after, TOK_NONE))
            return 1;
        if (nameKind == TOK_NONE)
            return fail(situation, XE_VARIABLE_NAME);
        position = after;
        kind = TOK_VARIABLE;
        return 0;
    }
    case '&':
        return fail(situation, XE_TOKEN, "&", 1);
    case '.':
        // `..` was already taken by the table, so this is a lone `.` or the start of a number such
        // as `.5`.
        if (!isDigit(next)) {
            ++position;
            kind = TOK_PERIOD;
            return 0;
        }
        kind = TOK_NUMBER;
        return getNumber(situation, position);
    default:
        break;
    }
    if (isDigit(c)) {
        kind = TOK_NUMBER;
        return getNumber(situation, position);
    }
    int code = utf8CharCode(p_ + position);
    if (code == '_' || code == ':' || isXMLLetter(code))
        return getName(situation, kind, position, previous);
    return fail(situation, XE_TOKEN, p_ + position, c ? utf8StepLength(p_ + position) : 1);
}

int Tokenizer::getNumber(Situation& situation, int& position)
{
    // Accepts `12`, `1.` and `.5`; a second point, as in `1.2.3` or `1..2`, is an error rather
    // than the end of the number.
    bool point = false;
    while (!atEnd(position)) {
        char c = p_[position];
        if (c == '.') {
            if (point)
                return fail(situation, XE_NUMBER_FORMAT);
            point = true;
        } else if (!isDigit(c)) {
            break;
        }
        ++position;
    }
    return 0;
}

int Tokenizer::getName(Situation& situation, TokenKind& kind, int& position, TokenKind previous)
{
    int start = position;
    int code = atEnd(position) ? -1 : utf8CharCode(p_ + position);
    if (code != '_' && !isXMLLetter(code)) {
        kind = TOK_NONE;
        return 0;
    }
    position += utf8StepLength(p_ + position);
    bool colon = false;
    while (!atEnd(position)) {
        char c = p_[position];
        if (c == ':') {
            char next = atEnd(position + 1) ? 0 : p_[position + 1];
            if (next == '*') {
                position += 2;
                kind = TOK_NAME;
                return 0;
            }
            // position stays on the first colon, so that the next getToken call reads `::` as its
            // own TOK_DCOLON.
            if (next == ':') {
                kind = TOK_AXISNAME;
                return 0;
            }
            if (colon) {
                int end = position;
                while (!atEnd(end) && (p_[end] == '*' || isXMLNameChar(utf8CharCode(p_ + end))))
                    end += utf8StepLength(p_ + end);
                return fail(situation, XE_TWO_COLONS, p_ + start, end - start);
            }
            colon = true;
            ++position;
            continue;
        }
        // A `*` ends the name; the rules below still decide whether it is an operator.
        if (c == '*')
            break;
        code = utf8CharCode(p_ + position);
        if (!isXMLNameChar(code))
            break;
        position += utf8StepLength(p_ + position);
    }

    const char* name = p_ + start;
    int n = position - start;
    // Tested before the look-ahead for `(`, so in `a div (b)` the name is TOK_DIV, whereas `div
    // (b)` at the start becomes TOK_FNAME. A prefixed name is not an operator.
    if (!colon && !isOperatorContext(previous)) {
        for (const auto& op : kOperatorNames)
            if (sameText(name, n, op.name)) {
                kind = op.kind;
                return 0;
            }
    }
    // Look-ahead: whitespace, then `(` or `::`; nothing is consumed.
    int ahead = position;
    skipSpace(ahead);
    char c = atEnd(ahead) ? 0 : p_[ahead];
    if (c == '(') {
        kind = TOK_FNAME;
        for (int i = 0; i < 4; ++i)
            if (sameText(name, n, kNodeTestNames[i]))
                kind = TOK_NTYPE;
    } else if (c == ':' && !atEnd(ahead + 1) && p_[ahead + 1] == ':') {
        kind = TOK_AXISNAME;
    } else {
        kind = TOK_NAME;
    }
    return 0;
}

// In `f(a, b), c` a search for TOK_COMMA from index 0 skips the comma at 3 and answers 6. Started
// at index 4, inside the brackets, it meets `)` first, the level drops to -1, and the end token's
// index 8 is the answer. The kind is compared before the level changes, so a bracket can itself be
// searched for.
int Tokenizer::findAtLevel(TokenKind kind, int start) const
{
    int level = 0;
    for (int i = start; i < tokens_.count(); ++i) {
        TokenKind k = tokens_[i].kind;
        if (k == TOK_END || (level == 0 && k == kind))
            return i;
        if (k == TOK_LPAREN || k == TOK_LBRACKET)
            ++level;
        else if (k == TOK_RPAREN || k == TOK_RBRACKET)
            --level;
    }
    return tokens_.count() - 1;
}

// The token at index must be `(` or `[`; it raises the level to 1 itself. In `(a[1])` index 0
// gives 5 and index 2 gives 4.
int Tokenizer::findClosing(int index) const
{
    TokenKind open = tokens_[index].kind;
    TokenKind close = open == TOK_LPAREN ? TOK_RPAREN : TOK_RBRACKET;
    int level = 0;
    for (int i = index; i < tokens_.count(); ++i) {
        TokenKind k = tokens_[i].kind;
        if (k == TOK_END)
            return i;
        if (k == open)
            ++level;
        else if (k == close && --level == 0)
            return i;
    }
    return tokens_.count() - 1;
}

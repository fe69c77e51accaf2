// The XPath tokenizer: turns the text of an expression, a pattern or a braced
// part of an attribute value template into a list of tokens, deciding from
// the token before whether `*`, `-` and the names or, and, div and mod are
// operators, and classifying each name from what follows it.
#pragma once

#include <cstdint>

#include "engine/base/list.h"
#include "engine/base/str.h"

class Expression;
class Situation;

enum TokenKind : std::uint32_t {
    TOK_END = 0,
    TOK_NAME = 1,       // a name, prefix:name, `*` or prefix:*, as a name test
    TOK_AXISNAME = 2,   // a name followed by `::`
    TOK_NTYPE = 3,      // node, text, processing-instruction or comment followed by `(`
    TOK_FNAME = 4,      // another name followed by `(`
    TOK_LPAREN = 5,
    TOK_RPAREN = 6,
    TOK_LBRACKET = 7,
    TOK_RBRACKET = 8,
    TOK_PERIOD = 9,
    TOK_DPERIOD = 10,
    TOK_AT = 11,
    TOK_COMMA = 12,
    TOK_DCOLON = 13,
    TOK_DSLASH = 14,
    TOK_SLASH = 15,
    TOK_VARIABLE = 16,  // `$` and a name; the token holds the `$`
    TOK_LITERAL = 17,   // the token holds both quotes
    TOK_NUMBER = 18,
    TOK_OR = 19,
    TOK_AND = 20,
    TOK_EQ = 21,
    TOK_NEQ = 22,
    TOK_LT = 23,
    TOK_GT = 24,
    TOK_LE = 25,
    TOK_GE = 26,
    TOK_PLUS = 27,
    TOK_MINUS = 28,     // subtraction
    TOK_MULT = 29,
    TOK_MOD = 30,
    TOK_DIV = 31,
    TOK_NEGATE = 32,    // sign
    TOK_UNION = 33,
    TOK_STAR = 34,      // `*` before its meaning is decided; never stored
    TOK_NONE = 35,      // no token the scanner can classify; also: no previous token
};

// One token: its first byte in the tokenizer's copy of the text and its
// length in bytes. The end token has length 0 and points at the end.
struct TokenItem {
    TokenKind kind;
    const char* start;
    int length;
};

// At most this many tokens, the end token included, are stored.
inline constexpr int kMaxTokens = 3000;

// Lives while one text is parsed; errors are reported at the expression's owner.
class Tokenizer : public Allocated {
public:
    explicit Tokenizer(Expression& expression) : expression_(expression) {}
    Tokenizer(const Tokenizer&) = delete;
    Tokenizer& operator=(const Tokenizer&) = delete;

    // Copies the text and fills the token list, which then ends with one end
    // token. 0, or 1 after an error was reported (error 110 as soon as a
    // token past kMaxTokens would be stored).
    int tokenize(Situation& situation, const Str& text);
    // Scans the token at position (after whitespace) and moves position
    // behind it. 0, or 1 after an error.
    int getToken(Situation& situation, TokenKind& kind, int& position, TokenKind previous);
    // Scans a name at position; answers TOK_NONE, consuming nothing, when no
    // name starts there. 0, or 1 after an error.
    int getName(Situation& situation, TokenKind& kind, int& position, TokenKind previous);
    // Scans the digits and points of a number at position. 0, or 1 after error 12.
    int getNumber(Situation& situation, int& position);
    // Whether an operand is expected after a token of that kind.
    static bool isOperatorContext(TokenKind kind);

    // The first token of that kind at bracket level 0 from start, counting
    // `(` and `[` as opening and `)` and `]` as closing; the end token stops
    // the search and its index is answered.
    int findAtLevel(TokenKind kind, int start) const;
    // The index of the bracket that closes the one at index (counting only
    // that pair, forward); the end token's index when it is not closed.
    int findClosing(int index) const;

    int count() const { return tokens_.count(); }
    const TokenItem& operator[](int index) const { return tokens_[index]; }
    TokenKind kind(int index) const { return tokens_[index].kind; }

private:
    int fail(Situation& situation, int code, const char* bytes = nullptr, int n = 0);
    int store(Situation& situation, TokenKind kind, int start, int length);
    bool atEnd(int position) const { return position >= length_; }
    void skipSpace(int& position) const;

    Expression& expression_;
    DStr text_;
    const char* p_ = nullptr;  // the copy's bytes
    int length_ = 0;
    List<TokenItem> tokens_{4};
};

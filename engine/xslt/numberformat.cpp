// xsl:number formatting: format tokens, the token-by-token walk over the
// number list, and decimal, alphabetic and roman numbers.
#include "engine/xslt/numberformat.h"

#include <cstdio>

#include "engine/base/charclass.h"
#include "engine/base/ctext.h"
#include "engine/base/holder.h"
#include "engine/base/utf8.h"

namespace {

bool isAlphanumericAt(const char* p)
{
    const int c = utf8CharCode(p);
    return c > 0 && (isXMLLetter(c) || isXMLDigit(c));
}

struct RomanRow {
    int value;
    char lower;
    char upper;
};
const RomanRow kRoman[] = {{1000, 'm', 'M'}, {500, 'd', 'D'}, {100, 'c', 'C'}, {50, 'l', 'L'},
                           {10, 'x', 'X'},   {5, 'v', 'V'},   {1, 'i', 'I'},   {0, 'o', 'O'}};

void appendRoman(int n, bool upper, DStr& out)
{
    auto letter = [&](int r) { out += upper ? kRoman[r].upper : kRoman[r].lower; };
    int r = 0;
    while (n >= 1) {
        const int value = kRoman[r].value;
        // The subtractive partner of a row: the next power of ten below it.
        const int partner = r - (r % 2) + 2;
        if (n >= value) {
            letter(r);
            n -= value;
        } else if (value > 1 && n >= value - kRoman[partner].value) {
            letter(partner);
            letter(r);
            n -= value - kRoman[partner].value;
        } else {
            ++r;
        }
    }
}

void appendAlphabetic(int n, bool upper, DStr& out)
{
    char letters[8];  // 26^7 exceeds every int
    int k = 0;
    while (n > 0) {
        letters[k++] = static_cast<char>((upper ? 'A' : 'a') + (n - 1) % 26);
        n = (n - 1) / 26;
    }
    while (k)
        out += letters[--k];
}

// n in decimal, zero-padded to width (the sign counts toward it), with
// groups of groupingSize digits; the sign stays outside the groups.
void appendDecimal(std::int32_t n, int width, const Str& separator, int groupingSize, DStr& out)
{
    if (width <= 1 && groupingSize <= 0) {
        char text[kNumberTextRoom];
        out.appendBytes(text, formatInt(text, n));
        return;
    }
    char small[64];
    Holder<char> large;
    // The width's digits, the sign and the terminator.
    const long room = static_cast<long>(width) + 16;
    char* buffer = small;
    if (room > static_cast<long>(sizeof small)) {
        large.assign(static_cast<char*>(allocateMemory(static_cast<std::size_t>(room))), true);
        buffer = large.get();
    }
    // The format text is made of the width alone.
    char format[kNumberTextRoom + 4] = "%0";
    const int w = formatInt(format + 2, width);
    format[2 + w] = 'd';
    format[3 + w] = 0;
    int length = boundedPrint(buffer, static_cast<int>(room), format, n);
    if (length < 1)
        length = boundedPrint(buffer, static_cast<int>(room), "%d", n);
    if (length < 1)
        return;
    const char* digits = buffer;
    if (*digits == '-') {
        out += '-';
        ++digits;
        --length;
    }
    if (groupingSize <= 0) {
        out.appendBytes(digits, length);
        return;
    }
    int group = length % groupingSize;
    if (group == 0)
        group = groupingSize;
    out.appendBytes(digits, group);
    for (int at = group; at < length; at += groupingSize) {
        out += separator;
        out.appendBytes(digits + at, groupingSize);
    }
}

}  // namespace

int boundedPrint(char* buffer, int size, const char* format, int value)
{
    if (size <= 0)
        return -1;
    const int n = std::snprintf(buffer, static_cast<std::size_t>(size), format, value);
    return n < 0 || n >= size ? -1 : n;
}

namespace {

// A token of the format string: bytes inside it, not a copy, with the way
// an alphanumeric token writes a number.
struct Piece {
    const char* text;
    int length;
    char style = 0;  // 'a', 'A' alphabetic, 'i', 'I' roman, 0 decimal
    int width = 1;   // decimal digits at least (zero-padded)
};

int nextToken(const char*& cursor, Piece& out)
{
    if (!*cursor)
        return 0;
    const bool alphanumeric = isAlphanumericAt(cursor);
    const char* end = cursor;
    do
        end += utf8StepLength(end);
    while (*end && isAlphanumericAt(end) == alphanumeric);
    out = {cursor, static_cast<int>(end - cursor)};
    cursor = end;
    return 1;
}

// The style and width of a token that formats numbers: "0..01" pads to its
// length, a lone a/A/i/I is alphabetic or roman, anything else is decimal.
Piece numberPiece(const char* text, int length)
{
    Piece piece{text, length};
    int characters = 0;
    for (int i = 0; i < length; i += utf8StepLength(text + i))
        ++characters;
    const char first = length ? text[0] : '1';
    if (first == '0') {
        bool ones = length > 1 && text[length - 1] == '1';
        for (int i = 1; ones && i < length - 1; ++i)
            ones = text[i] == '0';
        if (ones)
            piece.width = characters;
    } else if (characters <= 1 && (first == 'A' || first == 'a' || first == 'I' || first == 'i')) {
        piece.style = first;
    }
    return piece;
}

void append(DStr& out, const Piece& piece) { out.appendBytes(piece.text, piece.length); }

void appendNumber(std::int32_t n, const Piece& token, const Str& groupingSeparator, int groupingSize, DStr& out)
{
    const char style = token.style;
    if ((style == 'A' || style == 'a') && n >= 1) {
        appendAlphabetic(n, style == 'A', out);
        return;
    }
    if ((style == 'I' || style == 'i') && n >= 1 && n <= 3999) {
        appendRoman(n, style == 'I', out);
        return;
    }
    appendDecimal(n, token.width, groupingSeparator, groupingSize, out);
}

// The tokens of a split format string read one after another, as pieces of
// its text.
class TokenCursor {
public:
    TokenCursor(const char* text, const FormatTokens& tokens) : text_(text), tokens_(tokens) {}

    bool atEnd() const { return at_ == tokens_.count(); }
    void rewind() { at_ = 0; }
    int next(Piece& out)
    {
        if (atEnd())
            return 0;
        const FormatToken& token = tokens_[at_++];
        out = {text_ + token.start, token.length, token.style, token.width};
        return 1;
    }
    // Whether the token last read by next is alphanumeric.
    bool lastAlphanumeric() const { return at_ > 0 && tokens_[at_ - 1].alphanumeric; }

private:
    const char* text_;
    const FormatTokens& tokens_;
    int at_ = 0;
};

}  // namespace

int getFormatToken(const char*& cursor, Str& out)
{
    Piece token{"", 0};
    if (!nextToken(cursor, token))
        return 0;
    out.assignBytes(token.text, token.length);
    return 1;
}

void splitFormat(const Str& format, FormatTokens& out)
{
    out.clear();
    const char* const start = format.length() ? static_cast<const char*>(format) : "";
    const char* cursor = start;
    Piece read{"", 0};
    while (nextToken(cursor, read)) {
        const bool alphanumeric = isAlphanumericAt(read.text);
        const Piece piece = alphanumeric ? numberPiece(read.text, read.length) : read;
        out.append({static_cast<int>(read.text - start), read.length, alphanumeric, piece.style, piece.width});
    }
}

void formatNumber(std::int32_t n, const Str& token, const Str&, int, const Str& groupingSeparator, int groupingSize,
                  DStr& out)
{
    const int length = token.length();
    appendNumber(n, numberPiece(length ? static_cast<const char*>(token) : "", length), groupingSeparator,
                 groupingSize, out);
}

int formatNumberList(Situation& situation, const NumberList& numbers, const Str& format, const Str& lang,
                     int letterValue, const Str& groupingSeparator, int groupingSize, DStr& out)
{
    FormatTokens tokens;
    splitFormat(format, tokens);
    return formatNumberList(situation, numbers, format, tokens, lang, letterValue, groupingSeparator, groupingSize,
                            out);
}

int formatNumberList(Situation&, const NumberList& numbers, const Str& format, const FormatTokens& tokens,
                     const Str&, int, const Str& groupingSeparator, int groupingSize, DStr& out)
{
    out.empty();
    TokenCursor cursor(format.length() ? static_cast<const char*>(format) : "", tokens);
    Piece separator{".", 1}, punctuation{"", 0}, token{"1", 1}, read{"", 0};
    const int k = numbers.count();
    int next = 0;
    auto write = [&](int i) { appendNumber(numbers[i], token, groupingSeparator, groupingSize, out); };

    if (cursor.next(read)) {
        if (cursor.lastAlphanumeric() && k > 0) {
            token = read;
            write(0);
            next = 1;
        } else {
            cursor.rewind();
            if (k == 0) {
                punctuation = read;
                append(out, punctuation);
            }
        }
    }
    bool atEnd = cursor.atEnd();
    for (int i = next; i < k; ++i) {
        if (i == 0) {
            // Before the first number only the format's prefix, if any; the
            // separator stays "." for the numbers after it.
            Piece prefix{"", 0};
            if (!atEnd) {
                if (!cursor.next(prefix))
                    atEnd = true;
                else if (!cursor.next(token)) {
                    atEnd = true;
                    punctuation = prefix;
                }
            }
            append(out, prefix);
            write(0);
            continue;
        }
        if (!atEnd) {
            if (!cursor.next(punctuation)) {
                atEnd = true;
            } else if (!cursor.next(token)) {
                atEnd = true;
            } else {
                separator = punctuation;
                punctuation = {"", 0};
            }
        }
        append(out, separator);
        write(i);
    }
    if (!atEnd) {
        bool any = false;
        while (cursor.next(read))
            any = true;
        if (any)
            punctuation = read;
        if (any && cursor.lastAlphanumeric())
            punctuation = {"", 0};
    }
    append(out, punctuation);
    return 0;
}

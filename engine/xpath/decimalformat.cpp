// Decimal formats: the symbol table of a format, the pattern parser, the
// fixed-point printing of format-number() and the run's list of formats.
// Digits come from std::to_chars, which never reads the process locale.
#include "engine/xpath/decimalformat.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "engine/base/situation.h"
#include "engine/base/utf8.h"
#include "engine/tree/vertex.h"
#include "engine/tree/xslnames.h"

namespace {

// Turns a number and a pattern into text using the symbols of a named decimal format. Declarations
// reach the list first, which finds or creates the format and stores each symbol through setItem.
// A formatting call looks up the format, parses the pattern into one or two parts, prints the
// scaled magnitude in ASCII digits and then copies these out with grouping, separators and
// affixes. Methods that can fail return 1 after reporting a message, and 0 on success. The pattern
// parser reads cached symbol pointers, so these must be refreshed whenever a symbol changes.
enum DecimalFormatError : int {
    DFE_TWICE = 38,
    DFE_ONE_CHARACTER = 39,
    DFE_UNDEFINED = 41,
    DFE_PATTERN = 42,
};

struct EntryRow {
    int code;
    const char* symbol;
    bool oneCharacter;
};
// The position of a row is the index of its entry in entries_ and in the cached symbol arrays;
// kEntryIndex maps an attribute code to it.
constexpr EntryRow kEntryRows[DecimalFormat::kEntries] = {
    {XSLA_DECIMAL_SEPARATOR, ".", true},
    {XSLA_GROUPING_SEPARATOR, ",", true},
    {XSLA_INFINITY, "Infinity", false},
    {XSLA_MINUS_SIGN, "-", true},
    {XSLA_NAN, "NaN", false},
    {XSLA_PERCENT, "%", true},
    {XSLA_PER_MILLE, "\xE2\x80\xB0", true},
    {XSLA_ZERO_DIGIT, "0", true},
    {XSLA_DIGIT, "#", true},
    {XSLA_PATTERN_SEPARATOR, ";", true},
};

// The order in which a pattern character is tried against the symbols.
const int kPatternSymbols[] = {XSLA_DIGIT,       XSLA_ZERO_DIGIT,        XSLA_GROUPING_SEPARATOR, XSLA_DECIMAL_SEPARATOR,
                               XSLA_PATTERN_SEPARATOR, XSLA_PERCENT, XSLA_PER_MILLE};

// The entry of each attribute code, -1 for codes without one.
struct EntryIndex {
    signed char of[kXslAttCount + 1];
    constexpr EntryIndex() : of()
    {
        for (int c = 0; c <= kXslAttCount; ++c)
            of[c] = -1;
        for (int i = 0; i < DecimalFormat::kEntries; ++i)
            of[kEntryRows[i].code] = static_cast<signed char>(i);
    }
};
constexpr EntryIndex kEntryIndex;

int entryIndex(int code) { return code >= 0 && code <= kXslAttCount ? kEntryIndex.of[code] : -1; }

// Whether the text is exactly one UTF-8 character.
bool isOneCharacter(const Str& text)
{
    const int n = text.length();
    // The length promised by the lead byte must equal the whole length: the per-mille sign has 3
    // bytes and a lead byte for 3, so it passes, while "ab" and the empty text fail.
    return n > 0 && utf8LeadLength[static_cast<unsigned char>(text[0])] == n;
}

// U+00A4 in UTF-8. Reading p[1] stays inside the string, since it is read only when p[0] is not
// the terminator.
bool isCurrencySign(const char* p) { return static_cast<unsigned char>(p[0]) == 0xC2 && static_cast<unsigned char>(p[1]) == 0xA4; }

int patternError(Situation& situation)
{
    situation.reportMessage(MT_ERROR, DFE_PATTERN, Str(), Str());
    return 1;
}

// The printed digits of format-number need at most this many bytes: the
// exact print is chosen only while max(integer digits, minimum) + 2 +
// fraction digits stays below 385, and the fallbacks print at most 309
// integer digits and 14, or 1 and 30 fraction digits.
constexpr int kDigitRoom = 400;

// |y| in fixed point with precision fraction digits, zero-padded on the left
// to width when pad is set. The length, or -1 when it would not fit.
int printFixed(char* out, double y, int precision, int width, bool pad)
{
    const std::to_chars_result r = std::to_chars(out, out + kDigitRoom, y, std::chars_format::fixed, precision);
    if (r.ec != std::errc())
        return -1;
    // to_chars writes no terminator, so the length comes from the end pointer and callers must
    // carry it along.
    int n = static_cast<int>(r.ptr - out);
    if (pad && n < width) {
        if (width > kDigitRoom)
            return -1;
        // The ranges can overlap, hence memmove. "5.50" with width 6 moves right by 2 and becomes
        // "005.50"; width counts the point and the fraction too.
        std::memmove(out + (width - n), out, static_cast<std::size_t>(n));
        std::memset(out, '0', static_cast<std::size_t>(width - n));
        n = width;
    }
    return n;
}

}  // namespace

// ---- DecimalFormat ----------------------------------------------------------

DecimalFormat::DecimalFormat(const EQName& name)
{
    name_.prefix = name.prefix;
    name_.uri = name.uri;
    name_.local = name.local;
    for (int i = 0; i < kEntries; ++i) {
        entries_[i].defaultSymbol = kEntryRows[i].symbol;
        entries_[i].oneCharacter = kEntryRows[i].oneCharacter;
        entries_[i].code = static_cast<std::uint32_t>(kEntryRows[i].code);
        refreshSymbol(i);
    }
}

// Caches the bytes and length of the symbol in force, explicit or default, for classifyChar. It
// must run after each change to an entry, or patterns would be read with the old symbol.
void DecimalFormat::refreshSymbol(int i)
{
    const Str& symbol = entries_[i].set ? entries_[i].explicitSymbol : entries_[i].defaultSymbol;
    symbolLength_[i] = symbol.length();
    symbolText_[i] = symbolLength_[i] ? static_cast<const char*>(symbol) : "";
}

DecimalFormatEntry* DecimalFormat::getEntry(int code)
{
    const int i = entryIndex(code);
    return i < 0 ? nullptr : &entries_[i];
}

const DecimalFormatEntry* DecimalFormat::getEntry(int code) const
{
    const int i = entryIndex(code);
    return i < 0 ? nullptr : &entries_[i];
}

const Str& DecimalFormat::getSymbol(int code) const
{
    // Static because a reference to it is returned and must outlive the call.
    static const Str none;
    const DecimalFormatEntry* e = getEntry(code);
    if (!e)
        return none;
    return e->set ? e->explicitSymbol : e->defaultSymbol;
}

int DecimalFormat::setItem(Situation& situation, int code, const Str& value)
{
    DecimalFormatEntry* e = getEntry(code);
    if (!e)
        return 0;
    // Setting the same value again is accepted; only a different one is an error. Defaults do not
    // count as set, so the first explicit value always passes this test.
    if (e->set && e->explicitSymbol.compare(value) != 0) {
        situation.reportMessage(MT_ERROR, DFE_TWICE, Str(xslAttNames[code]), Str());
        return 1;
    }
    if (e->oneCharacter && !isOneCharacter(value)) {
        situation.reportMessage(MT_ERROR, DFE_ONE_CHARACTER, Str(xslAttNames[code]), Str());
        return 1;
    }
    e->explicitSymbol = value;
    e->set = 1;
    refreshSymbol(static_cast<int>(e - entries_));
    return 0;
}

// If two symbols share a character, the earlier one in kPatternSymbols wins, so a character that
// is both digit and zero digit is read as a digit.
int DecimalFormat::classifyChar(const char* text, int length) const
{
    for (int code : kPatternSymbols) {
        const int i = kEntryIndex.of[code];
        if (symbolLength_[i] == length && symbolText_[i][0] == text[0] &&
            (length == 1 || std::memcmp(symbolText_[i], text, static_cast<std::size_t>(length)) == 0))
            return code;
    }
    return XSLA_NONE;
}

// Reads one part of the pattern, up to the pattern separator or the end, and leaves cursor after
// what it read. For "#,##0.00" it yields minIntegerDigits 1, groupingSize 3 and 2 for both
// fraction counts. A nonzero negative says this is the second part, in which another separator is
// an error.
int DecimalFormat::parsePattern(Situation& situation, const char*& cursor, int negative, PatternPart& part) const
{
    enum State { PREFIX, INTEGER, FRACTION, SUFFIX } state = PREFIX;
    part.prefix.empty();
    part.suffix.empty();
    part.multiplier = 1;
    part.minIntegerDigits = part.maxFractionDigits = part.minFractionDigits = 0;
    // The digits seen since the last grouping separator, or -1 while there has been none.
    int grouping = -1;
    bool digitSeen = false, zeroSeen = false;
    const char* p = cursor;
    while (*p) {
        if (isCurrencySign(p))
            return patternError(situation);
        int length = utf8StepLength(p);
        int cls;
        if (*p == '\'') {
            // The next character, which must be a pattern symbol, stands for itself.
            ++p;
            if (!*p)
                break;
            if (isCurrencySign(p))
                return patternError(situation);
            length = utf8StepLength(p);
            if (classifyChar(p, length) == XSLA_NONE)
                return patternError(situation);
            // Classed as no symbol, the character becomes prefix or suffix text. The quote covers
            // one character and needs no closing quote: "'##0" has the prefix "#" followed by the
            // digits "#0".
            cls = XSLA_NONE;
        } else {
            cls = classifyChar(p, length);
        }
        const char* c = p;
        p += length;

        if (state == PREFIX) {
            if (cls == XSLA_NONE) {
                part.prefix.appendBytes(c, length);
                continue;
            }
            // The first symbol ends the prefix and goes on to the switch, so that it is counted as
            // well.
            state = INTEGER;
        }
        if (state == SUFFIX) {
            if (cls == XSLA_NONE) {
                part.suffix.appendBytes(c, length);
                continue;
            }
            if (cls != XSLA_PATTERN_SEPARATOR)
                return patternError(situation);
        }
        switch (cls) {
        case XSLA_DIGIT:
            if (state == FRACTION) {
                ++part.maxFractionDigits;
                break;
            }
            // In the integer part '#' may not follow '0': "#0" is accepted, "0#" is not.
            if (zeroSeen)
                return patternError(situation);
            if (grouping != -1)
                ++grouping;
            digitSeen = true;
            break;
        case XSLA_ZERO_DIGIT:
            if (state == FRACTION) {
                // The fraction has the opposite order: a '0' may not follow '#', so ".0#" is
                // accepted and ".#0" is not.
                if (part.maxFractionDigits > part.minFractionDigits)
                    return patternError(situation);
                ++part.minFractionDigits;
                ++part.maxFractionDigits;
                break;
            }
            ++part.minIntegerDigits;
            if (grouping != -1)
                ++grouping;
            digitSeen = zeroSeen = true;
            break;
        case XSLA_GROUPING_SEPARATOR:
            // A separator needs a digit before it, may not follow another directly and may not
            // stand in the fraction.
            if (state == FRACTION || !digitSeen || grouping == 0)
                return patternError(situation);
            // Each separator restarts the count, so the last group sets the size: "#,##,##0" gives
            // 3.
            grouping = 0;
            break;
        case XSLA_DECIMAL_SEPARATOR:
            if (state == FRACTION)
                return patternError(situation);
            state = FRACTION;
            break;
        case XSLA_PATTERN_SEPARATOR:
            // The end of the positive part; a negative part must follow it.
            if (negative || !*p)
                return patternError(situation);
            part.groupingSize = grouping < 0 ? 0 : grouping;
            cursor = p;
            return 0;
        case XSLA_PERCENT:
        case XSLA_PER_MILLE:
            // A part can hold one percent or per-mille sign, not both and not two.
            if (part.multiplier != 1)
                return patternError(situation);
            part.multiplier = cls == XSLA_PERCENT ? 100 : 1000;
            break;
        default:
            // The first plain character after the number starts the suffix; from then on only
            // plain text or the pattern separator is accepted.
            part.suffix.appendBytes(c, length);
            state = SUFFIX;
            break;
        }
    }
    part.groupingSize = grouping < 0 ? 0 : grouping;
    cursor = p;
    return 0;
}

// Result is written only on success. The negative part supplies just prefix, suffix and
// multiplier, while digit counts and grouping come from the positive part: -1234.5 with
// "#,##0.00;(#)" gives "(1,234.50)".
int DecimalFormat::format(Situation& situation, const Number& x, const Str& pattern, Str& result) const
{
    const char* cursor = pattern.length() ? static_cast<const char*>(pattern) : "";
    PatternPart positive, negativePart;
    if (parsePattern(situation, cursor, 0, positive))
        return 1;
    // The negative part is checked whatever the number, so that a bad
    // pattern fails for every number alike.
    const bool hasNegative = *cursor != 0;
    if (hasNegative && parsePattern(situation, cursor, 1, negativePart))
        return 1;

    const double v = x;
    // Negative zero is not below 0, so it takes the positive part and gets no minus sign.
    const PatternPart& affixes = (v < 0 || x.isNaN()) && hasNegative ? negativePart : positive;
    DStr out;
    if ((v < 0 || x.isNaN()) && !hasNegative)
        out += getSymbol(XSLA_MINUS_SIGN);
    out += affixes.prefix;
    if (x.isNaN()) {
        // NaN is the bare symbol; the sign and prefix gathered in out are dropped.
        result = getSymbol(XSLA_NAN);
        return 0;
    }
    const double y = v * affixes.multiplier;
    // Scaling can overflow a finite number: 1e307 times 100 is infinite and prints as infinity.
    if (x.isInf() || std::isinf(y)) {
        out += getSymbol(XSLA_INFINITY);
        out += affixes.suffix;
        result = out;
        return 0;
    }

    // The fixed-point print of |y| (see kDigitRoom for its bound).
    const double magnitude = std::fabs(y);
    const int m = positive.minIntegerDigits, F = positive.maxFractionDigits;
    // No double has more than 309 integer digits: small counts need no D.
    const int D = m + F + 2 + 309 < 385 ? 0 : Number(magnitude).integerDigits();
    int precision, width;
    bool pad = m > 0;
    // The 2 covers the decimal point and a digit gained by rounding, as when 9.99 becomes 10.0
    // with one fraction digit.
    if ((D > m ? D : m) + 2 + F < 385) {
        precision = F;
        // The padded width is the minimum integer digits plus, if there is a fraction, the point
        // and its F digits: "000.00" gives 3 + 3 = 6.
        width = m + (F > 0 ? F + 1 : 0);
    } else if (magnitude >= 1) {
        precision = F < 14 ? F : 14;
        width = 16;
    } else {
        precision = F < 30 ? F : 30;
        width = 31;
        pad = false;
    }
    char digits[kDigitRoom];
    int n = printFixed(digits, magnitude, precision, width, pad);
    if (n < 0)
        n = printFixed(digits, magnitude, precision < 14 ? precision : 14, 0, false);  // never reached: see kDigitRoom
    const char* text = digits;
    // Without a required integer digit the leading zero goes: 0.5 with "#.00" is printed as "0.50"
    // and becomes ".50".
    if (m == 0)
        while (n > 0 && *text == '0') {
            ++text;
            --n;
        }
    int integerCount = 0;
    while (integerCount < n && text[integerCount] != '.')
        ++integerCount;
    // Fraction digits as printed: F, or fewer when a fallback print made them.
    const int printedFraction = integerCount < n ? n - integerCount - 1 : 0;
    const int fractionCount = F < printedFraction ? F : printedFraction;
    const int minFraction = positive.minFractionDigits < fractionCount ? positive.minFractionDigits : fractionCount;
    int trailingZeros = 0;
    // Counts back from the last fraction digit. For 1.5 with "0.0##" the text is "1.500", so 2
    // zeros are counted and 1 digit is kept.
    while (trailingZeros < fractionCount && text[integerCount + fractionCount - trailingZeros] == '0')
        ++trailingZeros;

    // The digits are those of the zero digit's family: with zero-digit
    // U+0660 the digit 5 is written U+0665.
    const int zero = utf8CharCode(getSymbol(XSLA_ZERO_DIGIT));
    auto copyDigits = [&](const char* from, int count) {
        if (zero == '0') {
            out.appendBytes(from, count);
            return;
        }
        char bytes[4];
        for (int i = 0; i < count; ++i)
            out.appendBytes(bytes, utf8FromCharCode(bytes, zero + (from[i] - '0')));
    };
    const int G = positive.groupingSize;
    if (G > 0 && integerCount > 0) {
        int group = integerCount % G;
        // A full first group; with 0 here the number would begin with a separator. 1234567 in
        // groups of 3 starts with 7 % 3 = 1 digit, 123456 with 3.
        if (group == 0)
            group = G;
        copyDigits(text, group);
        for (int at = group; at < integerCount; at += G) {
            out += getSymbol(XSLA_GROUPING_SEPARATOR);
            copyDigits(text + at, G);
        }
    } else {
        copyDigits(text, integerCount);
    }
    // No separator is written when no fraction digit stays: 2 with "0.##" gives "2", while "0.0#"
    // gives "2.0".
    if (minFraction > 0 || trailingZeros != fractionCount) {
        out += getSymbol(XSLA_DECIMAL_SEPARATOR);
        const int keep = fractionCount - trailingZeros > minFraction ? fractionCount - trailingZeros : minFraction;
        copyDigits(text + integerCount + 1, keep);
    }
    if (affixes.multiplier == 100)
        out += getSymbol(XSLA_PERCENT);
    else if (affixes.multiplier == 1000)
        out += getSymbol(XSLA_PER_MILLE);
    out += affixes.suffix;
    result = out;
    return 0;
}

// ---- DecimalFormatList ------------------------------------------------------

int DecimalFormatList::find(const EQName& name)
{
    if (defaultPending_) {
        appendOwned(new DecimalFormat(EQName()));
        defaultPending_ = 0;
    }
    for (int i = 0; i < count(); ++i) {
        const EQName& n = (*this)[i]->name();
        if (n.uri == name.uri && n.local == name.local)
            return i;
    }
    return -1;
}

// Returns the existing format when the name is known, so several declarations of one name fill the
// same object.
int DecimalFormatList::add(Situation&, const EQName& name, DecimalFormat*& out)
{
    const int i = find(name);
    if (i >= 0) {
        out = (*this)[i];
        return 0;
    }
    out = new DecimalFormat(name);
    appendOwned(out);
    return 0;
}

int DecimalFormatList::declare(Situation& situation, Element& element, const EQName& name)
{
    DecimalFormat* format;
    if (add(situation, name, format))
        return 1;
    for (int i = 0; i < element.atts.count(); ++i) {
        const Attribute* a = element.atts.att(i);
        // Attributes that are not symbols, such as name, have no entry and are skipped.
        if (!format->getEntry(a->code))
            continue;
        // Set before setItem so that an error it reports is placed at this element.
        situation.setCurrentVertexAndFile(&element);
        if (format->setItem(situation, a->code, a->textStr()))
            return 1;
    }
    return 0;
}

int DecimalFormatList::formatNumber(Situation& situation, const EQName& name, const Number& x, const Str& pattern,
                                    Str& result)
{
    const int i = find(name);
    // Only a name that was never added gets here; the message carries its qualified form.
    if (i < 0) {
        Str qualified;
        name.getQualifiedName(qualified);
        situation.reportMessage(MT_ERROR, DFE_UNDEFINED, qualified, Str());
        return 1;
    }
    return (*this)[i]->format(situation, x, pattern, result);
}

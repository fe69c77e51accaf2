// The content-side scanners (content, CDATA section, attribute value) and
// the operations on accepted text, written once as templates over an
// encoding family (tokfamily.h) and instantiated by the encoding records.
#pragma once

#include <bit>
#include <cstring>
#include <type_traits>

#include "xmlparser/tokfamily.h"

namespace xml_tok {

// What a scan of a start tag in content gathers for its handling: the
// attribute spans as collectAttributes gives them, while they fit in room,
// their count, and whether the element name has a colon.
struct TagFacts {
    XML_AttributeSpan* spans;
    std::int32_t room;
    std::int32_t count;
    bool colon;
};

template <class F>
struct Scan {
    static constexpr int U = F::unit;

    static C cls(const XML_Encoding* enc, const char* p) { return F::cls(enc, p); }
    static bool isLead(C c) { return c == C::lead2 || c == C::lead3 || c == C::lead4; }
    static bool isSpace(C c) { return c == C::space || c == C::carriageReturn || c == C::lineFeed; }

    template <class... Cs>
    static constexpr unsigned long long classSet(Cs... cs) {
        return ((1ull << static_cast<int>(cs)) | ...);
    }
    static bool inSet(C c, unsigned long long set) { return (set >> static_cast<int>(c)) & 1u; }
    // Single-unit characters that may start a name, and those that may continue one.
    static constexpr unsigned long long plainNameStarts = classSet(C::nameStart, C::hexLetter);
    static constexpr unsigned long long plainNameChars =
        classSet(C::nameStart, C::hexLetter, C::digit, C::nameChar, C::minus);
    // The first position at or after p that is not a plain name character.
    static const char* skipPlainName(const XML_Encoding* enc, const char* p, const char* end) {
        while (p != end && inSet(cls(enc, p), plainNameChars))
            p += U;
        return p;
    }

    static T fail(T code, const char* p, const char** next) {
        if (code == T::invalid)
            *next = p;
        return code;
    }
    static T token(T code, const char* p, const char** next) {
        *next = p;
        return code;
    }
    // A UTF-16 range loses a trailing odd byte.
    static const char* evenEnd(const char* start, const char* end) {
        if constexpr (U == 2)
            return start + ((end - start) & ~static_cast<decltype(end - start)>(1));
        else
            return end;
    }

    // Length in bytes of the character at p (class c) when it is a name-start
    // (Start) or name character; 0 with *code set (invalid or partialChar)
    // otherwise.
    template <bool Start>
    static int nameCharAt(const char* p, const char* end, C c, T* code) {
        switch (c) {
        case C::nameStart:
        case C::hexLetter:
            return U;
        case C::digit:
        case C::nameChar:
        case C::minus:
            if (!Start)
                return U;
            break;
        case C::nonAscii:
            if (F::template nonAsciiName<Start>(p))
                return U;
            break;
        case C::lead2:
        case C::lead3:
        case C::lead4: {
            int n = F::leadLength(c);
            if (end - p < n) {
                *code = T::partialChar;
                return 0;
            }
            if (!F::invalidSequence(p, n) && F::template multiName<Start>(p, n))
                return n;
            break;
        }
        default:
            break;
        }
        *code = T::invalid;
        return 0;
    }

    // Length of the character at p (class c) in text where any XML character
    // may stand; 0 with *code set (invalid or partialChar) otherwise.
    static int anyCharAt(const char* p, const char* end, C c, T* code) {
        switch (c) {
        case C::nonXml:
        case C::malformed:
        case C::trail:
            *code = T::invalid;
            return 0;
        case C::lead2:
        case C::lead3:
        case C::lead4: {
            int n = F::leadLength(c);
            if (end - p < n) {
                *code = T::partialChar;
                return 0;
            }
            if (F::invalidSequence(p, n)) {
                *code = T::invalid;
                return 0;
            }
            return n;
        }
        default:
            return U;
        }
    }

    // True when the complete character at p (class c) may continue a data
    // run; false when it is incomplete or bad.
    static bool dataLeadOk(const char* p, const char* end, C c, int* n) {
        *n = F::leadLength(c);
        return end - p >= *n && !F::invalidSequence(p, *n);
    }

    // After `&`: a character or entity reference.
    XML_HOT_INLINE static T scanRef(const XML_Encoding* enc, const char* p, const char* end,
                                    const char** next) {
        if (p == end)
            return T::partialToken;
        C c = cls(enc, p);
        if (c == C::numberSign)
            return scanCharRef(enc, p + U, end, next);
        T code;
        int n = nameCharAt<true>(p, end, c, &code);
        if (!n)
            return fail(code, p, next);
        p += n;
        while (p != end) {
            c = cls(enc, p);
            if (c == C::semicolon)
                return token(T::entityReference, p + U, next);
            n = nameCharAt<false>(p, end, c, &code);
            if (!n)
                return fail(code, p, next);
            p += n;
        }
        return T::partialToken;
    }

    // After `&#`.
    static T scanCharRef(const XML_Encoding* enc, const char* p, const char* end, const char** next) {
        if (p == end)
            return T::partialToken;
        bool hex = F::is(p, 'x');
        if (hex) {
            p += U;
            if (p == end)
                return T::partialToken;
        }
        for (bool first = true; p != end; p += U, first = false) {
            C c = cls(enc, p);
            if (c == C::semicolon && !first)
                return token(T::charReference, p + U, next);
            if (c != C::digit && !(hex && c == C::hexLetter))
                return token(T::invalid, p, next);
        }
        return T::partialToken;
    }

    // After `<!-`.
    static T scanComment(const XML_Encoding* enc, const char* p, const char* end, const char** next) {
        if (p == end)
            return T::partialToken;
        if (cls(enc, p) != C::minus)
            return token(T::invalid, p, next);
        p += U;
        while (p != end) {
            C c = cls(enc, p);
            if (c == C::minus) {
                p += U;
                if (p == end)
                    return T::partialToken;
                if (cls(enc, p) == C::minus) {
                    p += U;
                    if (p == end)
                        return T::partialToken;
                    if (cls(enc, p) != C::greaterThan)
                        return token(T::invalid, p, next);
                    return token(T::comment, p + U, next);
                }
                continue;
            }
            T code;
            int n = anyCharAt(p, end, c, &code);
            if (!n)
                return fail(code, p, next);
            p += n;
        }
        return T::partialToken;
    }

    // The kind of a processing instruction by its target [start, end), or
    // invalid for a target that spells xml with an upper-case letter.
    static T targetKind(const char* start, const char* end) {
        if (end - start != 3 * U)
            return T::processingInstruction;
        static const char lower[] = "xml", upper[] = "XML";
        bool upperSeen = false;
        for (int i = 0; i < 3; ++i, start += U) {
            if (F::is(start, upper[i]))
                upperSeen = true;
            else if (!F::is(start, lower[i]))
                return T::processingInstruction;
        }
        return upperSeen ? T::invalid : T::xmlDeclaration;
    }

    // After `<?`.
    static T scanPi(const XML_Encoding* enc, const char* p, const char* end, const char** next) {
        if (p == end)
            return T::partialToken;
        const char* target = p;
        T code;
        int n = nameCharAt<true>(p, end, cls(enc, p), &code);
        if (!n)
            return fail(code, p, next);
        p += n;
        while (p != end) {
            C c = cls(enc, p);
            if (isSpace(c) || c == C::question) {
                T kind = targetKind(target, p);
                if (kind == T::invalid)
                    return token(T::invalid, p, next);
                if (c == C::question) {
                    p += U;
                    if (p == end)
                        return T::partialToken;
                    if (cls(enc, p) != C::greaterThan)
                        return token(T::invalid, p, next);
                    return token(kind, p + U, next);
                }
                p += U;
                while (p != end) {
                    c = cls(enc, p);
                    if (c == C::question) {
                        p += U;
                        if (p == end)
                            return T::partialToken;
                        if (cls(enc, p) == C::greaterThan)
                            return token(kind, p + U, next);
                        continue;
                    }
                    n = anyCharAt(p, end, c, &code);
                    if (!n)
                        return fail(code, p, next);
                    p += n;
                }
                return T::partialToken;
            }
            n = nameCharAt<false>(p, end, c, &code);
            if (!n)
                return fail(code, p, next);
            p += n;
        }
        return T::partialToken;
    }

    // After `<![`: `CDATA[`.
    static T scanCdataOpen(const char* p, const char* end, const char** next) {
        if (end - p < 6 * U)
            return T::partialToken;
        for (const char* word = "CDATA["; *word; ++word, p += U)
            if (!F::is(p, *word))
                return token(T::invalid, p, next);
        return token(T::cdataSectionOpen, p, next);
    }

    // After `</`: a name (colons anywhere), optional white space, `>`.
    // *nameEnd is the end of the name once the tag is complete.
    static T scanEndTag(const XML_Encoding* enc, const char* p, const char* end, const char** next,
                        const char** nameEnd) {
        if (p == end)
            return T::partialToken;
        T code;
        int n = nameCharAt<true>(p, end, cls(enc, p), &code);
        if (!n)
            return fail(code, p, next);
        p += n;
        while (p != end) {
            C c = cls(enc, p);
            if (c == C::colon) {
                p += U;
                continue;
            }
            if (isSpace(c)) {
                *nameEnd = p;
                for (p += U; p != end; p += U) {
                    c = cls(enc, p);
                    if (c == C::greaterThan)
                        return token(T::endTag, p + U, next);
                    if (!isSpace(c))
                        return token(T::invalid, p, next);
                }
                return T::partialToken;
            }
            if (c == C::greaterThan) {
                *nameEnd = p;
                return token(T::endTag, p + U, next);
            }
            n = nameCharAt<false>(p, end, c, &code);
            if (!n)
                return fail(code, p, next);
            p += n;
        }
        return T::partialToken;
    }

    // The rest of an element or attribute name whose first character has
    // been taken: at most one colon, followed by a name-start character.
    // Answers the position of the first character after the name, or null
    // with *code set; *colonSeen tells whether the name has its colon.
    static const char* scanQName(const XML_Encoding* enc, const char* p, const char* end, T* code,
                                 const char** bad, bool* colonSeenOut) {
        bool& colonSeen = *colonSeenOut;
        colonSeen = false;
        while (p != end) {
            C c = cls(enc, p);
            if (inSet(c, plainNameChars)) {
                p += U;
                continue;
            }
            int n;
            if (c == C::colon) {
                if (colonSeen) {
                    *code = T::invalid;
                    *bad = p;
                    return nullptr;
                }
                colonSeen = true;
                p += U;
                if (p == end)
                    break;
                n = nameCharAt<true>(p, end, cls(enc, p), code);
            } else {
                switch (c) {
                case C::nameStart:
                case C::hexLetter:
                case C::digit:
                case C::nameChar:
                case C::minus:
                    p += U;
                    continue;
                case C::nonAscii:
                case C::lead2:
                case C::lead3:
                case C::lead4:
                    n = nameCharAt<false>(p, end, c, code);
                    break;
                default:
                    return p;
                }
            }
            if (!n) {
                *bad = p;
                return nullptr;
            }
            p += n;
        }
        *code = T::partialToken;
        *bad = nullptr;
        return nullptr;
    }

    // Closes a tag at p (`>` or `/>`).
    static T closeTag(const XML_Encoding* enc, const char* p, const char* end, const char** next,
                      bool attributes) {
        if (cls(enc, p) == C::greaterThan)
            return token(attributes ? T::startTagWithAttributes : T::startTagNoAttributes, p + U, next);
        p += U;
        if (p == end)
            return T::partialToken;
        if (cls(enc, p) != C::greaterThan)
            return token(T::invalid, p, next);
        return token(attributes ? T::emptyElementWithAttributes : T::emptyElementNoAttributes, p + U,
                     next);
    }

    static T failAt(T code, const char* bad, const char** next) {
        if (code == T::invalid)
            *next = bad;
        return code;
    }

    // The first unit after p that is not white space, or null when the range
    // ends first (the unit at p is passed over).
    static const char* passSpaces(const XML_Encoding* enc, const char* p, const char* end) {
        do {
            p += U;
            if (p == end)
                return nullptr;
        } while (isSpace(cls(enc, p)));
        return p;
    }

    // After `<` and the first character of the element name; *nameEnd is
    // the end of the name once the tag is complete, and *facts describes
    // the tag then.
    static T scanStartTag(const XML_Encoding* enc, const char* p, const char* end, const char** next,
                          const char** nameEnd, TagFacts* facts) {
        T code;
        const char* bad;
        bool colon;
        facts->count = 0;
        p = scanQName(enc, p, end, &code, &bad, &facts->colon);
        if (!p)
            return failAt(code, bad, next);
        *nameEnd = p;
        bool attributes = false;
        for (;;) {
            // p is just after the element name or after a closing quote.
            C c = cls(enc, p);
            if (c == C::greaterThan || c == C::solidus)
                return closeTag(enc, p, end, next, attributes);
            if (!isSpace(c))
                return token(T::invalid, p, next);
            p = passSpaces(enc, p, end);
            if (!p)
                return T::partialToken;
            c = cls(enc, p);
            if (c == C::greaterThan || c == C::solidus)
                return closeTag(enc, p, end, next, attributes);
            // An attribute: name, `=`, quoted value.
            const char* name = p;
            int n = nameCharAt<true>(p, end, c, &code);
            if (!n)
                return fail(code, p, next);
            p = scanQName(enc, p + n, end, &code, &bad, &colon);
            if (!p)
                return failAt(code, bad, next);
            const char* attributeNameEnd = p;
            if (end - p >= 2 * U && F::is(p, '=') && (F::is(p + U, '"') || F::is(p + U, '\''))) {
                // name="..." or name='...', the common form.
                p += U;
                c = cls(enc, p);
            } else {
                c = cls(enc, p);
                while (isSpace(c)) {
                    p += U;
                    if (p == end)
                        return T::partialToken;
                    c = cls(enc, p);
                }
                if (c != C::equals)
                    return token(T::invalid, p, next);
                p = passSpaces(enc, p, end);
                if (!p)
                    return T::partialToken;
                c = cls(enc, p);
                if (c != C::quote && c != C::apostrophe)
                    return token(T::invalid, p, next);
            }
            C open = c;
            const char* valueStart = p + U;
            auto openByte = static_cast<unsigned char>(c == C::quote ? '"' : '\'');
            // As collectAttributes sets them: both 0 for a reference, a tab
            // or a line end, normalized 0 for a space at either end or beside
            // another.
            unsigned char normalized = 1;
            unsigned char plainCdata = 1;
            for (p += U;;) {
                // To the next unit that needs a look: eight bytes at a time
                // while they last, then unit by unit.
                for (;;) {
                    if constexpr (U == 1) {
                        if (end - p >= 8) {
                            if (std::uint64_t specials = valueSpecials8(p, openByte)) {
                                p += std::countr_zero(specials) >> 3;
                                break;
                            }
                            p += 8;
                            continue;
                        }
                    }
                    while (end - p >= U && plain(cls(enc, p), valueStops | spaceStops))
                        p += U;
                    break;
                }
                if (p == end)
                    return T::partialToken;
                c = cls(enc, p);
                if (c == open)
                    break;
                switch (c) {
                case C::lessThan:
                    return token(T::invalid, p, next);
                case C::space:
                    if (!F::is(p, ' '))
                        normalized = plainCdata = 0;
                    else if (p == valueStart ||
                             (end - p >= 2 * U && (F::is(p + U, ' ') || cls(enc, p + U) == open)))
                        normalized = 0;
                    p += U;
                    break;
                case C::carriageReturn:
                case C::lineFeed:
                    normalized = plainCdata = 0;
                    p += U;
                    break;
                case C::ampersand: {
                    normalized = plainCdata = 0;
                    const char* after = p;
                    T ref = scanRef(enc, p + U, end, &after);
                    if (ref != T::entityReference && ref != T::charReference) {
                        if (ref == T::invalid)
                            *next = after;
                        return ref;
                    }
                    p = after;
                    break;
                }
                default:
                    n = anyCharAt(p, end, c, &code);
                    if (!n)
                        return fail(code, p, next);
                    p += n;
                }
            }
            if (facts->count < facts->room)
                facts->spans[facts->count] = {
                    name,       attributeNameEnd, U == 1 ? nameWordAt(name, attributeNameEnd - name, end) : 0,
                    valueStart, p,                normalized,
                    plainCdata};
            ++facts->count;
            attributes = true;
            p += U;
            if (p == end)
                return T::partialToken;
        }
    }

    // After `</`: the end tag of the open element, or `</name>` with a name
    // of plain characters, read at once; noToken for any other.
    template <class Expected>
    XML_HOT_INLINE static T simpleEndTag(const XML_Encoding* enc, const char* name,
                                         const char* end, const char** next,
                                         const char** nameEnd, Expected expected) {
        if (const XML_ExpectedName* e = expected();
            // A name with a word has one to eight bytes.
            e && e->word && end - name >= 8 && end - name >= e->length + U &&
            (loadWord(name) & nameWordMask(e->length)) == e->word &&
            F::is(name + e->length, '>')) {
            *nameEnd = name + e->length;
            return token(T::endTag, *nameEnd + U, next);
        }
        if (name != end && inSet(cls(enc, name), plainNameStarts)) {
            const char* q = skipPlainName(enc, name + U, end);
            if (q != end && cls(enc, q) == C::greaterThan) {
                *nameEnd = q;
                return token(T::endTag, q + U, next);
            }
        }
        return T::noToken;
    }

    // After `<` and a character of class plainNameStarts: `<name>` or
    // `<name/>` with a name of plain characters, read at once; noToken for
    // any other start tag.
    XML_HOT_INLINE static T simpleStartTag(const XML_Encoding* enc, const char* p,
                                           const char* end, const char** next,
                                           const char** nameEnd) {
        const char* q = skipPlainName(enc, p + U, end);
        if (q != end) {
            C after = cls(enc, q);
            if (after == C::greaterThan) {
                *nameEnd = q;
                return token(T::startTagNoAttributes, q + U, next);
            }
            if (after == C::solidus && end - q >= 2 * U && F::is(q + U, '>')) {
                *nameEnd = q;
                return token(T::emptyElementNoAttributes, q + 2 * U, next);
            }
        }
        return T::noToken;
    }

    // The common tokens of content read at once: a tag without attributes
    // (see simpleEndTag and simpleStartTag) and, in 8-bit text, character
    // data that starts with a character needing no look or a whole
    // character or entity reference; noToken for any other token, which the
    // full scan reads.
    template <class Expected>
    XML_HOT_INLINE static T quickToken(const XML_Encoding* enc, const char* p, const char* end,
                                       const char** next, const char** nameEnd,
                                       Expected expected) {
        // Like every entry point, the scan ends at the last whole unit: a
        // UTF-16 range may end inside a unit, and the scanners step over
        // whole units until they meet end.
        end = evenEnd(p, end);
        if (end - p < 2 * U)
            return T::noToken;
        if (F::is(p, '<')) {
            p += U;
            C c = cls(enc, p);
            if (c == C::solidus)
                return simpleEndTag(enc, p + U, end, next, nameEnd, expected);
            if (inSet(c, plainNameStarts))
                return simpleStartTag(enc, p, end, next, nameEnd);
            return T::noToken;
        }
        if constexpr (U == 1) {
            // Character data and references of 8-bit text; those of UTF-16
            // text gain nothing by it.
            C c = cls(enc, p);
            if (plain(c, contentStops))
                return contentData(enc, p + U, end, next);
            if (c == C::ampersand) {
                const char* after = p;
                T code = scanRef(enc, p + U, end, &after);
                if (code == T::entityReference || code == T::charReference) {
                    *next = after;
                    return code;
                }
            }
        }
        return T::noToken;
    }

    // After `<` in content.
    template <class Expected>
    XML_HOT_INLINE static T scanLt(const XML_Encoding* enc, const char* p, const char* end,
                                   const char** next, const char** nameEnd, Expected expected,
                                   TagFacts* facts) {
        if (p == end)
            return T::partialToken;
        C c = cls(enc, p);
        switch (c) {
        case C::exclamation:
            p += U;
            if (p == end)
                return T::partialToken;
            switch (cls(enc, p)) {
            case C::minus:
                return scanComment(enc, p + U, end, next);
            case C::leftBracket:
                return scanCdataOpen(p + U, end, next);
            default:
                return token(T::invalid, p, next);
            }
        case C::question:
            return scanPi(enc, p + U, end, next);
        case C::solidus: {
            const char* name = p + U;
            T code = simpleEndTag(enc, name, end, next, nameEnd, expected);
            if (code != T::noToken)
                return code;
            return scanEndTag(enc, name, end, next, nameEnd);
        }
        default: {
            if (inSet(c, plainNameStarts)) {
                T code = simpleStartTag(enc, p, end, next, nameEnd);
                if (code != T::noToken) {
                    facts->colon = false;
                    return code;
                }
                if (p + U == end)
                    return T::partialToken;
                return scanStartTag(enc, p + U, end, next, nameEnd, facts);
            }
            T code;
            int n = nameCharAt<true>(p, end, c, &code);
            if (!n)
                return fail(code, p, next);
            if (p + n == end)
                return T::partialToken;
            return scanStartTag(enc, p + n, end, next, nameEnd, facts);
        }
        }
    }

    // Classes that never end a run of character data in content.
    static constexpr unsigned long long contentStops =
        (1ull << static_cast<int>(C::nonXml)) | (1ull << static_cast<int>(C::malformed)) |
        (1ull << static_cast<int>(C::lessThan)) | (1ull << static_cast<int>(C::ampersand)) |
        (1ull << static_cast<int>(C::rightBracket)) | (1ull << static_cast<int>(C::lead2)) |
        (1ull << static_cast<int>(C::lead3)) | (1ull << static_cast<int>(C::lead4)) |
        (1ull << static_cast<int>(C::trail)) | (1ull << static_cast<int>(C::carriageReturn)) |
        (1ull << static_cast<int>(C::lineFeed));
    // Classes that need a look inside an attribute value.
    static constexpr unsigned long long valueStops =
        (1ull << static_cast<int>(C::nonXml)) | (1ull << static_cast<int>(C::malformed)) |
        (1ull << static_cast<int>(C::lessThan)) | (1ull << static_cast<int>(C::ampersand)) |
        (1ull << static_cast<int>(C::lead2)) | (1ull << static_cast<int>(C::lead3)) |
        (1ull << static_cast<int>(C::lead4)) | (1ull << static_cast<int>(C::trail)) |
        (1ull << static_cast<int>(C::quote)) | (1ull << static_cast<int>(C::apostrophe));
    // White space, which a scan that sets the normalised flag looks at.
    static constexpr unsigned long long spaceStops =
        classSet(C::space, C::carriageReturn, C::lineFeed);
    static bool plain(C c, unsigned long long stops) {
        return !((stops >> static_cast<int>(c)) & 1u);
    }

    // Eight bytes of ASCII that need no look at their class in any 8-bit
    // record: none is a control character, `<`, `&`, `]` or above 0x7F.
    static bool plainAscii8(const char* p) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
        auto hasZero = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
        return ((w & highs) | ((w - ones * 0x20) & ~w & highs) | hasZero(w ^ (ones * '<')) |
                hasZero(w ^ (ones * '&')) | hasZero(w ^ (ones * ']'))) == 0;
    }

    // The high bit of the first byte among the eight at p that may not be
    // passed over in a value opened by the quote byte quote, in every 8-bit
    // record: a control character, a space, that quote, `&`, `<` or a byte
    // above 0x7F (bits of later bytes may be set too); 0 when there is none.
    static std::uint64_t valueSpecials8(const char* p, unsigned char quote) {
        std::uint64_t w = loadWord(p);
        constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
        auto hasZero = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
        return (w & highs) | ((w - ones * 0x21) & ~w & highs) | hasZero(w ^ (ones * quote)) |
               hasZero(w ^ (ones * '&')) | hasZero(w ^ (ones * '<'));
    }

    // A run of character data in content from p; answers dataChars.
    static T contentData(const XML_Encoding* enc, const char* p, const char* end, const char** next) {
        // Short text before a tag, a reference or a line end ends at once.
        if (p != end &&
            inSet(cls(enc, p), classSet(C::lessThan, C::ampersand, C::carriageReturn, C::lineFeed)))
            return token(T::dataChars, p, next);
        for (;;) {
            if constexpr (U == 1) {
                while (end - p >= 8 && plainAscii8(p))
                    p += 8;
            }
            while (end - p >= 4 * U && plain(cls(enc, p), contentStops) &&
                   plain(cls(enc, p + U), contentStops) && plain(cls(enc, p + 2 * U), contentStops) &&
                   plain(cls(enc, p + 3 * U), contentStops))
                p += 4 * U;
            if (p == end)
                break;
            C c = cls(enc, p);
            if (plain(c, contentStops)) {
                p += U;
                continue;
            }
            if (isLead(c)) {
                int n;
                if (!dataLeadOk(p, end, c, &n))
                    break;
                p += n;
                continue;
            }
            if (c == C::rightBracket) {
                // Stop before a `]` that may begin or begins `]]>`.
                if (end - p < 3 * U || (F::is(p + U, ']') && F::is(p + 2 * U, '>')))
                    break;
                p += U;
                continue;
            }
            break;
        }
        return token(T::dataChars, p, next);
    }

    static T contentTok(const XML_Encoding* enc, const char* p, const char* end, const char** next) {
        const char* nameEnd;
        TagFacts facts{nullptr, 0, 0, false};
        return contentTokNamed(enc, p, end, next, &nameEnd, expectNothing, &facts);
    }
    static const XML_ExpectedName* expectNothing() { return nullptr; }

    // contentTok that also gives the end of the element name of a start,
    // empty-element or end tag in *nameEnd, and of a start or empty-element
    // tag with a name not of plain characters or with attributes what *facts
    // holds (see scanStartTag). An end tag of the name that expected()
    // answers (when it answers one) is found without a scan of the name.
    template <class Expected>
    XML_HOT_INLINE static T contentTokNamed(const XML_Encoding* enc, const char* p,
                                            const char* end, const char** next,
                                            const char** nameEnd, Expected expected,
                                            TagFacts* facts) {
        if (p == end)
            return T::noToken;
        end = evenEnd(p, end);
        if (p == end)
            return T::partialToken;
        C c = cls(enc, p);
        if (c == C::lessThan)
            return scanLt(enc, p + U, end, next, nameEnd, expected, facts);
        switch (c) {
        case C::ampersand:
            return scanRef(enc, p + U, end, next);
        case C::carriageReturn:
            p += U;
            if (p == end)
                return T::trailingCR;
            if (cls(enc, p) == C::lineFeed)
                p += U;
            return token(T::dataNewline, p, next);
        case C::lineFeed:
            return token(T::dataNewline, p + U, next);
        case C::rightBracket:
            p += U;
            if (p == end)
                return T::trailingBracket;
            if (F::is(p, ']')) {
                if (p + U == end)
                    return T::trailingBracket;
                if (F::is(p + U, '>'))
                    return token(T::invalid, p + U, next);
            }
            break;
        case C::nonXml:
        case C::malformed:
        case C::trail:
            return token(T::invalid, p, next);
        case C::lead2:
        case C::lead3:
        case C::lead4: {
            T code;
            int n = anyCharAt(p, end, c, &code);
            if (!n)
                return fail(code, p, next);
            p += n;
            break;
        }
        default:
            p += U;
            break;
        }
        return contentData(enc, p, end, next);
    }

    static T cdataTok(const XML_Encoding* enc, const char* p, const char* end, const char** next) {
        if (p == end)
            return T::noToken;
        end = evenEnd(p, end);
        if (p == end)
            return T::partialToken;
        C c = cls(enc, p);
        switch (c) {
        case C::rightBracket:
            if (p + U == end)
                return T::partialToken;
            if (F::is(p + U, ']')) {
                if (p + 2 * U == end)
                    return T::partialToken;
                if (F::is(p + 2 * U, '>'))
                    return token(T::cdataSectionClose, p + 3 * U, next);
            }
            p += U;
            break;
        case C::carriageReturn:
            p += U;
            if (p == end)
                return T::partialToken;
            if (cls(enc, p) == C::lineFeed)
                p += U;
            return token(T::dataNewline, p, next);
        case C::lineFeed:
            return token(T::dataNewline, p + U, next);
        default: {
            T code;
            int n = anyCharAt(p, end, c, &code);
            if (!n)
                return fail(code, p, next);
            p += n;
            break;
        }
        }
        while (p != end) {
            c = cls(enc, p);
            switch (c) {
            case C::nonXml:
            case C::malformed:
            case C::trail:
            case C::rightBracket:
            case C::carriageReturn:
            case C::lineFeed:
                return token(T::dataChars, p, next);
            case C::lead2:
            case C::lead3:
            case C::lead4: {
                int n;
                if (!dataLeadOk(p, end, c, &n))
                    return token(T::dataChars, p, next);
                p += n;
                break;
            }
            default:
                p += U;
            }
        }
        return token(T::dataChars, p, next);
    }

    // Shared by the attribute-value and entity-value scanners: a line end at p.
    static T newline(const XML_Encoding* enc, const char* p, const char* end, const char** next) {
        if (cls(enc, p) == C::lineFeed)
            return token(T::dataNewline, p + U, next);
        p += U;
        if (p == end)
            return T::trailingCR;
        if (cls(enc, p) == C::lineFeed)
            p += U;
        return token(T::dataNewline, p, next);
    }

    static T attributeValueTok(const XML_Encoding* enc, const char* p, const char* end,
                               const char** next) {
        if (p == end)
            return T::noToken;
        end = evenEnd(p, end);
        if (p == end)
            return T::partialToken;
        const char* start = p;
        while (p != end) {
            switch (cls(enc, p)) {
            case C::ampersand:
                if (p == start)
                    return scanRef(enc, p + U, end, next);
                return token(T::dataChars, p, next);
            case C::lessThan:
                return token(T::invalid, p, next);
            case C::carriageReturn:
            case C::lineFeed:
                if (p == start)
                    return newline(enc, p, end, next);
                return token(T::dataChars, p, next);
            case C::space:
                if (p == start)
                    return token(T::attributeValueSpace, p + U, next);
                return token(T::dataChars, p, next);
            default:
                p += U;
            }
        }
        return token(T::dataChars, p, next);
    }

    // Operations on accepted text.

    static int equalsAsciiWord(const XML_Encoding*, const char* p, const char* end, const char* word) {
        for (; *word; ++word, p += U)
            if (end - p < U || !F::is(p, *word))
                return 0;
        return p == end;
    }

    static int measureName(const XML_Encoding* enc, const char* start) {
        const char* p = start;
        for (;;) {
            C c = cls(enc, p);
            switch (c) {
            case C::nameStart:
            case C::colon:
            case C::hexLetter:
            case C::digit:
            case C::nameChar:
            case C::minus:
            case C::nonAscii:
                p += U;
                break;
            case C::lead2:
            case C::lead3:
            case C::lead4:
                p += F::leadLength(c);
                break;
            default:
                return static_cast<int>(p - start);
            }
        }
    }

    static const char* skipWhitespace(const XML_Encoding* enc, const char* p) {
        while (isSpace(cls(enc, p)))
            p += U;
        return p;
    }

    // Classes that matter to collectAttributes inside a value and inside a
    // name; runs of the others are passed over at once.
    static constexpr unsigned long long valueRunStops =
        classSet(C::quote, C::apostrophe, C::ampersand, C::space, C::carriageReturn, C::lineFeed,
                 C::lead2, C::lead3, C::lead4);
    static constexpr unsigned long long nameRunStops =
        classSet(C::quote, C::apostrophe, C::space, C::carriageReturn, C::lineFeed,
                 C::greaterThan, C::solidus, C::equals, C::lead2, C::lead3, C::lead4);

    static int collectAttributes(const XML_Encoding* enc, const char* p, std::int32_t maximum,
                                 XML_AttributeSpan* spans) {
        enum { other, inName, inValue } state = inName;
        C open = C::quote;
        int count = 0;
        for (p += U;; p += U) {
            C c = cls(enc, p);
            switch (c) {
            case C::lead2:
            case C::lead3:
            case C::lead4:
            case C::nameStart:
            case C::hexLetter:
            case C::nonAscii:
                if (state == other) {
                    if (count < maximum) {
                        spans[count].name = p;
                        spans[count].nameWord = 0;
                        spans[count].normalized = 1;
                        spans[count].plainCdata = 1;
                    }
                    state = inName;
                }
                if (isLead(c))
                    p += F::leadLength(c) - U;
                break;
            case C::quote:
            case C::apostrophe:
                if (state != inValue) {
                    if (count < maximum)
                        spans[count].valueStart = p + U;
                    state = inValue;
                    open = c;
                } else if (c == open) {
                    if (count < maximum)
                        spans[count].valueEnd = p;
                    ++count;
                    state = other;
                }
                break;
            case C::ampersand:
                if (state == inValue && count < maximum)
                    spans[count].normalized = spans[count].plainCdata = 0;
                break;
            case C::equals:
                if (state == inName) {
                    if (count < maximum)
                        spans[count].nameEnd = p;
                    state = other;
                }
                break;
            case C::space:
                if (state == inName) {
                    if (count < maximum)
                        spans[count].nameEnd = p;
                    state = other;
                } else if (state == inValue && count < maximum && !F::is(p, ' ')) {
                    spans[count].normalized = spans[count].plainCdata = 0;
                } else if (state == inValue && count < maximum && spans[count].normalized) {
                    if (p == spans[count].valueStart)
                        spans[count].normalized = 0;
                    else {
                        C after = cls(enc, p + U);
                        if (F::is(p + U, ' ') || after == open)
                            spans[count].normalized = 0;
                    }
                }
                break;
            case C::carriageReturn:
            case C::lineFeed:
                if (state == inName) {
                    if (count < maximum)
                        spans[count].nameEnd = p;
                    state = other;
                } else if (state == inValue && count < maximum) {
                    spans[count].normalized = spans[count].plainCdata = 0;
                }
                break;
            case C::greaterThan:
            case C::solidus:
                if (state != inValue)
                    return count;
                break;
            default:
                break;
            }
            if (state != other) {
                unsigned long long stops = state == inValue ? valueRunStops : nameRunStops;
                while (plain(cls(enc, p + U), stops))
                    p += U;
            }
        }
    }

    static int decodeCharReference(const XML_Encoding*, const char* p) {
        p += 2 * U;
        int value = 0;
        if (F::is(p, 'x')) {
            for (p += U; !F::is(p, ';'); p += U) {
                int a = F::ascii(p);
                int digit = a >= '0' && a <= '9'   ? a - '0'
                            : a >= 'A' && a <= 'F' ? a - 'A' + 10
                            : a >= 'a' && a <= 'f' ? a - 'a' + 10
                                                   : -1;
                if (digit < 0)
                    return -1;
                value = value * 16 + digit;
                if (value >= 0x110000)
                    return -1;
            }
        } else {
            for (; !F::is(p, ';'); p += U) {
                int a = F::ascii(p);
                if (a < '0' || a > '9')
                    return -1;
                value = value * 10 + (a - '0');
                if (value >= 0x110000)
                    return -1;
            }
        }
        return checkCharacterNumber(value);
    }

    static int builtinEntityChar(const XML_Encoding* enc, const char* start, const char* end) {
        if constexpr (U == 1) {
            // The five names by their length, byte by byte.
            switch (end - start) {
            case 2:
                if (start[1] != 't')
                    return 0;
                return start[0] == 'l' ? 0x3C : start[0] == 'g' ? 0x3E : 0;
            case 3:
                return start[0] == 'a' && start[1] == 'm' && start[2] == 'p' ? 0x26 : 0;
            case 4:
                if (std::memcmp(start, "apos", 4) == 0)
                    return 0x27;
                return std::memcmp(start, "quot", 4) == 0 ? 0x22 : 0;
            default:
                return 0;
            }
        }
        static const struct {
            const char* name;
            int ch;
        } builtins[] = {{"lt", 0x3C}, {"gt", 0x3E}, {"amp", 0x26}, {"apos", 0x27}, {"quot", 0x22}};
        for (const auto& b : builtins)
            if (equalsAsciiWord(enc, start, end, b.name))
                return b.ch;
        return 0;
    }

    // Moves the position over one character (a CR with the LF after it).
    static const char* advanceOne(const XML_Encoding* enc, const char* p, const char* end,
                                  XML_Position* pos) {
        C c = cls(enc, p);
        switch (c) {
        case C::lead2:
        case C::lead3:
        case C::lead4: {
            // A character cut off by end counts once and ends the walk.
            std::ptrdiff_t n = F::leadLength(c);
            ++pos->column;
            return p + (n < end - p ? n : end - p);
        }
        case C::carriageReturn:
            ++pos->line;
            pos->column = 0;
            p += U;
            if (end - p >= U && cls(enc, p) == C::lineFeed)
                p += U;
            return p;
        case C::lineFeed:
            ++pos->line;
            pos->column = 0;
            return p + U;
        default:
            ++pos->column;
            return p + U;
        }
    }

    // advancePosition reads 16-byte blocks as the compilers' generic vectors:
    // one lane per unit, a UTF-16 unit with its bytes in host order.
    typedef std::uint8_t ByteLanes __attribute__((vector_size(16)));
    typedef std::uint16_t UnitLanes __attribute__((vector_size(16)));
    using Lanes = std::conditional_t<U == 1, ByteLanes, UnitLanes>;
    using Lane = std::conditional_t<U == 1, std::uint8_t, std::uint16_t>;
    static constexpr int laneBits = 8 * U;

    // The unit value v as a lane loaded from memory holds it.
    static constexpr Lane laneValue(unsigned v) {
        constexpr bool swapped =
            U == 2 && std::is_same_v<F, Family16BE> != (std::endian::native == std::endian::big);
        return static_cast<Lane>(swapped ? ((v & 0xFF) << 8) | (v >> 8) : v);
    }
    static Lanes splat(unsigned v) {
        Lanes s = {};
        return s + laneValue(v);
    }
    static Lanes loadLanes(const char* p) {
        Lanes v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    // The special units take advanceOne: a unit that may start a multi-unit
    // character (any non-ASCII byte; a high surrogate) and a CR, but for a CR
    // right before a LF, which goes as a column since the LF ends the line.
    // Every other unit is one column, LF a line end. (UTF-16 units below
    // 0x100 take the ISO-8859-1 classes, none a lead.)
    static Lanes leadLanes(Lanes v) {
        if constexpr (U == 1)
            return static_cast<Lanes>(v >= splat(0x80));
        else
            return static_cast<Lanes>((v & splat(0xFC00)) == splat(0xD800));
    }
    static Lanes equalLanes(Lanes v, unsigned unit) { return static_cast<Lanes>(v == splat(unit)); }
    static bool isSpecialUnit(const char* p) {
        if constexpr (U == 1) {
            unsigned b = byteAt(p, 0);
            return b >= 0x80 || b == '\r';
        } else {
            return (F::hi(p) & 0xFC) == 0xD8 || (F::hi(p) == 0 && F::lo(p) == '\r');
        }
    }
    static bool isFeedUnit(const char* p) { return F::is(p, '\n'); }
    static bool anyLane(Lanes v) {
        std::uint64_t w[2];
        std::memcpy(w, &v, sizeof w);
        return (w[0] | w[1]) != 0;
    }
    // The lanes of a mask as two words, lane 0 in the low bits of w[0].
    static void maskWords(Lanes v, std::uint64_t w[2]) {
        std::memcpy(w, &v, 2 * sizeof *w);
        if constexpr (std::endian::native == std::endian::big) {
            w[0] = __builtin_bswap64(w[0]);
            w[1] = __builtin_bswap64(w[1]);
        }
    }
    // Number of set lanes in a word of a mask.
    static std::uint32_t countLanes(std::uint64_t w) {
        constexpr std::uint64_t ones = U == 1 ? 0x0101010101010101u : 0x0001000100010001u;
        return static_cast<std::uint32_t>(((w & ones) * ones) >> (64 - laneBits));
    }
    // Sum of the lanes of acc, each at most 252.
    static std::uint32_t sumLanes(Lanes acc) {
        std::uint64_t w[2];
        std::memcpy(w, &acc, sizeof w);
        std::uint64_t t;
        if constexpr (U == 1) {
            constexpr std::uint64_t m = 0x00FF00FF00FF00FFu;
            t = (w[0] & m) + ((w[0] >> 8) & m) + (w[1] & m) + ((w[1] >> 8) & m);
        } else {
            t = w[0] + w[1];
        }
        return static_cast<std::uint32_t>((t * 0x0001000100010001u) >> 48);
    }

    // The low n bits (0 to 128) of a two-word mask.
    static void lowBits(int n, std::uint64_t m[2]) {
        constexpr std::uint64_t all = ~std::uint64_t{0};
        m[0] = n >= 64 ? all : (std::uint64_t{1} << n) - 1;
        m[1] = n <= 64 ? 0 : n >= 128 ? all : (std::uint64_t{1} << (n - 64)) - 1;
    }

    // Moves *at over the bytes [i, j) of a block, units of one column each;
    // f holds the block's LF lanes, those below i cleared.
    static void segment(const std::uint64_t f[2], int i, int j, XML_Position* at) {
        std::uint64_t m[2];
        lowBits(8 * j, m);
        std::uint64_t f0 = f[0] & m[0], f1 = f[1] & m[1];
        if (f0 | f1) {
            at->line += countLanes(f0) + countLanes(f1);
            int top = f1 ? 127 - std::countl_zero(f1) : 63 - std::countl_zero(f0);
            at->column = static_cast<std::uint32_t>((j - (top + 1) / 8) / U);
        } else {
            at->column += static_cast<std::uint32_t>((j - i) / U);
        }
    }

    // Moves p over whole 64-byte steps of [p, stop) that hold no special unit
    // and adds the LFs passed to *feeds.
    static const char* cleanSteps(const char* p, const char* stop, std::uint32_t* feeds) {
        // CRs without a LF after them, read in the block one unit further on.
        auto loneCr = [&](const char* q, Lanes b) {
            return equalLanes(b, '\r') & ~equalLanes(loadLanes(q + U), '\n');
        };
        // The LF counts add up in the lanes of acc, at most four a step, for
        // at most 63 steps.
        while (stop - p >= 64) {
            std::ptrdiff_t steps = (stop - p) / 64;
            const char* last = p + 64 * (steps < 63 ? steps : 63);
            Lanes acc = {};
            for (; p != last; p += 64) {
                Lanes b0 = loadLanes(p), b1 = loadLanes(p + 16);
                Lanes b2 = loadLanes(p + 32), b3 = loadLanes(p + 48);
                Lanes leads;
                if constexpr (U == 1)
                    leads = (b0 | b1 | b2 | b3) & splat(0x80);
                else
                    leads = leadLanes(b0) | leadLanes(b1) | leadLanes(b2) | leadLanes(b3);
                Lanes crs = equalLanes(b0, '\r') | equalLanes(b1, '\r') | equalLanes(b2, '\r') |
                            equalLanes(b3, '\r');
                if (anyLane(leads | crs) &&
                    (anyLane(leads) || stop - p < 64 + U ||
                     anyLane(loneCr(p, b0) | loneCr(p + 16, b1) | loneCr(p + 32, b2) |
                             loneCr(p + 48, b3))))
                    break;
                acc -= equalLanes(b0, '\n') + equalLanes(b1, '\n') + equalLanes(b2, '\n') +
                       equalLanes(b3, '\n');
            }
            *feeds += sumLanes(acc);
            if (p != last)
                break;
        }
        return p;
    }

    // The end of the last LF in [run, q), which holds one.
    static const char* afterLastFeed(const char* run, const char* q) {
        for (; q - run >= 16; q -= 16) {
            std::uint64_t f[2];
            maskWords(equalLanes(loadLanes(q - 16), '\n'), f);
            if (f[0] | f[1]) {
                int top = f[1] ? 127 - std::countl_zero(f[1]) : 63 - std::countl_zero(f[0]);
                return q - 16 + (top + 1) / 8;
            }
        }
        while (!isFeedUnit(q - U))
            q -= U;
        return q;
    }

    // For short ranges: eight bytes a step while they hold no special unit,
    // the units of other steps and the rest by advanceOne.
    static void shortSteps(const XML_Encoding* enc, const char* p, const char* stop,
                           const char* end, XML_Position* at) {
        constexpr std::uint64_t one = U == 1 ? 0x0101010101010101u : 0x0001000100010001u;
        constexpr std::uint64_t top = one << (laneBits - 1);  // top bit of each lane
        constexpr std::uint64_t low = top - one;              // the other bits
        auto lanesEqual = [](std::uint64_t w, std::uint64_t value) {
            std::uint64_t x = w ^ (one * value);
            return ~(((x & low) + low) | x) & top;
        };
        while (stop - p >= 8) {
            std::uint64_t w = F::lanes(p);
            std::uint64_t feeds = lanesEqual(w, '\n');
            std::uint64_t leads = U == 1 ? w & top : lanesEqual(w & (one * 0xFC00), 0xD800);
            if (leads | (lanesEqual(w, '\r') & ~(feeds >> laneBits))) {
                for (const char* next = p + 8; p < next;)
                    p = advanceOne(enc, p, end, at);
                continue;
            }
            if (feeds) {
                at->line += countLanes(feeds >> (laneBits - 1));
                int last = (63 - std::countl_zero(feeds)) / laneBits;  // lane of the last LF
                at->column = static_cast<std::uint32_t>(8 / U - 1 - last);
            } else {
                at->column += 8 / U;
            }
            p += 8;
        }
        while (p < stop)
            p = advanceOne(enc, p, end, at);
    }

    // Moves p and *at block by block over [p, stop), each special unit by
    // advanceOne, until four blocks in a row held none. The range that p is
    // in holds a block at least: its last block ends at stop and may start
    // before p.
    static const char* blockSteps(const XML_Encoding* enc, const char* p, const char* stop,
                                  const char* end, XML_Position* at) {
        for (int cleanBlocks = 0; p < stop && cleanBlocks < 4;) {
            const char* b = p;
            int i = 0;
            if (stop - p < 16) {
                b = stop - 16;
                i = static_cast<int>(p - b);
            }
            Lanes v = loadLanes(b);
            Lanes crs = equalLanes(v, '\r');
            if (stop - b >= 16 + U)
                crs &= ~equalLanes(loadLanes(b + U), '\n');
            std::uint64_t s[2], f[2], m[2];
            maskWords(leadLanes(v) | crs, s);
            maskWords(equalLanes(v, '\n'), f);
            lowBits(8 * i, m);
            s[0] &= ~m[0];
            s[1] &= ~m[1];
            f[0] &= ~m[0];
            f[1] &= ~m[1];
            if (!(s[0] | s[1])) {
                segment(f, i, 16, at);
                p = b + 16;
                ++cleanBlocks;
                continue;
            }
            cleanBlocks = 0;
            for (;;) {
                int j = s[0] ? std::countr_zero(s[0]) / 8 : s[1] ? 8 + std::countr_zero(s[1]) / 8 : 16;
                segment(f, i, j, at);
                if (j == 16) {
                    p = b + 16;
                    break;
                }
                // Special units in a row go without the masks.
                p = b + j;
                do
                    p = advanceOne(enc, p, end, at);
                while (p - b < 16 && isSpecialUnit(p));
                if (p - b >= 16)
                    break;
                i = static_cast<int>(p - b);
                lowBits(8 * i, m);
                s[0] &= ~m[0];
                s[1] &= ~m[1];
                f[0] &= ~m[0];
                f[1] &= ~m[1];
            }
        }
        return p;
    }

    // Long runs without special units go 64 bytes a step, counting only LFs;
    // the column after such a run is counted back from its end. The rest goes
    // by blocks. [p, stop) holds 32 bytes at least.
    [[gnu::noinline]] static void longSteps(const XML_Encoding* enc, const char* p,
                                            const char* stop, const char* end, XML_Position* pos) {
        XML_Position at = *pos;
        while (p < stop) {
            if (stop - p >= 64) {
                const char* run = p;
                std::uint32_t feeds = 0;
                p = cleanSteps(p, stop, &feeds);
                if (feeds) {
                    at.line += feeds;
                    at.column = static_cast<std::uint32_t>((p - afterLastFeed(run, p)) / U);
                } else {
                    at.column += static_cast<std::uint32_t>((p - run) / U);
                }
            }
            p = blockSteps(enc, p, stop, end, &at);
        }
        *pos = at;
    }

    static void advancePosition(const XML_Encoding* enc, const char* p, const char* end,
                                XML_Position* pos) {
        const char* stop = evenEnd(p, end);
        if (stop - p >= 32) {
            longSteps(enc, p, stop, end, pos);
        } else {
            XML_Position at = *pos;
            shortSteps(enc, p, stop, end, &at);
            *pos = at;
        }
    }
};

}  // namespace xml_tok

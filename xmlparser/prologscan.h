// The prolog-side scanners (prolog and DTD, ignored conditional section,
// entity value literal) and the public-identifier check, as templates over an
// encoding family on top of the content-side scanners.
#pragma once

#include "xmlparser/scanners.h"

namespace xml_tok {

// Splits prolog, DTD, ignored-section and entity-value text into tokens, one per call, keeping no
// state between calls. prologTok chooses a path from the class of the first character and hands
// longer tokens to the scan helpers; ignoreSectionTok and entityValueTok are separate entry points
// with loops of their own. When input runs out, partialToken means the token cannot be complete
// yet, while a negated code means it is complete so far but the next character could extend or
// invalidate it. The helpers test p == end exactly, so an entry point must first cut end back to
// whole units.
template <class F>
struct PrologScan : Scan<F> {
    using B = Scan<F>;
    // Bytes per code unit. Single-unit steps are written as multiples of U, while the n returned
    // by nameCharAt and anyCharAt is added to p as it is.
    static constexpr int U = F::unit;
    using B::cls;
    using B::fail;
    using B::isSpace;
    using B::token;

    // After `%`: a parameter-entity reference, or percent when white space or
    // another `%` follows.
    static T scanPercent(const XML_Encoding* enc, const char* p, const char* end, const char** next) {
        if (p == end)
            return T::partialToken;
        C c = cls(enc, p);
        // For "% name" the token is the percent sign alone and next stays on the blank, so the
        // space is scanned as a token of its own.
        if (isSpace(c) || c == C::percent)
            return token(T::percent, p, next);
        T code;
        int n = B::template nameCharAt<true>(p, end, c, &code);
        if (!n)
            return fail(code, p, next);
        for (p += n; p != end; p += n) {
            c = cls(enc, p);
            // The semicolon belongs to the reference: for "%pe;" next ends up just past it. Any
            // other character that cannot continue a name goes to fail.
            if (c == C::semicolon)
                return token(T::parameterEntityReference, p + U, next);
            n = B::template nameCharAt<false>(p, end, c, &code);
            if (!n)
                return fail(code, p, next);
        }
        return T::partialToken;
    }

    // After `#`.
    static T scanPoundName(const XML_Encoding* enc, const char* p, const char* end, const char** next) {
        if (p == end)
            return T::partialToken;
        T code;
        int n = B::template nameCharAt<true>(p, end, cls(enc, p), &code);
        if (!n)
            return fail(code, p, next);
        for (p += n; p != end; p += n) {
            C c = cls(enc, p);
            // The name must be followed by one of these delimiters, which stays unread: in
            // "#PCDATA|b" next is left on the bar.
            switch (c) {
            case C::carriageReturn:
            case C::lineFeed:
            case C::space:
            case C::greaterThan:
            case C::percent:
            case C::rightParen:
            case C::verticalBar:
                return token(T::poundName, p, next);
            default:
                n = B::template nameCharAt<false>(p, end, c, &code);
                if (!n)
                    return fail(code, p, next);
            }
        }
        // The name may go on in the next buffer, so "#REQ" at the end of input yields the negated
        // code instead of a finished token.
        return -T::poundName;
    }

    // After the opening quote of class open.
    static T scanLiteral(const XML_Encoding* enc, C open, const char* p, const char* end,
                         const char** next) {
        while (p != end) {
            C c = cls(enc, p);
            // Comparing with the opening class lets the other kind of quote stand inside the
            // literal, as in "it's" between double quotes.
            if (c == open) {
                p += U;
                // The closing quote has been seen, but whether a permitted delimiter follows is
                // still unknown, hence the negated code and not partialToken.
                if (p == end)
                    return -T::literal;
                // A literal must be separated from what comes next. Two literals with no space
                // between them, such as "a""b", give invalid with next on the second opening
                // quote. On success next is past the closing quote, so the token spans both
                // quotes, as checkPublicId expects.
                switch (cls(enc, p)) {
                case C::space:
                case C::carriageReturn:
                case C::lineFeed:
                case C::greaterThan:
                case C::percent:
                case C::leftBracket:
                    return token(T::literal, p, next);
                default:
                    return token(T::invalid, p, next);
                }
            }
            T code;
            int n = B::anyCharAt(p, end, c, &code);
            if (!n)
                return fail(code, p, next);
            p += n;
        }
        return T::partialToken;
    }

    // After `<!`.
    static T scanDeclaration(const XML_Encoding* enc, const char* p, const char* end,
                             const char** next) {
        if (p == end)
            return T::partialToken;
        switch (cls(enc, p)) {
        case C::minus:
            return B::scanComment(enc, p + U, end, next);
        case C::leftBracket:
            return token(T::conditionalSectionOpen, p + U, next);
        case C::nameStart:
        case C::hexLetter:
            break;
        default:
            return token(T::invalid, p, next);
        }
        // Only the extent of the keyword is found here; its spelling is not checked, so "<!FOO "
        // also comes back as declarationOpen, with next on the blank.
        for (p += U; p != end; p += U) {
            C c = cls(enc, p);
            switch (c) {
            case C::nameStart:
            case C::hexLetter:
                break;
            case C::space:
            case C::carriageReturn:
            case C::lineFeed:
                return token(T::declarationOpen, p, next);
            case C::percent: {
                // One more unit is needed to tell a reference from a bare percent sign.
                // "<!ENTITY%pe;" ends the keyword at the percent sign and leaves the reference for
                // the next call, while "<!ENTITY% x" is invalid because a space is required there.
                if (p + U == end)
                    return T::partialToken;
                C after = cls(enc, p + U);
                if (isSpace(after) || after == C::percent)
                    return token(T::invalid, p, next);
                return token(T::declarationOpen, p, next);
            }
            default:
                return token(T::invalid, p, next);
            }
        }
        return T::partialToken;
    }

    // A name or name token from p, whose first character (n bytes) has been
    // judged as kind tok.
    static T scanName(const XML_Encoding* enc, T tok, const char* p, const char* end,
                      const char** next) {
        while (p != end) {
            C c = cls(enc, p);
            switch (c) {
            case C::carriageReturn:
            case C::lineFeed:
            case C::space:
            case C::greaterThan:
            case C::leftBracket:
            case C::percent:
            case C::rightParen:
            case C::comma:
            case C::verticalBar:
                return token(tok, p, next);
            case C::question:
            case C::asterisk:
            case C::plus:
                // An occurrence sign can only follow a name in a content model, so "1a?" is
                // invalid while "a?" becomes nameQuestion with the sign included in the token.
                if (tok == T::nameToken)
                    return token(T::invalid, p, next);
                return token(c == C::question   ? T::nameQuestion
                             : c == C::asterisk ? T::nameAsterisk
                                                : T::namePlus,
                             p + U, next);
            case C::colon:
                // The first colon makes a prefixed name if a possible name character follows; a
                // second colon reduces it to a name token. "a:b" is prefixedName, "a:b:c" and "a:"
                // before a blank are nameToken.
                if (tok == T::name) {
                    p += U;
                    if (p == end)
                        return T::partialToken;
                    // This only looks at the class of the character after the colon. p stays on
                    // it, so the loop still validates it in full through nameCharAt.
                    switch (cls(enc, p)) {
                    case C::nameStart:
                    case C::hexLetter:
                    case C::digit:
                    case C::nameChar:
                    case C::minus:
                    case C::nonAscii:
                    case C::lead2:
                    case C::lead3:
                    case C::lead4:
                        tok = T::prefixedName;
                        break;
                    default:
                        tok = T::nameToken;
                    }
                    continue;
                }
                tok = T::nameToken;
                p += U;
                continue;
            default: {
                T code;
                int n = B::template nameCharAt<false>(p, end, c, &code);
                if (!n)
                    return fail(code, p, next);
                p += n;
            }
            }
        }
        return -tok;
    }

    static T prologTok(const XML_Encoding* enc, const char* p, const char* end, const char** next) {
        if (p == end)
            return T::noToken;
        end = B::evenEnd(p, end);
        // There were bytes but not one whole unit, which calls for more input and so differs from
        // the noToken of an empty buffer.
        if (p == end)
            return T::partialToken;
        C c = cls(enc, p);
        switch (c) {
        case C::quote:
        case C::apostrophe:
            return scanLiteral(enc, c, p + U, end, next);
        case C::lessThan: {
            p += U;
            if (p == end)
                return T::partialToken;
            switch (cls(enc, p)) {
            case C::exclamation:
                return scanDeclaration(enc, p + U, end, next);
            case C::question:
                return B::scanPi(enc, p + U, end, next);
            case C::nameStart:
            case C::hexLetter:
            case C::nonAscii:
            case C::lead2:
            case C::lead3:
            case C::lead4:
                // Steps back to the "<" so that the start tag of the root element can be read from
                // its beginning.
                return token(T::instanceStart, p - U, next);
            default:
                return token(T::invalid, p, next);
            }
        }
        case C::carriageReturn:
            // A line feed may follow in the next buffer. The negated code reports that, and unlike
            // the other negated returns this one also passes a position, the end of the buffer.
            if (p + U == end)
                return token(-T::prologSpace, end, next);
            [[fallthrough]];
        case C::space:
        case C::lineFeed:
            for (p += U; p != end; p += U) {
                C s = cls(enc, p);
                // A carriage return in last place is left out of the run so that a CR LF pair is
                // not split between tokens. Two blanks and a CR give prologSpace for the blanks,
                // and the next call starts at the CR.
                if (s == C::carriageReturn && p + U == end)
                    break;
                if (!isSpace(s))
                    break;
            }
            return token(T::prologSpace, p, next);
        case C::percent:
            return scanPercent(enc, p + U, end, next);
        case C::comma:
            return token(T::comma, p + U, next);
        case C::leftBracket:
            return token(T::openBracket, p + U, next);
        case C::rightBracket:
            p += U;
            if (p == end)
                return -T::closeBracket;
            // Two brackets need a third unit to decide. "]]>" is a single conditionalSectionClose,
            // whereas "]]" before anything else yields closeBracket for the first bracket only,
            // leaving the second to the next call.
            if (F::is(p, ']')) {
                if (p + U == end)
                    return T::partialToken;
                if (F::is(p + U, '>'))
                    return token(T::conditionalSectionClose, p + 2 * U, next);
            }
            return token(T::closeBracket, p, next);
        case C::leftParen:
            return token(T::openParen, p + U, next);
        case C::rightParen:
            p += U;
            if (p == end)
                return -T::closeParen;
            switch (cls(enc, p)) {
            case C::asterisk:
                return token(T::closeParenAsterisk, p + U, next);
            case C::question:
                return token(T::closeParenQuestion, p + U, next);
            case C::plus:
                return token(T::closeParenPlus, p + U, next);
            case C::carriageReturn:
            case C::lineFeed:
            case C::space:
            case C::greaterThan:
            case C::rightParen:
            case C::comma:
            case C::verticalBar:
                return token(T::closeParen, p, next);
            default:
                return token(T::invalid, p, next);
            }
        case C::verticalBar:
            return token(T::verticalBar, p + U, next);
        case C::greaterThan:
            return token(T::declarationClose, p + U, next);
        case C::numberSign:
            return scanPoundName(enc, p + U, end, next);
        case C::nameStart:
        case C::hexLetter:
            return scanName(enc, T::name, p + U, end, next);
        case C::colon:
        case C::digit:
        case C::nameChar:
        case C::minus:
            return scanName(enc, T::nameToken, p + U, end, next);
        case C::nonAscii:
        case C::lead2:
        case C::lead3:
        case C::lead4: {
            T code;
            int n = B::template nameCharAt<true>(p, end, c, &code);
            if (n)
                return scanName(enc, T::name, p + n, end, next);
            // An incomplete character cannot be judged either way, so this must return before the
            // second test below.
            if (code == T::partialChar)
                return code;
            // A character that may continue a name but not start one still opens a name token.
            n = B::template nameCharAt<false>(p, end, c, &code);
            if (n)
                return scanName(enc, T::nameToken, p + n, end, next);
            return token(T::invalid, p, next);
        }
        default:
            return token(T::invalid, p, next);
        }
    }

    static T ignoreSectionTok(const XML_Encoding* enc, const char* p, const char* end,
                              const char** next) {
        end = B::evenEnd(p, end);
        // Counts sections opened after p; the opening of the ignored section itself is not
        // included. In "a<![b]]>c]]>" level goes to 1 and back to 0, and the second "]]>" ends the
        // token.
        int level = 0;
        while (p != end) {
            C c = cls(enc, p);
            switch (c) {
            case C::lessThan:
                p += U;
                if (p == end)
                    return T::partialToken;
                // The character after "<" is not consumed, so it is examined again: in "<<![" the
                // second "<" still opens a nested section.
                if (!F::is(p, '!'))
                    continue;
                p += U;
                if (p == end)
                    return T::partialToken;
                if (!F::is(p, '['))
                    continue;
                ++level;
                p += U;
                continue;
            case C::rightBracket:
                if (p + U == end)
                    return T::partialToken;
                // Looks ahead without moving p. For "]]]>" the first bracket fails the test and is
                // skipped alone, and the closing mark is then found from the second one.
                if (F::is(p + U, ']')) {
                    if (p + 2 * U == end)
                        return T::partialToken;
                    if (F::is(p + 2 * U, '>')) {
                        p += 3 * U;
                        if (level == 0)
                            return token(T::ignoreSection, p, next);
                        --level;
                        continue;
                    }
                }
                p += U;
                continue;
            default: {
                T code;
                int n = B::anyCharAt(p, end, c, &code);
                if (!n)
                    return fail(code, p, next);
                p += n;
            }
            }
        }
        return T::partialToken;
    }

    static T entityValueTok(const XML_Encoding* enc, const char* p, const char* end,
                            const char** next) {
        if (p == end)
            return T::noToken;
        end = B::evenEnd(p, end);
        if (p == end)
            return T::partialToken;
        const char* start = p;
        while (p != end) {
            switch (cls(enc, p)) {
            case C::ampersand:
                // Special characters are handled only at the start of a token; further on they end
                // the run before them. "ab&c;" gives dataChars for "ab", then the reference on the
                // next call.
                if (p == start)
                    return B::scanRef(enc, p + U, end, next);
                return token(T::dataChars, p, next);
            case C::percent:
                if (p == start) {
                    T tok = scanPercent(enc, p + U, end, next);
                    // A percent sign in an entity value must begin a parameter-entity reference,
                    // so the bare sign that prologTok accepts is refused here.
                    return tok == T::percent ? T::invalid : tok;
                }
                return token(T::dataChars, p, next);
            case C::carriageReturn:
            case C::lineFeed:
                if (p == start)
                    return B::newline(enc, p, end, next);
                return token(T::dataChars, p, next);
            default:
                p += U;
            }
        }
        return token(T::dataChars, p, next);
    }

    static int checkPublicId(const XML_Encoding*, const char* p, const char* end, const char** bad) {
        // The range includes the quotes, so one unit is dropped at each end; an empty literal
        // therefore passes. On failure bad points at the first offending character, and on success
        // it is left untouched.
        end -= U;
        for (p += U; end - p >= U; p += U) {
            int a = F::ascii(p);
            if (a < 0 || !pubidChar(a)) {
                *bad = p;
                return 0;
            }
        }
        return 1;
    }

    // The characters XML permits in a public identifier. Space, CR and LF are among them, but tab
    // is not, nor are the double quote, "&", "<" and ">".
    static bool pubidChar(int a) {
        if ((a >= 'a' && a <= 'z') || (a >= 'A' && a <= 'Z') || (a >= '0' && a <= '9'))
            return true;
        switch (a) {
        case 0x0D: case 0x0A: case ' ': case '_': case '.': case ':': case '-': case '\'':
        case '(': case ')': case '+': case ',': case '/': case '=': case '?': case ';':
        case '!': case '*': case '#': case '@': case '$': case '%':
            return true;
        default:
            return false;
        }
    }
};

}  // namespace xml_tok

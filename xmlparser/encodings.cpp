// Encoding names, detection of a document's encoding from its first bytes,
// and the reading of XML and text declarations.
#include "xmlparser/encodings.h"

namespace {

using T = XML_TokenCode;
using I = XML_EncodingIndex;

// Maps encoding names to records, settles an entity's encoding from its first bytes, and parses
// XML and text declarations. Detection installs a temporary record whose tokenizers look at the
// bytes, store the chosen record through the caller's slot and, unless they consumed a byte order
// mark, pass the same bytes on to that record's tokenizer. The XML_DetectingEncoding and the slot
// must therefore stay alive until the choice is made. Declarations are read with a given record,
// stepping by its minUnitBytes and converting one character at a time. The NS flag selects the
// record table used throughout.
const struct {
    const char* name;
    I index;
} encodingNames[27] = {
    {"ISO-8859-1", I::iso8859_1},      {"US-ASCII", I::usAscii},       {"UTF-8", I::utf8},
    {"UTF-16", I::utf16},              {"UTF-16BE", I::utf16be},       {"UTF-16LE", I::utf16le},
    {"ISO8859-1", I::iso8859_1},       {"ISO-8859-1:1987", I::iso8859_1}, {"ISO_8859-1", I::iso8859_1},
    {"iso-ir-100", I::iso8859_1},      {"IBM-819", I::iso8859_1},      {"IBM819", I::iso8859_1},
    {"CP819", I::iso8859_1},           {"Latin1", I::iso8859_1},       {"Latin-1", I::iso8859_1},
    {"Latin_1", I::iso8859_1},         {"l1", I::iso8859_1},           {"csISOLatin1", I::iso8859_1},
    {"USASCII", I::usAscii},           {"ASCII", I::usAscii},          {"US_ASCII", I::usAscii},
    {"UTF8", I::utf8},                 {"UCS2", I::utf16},             {"IBM1200", I::utf16},
    {"IBM-1200", I::utf16},            {"UTF-16 (BE)", I::utf16be},    {"UTF-16 (LE)", I::utf16le},
};

// Folds ASCII letters only, so the result does not depend on the locale.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool equalsFolded(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (upper(*a) != upper(*b))
            return false;
    // True only when both strings ended together. "UTF-16" against "UTF-16BE" stops with a
    // terminator facing 'B', so a prefix does not match.
    return *a == *b;
}

const XML_Encoding* const* tableFor(bool ns) { return ns ? XML_EncodingTableNS : XML_EncodingTable; }

// Detection, by the first bytes of the entity. State content is the
// detecting content scanner, which serves external parsed entities.
template <bool NS, bool Content>
T detectTok(const XML_Encoding* enc, const char* p, const char* end, const char** next) {
    // The tokenizer is handed the address of base, which startDetection put in the slot. The cast
    // relies on base lying at the start of XML_DetectingEncoding.
    const auto* d = reinterpret_cast<const XML_DetectingEncoding*>(enc);
    const XML_Encoding* const* table = tableFor(NS);
    const I i = d->index;
    const bool utf16Named = i == I::utf16 || i == I::utf16be || i == I::utf16le;
    const XML_Encoding* chosen = nullptr;
    // The slot is left alone here and on each partialToken return, so detection runs again on the
    // next call.
    if (p == end)
        return T::noToken;
    unsigned b0 = static_cast<unsigned char>(p[0]);
    if (end - p == 1) {
        if (utf16Named)
            return T::partialToken;
        // These bytes may begin a byte order mark, so one more is needed. In content named
        // ISO-8859-1 they are plain letters and go straight to the named record.
        if (b0 == 0xFE || b0 == 0xFF || b0 == 0xEF) {
            if (!(Content && i == I::iso8859_1))
                return T::partialToken;
        } else if (b0 == 0x00 || b0 == 0x3C) {
            // Either byte may be half of a UTF-16 '<', which takes a second byte to tell.
            return T::partialToken;
        }
    } else {
        unsigned b1 = static_cast<unsigned char>(p[1]);
        if ((b0 == 0xFE && b1 == 0xFF) || (b0 == 0xFF && b1 == 0xFE)) {
            if (!(Content && i == I::iso8859_1)) {
                *d->slot = table[b0 == 0xFE ? static_cast<int>(I::utf16be) : static_cast<int>(I::utf16le)];
                *next = p + 2;
                // The mark is consumed by itself. As the slot now holds the real record, the next
                // call through it bypasses detection.
                return T::byteOrderMark;
            }
        } else if (b0 == 0xEF && b1 == 0xBB) {
            // In content with these names the two bytes are ordinary data; in UTF-16BE, for
            // example, EF BB is the single character U+EFBB.
            if (!(Content && (i == I::iso8859_1 || utf16Named))) {
                if (end - p == 2)
                    return T::partialToken;
                if (static_cast<unsigned char>(p[2]) == 0xBF) {
                    *d->slot = table[static_cast<int>(I::utf8)];
                    *next = p + 3;
                    return T::byteOrderMark;
                }
            }
        } else if (b0 == 0x3C && b1 == 0x00) {
            // 3C 00 is '<' in little-endian order, but in content named UTF-16 or UTF-16BE it is
            // read as U+3C00 and the named record stands.
            if (!(Content && (i == I::utf16 || i == I::utf16be)))
                chosen = table[static_cast<int>(I::utf16le)];
        } else if (b0 == 0x00) {
            // A leading zero byte suggests big-endian ASCII. In content named UTF-16LE, 00 4E is
            // U+4E00, so the name wins there.
            if (!(Content && i == I::utf16le))
                chosen = table[static_cast<int>(I::utf16be)];
        } else if (b1 == 0x00) {
            if (!Content)
                chosen = table[static_cast<int>(I::utf16le)];
        }
    }
    // Nothing in the bytes overruled the name. The index can be noName, because startDetection
    // accepts a null name, so the table needs a record at that index too.
    if (!chosen)
        chosen = table[static_cast<int>(i)];
    *d->slot = chosen;
    // Starts again at p, since no byte has been consumed, and passes the chosen record in place of
    // the detecting one.
    return (Content ? chosen->tokenizeContent : chosen->tokenizeProlog)(chosen, p, end, next);
}

template <bool NS>
int startDetection(XML_DetectingEncoding* detecting, const XML_Encoding** slot, const char* name) {
    I i = lookupEncodingName(name);
    // An unknown name fails before anything is written, so both the detecting record and the slot
    // keep their former contents.
    if (i == I::unknown)
        return 0;
    // Until detection decides, positions advance as in UTF-8; the copy also
    // gives advancePosition the UTF-8 byte classes it reads.
    detecting->base = *tableFor(NS)[static_cast<int>(I::utf8)];
    // These must follow the copy of the UTF-8 record, which would otherwise overwrite them.
    detecting->base.tokenizeProlog = detectTok<NS, false>;
    detecting->base.tokenizeContent = detectTok<NS, true>;
    detecting->index = i;
    detecting->slot = slot;
    *slot = &detecting->base;
    return 1;
}

// The character at p as an ASCII byte, or -1 when it is not ASCII or no
// character is left.
int asciiCharAt(const XML_Encoding* enc, const char* p, const char* end) {
    // One byte of room is the test itself: a character that needs a longer UTF-8 form does not
    // fit, so nothing is written and the answer is -1. The caller's position is unaffected, as p
    // is a local copy.
    char buf[1] = {};
    char* to = buf;
    enc->toUtf8(enc, &p, end, &to, buf + 1);
    if (to == buf)
        return -1;
    unsigned char b = static_cast<unsigned char>(buf[0]);
    return b < 0x80 ? b : -1;
}

bool isSpace(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

struct PseudoAttribute {
    const char* name;  // null when there is none
    const char* nameEnd;
    const char* valueStart;
    const char* valueEnd;  // the closing quote
};

// Reads one pseudo-attribute from *p; on success moves *p after it (or to
// the end when there is none) and answers 1; otherwise *p is the bad
// position and the answer 0.
int readPseudoAttribute(const XML_Encoding* enc, const char** pp, const char* end, PseudoAttribute* a) {
    const int u = enc->minUnitBytes;
    const char* p = *pp;
    a->name = nullptr;
    if (p == end)
        return 1;
    // White space is required before each pseudo-attribute, so version="1.0"encoding="UTF-8" fails
    // at the 'e'.
    if (!isSpace(asciiCharAt(enc, p, end)))
        return 0;
    do {
        p += u;
    } while (p != end && isSpace(asciiCharAt(enc, p, end)));
    *pp = p;
    // Only trailing blanks were left: success, with name still null.
    if (p == end)
        return 1;
    const char* name = p;
    for (;;) {
        int c = asciiCharAt(enc, p, end);
        // Covers the end of the input as well as non-ASCII characters, which is what keeps this
        // loop from running past end.
        if (c == -1) {
            *pp = p;
            return 0;
        }
        if (c == '=') {
            a->nameEnd = p;
            break;
        }
        if (isSpace(c)) {
            a->nameEnd = p;
            do {
                p += u;
                c = asciiCharAt(enc, p, end);
            } while (isSpace(c));
            // Once blanks have ended the name, only '=' may follow.
            if (c != '=') {
                *pp = p;
                return 0;
            }
            break;
        }
        p += u;
    }
    if (a->nameEnd == name) {
        *pp = name;
        return 0;
    }
    int c;
    // Both ways out of the name loop leave p on '=', so the first step passes it and the rest skip
    // blanks.
    do {
        p += u;
        c = asciiCharAt(enc, p, end);
    } while (isSpace(c));
    if (c != '"' && c != '\'') {
        *pp = p;
        return 0;
    }
    const int open = c;
    a->valueStart = p + u;
    for (p += u;; p += u) {
        c = asciiCharAt(enc, p, end);
        if (c == open)
            break;
        // The other kind of quote is refused too, and so is the -1 at the end, so an unclosed
        // value is reported at end. An empty value passes.
        if (!(isLetter(c) || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_')) {
            *pp = p;
            return 0;
        }
    }
    // Set last, so a non-null name means that all four pointers are valid.
    a->name = name;
    a->valueEnd = p;
    *pp = p + u;
    return 1;
}

template <bool NS>
const XML_Encoding* findDeclared(const XML_Encoding* enc, const char* start, const char* end) {
    char buf[128] = {};
    char* to = buf;
    const char* from = start;
    // Holds back one byte for the terminator. A name of more than 127 UTF-8 bytes leaves from
    // short of end and gives null.
    enc->toUtf8(enc, &from, end, &to, buf + sizeof buf - 1);
    if (from != end)
        return nullptr;
    *to = 0;
    // The bare name does not state a byte order, so a two-byte record already in use is kept.
    if (equalsFolded(buf, "UTF-16") && enc->minUnitBytes == 2)
        return enc;
    I i = lookupEncodingName(buf);
    if (i == I::unknown)
        return nullptr;
    return tableFor(NS)[static_cast<int>(i)];
}

template <bool NS>
int readDeclaration(int isText, const XML_Encoding* enc, const char* start, const char* end,
                    const char** bad, const char** versionStart, const char** versionEnd,
                    const char** encodingName, const XML_Encoding** encodingRecord, int* standalone) {
    const int u = enc->minUnitBytes;
    // Skips the five characters of "<?xml"; the next line drops the closing "?>". The span must
    // therefore run from '<' to just after '>'. In UTF-16 that is 10 and 4 bytes.
    const char* p = start + 5 * u;
    end -= 2 * u;
    PseudoAttribute a;
    if (!readPseudoAttribute(enc, &p, end, &a) || !a.name) {
        *bad = p;
        return 0;
    }
    if (enc->equalsAsciiWord(enc, a.name, a.nameEnd, "version")) {
        if (versionStart)
            *versionStart = a.valueStart;
        // Points after the closing quote, while versionStart points after the opening one. Outputs
        // are stored as they are found, so they may be set even when a later part fails.
        if (versionEnd)
            *versionEnd = a.valueEnd + u;
        if (!readPseudoAttribute(enc, &p, end, &a)) {
            *bad = p;
            return 0;
        }
        if (!a.name) {
            // A version alone completes an XML declaration, but a text declaration must go on to
            // an encoding.
            if (isText) {
                *bad = p;
                return 0;
            }
            return 1;
        }
    } else if (!isText) {
        *bad = a.name;
        return 0;
    }
    if (enc->equalsAsciiWord(enc, a.name, a.nameEnd, "encoding")) {
        if (!isLetter(asciiCharAt(enc, a.valueStart, end))) {
            *bad = a.valueStart;
            return 0;
        }
        if (encodingName)
            *encodingName = a.valueStart;
        // An unknown encoding stores null here and does not fail the declaration; the caller has
        // to look at the record.
        if (encodingRecord)
            *encodingRecord = findDeclared<NS>(enc, a.valueStart, a.valueEnd);
        if (!readPseudoAttribute(enc, &p, end, &a)) {
            *bad = p;
            return 0;
        }
        if (!a.name)
            return 1;
    }
    // Only standalone can remain, and only in an XML declaration. A text declaration without an
    // encoding, or with anything after it, also ends here.
    if (!enc->equalsAsciiWord(enc, a.name, a.nameEnd, "standalone") || isText) {
        *bad = a.name;
        return 0;
    }
    int value;
    if (enc->equalsAsciiWord(enc, a.valueStart, a.valueEnd, "yes"))
        value = 1;
    else if (enc->equalsAsciiWord(enc, a.valueStart, a.valueEnd, "no"))
        value = 0;
    else {
        *bad = a.valueStart;
        return 0;
    }
    // Written only when the pseudo-attribute is present, so the caller must set a default
    // beforehand.
    if (standalone)
        *standalone = value;
    while (p != end && isSpace(asciiCharAt(enc, p, end)))
        p += u;
    if (p != end) {
        *bad = p;
        return 0;
    }
    return 1;
}

}  // namespace

// A null name yields noName, which is distinct from unknown: detection accepts the first and
// refuses the second.
XML_EncodingIndex lookupEncodingName(const char* name) {
    if (!name)
        return I::noName;
    for (const auto& row : encodingNames)
        if (equalsFolded(name, row.name))
            return row.index;
    return I::unknown;
}

// Returns 1 once the slot points at the detecting record, or 0 for an unknown name.
int XML_StartEncodingDetection(XML_DetectingEncoding* detecting, const XML_Encoding** slot,
                               const char* name) {
    return startDetection<false>(detecting, slot, name);
}
int XML_StartEncodingDetectionNS(XML_DetectingEncoding* detecting, const XML_Encoding** slot,
                                 const char* name) {
    return startDetection<true>(detecting, slot, name);
}

// Returns null when the name is unknown or cannot be converted whole.
const XML_Encoding* findDeclaredEncoding(const XML_Encoding* enc, const char* start, const char* end) {
    return findDeclared<false>(enc, start, end);
}
const XML_Encoding* findDeclaredEncodingNS(const XML_Encoding* enc, const char* start,
                                           const char* end) {
    return findDeclared<true>(enc, start, end);
}

// Returns 1 on success. On 0, *bad is the position of the offending part, so bad must not be null,
// whereas the other output pointers may be.
int XML_ReadXmlDeclaration(int isText, const XML_Encoding* enc, const char* start, const char* end,
                           const char** bad, const char** versionStart, const char** versionEnd,
                           const char** encodingName, const XML_Encoding** encodingRecord,
                           int* standalone) {
    return readDeclaration<false>(isText, enc, start, end, bad, versionStart, versionEnd, encodingName,
                                  encodingRecord, standalone);
}
int XML_ReadXmlDeclarationNS(int isText, const XML_Encoding* enc, const char* start,
                             const char* end, const char** bad, const char** versionStart,
                             const char** versionEnd, const char** encodingName,
                             const XML_Encoding** encodingRecord, int* standalone) {
    return readDeclaration<true>(isText, enc, start, end, bad, versionStart, versionEnd, encodingName,
                                 encodingRecord, standalone);
}

// Hostile input: random bytes and random fragments of markup through every
// scanner of every record, in exactly sized buffers (the sanitizer build
// catches any read outside them), and the operations on the tokens accepted.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include "tests/xmlparser/tokfamilies.h"

namespace {

using namespace toktest;
using T = XML_TokenCode;

// A buffer holding exactly the given bytes.
struct Exact {
    std::unique_ptr<char[]> data;
    std::size_t size;
    // The pointers handed out by begin() and end() die with this object, so a scanner result that
    // points into it must be turned into an offset before it goes. With n = 0 the array is still a
    // valid non-null pointer, and begin() equals end().
    explicit Exact(const char* p, std::size_t n) : data(new char[n + 0]), size(n) { std::memcpy(data.get(), p, n); }
    const char* begin() const { return data.get(); }
    const char* end() const { return data.get() + size; }
};

// Builds up to 24 pieces, so an input may also have no bytes at all. Whole fragments such as
// "CDATA[" or "-->" get the scanners past the first character of a construct, which single random
// bytes would seldom do.
std::string randomInput(std::mt19937& rng) {
    static const char* const pieces[] = {
        "<", ">", "&", ";", "#", "x", "!", "[", "]", "-", "?", "/", "=", "'", "\"", " ", "\r", "\n",
        "\t", "%", "(", ")", "|", ",", "*", "+", ":", "a", "Z", "1", ".", "CDATA[", "xml", "<!--",
        "-->", "]]>", "<![", "&#x", "&amp;", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xC2\xAA",
        "" /* a zero byte */, "\x01", "\xFF", "\xFE", "\xC0", "\xED\xA0\x80", "\xEF\xBB\xBF",
        "\xD8", "\xDC", "<a b='c'>", "</a>", "<?pi ?>", "<!DOCTYPE ",
    };
    std::uniform_int_distribution<int> pick(0, static_cast<int>(std::size(pieces)) - 1);
    std::uniform_int_distribution<int> len(0, 24);
    std::uniform_int_distribution<int> byte(0, 255);
    std::string s;
    for (int i = len(rng); i > 0; --i) {
        const char* piece = pieces[pick(rng)];
        // 32 of 256 values, one pick in eight, put a random byte in place of the piece, so that
        // markup is also broken in the middle.
        if (byte(rng) < 32)
            s += static_cast<char>(byte(rng));
        else if (piece[0] == 0)
            s += '\0';
        else
            s += piece;
    }
    return s;
}

// Checks what a scanner accepted with the operations the parser applies to it.
void useToken(const XML_Encoding* enc, T code, const char* start, const char* next) {
    // The token is copied once more without the bytes after it, so an operation that looks beyond
    // the token's last byte leaves the buffer even when more input followed.
    Exact tok(start, static_cast<std::size_t>(next - start));
    XML_Position pos{0, 0};
    // Nothing is compared here: the call is made for the reads it does.
    enc->advancePosition(enc, tok.begin(), tok.end(), &pos);
    switch (code) {
    case T::startTagWithAttributes:
    case T::startTagNoAttributes:
    case T::emptyElementWithAttributes:
    case T::emptyElementNoAttributes: {
        XML_AttributeSpan spans[4];
        // n counts the attributes found and may be above the 4 spans given, hence the second bound
        // in the loop below.
        int n = enc->collectAttributes(enc, tok.begin(), 4, spans);
        EXPECT_EQ(n > 0, code == T::startTagWithAttributes || code == T::emptyElementWithAttributes);
        for (int i = 0; i < n && i < 4; ++i) {
            EXPECT_LE(spans[i].valueStart, spans[i].valueEnd);
            // Strictly below the end, because the closing quote and at least the ">" still follow
            // the value.
            EXPECT_LT(spans[i].valueEnd, tok.end());
            enc->measureName(enc, spans[i].name);
        }
        // The element name begins one unit after the "<": 1 byte on in the 8-bit records, 2 in
        // UTF-16.
        EXPECT_GT(enc->measureName(enc, tok.begin() + enc->minUnitBytes), 0);
        break;
    }
    case T::charReference:
        enc->decodeCharReference(enc, tok.begin());
        break;
    case T::entityReference: {
        // One unit is taken off each end for "&" and ";". "&amp;" in UTF-16 is 10 bytes, and 10 -
        // 2 * 2 = 6 is the length of "amp", which measureName must find in full.
        int u = enc->minUnitBytes;
        enc->builtinEntityChar(enc, tok.begin() + u, tok.end() - u);
        EXPECT_EQ(enc->measureName(enc, tok.begin() + u), static_cast<int>(tok.size) - 2 * u);
        break;
    }
    // A literal token still has both quotes, so a refused character lies strictly between the
    // first byte and the end.
    case T::literal: {
        const char* bad = nullptr;
        if (!enc->checkPublicId(enc, tok.begin(), tok.end(), &bad)) {
            EXPECT_GT(bad, tok.begin());
            EXPECT_LT(bad, tok.end());
        }
        break;
    }
    default:
        break;
    }
}

// The seed is fixed, so a failing round comes back on the next run. The same bytes go to all 12
// records without re-encoding; the UTF-16 records therefore also get odd lengths and broken
// surrogate pairs.
TEST(HostileInput, EveryScannerStaysInsideItsRange) {
    std::mt19937 rng(20240531);
    const auto recs = records();
    for (int round = 0; round < 6000; ++round) {
        std::string input = randomInput(rng);
        for (const Record& r : recs) {
            for (auto scanner : {r.enc->tokenizeContent, r.enc->tokenizeProlog, r.enc->tokenizeCdataSection,
                                 r.enc->tokenizeIgnoreSection, r.enc->tokenizeAttributeValue,
                                 r.enc->tokenizeEntityValue}) {
                Exact buf(input.data(), input.size());
                const char* p = buf.begin();
                while (p != buf.end()) {
                    // Each step scans a new copy that starts at p, so a read before the current
                    // token is caught as well as one after the end.
                    Exact rest(p, static_cast<std::size_t>(buf.end() - p));
                    const char* next = nullptr;
                    T code = scanner(r.enc, rest.begin(), rest.end(), &next);
                    // Codes of 0 and below accept no token, and instanceStart also ends the walk
                    // before the checks that next has moved. For invalid, next is the place of the
                    // error, which may be either end of the range.
                    if (static_cast<int>(code) <= 0 || code == T::instanceStart) {
                        if (code == T::invalid) {
                            ASSERT_GE(next, rest.begin());
                            ASSERT_LE(next, rest.end());
                        }
                        break;
                    }
                    // The strict comparison also makes the loop end: each pass takes at least one
                    // byte.
                    ASSERT_GT(next, rest.begin()) << r.name << " \"" << input << "\"";
                    ASSERT_LE(next, rest.end()) << r.name << " \"" << input << "\"";
                    useToken(r.enc, code, rest.begin(), next);
                    // next points into rest and not into buf, so only the distance is carried
                    // over.
                    p += next - rest.begin();
                }
            }
        }
    }
}

// Detection and declarations over random first bytes.
TEST(HostileInput, DetectionAndDeclarations) {
    std::mt19937 rng(7);
    for (int round = 0; round < 1500; ++round) {
        std::string input = randomInput(rng);
        for (const char* name : {static_cast<const char*>(nullptr), "ISO-8859-1", "UTF-16", "UTF-16LE", "US-ASCII"}) {
            for (bool content : {false, true}) {
                // A fresh detector for each run keeps what one input led to out of the next one.
                XML_DetectingEncoding detecting;
                const XML_Encoding* current = nullptr;
                ASSERT_EQ(XML_StartEncodingDetectionNS(&detecting, &current, name), 1);
                Exact buf(input.data(), input.size());
                const char* next = nullptr;
                XML_Scanner s = content ? current->tokenizeContent : current->tokenizeProlog;
                T code = s(current, buf.begin(), buf.end(), &next);
                if (code == T::xmlDeclaration) {
                    Exact decl(buf.begin(), static_cast<std::size_t>(next - buf.begin()));
                    const char *bad = nullptr, *vs = nullptr, *ve = nullptr, *en = nullptr;
                    const XML_Encoding* er = nullptr;
                    int standalone = -1;
                    if (!XML_ReadXmlDeclarationNS(content, current, decl.begin(), decl.end(), &bad, &vs, &ve,
                                                  &en, &er, &standalone)) {
                        EXPECT_GE(bad, decl.begin());
                        EXPECT_LE(bad, decl.end());
                    }
                }
            }
        }
    }
    // Declarations built from random pseudo-attributes.
    std::uniform_int_distribution<int> coin(0, 1);
    // Three coins give 0 to 3 parts, with 1 or 2 in six cases of eight. The result is often a
    // declaration with a missing, repeated or cut-off pseudo-attribute.
    for (int round = 0; round < 3000; ++round) {
        std::string d = "<?xml";
        for (int i = coin(rng) + coin(rng) + coin(rng); i > 0; --i) {
            static const char* const parts[] = {" version='1.0'", " encoding=\"UTF-8\"", " standalone='yes'",
                                                "version", "=", "'", " ", "\t", "\xC3\xA9", "encoding='", "x"};
            // The upper bound 10 is the last index of the 11 parts and has to change with the
            // list.
            d += parts[std::uniform_int_distribution<int>(0, 10)(rng)];
        }
        d += "?>";
        for (Family f : {utf8, utf16le}) {
            // The optional can be dereferenced because the parts are well-formed UTF-8, which both
            // families can write.
            std::string bytes = *encodeFor(f, d);
            const XML_Encoding* enc = XML_EncodingTable[static_cast<int>(f == utf8 ? XML_EncodingIndex::utf8 : XML_EncodingIndex::utf16le)];
            Exact decl(bytes.data(), bytes.size());
            const char* bad = nullptr;
            if (!XML_ReadXmlDeclaration(coin(rng), enc, decl.begin(), decl.end(), &bad, nullptr, nullptr, nullptr,
                                        nullptr, nullptr)) {
                EXPECT_GE(bad, decl.begin()) << d;
                EXPECT_LE(bad, decl.end()) << d;
            }
        }
    }
}

}  // namespace

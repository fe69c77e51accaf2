// Test helpers: the built-in encoding records as families to run cases in,
// and the re-encoding of UTF-8 test text into each family's encoding.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "xmlparser/encodings.h"

// Readable values in test failure messages.
inline void PrintTo(XML_TokenCode c, std::ostream* os) { *os << "token " << static_cast<int>(c); }
inline void PrintTo(XML_ConvertResult r, std::ostream* os) { *os << "result " << static_cast<int>(r); }
inline void PrintTo(XML_EncodingIndex i, std::ostream* os) { *os << "index " << static_cast<int>(i); }
inline void PrintTo(XML_ByteClass c, std::ostream* os) { *os << "class " << static_cast<int>(c); }

namespace toktest {

enum Family : unsigned {
    utf8 = 1,      // UTF-8 records
    latin1 = 2,    // ISO-8859-1
    ascii = 4,     // US-ASCII
    utf16le = 8,
    utf16be = 16,
    internal = 32, // internal UTF-8
    utf16 = utf16le | utf16be,
    all = utf8 | latin1 | ascii | utf16 | internal,
};

struct Record {
    const char* name;
    Family family;
    bool ns;
    const XML_Encoding* enc;
};

inline std::vector<Record> records() {
    using I = XML_EncodingIndex;
    std::vector<Record> r;
    for (bool ns : {false, true}) {
        const XML_Encoding* const* t = ns ? XML_EncodingTableNS : XML_EncodingTable;
        auto at = [&](I i) { return t[static_cast<int>(i)]; };
        r.push_back({ns ? "UTF-8 ns" : "UTF-8", utf8, ns, at(I::utf8)});
        r.push_back({ns ? "ISO-8859-1 ns" : "ISO-8859-1", latin1, ns, at(I::iso8859_1)});
        r.push_back({ns ? "US-ASCII ns" : "US-ASCII", ascii, ns, at(I::usAscii)});
        r.push_back({ns ? "UTF-16LE ns" : "UTF-16LE", utf16le, ns, at(I::utf16le)});
        r.push_back({ns ? "UTF-16BE ns" : "UTF-16BE", utf16be, ns, at(I::utf16be)});
        r.push_back({ns ? "internal ns" : "internal", internal, ns,
                     ns ? XML_InternalUtf8EncodingNS() : XML_InternalUtf8Encoding()});
    }
    return r;
}

// Appends one UTF-16 unit in the byte order of f.
inline void appendUnit(Family f, std::string& out, unsigned u) {
    char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    out += f == utf16le ? lo : hi;
    out += f == utf16le ? hi : lo;
}

// Decodes well-formed UTF-8; nothing when the text is not.
inline std::optional<std::vector<unsigned>> decodeUtf8(const std::string& s) {
    std::vector<unsigned> out;
    for (std::size_t i = 0; i < s.size();) {
        unsigned b = static_cast<unsigned char>(s[i]);
        int n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
        if (n == 0 || i + n > s.size())
            return std::nullopt;
        unsigned c = n == 1 ? b : b & (0x7F >> n);
        for (int k = 1; k < n; ++k)
            c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out.push_back(c);
        i += n;
    }
    return out;
}

// Text given in UTF-8 in the family's encoding; nothing when it cannot be
// written there. Text that is not well-formed UTF-8 is taken as raw bytes by
// the 8-bit families and cannot be written in UTF-16.
inline std::optional<std::string> encodeFor(Family f, const std::string& utf8Text) {
    if (f == utf8 || f == internal)
        return utf8Text;
    auto cps = decodeUtf8(utf8Text);
    if (!cps) {
        // Raw bytes stand for themselves in the single-byte encodings.
        if (f == latin1 || f == ascii)
            return utf8Text;
        return std::nullopt;
    }
    std::string out;
    for (unsigned c : *cps) {
        if (f == latin1 || f == ascii) {
            if (c >= (f == ascii ? 0x80u : 0x100u))
                return std::nullopt;
            out += static_cast<char>(c);
            continue;
        }
        auto unit = [&](unsigned u) { appendUnit(f, out, u); };
        if (c >= 0x10000) {
            c -= 0x10000;
            unit(0xD800 + (c >> 10));
            unit(0xDC00 + (c & 0x3FF));
        } else {
            unit(c);
        }
    }
    return out;
}

// UTF-16 text from a list of units.
inline std::string units16(Family f, std::initializer_list<unsigned> units) {
    std::string out;
    for (unsigned u : units)
        appendUnit(f, out, u);
    return out;
}

}  // namespace toktest

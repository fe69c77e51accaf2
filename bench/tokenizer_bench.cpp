// Raw tokenizing throughput of the content scanner over content-heavy,
// markup-heavy and attribute-heavy documents, in UTF-8 and UTF-16, and the
// speed of the line and column count over ASCII and mixed text.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "xmlparser/encodings.h"

namespace {

// Measures two operations of the encoding objects: splitting a document into tokens, and advancing
// a line and column position. The generators build text in UTF-8 until it reaches this many bytes,
// so the last unit may run a little over, and toUtf16 converts it when a wide encoding is asked
// for. The encoding is then picked from XML_EncodingTableNS by index. Generation and conversion
// happen before the timed loops.
constexpr std::size_t targetSize = 1 << 20;

std::string contentHeavy() {
    // One literal is split before a letter e because e is a hex digit and would otherwise be read
    // as part of the escape.
    const std::string para =
        "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor "
        "incididunt ut labore et dolore magna aliqua. Ut enim ad minim veniam, quis nostrud "
        "exercitation ullamco laboris nisi ut aliquip ex ea commodo consequat; caf\xC3\xA9 "
        "cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e, na\xC3\xAFve r\xC3\xA9sum\xC3\xA9. ";
    std::string doc = "<doc>";
    while (doc.size() < targetSize) {
        doc += "<p>";
        for (int i = 0; i < 8; ++i)
            doc += para;
        doc += "</p>\n";
    }
    return doc + "</doc>";
}

std::string markupHeavy() {
    std::string doc = "<doc>";
    while (doc.size() < targetSize)
        doc += "<item><name>n</name><ns:v/><!-- c --><?pi x?>&amp;<b>bold</b> text</item>\n";
    return doc + "</doc>";
}

std::string attributeHeavy() {
    std::string doc = "<doc>";
    while (doc.size() < targetSize)
        doc += "<row a=\"alpha\" b='beta gamma' c=\"1.25\" date=\"2024-01-31\" ref=\"&amp;x\" "
               "xml:lang=\"en\" long=\"a somewhat longer attribute value here\"/>\n";
    return doc + "</doc>";
}

// Expects well-formed UTF-8 and writes one 16-bit unit per character, which suffices for the texts
// here, whose characters take at most three bytes.
std::string toUtf16(const std::string& utf8, bool bigEndian) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        unsigned b = static_cast<unsigned char>(utf8[i]);
        unsigned c;
        // The lead byte gives the sequence length, and the mask 0x7F >> n keeps its payload bits.
        // For C3 A9, n is 2, the mask 0x1F leaves 3, and adding the six bits 0x29 gives 0xE9.
        int n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
        c = n == 1 ? b : b & (0x7F >> n);
        for (int k = 1; k < n; ++k)
            c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += n;
        char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
        // The unit 0x20AC goes out as AC 20 in little-endian order and as 20 AC in big-endian
        // order.
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    }
    return out;
}

enum Kind { content, markup, attributes };

void tokenize(benchmark::State& state, Kind kind, XML_EncodingIndex index) {
    std::string doc = kind == content ? contentHeavy() : kind == markup ? markupHeavy() : attributeHeavy();
    if (index == XML_EncodingIndex::utf16le || index == XML_EncodingIndex::utf16be)
        doc = toUtf16(doc, index == XML_EncodingIndex::utf16be);
    const XML_Encoding* enc = XML_EncodingTableNS[static_cast<int>(index)];
    const char* end = doc.data() + doc.size();
    std::size_t tokens = 0;
    for (auto _ : state) {
        const char* p = doc.data();
        const char* next = end;
        // Each token starts where the previous one ended, so the loop finishes only when a token
        // ends exactly at the end of the document.
        while (p != end) {
            XML_TokenCode code = enc->tokenizeContent(enc, p, end, &next);
            // Codes of zero or below are taken as a stop; without this check p might not advance.
            // The break leaves the inner loop, and SkipWithError ends the outer one.
            if (static_cast<int>(code) <= 0) {
                state.SkipWithError("tokenizer stopped");
                break;
            }
            ++tokens;
            p = next;
        }
        benchmark::DoNotOptimize(p);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
    // tokens adds up over all iterations, and kIsRate divides it by the elapsed time, giving
    // tokens per second.
    state.counters["tokens"] = benchmark::Counter(static_cast<double>(tokens), benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(tokenize, content_utf8, content, XML_EncodingIndex::utf8);
BENCHMARK_CAPTURE(tokenize, markup_utf8, markup, XML_EncodingIndex::utf8);
BENCHMARK_CAPTURE(tokenize, attributes_utf8, attributes, XML_EncodingIndex::utf8);
BENCHMARK_CAPTURE(tokenize, content_utf16le, content, XML_EncodingIndex::utf16le);
BENCHMARK_CAPTURE(tokenize, markup_utf16le, markup, XML_EncodingIndex::utf16le);
BENCHMARK_CAPTURE(tokenize, attributes_utf16le, attributes, XML_EncodingIndex::utf16le);
BENCHMARK_CAPTURE(tokenize, content_utf16be, content, XML_EncodingIndex::utf16be);
BENCHMARK_CAPTURE(tokenize, markup_utf16be, markup, XML_EncodingIndex::utf16be);
BENCHMARK_CAPTURE(tokenize, attributes_utf16be, attributes, XML_EncodingIndex::utf16be);

// 1 MiB of lines of about 40 bytes; with mixed, every line holds a few
// two- and three-byte characters.
std::string positionText(bool mixed) {
    const char* ascii[] = {"<item id=\"42\">some text here</item>", "  <name>Lorem ipsum dolor</name>",
                           "<row a='1' b=\"two\" c='three'/>  "};
    const char* other[] = {"<item id=\"42\">caf\xC3\xA9 cr\xC3\xA8me</item>", "  <name>\xE2\x82\xAC 12, na\xC3\xAFve</name>",
                           "<row a='1' b=\"two\" c='three'/>  "};
    std::string text;
    for (std::size_t i = 0; text.size() < targetSize; ++i) {
        // The three lines are used in turn; the third is plain ASCII in both sets.
        text += (mixed ? other : ascii)[i % 3];
        text += '\n';
    }
    return text;
}

// The whole text in one call, or (pieces) one call from each '<' to the next,
// as when the position is asked at every tag.
void position(benchmark::State& state, bool mixed, XML_EncodingIndex index, bool pieces) {
    std::string text = positionText(mixed);
    const bool wide = index == XML_EncodingIndex::utf16le || index == XML_EncodingIndex::utf16be;
    std::vector<std::size_t> cuts;
    // Offsets are found in the UTF-8 text, before conversion. Doubling them is right only while
    // every character is one byte, so pieces with a wide encoding needs the ASCII text.
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '<')
            cuts.push_back(wide ? 2 * i : i);
    if (wide)
        text = toUtf16(text, index == XML_EncodingIndex::utf16be);
    // Added after the conversion so that it is the final size in bytes; it makes the last piece
    // reach the end of the text.
    cuts.push_back(text.size());
    const XML_Encoding* enc = XML_EncodingTableNS[static_cast<int>(index)];
    for (auto _ : state) {
        XML_Position pos{0, 0};
        if (pieces) {
            // pos carries over from piece to piece, so the result covers the whole text. The text
            // begins with a tag, so the first piece is empty.
            const char* from = text.data();
            for (std::size_t cut : cuts) {
                enc->advancePosition(enc, from, text.data() + cut, &pos);
                from = text.data() + cut;
            }
        } else {
            enc->advancePosition(enc, text.data(), text.data() + text.size(), &pos);
        }
        benchmark::DoNotOptimize(pos);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK_CAPTURE(position, ascii_utf8, false, XML_EncodingIndex::utf8, false);
BENCHMARK_CAPTURE(position, mixed_utf8, true, XML_EncodingIndex::utf8, false);
BENCHMARK_CAPTURE(position, ascii_utf16le, false, XML_EncodingIndex::utf16le, false);
BENCHMARK_CAPTURE(position, mixed_utf16le, true, XML_EncodingIndex::utf16le, false);
BENCHMARK_CAPTURE(position, ascii_utf16be, false, XML_EncodingIndex::utf16be, false);
BENCHMARK_CAPTURE(position, mixed_utf16be, true, XML_EncodingIndex::utf16be, false);
BENCHMARK_CAPTURE(position, ascii_utf8_pieces, false, XML_EncodingIndex::utf8, true);
BENCHMARK_CAPTURE(position, mixed_utf8_pieces, true, XML_EncodingIndex::utf8, true);
// The one wide run in pieces uses ASCII text, as the doubled offsets require.
BENCHMARK_CAPTURE(position, ascii_utf16le_pieces, false, XML_EncodingIndex::utf16le, true);

}  // namespace

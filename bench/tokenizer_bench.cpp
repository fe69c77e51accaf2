// Raw tokenizing throughput of the content scanner over content-heavy,
// markup-heavy and attribute-heavy documents, in UTF-8 and UTF-16.
#include <benchmark/benchmark.h>

#include <string>

#include "xmlparser/encodings.h"

namespace {

constexpr std::size_t targetSize = 1 << 20;

std::string contentHeavy() {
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

std::string toUtf16(const std::string& utf8, bool bigEndian) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        unsigned b = static_cast<unsigned char>(utf8[i]);
        unsigned c;
        int n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
        c = n == 1 ? b : b & (0x7F >> n);
        for (int k = 1; k < n; ++k)
            c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += n;
        char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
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
        while (p != end) {
            XML_TokenCode code = enc->tokenizeContent(enc, p, end, &next);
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

}  // namespace

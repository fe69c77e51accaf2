// Whole-document parse throughput of the XML parser over generated documents
// (element-heavy, text-heavy, attribute-heavy, UTF-16, entity references),
// with empty callbacks and with callbacks that count what they receive.
#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>

#include "xmlparser/xmlparse.h"

namespace {

// Measures parser throughput by pushing generated in-memory documents through a new parser on each
// iteration. Each BM_ function picks one cached document and a callback set, and parseAll feeds it
// in 16 KB chunks followed by an empty final one. Parser creation, setup and destruction fall
// inside the timed loop, while building the documents does not. The generators append whole
// records until this size is reached, so a document ends slightly above it.
constexpr std::size_t targetSize = 8u << 20;

// Each record is 39 bytes and four elements, so about 215,000 records are needed to pass 8,388,608
// bytes.
std::string elementHeavy() {
    std::string doc = "<root>";
    for (int i = 0; doc.size() < targetSize; ++i)
        doc += "<item><name>n</name><v/><w></w></item>\n";
    return doc + "</root>";
}

std::string textHeavy() {
    std::string line = "The quick brown fox jumps over the lazy dog, again and again and again. ";
    std::string doc = "<root>";
    for (int i = 0; doc.size() < targetSize; ++i) {
        doc += "<p>";
        for (int j = 0; j < 20; ++j)
            doc += line;
        doc += "</p>\n";
    }
    return doc + "</root>";
}

// The prefix p is declared once on the root, so two of the six attributes on each element need a
// namespace lookup.
std::string attributeHeavy() {
    std::string doc = "<root xmlns:p='urn:example:p'>";
    for (int i = 0; doc.size() < targetSize; ++i)
        doc += "<e id='i" + std::to_string(i) +
               "' a='alpha' b='beta gamma' p:c='delta' p:d='epsilon' e=' spaced  value '/>\n";
    return doc + "</root>";
}

std::string entityHeavy() {
    std::string doc = "<!DOCTYPE root [<!ENTITY co 'Company Name Inc.'><!ENTITY y '2026'>]><root>";
    for (int i = 0; doc.size() < targetSize; ++i)
        doc += "<p>&co; &amp; &y; &#169; &lt;x&gt;</p>\n";
    return doc + "</root>";
}

// Puts a little-endian byte order mark in front and widens each byte with a zero high byte: 'A'
// becomes 41 00. This holds for ASCII input only; a multi-byte UTF-8 sequence would turn into
// several wrong characters.
std::string toUtf16(const std::string& utf8) {
    std::string out("\xFF\xFE", 2);
    for (char c : utf8) {
        out += c;
        out += '\0';
    }
    return out;
}

struct Counts {
    std::uint64_t elements = 0;
    std::uint64_t attributes = 0;
    std::uint64_t textBytes = 0;
};

void countStart(void* arg, const XML_Char*, const XML_Char*, const XML_Char** atts) {
    auto* counts = static_cast<Counts*>(arg);
    ++counts->elements;
    // The array alternates names and values and ends with a null in a name position, hence the
    // step of two.
    for (; *atts; atts += 2)
        ++counts->attributes;
}
void countEnd(void*, const XML_Char*, const XML_Char*) {}
void countText(void* arg, const XML_Char*, std::int32_t length) {
    static_cast<Counts*>(arg)->textBytes += static_cast<std::uint64_t>(length);
}
void emptyStart(void*, const XML_Char*, const XML_Char*, const XML_Char**) {}
void emptyEnd(void*, const XML_Char*, const XML_Char*) {}
void emptyText(void*, const XML_Char*, std::int32_t) {}

void parseAll(benchmark::State& state, const std::string& doc, bool counting) {
    // Declared outside the loop, so the counts add up over all iterations.
    Counts counts;
    for (auto _ : state) {
        XML_ParserHandle parser = XML_CreateNamespaceParser(nullptr, '`');
        XML_SetNameTriplets(parser, 1);
        XML_SetClientData(parser, &counts);
        if (counting) {
            XML_SetElementCallbacks(parser, countStart, countEnd);
            XML_SetCharacterDataCallback(parser, countText);
        } else {
            XML_SetElementCallbacks(parser, emptyStart, emptyEnd);
            XML_SetCharacterDataCallback(parser, emptyText);
        }
        bool ok = true;
        for (std::size_t i = 0; ok && i < doc.size(); i += 16384) {
            // The last chunk takes the remainder: the element-heavy document of 8,388,640 bytes
            // gives 512 full chunks and one of 32 bytes.
            std::size_t n = doc.size() - i < 16384 ? doc.size() - i : 16384;
            ok = XML_ParseChunk(parser, doc.data() + i, static_cast<std::int32_t>(n), 0) ==
                 XML_ParseStatus::success;
        }
        // The empty final chunk tells the parser that input has ended; an element left open can
        // only be reported here.
        ok = ok && XML_ParseChunk(parser, nullptr, 0, 1) == XML_ParseStatus::success;
        // Destroyed before ok is tested, so the failure path releases the parser too.
        XML_DestroyParser(parser);
        if (!ok) {
            state.SkipWithError("parse failed");
            return;
        }
    }
    benchmark::DoNotOptimize(counts);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(doc.size()));
}

const std::string& document(int kind) {
    // The first call builds all five documents, even when only one benchmark is selected, and they
    // stay in memory until exit.
    static const std::string docs[] = {elementHeavy(), textHeavy(), attributeHeavy(),
                                       toUtf16(elementHeavy()), entityHeavy()};
    return docs[kind];
}

void BM_ElementHeavy(benchmark::State& s) { parseAll(s, document(0), s.range(0) != 0); }
void BM_TextHeavy(benchmark::State& s) { parseAll(s, document(1), s.range(0) != 0); }
void BM_AttributeHeavy(benchmark::State& s) { parseAll(s, document(2), s.range(0) != 0); }
void BM_Utf16ElementHeavy(benchmark::State& s) { parseAll(s, document(3), s.range(0) != 0); }
void BM_EntityReferences(benchmark::State& s) { parseAll(s, document(4), s.range(0) != 0); }

// Argument 0: empty callbacks; 1: counting callbacks.
BENCHMARK(BM_ElementHeavy)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextHeavy)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AttributeHeavy)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Utf16ElementHeavy)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EntityReferences)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

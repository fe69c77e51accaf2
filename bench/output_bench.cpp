// Serialising about 20 MB as xml and as html through the outputter and the
// serialiser into a data line that only counts the bytes: from result events
// made by the benchmark, and by copying a tree of the same document.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench/heap_memory.h"
#include "engine/base/dataline.h"
#include "engine/base/outputdef.h"
#include "engine/base/situation.h"
#include "engine/output/outputter.h"
#include "engine/tree/tree.h"
#include "tests/engine/tree/tree_fixture.h"

namespace {

// Measures output speed by sending records to a DataLine that adds up byte counts and discards the
// bytes. serialise fires the start, text and end events itself, serialiseTree copies a prebuilt
// tree into the outputter, and BM_EscapeText sends text alone. In each, an iteration makes a new
// line and outputter, runs initialise, beginOutput, the content and endOutput in that order, then
// adds the line's total to the sum behind the reported rate.
class CountingLine : public DataLine {
public:
    // Returns 0 for every block and keeps no pointer to it; DoNotOptimize makes the compiler treat
    // the bytes as used.
    int save(Situation&, const char* bytes, int count) override
    {
        benchmark::DoNotOptimize(bytes);
        written += count;
        return 0;
    }
    long long written = 0;
};

// Sets the local part only; the other fields keep what the default constructor gives them.
EQName name(const char* local)
{
    EQName n;
    n.local = local;
    return n;
}

// One record is about 250 bytes of output; 80,000 make about 20 MB.
constexpr int kRecords = 80000;

void serialise(benchmark::State& state, const char* method)
{
    // The definition is set up once and lent by address to the outputter of each iteration, so it
    // must outlive the loop.
    Situation situation;
    OutputDefinition definition;
    definition.setNameItem(situation, XSLA_METHOD, name(method), 0);
    definition.setStringItem(situation, XSLA_INDENT, Str("no"), 0);
    // Names and values are made before the loop so that their construction is not timed.
    EQName root = name("html"), body = name("body"), item = name("div"), link = name("a"), para = name("p");
    EQName id = name("id"), href = name("href"), title = name("title");
    // The values mix plain text with characters that need care on output: a space, an ampersand
    // and a two-byte letter in the link, quotes in the title, a less-than sign in the paragraph.
    Str idValue("item-000123"), hrefValue("http://example.org/path/to a/page?x=1&y=\xc3\xa9"),
        titleValue("A \"quoted\" title & more"), linkText("Link text for the record"),
        paraText("Some ordinary paragraph text with a < and a & in it, and accented \xc3\xa9\xc3\xa8 letters.");
    long long bytes = 0;
    // Text written between startAttribute and endAttribute becomes the attribute's value, so this
    // must be called before the element receives text or children.
    auto attribute = [&situation](OutputterObj& out, const EQName& attName, const Str& value) {
        out.startAttribute(situation, attName);
        out.writeText(situation, value);
        out.endAttribute(situation);
    };
    for (auto _ : state) {
        // Declared before the outputter, which is given its address, so the line is destroyed
        // after it.
        CountingLine line;
        OutputterObj out;
        out.initialise(situation, &line, &definition);
        out.beginOutput(situation);
        out.startElement(situation, root);
        out.startElement(situation, body);
        for (int i = 0; i < kRecords; ++i) {
            out.startElement(situation, item);
            attribute(out, id, idValue);
            out.startElement(situation, link);
            attribute(out, href, hrefValue);
            attribute(out, title, titleValue);
            out.writeText(situation, linkText);
            out.endElement(situation, link);
            out.startElement(situation, para);
            out.writeText(situation, paraText);
            out.endElement(situation, para);
            out.endElement(situation, item);
        }
        out.endElement(situation, body);
        out.endElement(situation, root);
        out.writeFinalNewline(situation);
        out.endOutput(situation);
        // Read after endOutput, so that bytes passed on by the closing calls are in the total.
        bytes += line.written;
    }
    // The sum already covers all iterations, so it is not multiplied by their number; the counter
    // below divides it again, and 100,000,000 bytes over 5 iterations show as 20 MB.
    state.SetBytesProcessed(bytes);
    state.counters["output_MB"] = static_cast<double>(bytes) / state.iterations() / 1e6;
}

// The same records as a tree, built once.
Tree& recordTree()
{
    // Static like the tree, so the situation used to build it lasts as long as the process; the
    // first call builds, and later calls return the same tree.
    static Situation situation;
    static Tree* tree = [] {
        auto* t = new Tree(Str("records.xml"), 0);
        TreeMaker m(*t, situation);
        m.start("html").start("body");
        for (int i = 0; i < kRecords; ++i) {
            m.start("div").att("id", "item-000123");
            m.start("a").att("href", "http://example.org/path/to a/page?x=1&y=\xc3\xa9");
            m.att("title", "A \"quoted\" title & more").text("Link text for the record").end();
            m.start("p").text("Some ordinary paragraph text with a < and a & in it, and accented \xc3\xa9\xc3\xa8 letters.");
            // The a element was closed on its own line, so these two calls close p and then div;
            // the pair after the loop closes body and html before finish.
            m.end().end();
        }
        m.end().end().finish();
        return t;
    }();
    return *tree;
}

void serialiseTree(benchmark::State& state, const char* method)
{
    Situation situation;
    OutputDefinition definition;
    definition.setNameItem(situation, XSLA_METHOD, name(method), 0);
    definition.setStringItem(situation, XSLA_INDENT, Str("no"), 0);
    // Fetched before the loop, so the cost of building the tree stays out of the timing.
    Tree& tree = recordTree();
    long long bytes = 0;
    for (auto _ : state) {
        CountingLine line;
        OutputterObj out;
        out.initialise(situation, &line, &definition);
        out.beginOutput(situation);
        // This one call stands in for all the element, attribute and text events that serialise
        // sends by hand.
        tree.getRoot().copy(situation, out);
        out.writeFinalNewline(situation);
        out.endOutput(situation);
        bytes += line.written;
    }
    state.SetBytesProcessed(bytes);
    state.counters["output_MB"] = static_cast<double>(bytes) / state.iterations() / 1e6;
}

// Character data alone: 20 MB of text in pieces of 4 KB, one escape in about
// 60 bytes, as xml text.
void BM_EscapeText(benchmark::State& state)
{
    Situation situation;
    OutputDefinition definition;
    std::string piece;
    // Appends whole sentences of 60 bytes until 4096 is reached: 69 copies, 4140 bytes. The
    // division below then gives 4830 pieces, just under 20 MB of input.
    while (piece.size() < 4096)
        piece += "Plain words of a long paragraph, then a < and an & in it... ";
    Str text(piece.c_str());
    const int pieces = 20000000 / static_cast<int>(piece.size());
    EQName root = name("doc");
    long long bytes = 0;
    for (auto _ : state) {
        CountingLine line;
        OutputterObj out;
        out.initialise(situation, &line, &definition);
        out.beginOutput(situation);
        out.startElement(situation, root);
        for (int i = 0; i < pieces; ++i)
            out.writeText(situation, text);
        out.endElement(situation, root);
        out.endOutput(situation);
        // Counts what reached the line, so the rate is for the escaped output and not for the
        // shorter input.
        bytes += line.written;
    }
    state.SetBytesProcessed(bytes);
}

// Thin wrappers, since BENCHMARK registers a function that takes only the state.
void BM_SerialiseXml(benchmark::State& state) { serialise(state, "xml"); }
void BM_SerialiseHtml(benchmark::State& state) { serialise(state, "html"); }
void BM_SerialiseTreeXml(benchmark::State& state) { serialiseTree(state, "xml"); }
void BM_SerialiseTreeHtml(benchmark::State& state) { serialiseTree(state, "html"); }

BENCHMARK(BM_EscapeText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SerialiseXml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SerialiseHtml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SerialiseTreeXml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SerialiseTreeHtml)->Unit(benchmark::kMillisecond);

}  // namespace

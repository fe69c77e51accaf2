// Compiling a large stylesheet through the stylesheet factory: 1,000
// template rules over three import levels, 200 global variables and 50
// attribute sets, the imported modules served from memory. Reports the time
// of one compile, and of choosing the rule for each element of a document
// against those rules.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "bench/heap_memory.h"
#include "engine/tree/clist.h"
#include "engine/tree/tree.h"
#include "engine/tree/vertex.h"
#include "engine/xslt/stylesheet.h"
#include "tests/support/memory_dataline.h"
#include "tests/support/recording_situation.h"

namespace {

// Generates three stylesheet modules as text, each importing the next, and compiles them through
// Stylesheet::read with the imports answered from the situation's resource map. One benchmark
// times the compile itself, including the release of the result. The other compiles once, parses a
// document of generated elements and times findBestRule on each of them. Both depend on level()
// numbering its rules by element name, so that the document can aim at them.
const char kOpen[] = "<xsl:stylesheet xmlns:xsl='http://www.w3.org/1999/XSL/Transform' version='1.0'>\n";

// One level: its share of templates (name tests, paths, predicates, modes),
// variables and attribute sets, importing next when given.
std::string level(const std::string& tag, int templates, int variables, int sets, const char* next)
{
    std::string text = kOpen;
    // Written first because XSLT requires imports to come before all other children of the
    // stylesheet element.
    if (next)
        text += std::string("<xsl:import href='") + next + "'/>\n";
    for (int i = 0; i < variables; ++i)
        text += "<xsl:variable name='" + tag + "v" + std::to_string(i) + "' select='" + std::to_string(i) + " + 1'/>\n";
    for (int i = 0; i < sets; ++i)
        text += "<xsl:attribute-set name='" + tag + "s" + std::to_string(i) + "'><xsl:attribute name='a'>" +
                std::to_string(i) + "</xsl:attribute><xsl:attribute name='b'>x</xsl:attribute></xsl:attribute-set>\n";
    for (int i = 0; i < templates; ++i) {
        const std::string n = std::to_string(i);
        // Four kinds take turns, so 400 templates give 100 of each. For i = 4 the rule matches e4,
        // for 5 it matches doc/e5[@k], for 6 it matches e6 or f6 in mode m, and for 7 it is a
        // named template without a match.
        switch (i % 4) {
        case 0:
            text += "<xsl:template match='e" + n + "'><out" + n + " k='{@id}'><xsl:apply-templates/></out" + n +
                    "></xsl:template>\n";
            break;
        case 1:
            // Refers to variable number 1 of the same level, so a level with such rules needs at
            // least two variables.
            text += "<xsl:template match='doc/e" + n + "[@k]'><xsl:value-of select='concat(@k, \"-\", $" + tag +
                    "v1)'/></xsl:template>\n";
            break;
        case 2:
            text += "<xsl:template match='e" + n + "|f" + n + "' mode='m'><xsl:if test='@x &gt; 1'>" +
                    "<xsl:copy-of select='.'/></xsl:if></xsl:template>\n";
            break;
        default:
            text += "<xsl:template name='" + tag + "t" + n + "'><xsl:param name='p'/><xsl:for-each select='*'>"
                    "<xsl:sort select='@n' data-type='number'/><item><xsl:value-of select='$p'/></item>"
                    "</xsl:for-each></xsl:template>\n";
            break;
        }
    }
    return text + "</xsl:stylesheet>\n";
}

// The shares add up to 1000 templates, 200 variables and 50 attribute sets. The relative names
// a.xsl and b.xsl must resolve against the main address to the keys used in the resource maps
// below.
struct Sources {
    std::string main = level("m", 400, 100, 20, "a.xsl");
    std::string a = level("a", 300, 60, 15, "b.xsl");
    std::string b = level("b", 300, 40, 15, nullptr);
};

void BM_CompileLargeStylesheet(benchmark::State& state)
{
    static const Sources sources;
    std::size_t bytes = sources.main.size() + sources.a.size() + sources.b.size();
    for (auto _ : state) {
        RecordingSituation s;
        s.resources = {{"file:///bench/a.xsl", sources.a}, {"file:///bench/b.xsl", sources.b}};
        MemoryDataLine line("file:///bench/main.xsl", sources.main);
        Tree* tree = nullptr;
        if (Stylesheet::read(s, &line, Str("file:///bench/main.xsl"), tree))
            state.SkipWithError("compile failed");
        // Takes over the tree, so it is freed at the end of each iteration, within the timed part.
        std::unique_ptr<Tree> owned(tree);
        benchmark::DoNotOptimize(tree);
        if (tree) {
            const Stylesheet* sheet = Stylesheet::of(*tree);
            // Follows the import chain from main to a to b, adding the rules held at each level.
            state.counters["rules"] = sheet->top.rules.count() + sheet->top.imports[0]->rules.count() +
                                      sheet->top.imports[0]->imports[0]->rules.count();
            state.counters["globals"] = sheet->globals.count();
            state.counters["attribute_sets"] = sheet->attributeSets.count();
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_ChooseRules(benchmark::State& state)
{
    static const Sources sources;
    RecordingSituation s;
    s.resources = {{"file:///bench/a.xsl", sources.a}, {"file:///bench/b.xsl", sources.b}};
    MemoryDataLine line("file:///bench/main.xsl", sources.main);
    Tree* read = nullptr;
    // Compiled before the loop; on failure the benchmark is marked as skipped and left, since
    // there is no sheet to query.
    if (Stylesheet::read(s, &line, Str("file:///bench/main.xsl"), read)) {
        state.SkipWithError("compile failed");
        return;
    }
    std::unique_ptr<Tree> tree(read);
    // The sheet is reached through the tree, which therefore has to stay alive for the whole run.
    Stylesheet& sheet = *Stylesheet::of(*tree);
    // 10,000 elements named after the rules of every level, some without a rule.
    std::string text = "<doc>";
    // Names run from e0 to e1199 and repeat. A name such as e4 has a rule in all three levels,
    // while e400 and above have none, as the largest level stops at 399. The k attribute satisfies
    // the [@k] predicate.
    for (int i = 0; i < 10000; ++i)
        text += "<e" + std::to_string(i % 1200) + " k='1'/>";
    text += "</doc>";
    Tree doc(Str("file:///bench/doc.xml"), 0);
    MemoryDataLine docLine("file:///bench/doc.xml", text);
    if (doc.parse(s, &docLine)) {
        state.SkipWithError("document failed");
        return;
    }
    const Element& top = *toE(doc.getRoot().children.item(0));
    int found = 0;
    for (auto _ : state) {
        // Reset for each pass, so the counter reports the matches of one pass and not a sum over
        // iterations.
        found = 0;
        for (int i = 0; i < top.children.count(); ++i) {
            const NodeHandle node = reinterpret_cast<NodeHandle>(top.children.item(i));
            Context context(node);
            context.set(node);
            XSLElement* rule = nullptr;
            if (sheet.findBestRule(s, context, nullptr, 0, nullptr, rule))
                state.SkipWithError("match failed");
            found += rule != nullptr;
        }
    }
    state.counters["matched"] = found;
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * top.children.count()));
}

}  // namespace

BENCHMARK(BM_CompileLargeStylesheet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChooseRules)->Unit(benchmark::kMillisecond);

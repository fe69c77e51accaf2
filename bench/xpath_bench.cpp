// Compiling and evaluating typical XPath expressions over a tree of about
// 20 MB built by the tree builder: a lookup by attribute, counting and
// summing over the whole tree, a five-step path with predicates, and a union
// and comparisons of two node sets of about 186,000 nodes each.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "engine/base/dataline.h"
#include "engine/base/situation.h"
#include "engine/tree/tree.h"
#include "engine/tree/treebuilder.h"
#include "engine/xpath/expression.h"
#include "engine/xpath/owner.h"
#include "tests/support/memory_dataline.h"

namespace {

void* mallocOrNull(std::size_t size) { return std::malloc(size ? size : 1); }
void* reallocOrNull(void* block, std::size_t size) { return std::realloc(block, size ? size : 1); }
void outOfMemory() { throw std::bad_alloc(); }
const MemoryHook kHook = {mallocOrNull, reallocOrNull, std::free, outOfMemory};
const MemoryHook* const kInstalled = installMemoryHook(&kHook);

// About 20 MB: items with an id, a name, a price and two tags.
struct Document {
    Situation situation;
    Tree tree{Str("bench.xml"), 0};
    NamespaceOwner owner;
    int items = 0;

    Document()
    {
        std::string text = "<root>\n";
        while (text.size() < (20u << 20)) {
            std::string k = std::to_string(items++);
            text += "  <item id=\"i" + k + "\"><name>name " + k + "</name><price>" + std::to_string(items % 100) +
                    "</price><tags><tag>alpha</tag><tag>beta</tag></tags></item>\n";
        }
        text += "</root>\n";
        MemoryDataLine line("bench.xml", std::move(text));
        TreeBuilder builder(situation);
        if (builder.parseDataLine(situation, &tree, &line, nullptr)) {
            std::fprintf(stderr, "the benchmark document did not build\n");
            std::abort();
        }
    }
    NodeHandle root() { return reinterpret_cast<NodeHandle>(&tree.getRoot()); }
};

Document& document()
{
    static Document* made = new Document;
    return *made;
}

const char* const kExpressions[] = {
    "//item[@id='i12345']",
    "count(//*)",
    "sum(//price)",
    "/root/item[price > 50]/tags/tag[1]/text()",
    "//name | //price",
    "//name = //price",
    "//price > //price",
};

void BM_Compile(benchmark::State& state)
{
    Document& d = document();
    const char* text = kExpressions[state.range(0)];
    for (auto _ : state) {
        Expression e(&d.owner, EX_NONE);
        if (e.parse(d.situation, Str(text), 0))
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(e.kind);
    }
    state.SetLabel(text);
}
BENCHMARK(BM_Compile)->DenseRange(0, 6);

void BM_Evaluate(benchmark::State& state)
{
    Document& d = document();
    const char* text = kExpressions[state.range(0)];
    Expression e(&d.owner, EX_NONE);
    if (e.parse(d.situation, Str(text), 0)) {
        state.SkipWithError("parse failed");
        return;
    }
    Context context(d.root());
    context.append(d.root());
    std::string answer;
    for (auto _ : state) {
        Expression result(&d.owner, EX_NONE);
        if (e.evaluate(d.situation, result, context, 0)) {
            state.SkipWithError("evaluation failed");
            break;
        }
        if (result.type == VT_NODESET) {
            answer = std::to_string(result.getNodeSet()->getSize()) + " nodes";
        } else {
            Str value;
            result.toString(d.situation, value);
            answer = static_cast<const char*>(value);
        }
    }
    state.SetLabel(std::string(text) + " -> " + answer);
}
BENCHMARK(BM_Evaluate)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);

}  // namespace

// Compiling and evaluating typical XPath expressions over a tree of about
// 20 MB built by the tree builder: a lookup by attribute, counting and
// summing over the whole tree, a five-step path with predicates, and a union
// and comparisons of two node sets of about 186,000 nodes each. Then paths
// whose steps overlap, over 1,000 to 100,000 sibling elements, and the
// preceding axis in elements nested 1,000 to 100,000 deep.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <string>
#include <utility>

#include "bench/heap_memory.h"
#include "engine/base/dataline.h"
#include "engine/base/situation.h"
#include "engine/tree/tree.h"
#include "engine/tree/treebuilder.h"
#include "engine/xpath/expression.h"
#include "engine/xpath/owner.h"
#include "tests/support/memory_dataline.h"

namespace {

// A tree built from a text.
struct Document {
    Situation situation;
    Tree tree{Str("bench.xml"), 0};
    NamespaceOwner owner;

    explicit Document(std::string text)
    {
        MemoryDataLine line("bench.xml", std::move(text));
        TreeBuilder builder(situation);
        if (builder.parseDataLine(situation, &tree, &line, nullptr)) {
            std::fprintf(stderr, "the benchmark document did not build\n");
            std::abort();
        }
    }
    NodeHandle root() { return reinterpret_cast<NodeHandle>(&tree.getRoot()); }
};

// About 20 MB: items with an id, a name, a price and two tags.
std::string itemsText()
{
    std::string text = "<root>\n";
    for (int items = 0; text.size() < (20u << 20);) {
        std::string k = std::to_string(items++);
        text += "  <item id=\"i" + k + "\"><name>name " + k + "</name><price>" + std::to_string(items % 100) +
                "</price><tags><tag>alpha</tag><tag>beta</tag></tags></item>\n";
    }
    return text + "</root>\n";
}

Document& document()
{
    static Document* made = new Document(itemsText());
    return *made;
}

// <r> with n empty <k/> children; n <x> nested around a text node.
Document& shaped(bool deep, int n)
{
    static std::map<std::pair<bool, int>, Document*> made;
    Document*& d = made[{deep, n}];
    if (!d) {
        std::string text;
        if (deep) {
            for (int i = 0; i < n; ++i)
                text += "<x>";
            text += "t";
            for (int i = 0; i < n; ++i)
                text += "</x>";
        } else {
            text = "<r>";
            for (int i = 0; i < n; ++i)
                text += "<k/>";
            text += "</r>";
        }
        d = new Document(std::move(text));
    }
    return *d;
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

// Evaluates text over d for every iteration, labelled with the answer.
void evaluateOver(benchmark::State& state, Document& d, const char* text)
{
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

void BM_Evaluate(benchmark::State& state) { evaluateOver(state, document(), kExpressions[state.range(0)]); }
BENCHMARK(BM_Evaluate)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);

const char* const kSiblingExpressions[] = {
    "count(/r/k/following-sibling::k/preceding-sibling::k)",
    "count(//k/following::k/following::k)",
    "count(/r/k/following-sibling::k/following-sibling::k)",
    "count(//node()/following::node()/following::node())",
};

const char* const kDeepExpressions[] = {
    "count(//x/preceding::node())",
    "count(//x/preceding::x[1])",
    "count(//text()/preceding::node())",
};

void BM_OverlappingSteps(benchmark::State& state)
{
    evaluateOver(state, shaped(false, static_cast<int>(state.range(1))), kSiblingExpressions[state.range(0)]);
}
BENCHMARK(BM_OverlappingSteps)
    ->ArgsProduct({{0, 1, 2, 3}, {1000, 10000, 20000, 100000}})
    ->Unit(benchmark::kMillisecond);

void BM_DeepPreceding(benchmark::State& state)
{
    evaluateOver(state, shaped(true, static_cast<int>(state.range(1))), kDeepExpressions[state.range(0)]);
}
BENCHMARK(BM_DeepPreceding)
    ->ArgsProduct({{0, 1, 2}, {1000, 3000, 10000, 20000, 40000, 100000}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

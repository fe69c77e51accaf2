// Keys, numbering, sorting and format-number over built documents: a key
// over 200,000 elements and lookups of values 20,000 nodes share; numbering
// in document order at two sizes (linear cost); a two-key sort; format-number.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/heap_memory.h"
#include "engine/base/situation.h"
#include "engine/tree/tree.h"
#include "engine/tree/treebuilder.h"
#include "engine/xpath/decimalformat.h"
#include "engine/xpath/expression.h"
#include "engine/xpath/owner.h"
#include "engine/xslt/keys.h"
#include "engine/xslt/numbering.h"
#include "engine/xslt/sortdef.h"
#include "tests/support/memory_dataline.h"

namespace {

// Times key lookup, node numbering, sorting and number formatting on trees built in memory. Most
// benchmarks go through one process-wide Shared: parse builds a tree, select turns a path into
// node handles, and compile supplies the expressions that keys, numbering and sorting take. Node
// handles are addresses inside the trees and compiled expressions are passed as bare pointers, so
// Shared keeps both for the life of the process. This setup comes before the timed loops, which
// use the prepared handles and expressions.
struct Shared {
    Situation situation;
    NamespaceOwner owner;
    std::vector<std::unique_ptr<Tree>> trees;
    std::vector<std::unique_ptr<Expression>> expressions;

    NodeHandle parse(const std::string& text)
    {
        // Held by unique_ptr so that a tree keeps its address, and its handles stay valid, when
        // the vector grows.
        trees.push_back(std::make_unique<Tree>(Str("bench.xml"), 0));
        MemoryDataLine line("bench.xml", text);
        TreeBuilder builder(situation);
        if (builder.parseDataLine(situation, trees.back().get(), &line, nullptr)) {
            std::fprintf(stderr, "the benchmark document did not build\n");
            std::abort();
        }
        return reinterpret_cast<NodeHandle>(&trees.back()->getRoot());
    }
    // A nonzero pattern compiles a match pattern, as the key and count arguments need; 0 compiles
    // an ordinary expression. The returned pointer stays owned by expressions, so callers must not
    // delete it.
    Expression* compile(const char* text, int pattern)
    {
        expressions.push_back(std::make_unique<Expression>(&owner, EX_NONE));
        if (expressions.back()->parse(situation, Str(text), pattern)) {
            std::fprintf(stderr, "the benchmark expression did not compile: %s\n", text);
            std::abort();
        }
        return expressions.back().get();
    }
    // Evaluates path with at as the only context node and copies the handles out, because result
    // and its node set end with this call. The path must yield a node set.
    std::vector<NodeHandle> select(const char* path, NodeHandle at)
    {
        Context context(at);
        context.append(at);
        Expression result(&owner, EX_NONE);
        if (compile(path, 0)->evaluate(situation, result, context, 0))
            std::abort();
        std::vector<NodeHandle> nodes;
        const Context& set = *result.getNodeSet();
        for (int i = 0; i < set.getSize(); ++i)
            nodes.push_back(set[i]);
        return nodes;
    }
};

Shared& shared()
{
    // Never deleted, so handles and expressions kept elsewhere remain valid through static
    // destruction at exit.
    static Shared* made = new Shared;
    return *made;
}

template <typename... Args>
void label(benchmark::State& state, const char* format, Args... args)
{
    // Longer labels are cut to 127 characters by snprintf.
    char text[128];
    std::snprintf(text, sizeof text, format, args...);
    state.SetLabel(text);
}

EQName named(const char* local)
{
    EQName n;
    n.local = local;
    return n;
}

// 200,000 items, unique ids, ten groups of 20,000.
NodeHandle items()
{
    // Built on the first call and shared by the key and sort benchmarks, so only the first of them
    // pays for parsing, outside its timed loop.
    static NodeHandle made = [] {
        std::string text = "<root>";
        for (int i = 0; i < 200000; ++i) {
            text += "<item id='i";
            text += std::to_string(i);
            text += "' g='g";
            text += std::to_string(i % 10);
            text += "' n='";
            // Scatters the numbers so that document order is not sorted order: item 1 gets 7919,
            // item 13 gets 102947 % 100003 = 2944. The largest product, 199999 * 7919 =
            // 1,583,792,081, still fits a 32-bit int.
            text += std::to_string((i * 7919) % 100003);
            text += "' t='t";
            // 31 shares no factor with 1000, so all 1,000 values occur, each on 200 items; items i
            // and i + 1000 get the same one.
            text += std::to_string((i * 31) % 1000);
            text += "'/>";
        }
        text += "</root>";
        return shared().parse(text);
    }();
    return made;
}

void BM_KeyBuild(benchmark::State& state)
{
    Shared& s = shared();
    const NodeHandle doc = items();
    Expression* match = s.compile("item", 1);
    Expression* use = s.compile("@id", 0);
    for (auto _ : state) {
        // A new KeySet for each iteration, so that no index built earlier can answer the lookup.
        KeySet keys;
        keys.addKey(s.situation, named("id"), match, use);
        CList* found = nullptr;
        if (keys.getSharedNodes(s.situation, named("id"), doc, Str("i123"), found))
            state.SkipWithError("lookup failed");
        // The lookup hands back a counted reference; the list is deleted only when release reports
        // that this was the last one.
        if (found && found->release())
            delete found;
    }
    state.SetLabel("200,000 elements, one value each");
}
BENCHMARK(BM_KeyBuild)->Unit(benchmark::kMillisecond);

// key('g', $v)[1] 200,000 times, each value shared by 20,000 nodes.
void BM_KeyLookupFirst(benchmark::State& state)
{
    Shared& s = shared();
    const NodeHandle doc = items();
    KeySet keys;
    keys.addKey(s.situation, named("g"), s.compile("item", 1), s.compile("@g", 0));
    // Prepared once, so that the timed loop does not include building the value strings.
    Str values[10];
    for (int i = 0; i < 10; ++i) {
        char value[8];
        std::snprintf(value, sizeof value, "g%d", i);
        values[i] = value;
    }
    // One lookup before timing starts, so that the cost of building the key stays out of the loop.
    CList* warm = nullptr;
    keys.getSharedNodes(s.situation, named("g"), doc, values[0], warm);
    if (warm && warm->release())
        delete warm;
    for (auto _ : state) {
        NodeHandle sum = 0;
        for (int i = 0; i < 200000; ++i) {
            CList* found = nullptr;
            if (keys.getSharedNodes(s.situation, named("g"), doc, values[i % 10], found)) {
                state.SkipWithError("lookup failed");
                break;
            }
            Context answer(found, 0, 0);
            // Reading the first node needs a non-empty answer; g0 to g9 all occur in items(), so
            // every lookup finds nodes.
            sum += answer[0];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetLabel("200,000 lookups, key built beforehand");
}
BENCHMARK(BM_KeyLookupFirst)->Unit(benchmark::kMillisecond);

// Numbers every node of nodes in document order with one instruction's cache.
void numberAll(benchmark::State& state, const std::vector<NodeHandle>& nodes, int level, Expression* count)
{
    Shared& s = shared();
    NumberList out;
    for (auto _ : state) {
        // One cache serves all nodes of a pass and is dropped after it, so each iteration starts
        // cold and measures a full pass.
        NumberCache cache;
        // Needs 64 bits: numbering 100,000 siblings from 1 adds up to 5,000,050,000.
        std::int64_t sum = 0;
        for (NodeHandle n : nodes) {
            if (countNumbers(s.situation, level, count, nullptr, n, out, 0, &cache)) {
                state.SkipWithError("numbering failed");
                return;
            }
            // The last entry is the innermost number; with level multiple the entries before it
            // belong to ancestors.
            sum += out[out.count() - 1];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(nodes.size()));
}

void BM_NumberSingleSiblings(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    std::string text = "<r>";
    for (int i = 0; i < n; ++i)
        text += "<e/>";
    text += "</r>";
    Shared& s = shared();
    // The tree joins the shared ones and is not freed, so every run of this function adds another.
    const std::vector<NodeHandle> nodes = s.select("/r/e", s.parse(text));
    numberAll(state, nodes, NUMBER_SINGLE, nullptr);
    label(state, "%d siblings, level single", n);
}
BENCHMARK(BM_NumberSingleSiblings)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

void BM_NumberAnyItems(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    std::string text = "<r>";
    for (int i = 0; i < n; ++i) {
        if (i % 7 == 0)
            text += "<sec><title>s</title>";
        text += "<item>x</item>";
        // Closes a section after seven items, or early at the end: 100,000 items make 14,285 full
        // sections and one of five, which the second test closes.
        if (i % 7 == 6 || i == n - 1)
            text += "</sec>";
    }
    text += "</r>";
    Shared& s = shared();
    const std::vector<NodeHandle> nodes = s.select("//item", s.parse(text));
    // Level any counts across section boundaries, so the first item of the second section is
    // number 8.
    numberAll(state, nodes, NUMBER_ANY, s.compile("item", 1));
    label(state, "%d items, level any", n);
}
BENCHMARK(BM_NumberAnyItems)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

void BM_NumberMultipleLines(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const int parents = n * 3 / 10;
    std::string text = "<r>";
    int made = 0;
    for (int p = 0; p < parents; ++p) {
        text += "<p>";
        // Spreads what is left over the parents still to come, so the total is exactly n. For
        // 100,000 lines and 30,000 parents, the first 20,000 parents get 3 lines and the last
        // 10,000 get 4.
        const int lines = (n - made) / (parents - p);
        for (int i = 0; i < lines; ++i)
            text += "<l/>";
        made += lines;
        text += "</p>";
    }
    text += "</r>";
    Shared& s = shared();
    const std::vector<NodeHandle> nodes = s.select("//l", s.parse(text));
    // Both p and l are counted, so a line gets two numbers: the fourth line, first in the second
    // p, gets 2 and 1.
    numberAll(state, nodes, NUMBER_MULTIPLE, s.compile("p|l", 1));
    label(state, "%d lines under %d parents, level multiple", n, parents);
}
BENCHMARK(BM_NumberMultipleLines)->Arg(100000)->Arg(200000)->Arg(400000)->Unit(benchmark::kMillisecond);

void BM_SortTwoKeys(benchmark::State& state)
{
    Shared& s = shared();
    const std::vector<NodeHandle> nodes = s.select("/root/item", items());
    SortDefList defs;
    auto* byText = new SortDef;
    byText->select = s.compile("@t", 0);
    // The list owns the SortDef from here on, while the select expression still belongs to Shared.
    defs.appendOwned(byText);
    auto* byNumber = new SortDef;
    byNumber->select = s.compile("@n", 0);
    // Compares as numbers, in descending order. This key decides among the 200 items that share
    // each t value.
    byNumber->text = 0;
    byNumber->ascending = 0;
    defs.appendOwned(byNumber);
    for (auto _ : state) {
        // Sorting reorders the list in place, so each iteration needs a new one in document order;
        // filling it is kept out of the timing.
        state.PauseTiming();
        Context context(0);
        for (NodeHandle n : nodes)
            context.append(n);
        state.ResumeTiming();
        if (context.getList()->sort(s.situation, nullptr, context, &defs))
            state.SkipWithError("sort failed");
        benchmark::DoNotOptimize(context[0]);
    }
    state.SetLabel("200,000 nodes: text key of 1,000 values, then a number key");
}
BENCHMARK(BM_SortTwoKeys)->Unit(benchmark::kMillisecond);

void BM_FormatNumber(benchmark::State& state)
{
    Situation situation;
    DecimalFormatList formats;
    formats.requestDefault();
    const EQName unnamed;
    const Str pattern("#,##0.00");
    Str result;
    for (auto _ : state) {
        int length = 0;
        for (int i = 0; i < 1000000; ++i) {
            if (formats.formatNumber(situation, unnamed, Number(i * 1234.567), pattern, result)) {
                state.SkipWithError("format-number failed");
                break;
            }
            // Summing the lengths uses every result. For i = 1 the value 1234.567 gives 1,234.57,
            // which adds 8.
            length += result.length();
        }
        benchmark::DoNotOptimize(length);
    }
    state.SetLabel("1,000,000 calls of '#,##0.00'");
}
BENCHMARK(BM_FormatNumber)->Unit(benchmark::kMillisecond);

}  // namespace

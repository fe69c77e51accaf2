// Benchmarks of the engine base: the name dictionary (interning and finding
// 1M names) and DStr appends of short pieces with one join at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/base/hashtable.h"
#include "engine/base/memory.h"
#include "engine/base/str.h"

namespace {

// Times four uses of HashTable and two of DStr. The dictionary benchmarks share the list from
// names(), built once on first use, and give each table its own arena, declared first because the
// table is constructed on it. Where only lookups matter, the table is filled before the timed
// loop. The hook below supplies the memory and is installed while the file's constants are
// initialised.
const MemoryHook mallocHook = {
    [](std::size_t size) { return std::malloc(size ? size : 1); },
    [](void* block, std::size_t size) { return std::realloc(block, size ? size : 1); },
    [](void* block) { std::free(block); },
    [] {
        std::fputs("out of memory\n", stderr);
        std::abort();
    },
};
// The comma expression turns the install call into the initialiser of a constant, so it runs
// before any benchmark starts.
const bool hookInstalled = (installMemoryHook(&mallocHook), true);

constexpr int kNames = 1000000;

const std::vector<std::string>& names()
{
    static const std::vector<std::string> all = [] {
        std::vector<std::string> v;
        v.reserve(kNames);
        // The running number at the end keeps all names distinct, while the prefix cycles through
        // 97 values: i = 100 gives ns3:element-100.
        for (int i = 0; i < kNames; ++i)
            v.push_back("ns" + std::to_string(i % 97) + ":element-" + std::to_string(i));
        return v;
    }();
    return all;
}

void BM_DictionaryInsert1M(benchmark::State& state)
{
    const auto& keys = names();
    for (auto _ : state) {
        // A new arena and table per iteration make every insert meet a text not yet stored;
        // building and destroying both is part of the measured time.
        QuenArena arena(65536, false);
        HashTable table(arena, 10, false);
        table.initBuckets();
        for (const std::string& k : keys)
            benchmark::DoNotOptimize(table.insertBytes(k.data(), static_cast<int>(k.size())));
    }
    state.SetItemsProcessed(state.iterations() * kNames);
}
BENCHMARK(BM_DictionaryInsert1M)->Unit(benchmark::kMillisecond);

void BM_DictionaryFindExisting1M(benchmark::State& state)
{
    // Inserting a text that is already there: the lookup the tree builder does
    // for every repeated name.
    const auto& keys = names();
    // Filled outside the timed loop, so each timed insertBytes meets a text already in the table.
    QuenArena arena(65536, false);
    HashTable table(arena, 10, false);
    for (const std::string& k : keys)
        table.insertBytes(k.data(), static_cast<int>(k.size()));
    for (auto _ : state)
        for (const std::string& k : keys)
            benchmark::DoNotOptimize(table.insertBytes(k.data(), static_cast<int>(k.size())));
    state.SetItemsProcessed(state.iterations() * kNames);
}
BENCHMARK(BM_DictionaryFindExisting1M)->Unit(benchmark::kMillisecond);

void BM_DictionaryFindFewNames1M(benchmark::State& state)
{
    // 1M lookups over the 1000 distinct names of a typical vocabulary.
    const auto& keys = names();
    QuenArena arena(65536, false);
    HashTable table(arena, 10, false);
    for (int i = 0; i < 1000; ++i)
        table.insertBytes(keys[size_t(i)].data(), static_cast<int>(keys[size_t(i)].size()));
    for (auto _ : state)
        for (int i = 0; i < kNames; ++i) {
            // The index wraps, so i = 12345 looks up name 345; the first 1000 names are the ones
            // inserted above, and each is asked for 1000 times per iteration.
            const std::string& k = keys[size_t(i % 1000)];
            benchmark::DoNotOptimize(table.insertBytes(k.data(), static_cast<int>(k.size())));
        }
    state.SetItemsProcessed(state.iterations() * kNames);
}
BENCHMARK(BM_DictionaryFindFewNames1M)->Unit(benchmark::kMillisecond);

void BM_DictionaryIdToText1M(benchmark::State& state)
{
    const auto& keys = names();
    QuenArena arena(65536, false);
    HashTable table(arena, 10, false);
    // Holds ids handed out by this same table, so every find in the timed loop gets an id the
    // table knows.
    std::vector<NameId> ids;
    ids.reserve(kNames);
    for (const std::string& k : keys)
        ids.push_back(table.insertBytes(k.data(), static_cast<int>(k.size())));
    for (auto _ : state)
        for (NameId id : ids)
            benchmark::DoNotOptimize(table.find(id));
    state.SetItemsProcessed(state.iterations() * kNames);
}
BENCHMARK(BM_DictionaryIdToText1M)->Unit(benchmark::kMillisecond);

void BM_DStrAppendPieces(benchmark::State& state)
{
    const int pieces = static_cast<int>(state.range(0));
    for (auto _ : state) {
        DStr text;
        for (int i = 0; i < pieces; ++i) {
            text += "<item>";
            text += i;
            text += '<';
            text += "/item>";
        }
        // The conversion to char* stays inside the timed loop so that the final join is counted
        // with the appends.
        benchmark::DoNotOptimize(static_cast<char*>(text));
    }
    // Each piece makes four appends: 1000 pieces count as 4000 items.
    state.SetItemsProcessed(state.iterations() * pieces * 4);
}
BENCHMARK(BM_DStrAppendPieces)->Arg(16)->Arg(1000)->Arg(100000);

void BM_DStrAppendChars(benchmark::State& state)
{
    for (auto _ : state) {
        DStr text;
        for (int i = 0; i < 100000; ++i)
            text += static_cast<char>('a' + i % 26);
        benchmark::DoNotOptimize(static_cast<char*>(text));
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_DStrAppendChars);

}  // namespace

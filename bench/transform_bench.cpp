// Whole transformations over a million nodes through engineTransform, as the
// hostile-input list states them: a sort of 1,000,000 nodes and
// xsl:number level="any" over 1,000,000 nodes (each wanted under 10 s in a
// Release build). The document is built in memory; output goes to memory.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/heap_memory.h"
#include "engine/xslt/entries.h"
#include "tests/engine/xslt/processor_fixture.h"

namespace {

constexpr int kNodes = 1000000;

const std::string& document()
{
    static const std::string text = [] {
        std::string t = "<r>";
        t.reserve(static_cast<std::size_t>(kNodes) * 20);
        unsigned v = 12345;
        for (int i = 0; i < kNodes; ++i) {
            v = v * 1103515245u + 12345u;
            t += "<i n='" + std::to_string((v >> 8) % 1000000) + "'/>";
        }
        return t + "</r>";
    }();
    return text;
}

void transform(benchmark::State& state, const std::string& body, const char* label)
{
    const std::string stylesheet = sheet("<xsl:output method='text'/>" + body);
    const std::string& source = document();
    for (auto _ : state) {
        Job job;
        std::string out;
        if (job.transform(stylesheet, source, out)) {
            state.SkipWithError(("the transformation failed: " + job.error()).c_str());
            return;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(label);
}

void BM_SortMillionNodes(benchmark::State& state)
{
    transform(state,
              "<xsl:template match='/'><xsl:for-each select='r/i'><xsl:sort select='@n' data-type='number'/>"
              "<xsl:value-of select='@n'/>,</xsl:for-each></xsl:template>",
              "1,000,000 nodes by a number key");
}
BENCHMARK(BM_SortMillionNodes)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_NumberAnyMillionNodes(benchmark::State& state)
{
    transform(state,
              "<xsl:template match='/'><xsl:apply-templates select='r/i'/></xsl:template>"
              "<xsl:template match='i'><xsl:number level='any'/>,</xsl:template>",
              "xsl:number level=any over 1,000,000 nodes");
}
BENCHMARK(BM_NumberAnyMillionNodes)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

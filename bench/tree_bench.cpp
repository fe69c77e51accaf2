// Building a tree from a 20 MB document through the tree builder: input
// throughput, and the peak of engine memory (tree, names, buffers) per
// input byte. Three shapes: the orders document of the transformation
// workloads, records of elements with attributes and short text, and an
// ISO-8859-2 document that goes through the converter.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <benchmark/benchmark.h>

#include "engine/base/dataline.h"
#include "engine/base/memory.h"
#include "engine/base/situation.h"
#include "engine/tree/tree.h"
#include "engine/tree/treebuilder.h"

namespace {

// Times TreeBuilder on documents of at least this size and reports how much engine memory the
// build needs at its peak. Each benchmark keeps its document in a static string, and build() feeds
// it through StringLine while Counter serves as the memory hook. The hook is swapped in before the
// first engine object is made and the earlier one is put back after the last is destroyed, because
// Counter can only release blocks it allocated itself.
constexpr std::size_t kTarget = 20u << 20;

// A malloc hook that keeps the current and the peak number of bytes.
struct Counter {
    static inline std::size_t current = 0, peak = 0;
    static void* allocate(std::size_t n)
    {
        // The 16 extra bytes hold the requested size in front of the block and keep the usual
        // malloc alignment. A request for 100 takes 116 from the heap but adds 100 to current.
        auto* p = static_cast<std::size_t*>(std::malloc(n + 16));
        if (!p)
            return nullptr;
        *p = n;
        current += n;
        if (current > peak)
            peak = current;
        return reinterpret_cast<char*>(p) + 16;
    }
    static void release(void* block)
    {
        if (!block)
            return;
        auto* p = reinterpret_cast<std::size_t*>(static_cast<char*>(block) - 16);
        current -= *p;
        std::free(p);
    }
    static void* reallocate(void* block, std::size_t n)
    {
        // Always moves to a fresh block, so old and new count together for a moment and can raise
        // the peak. If the allocation fails, the old block is left untouched.
        void* fresh = allocate(n);
        if (fresh && block) {
            const std::size_t old = *reinterpret_cast<std::size_t*>(static_cast<char*>(block) - 16);
            std::memcpy(fresh, block, old < n ? old : n);
            release(block);
        }
        return fresh;
    }
    [[noreturn]] static void outOfMemory() { std::abort(); }
};
const MemoryHook kHook{Counter::allocate, Counter::reallocate, Counter::release, Counter::outOfMemory};

class StringLine : public DataLine {
public:
    // Keeps a reference, so the text must outlive the line.
    explicit StringLine(const std::string& text) : text_(text) { setName("bench.xml"); }
    // Copies the next part of the text and adds a zero after it, so the buffer needs room for size
    // + 1 bytes. Returns 0 once the text is used up.
    int get(Situation&, char* buffer, int size) override
    {
        const std::size_t n = std::min(text_.size() - at_, static_cast<std::size_t>(size));
        std::memcpy(buffer, text_.data() + at_, n);
        buffer[n] = 0;
        at_ += n;
        return static_cast<int>(n);
    }

private:
    const std::string& text_;
    std::size_t at_ = 0;
};

std::string records()
{
    std::string doc = "<?xml version='1.0'?>\n<catalog xmlns='urn:catalog' xmlns:x='urn:extra'>\n";
    for (int i = 0; doc.size() < kTarget; ++i) {
        const std::string n = std::to_string(i);
        doc += "<item id='i" + n + "' x:kind='book' available='yes'><title>Title number " + n +
               "</title><price currency='EUR'>12.50</price><tags><tag>a</tag><tag>b</tag></tags>"
               "<desc>Some words of description, with &amp; an entity and more text.</desc></item>\n";
    }
    return doc + "</catalog>\n";
}

std::string latin2()
{
    std::string doc = "<?xml version='1.0' encoding='ISO-8859-2'?>\n<doc>\n";
    // Each accented letter is one byte here. The literals are split where a letter e follows an
    // escape, since e would be read as a hex digit.
    for (int i = 0; doc.size() < kTarget; ++i)
        doc += "<p n='" + std::to_string(i) + "'>\xAE\xE1\xE8ky \xB9ij\xED \xE8" "erven\xE9 \xE8" "epice s v\xFD\xB9ivkou.</p>\n";
    return doc + "</doc>\n";
}

// The 20 MB orders document of the workloads, written by their generator
// beside perf.sh's copy (DIR/perf/orders-20.xml) when it is not there yet.
std::string orders()
{
    const std::string path = KYR_BENCH_BUILD_DIR "/perf/orders-20.xml";
    if (!std::ifstream(path)) {
        // The generator writes to a .part name that is renamed only on success, so an interrupted
        // run leaves no incomplete file under the final name.
        const std::string command = "mkdir -p '" KYR_BENCH_BUILD_DIR "/perf' && python3 '" KYR_BENCH_PERF_DIR
                                    "/gen-orders.py' '" + path + ".part' 20 && mv '" + path + ".part' '" + path + "'";
        // The empty string tells BM_BuildOrders to skip.
        if (std::system(command.c_str()) != 0)
            return std::string();
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void build(benchmark::State& state, const std::string& doc)
{
    const MemoryHook* before = installMemoryHook(&kHook);
    std::size_t peak = 0;
    for (auto _ : state) {
        // Lowers the peak to what is in use now, so that each iteration measures only its own
        // growth above base.
        Counter::peak = Counter::current;
        const std::size_t base = Counter::current;
        Situation s;
        Tree t(Str("bench.xml"), 0);
        StringLine line(doc);
        TreeBuilder builder(s);
        if (builder.parseDataLine(s, &t, &line, nullptr))
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(t.getRoot().children.count());
        // Taken while tree and builder are still alive; the value of the last iteration is the one
        // reported.
        peak = Counter::peak - base;
    }
    installMemoryHook(before);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
    // A peak of 60,000,000 bytes for a document of 20,000,000 would show as 3.
    state.counters["peak_bytes_per_input_byte"] = static_cast<double>(peak) / static_cast<double>(doc.size());
}

void BM_BuildOrders(benchmark::State& state)
{
    // Static, so the document is loaded once even if the benchmark function is called several
    // times.
    static const std::string doc = orders();
    if (doc.empty()) {
        state.SkipWithError("the orders document could not be written (python3 and ../shared/perf are needed)");
        return;
    }
    build(state, doc);
}

void BM_BuildRecords(benchmark::State& state)
{
    static const std::string doc = records();
    build(state, doc);
}

void BM_BuildLatin2(benchmark::State& state)
{
    static const std::string doc = latin2();
    build(state, doc);
}

}  // namespace

BENCHMARK(BM_BuildOrders)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildLatin2)->Unit(benchmark::kMillisecond);

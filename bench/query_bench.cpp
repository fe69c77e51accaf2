// Standalone queries through the flat query functions over a small host
// DOM: a short query text (parsed, evaluated, its fresh tree made each
// time) and the same expression compiled once and run again.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "bench/heap_memory.h"
#include "engine/base/situation.h"
#include "engine/xslt/processor.h"
#include "engine/xslt/querycontext.h"
#include "engine/xslt/tqp.h"
#include "tests/engine/output/fake_dom.h"

namespace {

using namespace fakedom;

// Runs one counting query over a small in-memory DOM, either from its text each time or from an
// expression compiled beforehand. Fixture builds the DOM, registers its handler table with the
// situation and then creates the query context; the benchmarks loop on that context and check the
// last answer after timing.
class BenchSituation : public Situation {
public:
    void createProcessor(Processor** out) override
    {
        *out = new Processor();
        // The processor is recorded in the situation before it is attached to it.
        setProcessor(*out);
        (*out)->attachSituation(*this, 1);
    }
};

// <r><a n="1">x</a> ... ten a elements ... </r> served through the fake DOM.
struct Fixture {
    BenchSituation situation;
    FakeDOM dom;
    DOMHandler table = plainTable();
    FakeNode* root = nullptr;
    QueryContext* context = nullptr;

    Fixture()
    {
        // The fake DOM is reached through this global, set before the first node is made and
        // cleared after the context is gone.
        current = &dom;
        FakeNode* doc = dom.make(DOM_DOCUMENT);
        root = dom.child(doc, dom.make(DOM_ELEMENT, "r"));
        for (int i = 0; i < 10; ++i) {
            FakeNode* a = dom.child(root, dom.make(DOM_ELEMENT, "a"));
            dom.attribute(a, "n", std::to_string(i));
            dom.child(a, dom.make(DOM_TEXT, "", "", "x"));
        }
        // The context is created only if registration returned 0.
        if (TQP_registerDOMHandler(&situation, &table, nullptr) || TQP_createQueryContext(&situation, &context)) {
            std::fprintf(stderr, "the query context did not start\n");
            std::abort();
        }
    }
    ~Fixture()
    {
        TQP_destroyQueryContext(context);
        current = nullptr;
    }
};

// With n running from 0 to 9, the values 5 to 9 pass, so the count is 5.
const char kQuery[] = "count(a[@n > 4])";

void checkCount(QueryContext* context)
{
    double n = 0;
    TQP_getResultNumber(context, &n);
    if (n != 5) {
        std::fprintf(stderr, "wrong answer %g\n", n);
        std::abort();
    }
}

void BM_TQPQuery(benchmark::State& state)
{
    Fixture f;
    for (auto _ : state) {
        if (TQP_query(f.context, kQuery, value(f.root), 0, 1))
            std::abort();
    }
    checkCount(f.context);
}
BENCHMARK(BM_TQPQuery);

void BM_TQPQueryWithExpression(benchmark::State& state)
{
    Fixture f;
    if (TQP_compileQuery(f.context, kQuery))
        std::abort();
    // Taken from the context after compiling; the benchmark frees it once the last run is over.
    QueryExpression* expression = TQP_retrieveQueryExpression(f.context);
    for (auto _ : state) {
        if (TQP_queryWithExpression(f.context, expression, value(f.root), 0, 1))
            std::abort();
    }
    checkCount(f.context);
    TQP_freeQueryExpression(expression);
}
BENCHMARK(BM_TQPQueryWithExpression);

}  // namespace

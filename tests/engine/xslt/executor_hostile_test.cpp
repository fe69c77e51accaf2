// Stylesheets that nest or recurse without end: each run ends with its
// result or with error 111 (the stack limit), never with a crash.
#include <pthread.h>

#include <string>

#include <gtest/gtest.h>

#include "engine/xslt/querycontext.h"
#include "engine/xslt/tqp.h"
#include "tests/engine/xslt/processor_fixture.h"

namespace {

// Builds stylesheets and expressions that nest or recurse very deeply and checks how their runs
// end. Endless recursion must give error 111, while nesting that is merely deep may also succeed.
// The last test repeats this on a thread with a small stack, for expressions compiled in a
// stylesheet and as a query.
std::string repeat(const std::string& text, int n)
{
    std::string out;
    // Reserves the final size at once. A negative n would turn into a huge size in the cast.
    out.reserve(text.size() * static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        out += text;
    return out;
}

std::uint32_t runSheet(const std::string& body, std::string& out)
{
    // A fresh Job for each run, so a failed run leaves nothing to the next.
    Job job;
    return job.transform(sheet(body), "<doc/>", out);
}

// The recursion passes through a template rule, through a named template inside an open element,
// and through a variable whose content is being built.
TEST(ExecutorHostile, RunawayRecursionEndsWithTheStackLimit)
{
    const char* cases[] = {
        "<xsl:template match='/'><xsl:apply-templates select='/'/></xsl:template>",
        "<xsl:template match='/'><xsl:call-template name='t'/></xsl:template>"
        "<xsl:template name='t'><x><xsl:call-template name='t'/></x></xsl:template>",
        "<xsl:template match='/'><xsl:call-template name='t'/></xsl:template>"
        "<xsl:template name='t'><xsl:variable name='v'><xsl:call-template name='t'/></xsl:variable></xsl:template>",
    };
    for (const char* body : cases) {
        std::string out;
        EXPECT_EQ(runSheet(body, out), 111u) << body;
    }
}

TEST(ExecutorHostile, DeepNestingInOneTemplate)
{
    const int n = 100000;
    const std::string deep[] = {
        repeat("<e>", n) + repeat("</e>", n),
        repeat("<xsl:if test='1'>", n) + "x" + repeat("</xsl:if>", n),
        repeat("<xsl:element name='e'>", n) + repeat("</xsl:element>", n),
    };
    for (const std::string& content : deep) {
        std::string out;
        const std::uint32_t code = runSheet("<xsl:template match='/'>" + content + "</xsl:template>", out);
        EXPECT_TRUE(code == 0 || code == 111) << code;
    }
}

// Runs fn on a thread whose stack holds the given bytes.
template <typename Fn>
void onThreadWithStack(std::size_t bytes, Fn fn)
{
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, bytes), 0);
    pthread_t thread;
    // A lambda without captures converts to the function pointer that pthread_create needs, so fn
    // travels through the void pointer.
    auto body = [](void* f) -> void* {
        (*static_cast<Fn*>(f))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, body, &fn), 0);
    // The thread uses fn, a parameter of this function, so it must end before the function
    // returns.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

// Expressions nested as deep as the token limit allows, compiled in a
// stylesheet and as a query on a small stack: a result or error 111.
TEST(ExecutorHostile, DeeplyNestedExpressionsOnASmallStack)
{
    // The first form takes four tokens a level, 700 * 4 + 1 = 2801, and the others three, 990 * 3
    // + 1 = 2971.
    const std::string expressions[] = {
        repeat("(", 700) + "1" + repeat("+1)", 700),
        repeat("a[", 990) + "a" + repeat("]", 990),
        repeat("-(", 990) + "1" + repeat(")", 990),
        repeat("string(", 990) + "1" + repeat(")", 990),
    };
    onThreadWithStack(512 * 1024, [&] {
        for (const std::string& e : expressions) {
            std::string out;
            const std::uint32_t code = runSheet("<xsl:template match='/'><xsl:value-of select='" + e + "'/></xsl:template>", out);
            EXPECT_TRUE(code == 0 || code == 111) << code << " " << e.substr(0, 10);
            ProcessorSituation s;
            QueryContext* c = nullptr;
            ASSERT_EQ(TQP_createQueryContext(&s, &c), 0);
            const int failed = TQP_compileQuery(c, e.c_str());
            EXPECT_TRUE(!failed || s.getError() == 111) << s.getError() << " " << e.substr(0, 10);
            TQP_destroyQueryContext(c);
        }
    });
}

}  // namespace

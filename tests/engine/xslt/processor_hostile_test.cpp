// Hostile stylesheets and documents: deep nesting and runaway recursion end
// with a result or a clean error (111 at the stack limit), never a crash.
#include <gtest/gtest.h>

#include "tests/engine/xslt/processor_fixture.h"
#include "tests/support/test_memory.h"

namespace {

std::string repeat(const std::string& text, int n)
{
    std::string out;
    out.reserve(text.size() * static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        out += text;
    return out;
}

struct HostileCase {
    const char* name;
    std::string stylesheet;
    std::string source;
};

TEST(ProcessorHostile, DeepNestingAndRunawayRecursionEndCleanly)
{
    const int n = 100000;
    const HostileCase cases[] = {
        {"nested literal result elements",
         sheet("<xsl:template match='/'>" + repeat("<a>", n) + "x" + repeat("</a>", n) + "</xsl:template>"),
         "<doc/>"},
        {"nested xsl:if", sheet("<xsl:template match='/'>" + repeat("<xsl:if test='1'>", n) + "x" +
                                repeat("</xsl:if>", n) + "</xsl:template>"),
         "<doc/>"},
        {"runaway apply-templates", sheet("<xsl:template match='/'><xsl:apply-templates select='/'/></xsl:template>"),
         "<doc/>"},
        {"runaway call-template",
         sheet("<xsl:template match='/'><xsl:call-template name='t'/></xsl:template>"
               "<xsl:template name='t'><xsl:call-template name='t'/></xsl:template>"),
         "<doc/>"},
        {"deep document through the built-in rules", sheet(""), repeat("<a>", 200000) + repeat("</a>", 200000)},
    };
    for (const HostileCase& c : cases) {
        Job job;
        std::string out;
        const std::uint32_t code = job.transform(c.stylesheet, c.source, out);
        EXPECT_TRUE(code == 0 || (code == 111 && job.error() == "111")) << c.name << " " << job.error();
    }
}

TEST(ProcessorHostile, RunawayRecursionReports111)
{
    Job job;
    std::string out;
    EXPECT_EQ(job.transform(sheet("<xsl:template match='/'><xsl:apply-templates select='/'/></xsl:template>"), "<doc/>",
                            out),
              111u);
    EXPECT_EQ(job.s.count(MT_ERROR, 111), 1);
}

}  // namespace

namespace {

TEST(ProcessorHostile, FailingAllocationsLeakNothing)
{
    const std::string stylesheet = sheet(
        "<xsl:strip-space elements='*'/><xsl:param name='p'/>"
        "<xsl:variable name='v'><r><xsl:value-of select='$p'/></r></xsl:variable>"
        "<xsl:template match='/'><out a='{$v}'><xsl:apply-templates/></out></xsl:template>"
        "<xsl:template match='x'><xsl:copy-of select='.'/></xsl:template>");
    forEveryFailingAllocation([&] {
        Job job;
        engineAddParam(job.s, *job.p, "p", "1");
        std::string out;
        job.transform(stylesheet, "<doc> <x>t</x> <y/></doc>", out);
    });
}

}  // namespace

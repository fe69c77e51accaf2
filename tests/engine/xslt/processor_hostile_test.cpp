// Hostile stylesheets and documents: deep nesting and runaway recursion end
// with a result or a clean error (111 at the stack limit), never a crash.
#include <algorithm>

#include <gtest/gtest.h>

#include "tests/engine/xslt/processor_fixture.h"
#include "tests/support/test_memory.h"

namespace {

// Concatenates n copies of text. A count of 0 gives an empty string; n must not be negative,
// because the cast to an unsigned size would turn it into a huge reservation.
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
    // The first two cases nest the stylesheet, so they strain compiling as well as running. In the
    // runaways, '/' selects itself again and t calls itself, so neither can finish by its own
    // logic. The last has no templates, which leaves one built-in rule active for each of the
    // 200000 open elements.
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
        // Either outcome passes, since how deep a run gets depends on the stack available. The
        // comparison with a bare "111" also demands that the first recorded error is the stack
        // limit and has no argument.
        EXPECT_TRUE(code == 0 || (code == 111 && job.error() == "111")) << c.name << " " << job.error();
    }
}

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer enlarges stack frames and memory use, so its builds get the shallower document.
// The __has_feature test sits in a nested #if because a preprocessor without that operator could
// not parse the call, even behind a false defined().
constexpr int kDeepDocument = 200000;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr int kDeepDocument = 200000;
#else
constexpr int kDeepDocument = 1000000;
#endif
#else
constexpr int kDeepDocument = 1000000;
#endif

// A document as deep as the hostile list asks, copied by the
// identity stylesheet and stripped on the way (stripping walks without
// recursion); the stylesheet itself read by document() at every level of
// a recursion, and without end.
TEST(ProcessorHostile, DeepDocumentsAndDocumentOfTheStylesheetInRecursion)
{
    const std::string identity = "<xsl:template match='@*|node()'><xsl:copy><xsl:apply-templates select='@*|node()'/>"
                                 "</xsl:copy></xsl:template>";
    // The blank after each start tag gives every level a whitespace text node, so the stripping
    // case has something to remove at each depth. With 1000000 levels the text is 8 million
    // characters long.
    const std::string deep = repeat("<a> ", kDeepDocument) + repeat("</a>", kDeepDocument);
    const std::string recursion = "<xsl:template match='/'><xsl:call-template name='t'><xsl:with-param name='n' select='N'/>"
                                  "</xsl:call-template></xsl:template><xsl:template name='t'><xsl:param name='n'/>"
                                  "<xsl:if test='$n &gt; 0'><xsl:value-of select=\"count(document('')/*/xsl:template)\"/>"
                                  "<xsl:call-template name='t'><xsl:with-param name='n' select='$n - 1'/>"
                                  "</xsl:call-template></xsl:if></xsl:template>";
    // Puts the start count in place of the quoted N, quotes included, so select='N' becomes
    // select='2000'. With "1 div 0" the count is Infinity, which stays Infinity after subtracting
    // 1, so the test $n > 0 never turns false.
    auto with = [&](const std::string& n) {
        std::string text = recursion;
        text.replace(text.find("'N'"), 3, "'" + n + "'");
        return text;
    };
    const HostileCase cases[] = {
        {"deep document through the identity stylesheet", sheet(identity), deep},
        {"deep document stripped", sheet("<xsl:strip-space elements='*'/>" + identity), deep},
        {"document('') in a recursion of 2,000", sheet(with("2000")), "<doc/>"},
        {"document('') in a runaway recursion", sheet(with("1 div 0")), "<doc/>"},
    };
    for (const HostileCase& c : cases) {
        Job job;
        // document('') asks the situation for the stylesheet by its address and does not reuse the
        // line handed to transform, so the text has to be served here too.
        job.s.resources["file:///t/main.xsl"] = c.stylesheet;
        std::string out;
        const std::uint32_t code = job.transform(c.stylesheet, c.source, out);
        EXPECT_TRUE(code == 0 || (code == 111 && job.error() == "111")) << c.name << " " << job.error();
        // The stylesheet holds two xsl:template elements, so each level with n from 2000 down to 1
        // writes one "2", making 2000 in all. The deep documents produce no such digits and are
        // left out.
        if (code == 0 && c.source == "<doc/>") {
            EXPECT_EQ(std::count(out.begin(), out.end(), '2'), 2000) << c.name;
        }
    }
    // One tree for every call in the run.
    Job job;
    job.s.resources["file:///t/main.xsl"] = sheet(with("100"));
    std::string out;
    EXPECT_EQ(job.transform(sheet(with("100")), "<doc/>", out), 0u) << job.error();
    int reads = 0;
    for (const RecordedRequest& r : job.s.requests)
        reads += r.uri == "file:///t/main.xsl";
    // The 100 levels call document('') 100 times, yet the situation sees a single request.
    EXPECT_EQ(reads, 1);
}

TEST(ProcessorHostile, RunawayRecursionReports111)
{
    Job job;
    std::string out;
    EXPECT_EQ(job.transform(sheet("<xsl:template match='/'><xsl:apply-templates select='/'/></xsl:template>"), "<doc/>",
                            out),
              111u);
    // Unwinding passes through a great many active templates, but the error may be recorded once
    // only.
    EXPECT_EQ(job.s.count(MT_ERROR, 111), 1);
    // With a limit handler in force, and no template budget, the same.
    Job handled;
    handled.s.setLimitHandlerPresent(1);
    EXPECT_EQ(handled.transform(sheet("<xsl:template match='/'><xsl:apply-templates select='/'/></xsl:template>"),
                                "<doc/>", out),
              111u);
    EXPECT_EQ(handled.s.count(MT_ERROR, 111), 1);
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
    // The job is built inside the callback, so its processor is also destroyed within each pass.
    // The stylesheet text is made outside and adds no allocations of its own to the pass.
    forEveryFailingAllocation([&] {
        Job job;
        engineAddParam(job.s, *job.p, "p", "1");
        std::string out;
        // The result is ignored because a failed allocation may end the run at different points.
        // Undisturbed, p gives v the string value 1, the blanks in doc are stripped, x is copied
        // and the empty y yields nothing.
        job.transform(stylesheet, "<doc> <x>t</x> <y/></doc>", out);
    });
}

}  // namespace

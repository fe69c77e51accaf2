// The tree's view of another tree's stylesheet element: findStylesheet and
// hasVersionAtt, as module loading and the version check use them.
#include <gtest/gtest.h>

#include <string>

#include "engine/tree/tree.h"
#include "tests/support/memory_dataline.h"
#include "tests/support/recording_situation.h"

namespace {


// Expected strings hold three digits: findStylesheet, a version in no namespace, a version in the
// XSLT namespace. The answers are independent: f:version on a stylesheet element gives "1 0 0", a
// plain version on out gives "0 1 0". The local name is not enough, so x:stylesheet in urn:other
// starts with 0.
TEST(StylesheetElement, FoundAndVersionsByNamespace)
{
    const std::string ns = std::string(" xmlns:xsl='") + kXsltNamespace + "'";
    const std::string cases[][2] = {
        {"<xsl:stylesheet" + ns + " version='1.0'/>", "1 1 0"},
        {"<xsl:transform" + ns + " version='1.0'/>", "1 1 0"},
        {"<xsl:stylesheet" + ns + " xmlns:f='urn:f' f:version='1.0'/>", "1 0 0"},
        {"<xsl:stylesheet" + ns + " xsl:version='1.0'/>", "1 0 1"},
        {"<out" + ns + " xsl:version='1.0'/>", "0 0 1"},
        {"<out version='1.0'/>", "0 1 0"},
        {"<?pi x?><!--c--><xsl:stylesheet" + ns + " version='1.0'/>", "1 1 0"},
        {"<x:stylesheet xmlns:x='urn:other' version='1.0'/>", "0 1 0"},
    };
    RecordingSituation s;
    Tree main(Str("file:///main.xsl"), 1);
    for (const auto& c : cases) {
        // other is fresh for each case while main lives on, so main has to search a tree that it
        // did not build.
        Tree other(Str("file:///other.xsl"), 0);
        MemoryDataLine line("file:///other.xsl", c[0]);
        ASSERT_EQ(other.parse(s, &line), 0) << c[0];
        const std::string got = std::string(Tree::findStylesheet(&other.getRoot()) ? "1" : "0") + " " +
                                (main.hasVersionAtt(other, 0) ? "1" : "0") + " " +
                                (main.hasVersionAtt(other, STD_XSLT_NS) ? "1" : "0");
        EXPECT_EQ(got, c[1]) << c[0];
    }
    // A root without children must answer nullptr and false.
    Tree empty(Str("file:///empty.xsl"), 0);
    EXPECT_EQ(Tree::findStylesheet(&empty.getRoot()), nullptr);
    EXPECT_FALSE(main.hasVersionAtt(empty, 0));
}

}  // namespace

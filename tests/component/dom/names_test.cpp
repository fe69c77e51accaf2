// Golden test of the DOM names: every class, factory and method name, with
// the procedure names the rules and their exceptions give, in table order.
#include "component/dom/names.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace MOK_T_NMT;

TEST(DOMNames, MatchTheGoldenList)
{
    std::vector<std::string> made;
    for (std::size_t i = 0; i < kDOMClassCount; ++i) {
        const DOMClassNames& c = domClassNames(static_cast<DOMClass>(i));
        made.push_back(std::string("class ") + c.className + " " + c.objectInterface + " " + c.factoryInterface);
        for (std::size_t f = 0; f < c.factoryCount; ++f)
            made.push_back(std::string("factory ") + c.factory[f].method + " " + c.factory[f].proc);
        for (std::size_t m = 0; m < c.methodCount; ++m)
            made.push_back(std::string("method ") + c.methods[m].method + " " + c.methods[m].proc);
    }
    std::ifstream in("tests/component/dom/names.golden");
    ASSERT_TRUE(in) << "names.golden not found (run from the repository root)";
    std::vector<std::string> golden;
    for (std::string line; std::getline(in, line);)
        golden.push_back(line);
    ASSERT_EQ(made.size(), golden.size());
    for (std::size_t i = 0; i < golden.size(); ++i)
        EXPECT_EQ(made[i], golden[i]) << "line " << i + 1;
    // Spot checks of the positions the wrappers index.
    EXPECT_STREQ(domClassNames(DOMClass::Node).methods[kNodeGetOwnerDocument].method, "getOwnerDocument");
    EXPECT_STREQ(domClassNames(DOMClass::Document).methods[kDocCreateComment].proc,
                 "KYRDocumentDOM_createCommentSectionMeth");
    EXPECT_STREQ(domClassNames(DOMClass::AllCharData).factory[kCharNewText].proc, "KYRNewAllCharDataDOM_NewTextFunc");
}

}  // namespace

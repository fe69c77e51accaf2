// The DOM helpers join the api's list of DOM helpers (so not the main list:
// an element is in one list at most), in one fixed order.
#include "component/api/helpers.h"
#include "component/dom/domhelpers.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace MOK_T_NMT;

std::vector<const LazyTerminate*> elements(const LazyTerminateList& list)
{
    std::vector<const LazyTerminate*> all;
    for (const LazyTerminate* e = list.head; e; e = e->next)
        all.push_back(e);
    return all;
}

TEST(DOMHelpers, AllFifteenAreInTheDOMHelperListInTheirOrder)
{
    const std::vector<const LazyTerminate*> dom = elements(domHelperList);
    ASSERT_EQ(dom.size(), 15u);
    // Positions from the head: shut-down order. The bare helpers fill the gaps.
    const struct {
        DOMClass c;
        std::size_t position;
    } cases[] = {{DOMClass::XPathNamespace, 0}, {DOMClass::RefEntity, 3},  {DOMClass::ProcessingInstruction, 4},
                 {DOMClass::Node, 5},           {DOMClass::Element, 8},    {DOMClass::DocFragment, 9},
                 {DOMClass::Document, 10},      {DOMClass::AllCharData, 11}, {DOMClass::Attr, 12}};
    for (const auto& k : cases)
        EXPECT_EQ(dom[k.position], &domHelper(k.c)) << k.position;
}

}  // namespace

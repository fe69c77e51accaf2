// The host layer's place in the LazyTerminate list: the DOM helpers' slot
// between the object helpers and the stream terminates, and the slot carrying
// start-up, shut-down and unload to the DOM helpers' own list.
#include "component/api/helpers.h"
#include "tests/component/broker/kit_fixture.h"
#include "tests/component/broker/lazy_probe.h"

namespace {

using namespace MOK_T_NMT;
using kyr::test::Probe;

TEST(HelperList, TheDOMHelpersStopAfterTheCompiledStylesheetHelperAndBeforeTheStreamTerminates)
{
    const LazyTerminate* e = lazyTerminateList.head;
    while (e && e != &compiledStylesheetHelper())
        e = e->next;
    ASSERT_NE(e, nullptr);
    e = e->next;
    ASSERT_EQ(e, &domHelperSlot());
    e = e->next;
    EXPECT_NE(dynamic_cast<const CMOKPositionableStreamTerminate*>(e), nullptr);
    e = e ? e->next : nullptr;
    EXPECT_NE(dynamic_cast<const CMOKRewindableStreamTerminate*>(e), nullptr);
    e = e ? e->next : nullptr;
    EXPECT_NE(dynamic_cast<const CMOKSimpleStreamTerminate*>(e), nullptr);
}

class DOMHelperSlotTest : public KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        kyr::test::probeEvents.clear();
    }
};

TEST_F(DOMHelperSlotTest, StartsStopsAndForgetsTheDOMHelpersWithTheMainList)
{
    Probe a('a', Probe::ok, domHelperList), b('b', Probe::ok, domHelperList);
    Probe m('m');  // at the head of the main list
    ASSERT_EQ(start(), 1);
    EXPECT_EQ(kyr::test::probeEvents, "sm sb sa ");
    kyr::test::probeEvents.clear();
    stopBrokerClient();
    EXPECT_EQ(kyr::test::probeEvents, "tm tb ta ");
    kyr::test::probeEvents.clear();
    domHelperSlot().forget();
    EXPECT_EQ(kyr::test::probeEvents, "fb fa ");
}

TEST_F(DOMHelperSlotTest, ADOMHelperThatFailsToStartFailsTheStartUpAndStopsWhatStarted)
{
    for (Probe::Start how : {Probe::refuse, Probe::raise}) {
        kyr::test::probeEvents.clear();
        Probe a('a', Probe::ok, domHelperList), b('b', how, domHelperList), c('c', Probe::ok, domHelperList);
        Probe m('m');
        EXPECT_EQ(start(), 0);
        // The DOM list unwinds its own; the main list unwinds the elements before the slot.
        EXPECT_EQ(kyr::test::probeEvents, "sm sc sb tc tm ");
    }
}

}  // namespace

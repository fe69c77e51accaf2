// The api's host fixture with the stand-in DOM component registered; its leak
// check runs before the broker's.
#pragma once

#include "host/dom.h"
#include "tests/component/api/host_fixture.h"

class DOMHostTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        dom = std::make_unique<kyr::host::StandInDOM>(*broker);
    }
    void TearDown() override
    {
        // The helpers' cached tables go with the client; the documents must be gone already.
        auto report = dom->leaks();
        EXPECT_TRUE(report.clean()) << report.describe();
        dom.reset();
        HostTest::TearDown();
    }
    std::unique_ptr<kyr::host::StandInDOM> dom;
};

// A stand-in broker per test; after each test the kit is stopped and the
// broker's leak check must be clean.
#pragma once

#include "component/broker/client.h"
#include "host/broker.h"

#include <gtest/gtest.h>

#include <memory>

class KitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        strays = kyr::host::StandInBroker::strayCalls();
        broker = std::make_unique<kyr::host::StandInBroker>();
    }
    void TearDown() override
    {
        MOK_T_NMT::stopBrokerClient();
        auto report = broker->leaks();
        EXPECT_TRUE(report.clean()) << report.describe();
        for (int which : {0, 1})
            EXPECT_EQ(broker->errorRefs(broker->coreError(which)), 1) << "core error " << which << " still held";
        broker.reset();
        EXPECT_EQ(kyr::host::StandInBroker::strayCalls(), strays);
    }
    static int start() { return MOK_T_NMT::startBrokerClient(&kyr::host::StandInBroker::lookup); }

    std::unique_ptr<kyr::host::StandInBroker> broker;
    std::uint64_t strays = 0;
};

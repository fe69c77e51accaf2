// A stand-in broker per test with the broker client started and this
// library's string interfaces registered; after each test the client is
// stopped and the broker's leak check must be clean.
#pragma once

#include "component/api/kyrstring.h"
#include "component/api/stringclient.h"
#include "component/broker/client.h"
#include "component/broker/error.h"
#include "host/broker.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

class HostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        broker = std::make_unique<kyr::host::StandInBroker>();
        ASSERT_EQ(MOK_T_NMT::startBrokerClient(&kyr::host::StandInBroker::lookup), 1);
        ASSERT_EQ(MOK_T_NMT::registerStringInterfaces(), 1);
    }
    void TearDown() override
    {
        MOK_T_NMT::unregisterStringInterfaces();
        MOK_T_NMT::stopBrokerClient();
        auto report = broker->leaks();
        EXPECT_TRUE(report.clean()) << report.describe();
        for (int which : {0, 1})
            EXPECT_EQ(broker->errorRefs(broker->coreError(which)), 1) << "core error " << which << " still held";
        broker.reset();
    }

    std::unique_ptr<kyr::host::StandInBroker> broker;
};

// Message, component and code of an error, for comparisons in one line.
struct ErrorText {
    std::string message;
    std::string component;
    int code;
    bool operator==(const ErrorText&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const ErrorText& e)
{
    return os << '"' << e.message << "\" " << e.component << ' ' << e.code;
}
inline ErrorText textOf(const MOK_T_NMT::CMOKError& e)
{
    return {e.getMessage(), e.getComponent().text(), e.getID()};
}
// Takes over an error handle (null: an empty text with code -1).
inline ErrorText takeError(MOKError handle)
{
    if (!handle)
        return {"", "", -1};
    return textOf(MOK_T_NMT::CMOKError::adopt(handle));
}
// The error a body throws; code -1 when it throws none.
template <typename Body>
ErrorText thrownBy(Body&& body)
{
    try {
        body();
    } catch (const MOK_T_NMT::CMOKError& e) {
        return textOf(e);
    }
    return {"", "", -1};
}
inline void* StandInBrokerLookup(const char* iface, const char* method, const char* proc)
{
    return kyr::host::StandInBroker::lookup(iface, method, proc);
}
// The procedure registered under an interface's method; fails the test when absent.
template <typename P>
P hostProc(const char* iface, const char* method, const std::string& procName)
{
    auto p = reinterpret_cast<P>(StandInBrokerLookup(iface, method, procName.c_str()));
    EXPECT_NE(p, nullptr) << procName;
    return p;
}

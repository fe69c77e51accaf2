// The exported functions and the services interfaces, linked into the test:
// counted start-up and shut-down, registration, and the property lookup.
#include "component/api/services.h"
#include "component/broker/client.h"
#include "host/broker.h"
#include "kyr/transformer.h"
#include "xmlparser/xmlparse.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

using kyr::host::StandInBroker;

class Entry : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Each test ends with as many shut-downs as start-ups.
        EXPECT_FALSE(MOK_T_NMT::broker.started);
        auto report = broker->leaks();
        EXPECT_TRUE(report.clean()) << report.describe();
        // Both core errors must be back at one reference: a higher count means one was kept, a
        // lower one that too many were released.
        for (int which : {0, 1})
            EXPECT_EQ(broker->errorRefs(broker->coreError(which)), 1);
    }
    using GetProperty = void (*)(char*, const char*, const char**);
    // Both services interfaces register the procedure under the same name, so the interface alone
    // tells them apart. The arguments are the flag, the key and the place for the value.
    static GetProperty getProperty(const char* iface)
    {
        return reinterpret_cast<GetProperty>(StandInBroker::lookup(iface, "GetProperty", "KYRNewServices_GetProperty"));
    }
    std::unique_ptr<StandInBroker> broker = std::make_unique<StandInBroker>();
};

// Every interface the library registers, with its row count.
const std::pair<const char*, std::size_t> kRegistered[] = {
    {"ZKYRNewServicesInterface", 3},       {"ZKYRNewStringInterface", 5},
    {"ZKYRStringInterface", 10},           {"ZKYRNewServicesXSLTInterface", 2},
    {"ZKYRNewParsingContextInterface", 1}, {"ZKYRParsingContextInterface", 11},
    {"ZKYRNewTransformerInterface", 27},   {"ZKYRTransformerInterface", 28},
    {"ZKYRNewCompiledStylesheetInterface", 1}, {"ZKYRCompiledStylesheetInterface", 4},
    {"ZKYRNewParsedSourceInterface", 1},   {"ZKYRParsedSourceInterface", 4},
};

TEST_F(Entry, StartUpIsCountedAndTheLastShutDownUnregisters)
{
    int32_t version = 0;
    ASSERT_EQ(KYR_TransformerInit(&StandInBroker::lookup, nullptr, &version), 1);
    EXPECT_EQ(version, 0x03090000);
    for (const auto& [name, rows] : kRegistered)
        EXPECT_EQ(broker->registeredCount(name), rows) << name;
    EXPECT_TRUE(broker->registered("ZKYRParsingContextInterface", "setTranscoder",
                                   "KYRParsingContext_setTranscoderMeth"));
    EXPECT_TRUE(broker->registered("ZKYRNewTransformerInterface", "GetQueryNodeListItem",
                                   "KYRTransformerExt_GetQueryNodeListItem"));
    // Parsers made now take their memory from the host.
    std::uint64_t allocs = broker->allocCalls();
    // The parser is destroyed at once; only the allocations made while creating it matter.
    XML_DestroyParser(XML_CreateNamespaceParser(nullptr, '!'));
    EXPECT_GT(broker->allocCalls(), allocs);

    // The second start must not reach the broker at all, so the total number of calls is compared,
    // not just the tables.
    std::uint64_t calls = broker->calls();
    int32_t again = 0;
    EXPECT_EQ(KYR_TransformerInit(&StandInBroker::lookup, nullptr, &again), 1);
    EXPECT_EQ(again, 0);  // later calls only count
    EXPECT_EQ(broker->calls(), calls);

    // The first of two stops only lowers the count, so the tables are still there; the second one
    // removes them.
    EXPECT_EQ(KYR_TransformerTerminate(), 1);
    EXPECT_EQ(broker->registeredCount("ZKYRNewServicesInterface"), 3u);
    EXPECT_EQ(KYR_TransformerTerminate(), 1);
    for (const auto& [name, rows] : kRegistered)
        EXPECT_EQ(broker->registeredCount(name), 0u) << name;
    EXPECT_FALSE(MOK_T_NMT::broker.started);
    // After the last stop the same parser call must leave the broker's counter alone, as the
    // parser no longer takes its memory from the host.
    allocs = broker->allocCalls();
    XML_DestroyParser(XML_CreateNamespaceParser(nullptr, '!'));
    EXPECT_EQ(broker->allocCalls(), allocs);
    EXPECT_EQ(KYR_TransformerTerminate(), 1);  // nothing to undo
}

TEST_F(Entry, AFailedStartUpAtAnyStepUnregistersEverythingAndTheNextStartsAfresh)
{
    // Each case sets either hidden or refused, and the cases follow the start-up from its first
    // step to a late one. Those with tables already registered check that the failed start takes
    // these down again.
    struct Case {
        const char* what;
        const char* hidden;   // a broker procedure the lookup cannot supply
        const char* refused;  // a registration the broker refuses
    } cases[] = {
        {"broker client", "MOKMemFreeProc", nullptr},
        {"string factory", nullptr, "KYRNewString_NewUTF8"},
        {"string methods, the factory registered", nullptr, "KYRString_w_strMeth"},
        {"services XSLT", nullptr, "KYRNewServices_SetProperty"},
        {"parsing context factory", nullptr, "KYRNewParsingContext_NewFunc"},
        {"parsing context methods, the factory registered", nullptr, "KYRParsingContext_setTranscoderMeth"},
        {"transformer factory", nullptr, "KYRTransformerExt_GetQueryNodeListItem"},
        {"transformer methods, the factory registered", nullptr, "KYRTransformer_setLimitHandlerMeth"},
        {"compiled stylesheet factory", nullptr, "KYRNewCompiledStylesheet_CompileStylesheet"},
        {"parsed source methods, three tables registered", nullptr, "KYRParsedSource_getInfoListLengthMeth"},
    };
    // The cases share one broker, so anything left behind by a failed start would disturb the
    // cases after it.
    for (const Case& c : cases) {
        if (c.hidden)
            broker->hideProcedure(c.hidden);
        if (c.refused)
            broker->refuseRegistration(c.refused);
        int32_t version = 0;
        EXPECT_EQ(KYR_TransformerInit(&StandInBroker::lookup, nullptr, &version), 0) << c.what;
        EXPECT_FALSE(MOK_T_NMT::broker.started) << c.what;
        for (const auto& [name, rows] : kRegistered)
            EXPECT_EQ(broker->registeredCount(name), 0u) << c.what << ": " << name;
        // A stop after a failed start must make no broker call; a higher count would mean that it
        // tried to undo the start a second time.
        std::uint64_t calls = broker->calls();
        EXPECT_EQ(KYR_TransformerTerminate(), 1);  // the count stayed 0
        EXPECT_EQ(broker->calls(), calls) << c.what;
        auto report = broker->leaks();
        EXPECT_TRUE(report.clean()) << c.what << ": " << report.describe();

        // With the fault gone the same broker must accept a full start, which shows that no
        // half-registered table is in the way.
        broker->clearFaults();
        ASSERT_EQ(KYR_TransformerInit(&StandInBroker::lookup, nullptr, &version), 1) << c.what;
        EXPECT_EQ(broker->registeredCount("ZKYRParsingContextInterface"), 11u) << c.what;
        // Brings the count back to 0 for the next case.
        EXPECT_EQ(KYR_TransformerTerminate(), 1);
    }
}

TEST_F(Entry, AStringInterfaceOfAnotherComponentIsLeftAlone)
{
    // The plus sign turns the lambda into a plain function pointer, which the cast needs. It
    // serves only as an address to register.
    auto foreign = reinterpret_cast<MOKProc>(+[] {});
    broker->registerProc("ZKYRStringInterface", "copyUTF8", "KYRString_copyUTF8Meth", foreign);
    // Names of client interfaces go at shut-down, also when someone else registered them.
    broker->registerProc("ZKYRTranscoderInterface", "query", "KYRTranscoder_queryMeth", foreign);
    ASSERT_EQ(KYR_TransformerInit(&StandInBroker::lookup, nullptr, nullptr), 1);
    // With a row of the string methods already present, the library registers neither string
    // table: the factory has 0 rows, and the methods keep the one foreign row in place of the
    // usual 10.
    EXPECT_EQ(broker->registeredCount("ZKYRNewStringInterface"), 0u);
    EXPECT_EQ(broker->registeredCount("ZKYRStringInterface"), 1u);
    EXPECT_EQ(KYR_TransformerTerminate(), 1);
    EXPECT_EQ(broker->registeredCount("ZKYRStringInterface"), 1u);
    EXPECT_EQ(broker->registeredCount("ZKYRTranscoderInterface"), 0u);

    // The clean-up after a failed start is a path of its own and has to spare the foreign row as
    // well.
    broker->refuseRegistration("KYRNewParsingContext_NewFunc");
    EXPECT_EQ(KYR_TransformerInit(&StandInBroker::lookup, nullptr, nullptr), 0);
    EXPECT_EQ(broker->registeredCount("ZKYRStringInterface"), 1u);
    // The test registered this row, so the test removes it before the final leak check.
    broker->unregisterInterface("ZKYRStringInterface");
}

TEST_F(Entry, ServicesAnswerTheBuildVersionAndDate)
{
    ASSERT_EQ(KYR_TransformerInit(&StandInBroker::lookup, nullptr, nullptr), 1);
    // Keys are compared with case: the build version key written with HTTP in capitals is not
    // found. An empty and a null key are answered with flag 0 as well.
    struct Case {
        const char* key;
        char flag;
        const char* value;
    } cases[] = {
        {KYR_PROPERTY_BUILD_VERSION, 'T', "81.621743"},
        {KYR_PROPERTY_BUILD_DATE, 'T', "2020/06/23-02:37:56"},
        {"HTTP://www.kyr-transformer.org/kyr/prop/build/version", 0, nullptr},
        {"", 0, nullptr},
        {nullptr, 0, nullptr},
    };
    for (const char* iface : {"ZKYRNewServicesInterface", "ZKYRNewServicesXSLTInterface"}) {
        GetProperty get = getProperty(iface);
        ASSERT_NE(get, nullptr);
        for (const Case& c : cases) {
            // Starts as neither 'T' nor 0, so a flag that was never written fails the comparison.
            char flag = 'x';
            const char* value = nullptr;
            get(&flag, c.key, &value);
            EXPECT_EQ(flag, c.flag) << (c.key ? c.key : "(null)");
            // For a key that is not found only the flag is checked.
            if (c.value) {
                EXPECT_STREQ(value, c.value);
            }
        }
        // A known key with nowhere to put the value is answered with 0, not 'T'.
        char flag = 'x';
        get(&flag, KYR_PROPERTY_BUILD_VERSION, nullptr);
        EXPECT_EQ(flag, 0);
    }
    // Setting is refused with flag 0 even for a key that the lookup knows.
    auto set = reinterpret_cast<void (*)(char*, const char*, const char*)>(
        StandInBroker::lookup("ZKYRNewServicesInterface", "SetProperty", "KYRNewServices_SetProperty"));
    char flag = 'x';
    set(&flag, KYR_PROPERTY_BUILD_VERSION, "1");
    EXPECT_EQ(flag, 0);

    // A broker that cannot intern the key gives flag 0.
    KYR_TransformerTerminate();
    // Stopped and started again because the lookups above have already interned the key, and the
    // fault set next has to meet a first lookup.
    ASSERT_EQ(KYR_TransformerInit(&StandInBroker::lookup, nullptr, nullptr), 1);
    broker->setStringAtomBudget(1);
    flag = 'x';
    const char* value = nullptr;
    getProperty("ZKYRNewServicesInterface")(&flag, KYR_PROPERTY_BUILD_VERSION, &value);
    EXPECT_EQ(flag, 0);
    broker->clearFaults();
    EXPECT_EQ(KYR_TransformerTerminate(), 1);
}

TEST(Version, IsAnsweredWithoutStartUpAndSkipsNullPointers)
{
    // word starts at -1, so the 0 expected below has to be written by the call. No broker exists
    // in this test.
    int32_t version = 0, word = -1;
    const char* text = nullptr;
    const void* record = nullptr;
    EXPECT_EQ(KYR_TransformerGetVersion(&version, &text, &word, &record), 1);
    // The three upper bytes, 03, 09 and 00, agree with the text "3.9.0".
    EXPECT_EQ(version, 0x03090000);
    EXPECT_STREQ(text, "3.9.0");
    EXPECT_EQ(word, 0);
    // Eight values are given and the language fills the other eight with 0, so the comparison
    // covers all 16 bytes.
    const unsigned char expected[16] = {2, 0, 0, 0, 0, 0, 0x5A, 0};
    EXPECT_EQ(std::memcmp(record, expected, 16), 0);
    EXPECT_EQ(KYR_TransformerGetVersion(nullptr, nullptr, nullptr, nullptr), 1);
}

}  // namespace

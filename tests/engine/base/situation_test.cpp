// Situation: job state, option word, limits and the encoding-handler
// registry, including registration under failing allocations.
#include "engine/base/situation.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "engine/base/encconv.h"
#include "tests/support/recording_situation.h"
#include "tests/support/test_memory.h"

namespace {

// Exercises the Situation base class directly, and through RecordingSituation where messages must
// be seen. One group sets job state and limits and checks which of them clearError resets; the
// other registers encoding handlers and looks them up by name. The registry keeps one record per
// name regardless of case, and lookups hand back both the record and the user pointer given at
// registration. The last test repeats registration with failing allocations and checks the old
// record from inside the catch block.
class SituationTest : public ::testing::Test {
protected:
    TestMemory memory;
};

// Two distinct open functions, so that a record's open pointer shows which registration it came
// from.
EncHandle openA(void*, Processor*, int, const char*) { return 1; }
EncHandle openB(void*, Processor*, int, const char*) { return 2; }
int convertNone(void*, Processor*, EncHandle, const char**, std::size_t*, char**, std::size_t*) { return 0; }
int closeNone(void*, Processor*, EncHandle) { return 0; }

TEST_F(SituationTest, StartsNeutral)
{
    Situation s;
    EXPECT_EQ(s.getError(), 0u);
    EXPECT_FALSE(s.isError());
    // Asking for all bits returns the whole option word, which starts as 0x2.
    EXPECT_EQ(s.hasFlag(0xFFFFFFFF), 0x2u);
    for (int kind = 0; kind < kLimitKinds; ++kind)
        EXPECT_EQ(s.getLiveLimit(kind), 0xFFFFFFFFu);
    EXPECT_EQ(s.getMargin(), 0u);
    EXPECT_EQ(s.getIndent(), 2u);
    EXPECT_EQ(s.dispatchDTDToken(12, 3, "x"), 1);
    EXPECT_EQ(s.getMemoryHooks(), nullptr);
    EXPECT_EQ(s.limitReached(0), 0u);
    // Starts at 7 so that the write of 0xFFFFFFFE is visible; the call answers 0 and still stores
    // through the pointer.
    NameId uri = 7;
    EXPECT_EQ(s.resolveUnboundPrefix(3, &uri), 0);
    EXPECT_EQ(uri, 0xFFFFFFFEu);
    EXPECT_EQ(s.openExternalResource(Str("a.xml"), ResourceKind::Document, nullptr, 0), nullptr);
    EXPECT_NE(s.getConvInfoList(), nullptr);
    EXPECT_EQ(s.getProcessor(), nullptr);
    // A bare situation records nothing.
    s.reportMessage(MT_ERROR, 69, Str("x"), Str());
    EXPECT_EQ(s.getError(), 0u);
}

TEST_F(SituationTest, ClearErrorStartsAJobAndKeepsWhatOutlivesIt)
{
    // Everything is first given a value other than its starting one, so a field that clearError
    // misses will show.
    RecordingSituation s;
    s.reportMessage(MT_ERROR, 54, Str("indent"), Str());
    s.setCurrentFile(Str("file:///a.xsl"));
    s.setCurrentLine(4);
    s.setCurrentColumn(9);
    s.setCopyLine(2);
    s.setCopyColumn(3);
    s.pushPILine(1);
    s.pushPIColumn(5);
    s.setLiveLimit(3, 100);
    s.setFlag(SITUATION_COLLECT_PI | SITUATION_QUIET_DOCUMENT);
    ASSERT_EQ(s.getError(), 54u);

    s.clearError();
    EXPECT_EQ(s.getError(), 0u);
    EXPECT_EQ(s.getCurrentFile().length(), 0);
    // The four positions are checked as one sum, which comes to 0 when all of them are reset.
    EXPECT_EQ(s.getCurrentLine() + s.getCurrentColumn() + s.getCopyLine() + s.getCopyColumn(), 0u);
    EXPECT_EQ(s.piLines().count(), 0);
    EXPECT_EQ(s.piColumns().count(), 0);
    EXPECT_EQ(s.clearInfoCalls, 1);
    // Limits belong to the situation and not to the job, so the 100 stays.
    EXPECT_EQ(s.getLiveLimit(3), 100u);
    // Of the two flags set above, clearing drops SITUATION_COLLECT_PI and keeps
    // SITUATION_QUIET_DOCUMENT.
    EXPECT_EQ(s.hasFlag(0xFFFFFFFF), SITUATION_READ_PUBLIC_ENTITIES | SITUATION_QUIET_DOCUMENT);

    s.reportMessage(MT_ERROR, 63, Str(), Str());
    s.clearErrorCode();
    EXPECT_EQ(s.getError(), 0u);
}

TEST_F(SituationTest, RecordingSituationKeepsPlaceAndIgnoresWarningsForTheErrorCode)
{
    RecordingSituation s;
    s.setCurrentFile(Str("b.xml"));
    s.setCurrentLine(7);
    s.setCurrentColumn(2);
    s.reportMessage(MT_WARNING, 85, Str("indent"), Str());
    EXPECT_EQ(s.getError(), 0u);
    s.reportMessage(MT_ERROR, 69, Str("koi8"), Str("second"));
    EXPECT_EQ(s.getError(), 69u);
    ASSERT_EQ(s.messages.size(), 2u);
    EXPECT_EQ(s.messages[1].arg1, "koi8");
    EXPECT_EQ(s.messages[1].arg2, "second");
    // A message takes file, line and column from the situation's current position, so that must be
    // set before reporting.
    EXPECT_EQ(s.messages[1].file, "b.xml");
    EXPECT_EQ(s.messages[1].line, 7u);
    EXPECT_EQ(s.messages[1].column, 2u);
}

TEST_F(SituationTest, LimitsOutsideTheFiveKindsAreNotStored)
{
    // Valid kinds run from 0 to 4. Just outside, at 5 and -1, setting is ignored and reading
    // answers the value for no limit.
    Situation s;
    s.setLiveLimit(5, 1);
    s.setLiveLimit(-1, 1);
    EXPECT_EQ(s.getLiveLimit(5), 0xFFFFFFFFu);
    EXPECT_EQ(s.getLiveLimit(-1), 0xFFFFFFFFu);
}

TEST_F(SituationTest, HandlerRegistryReplacesByNameIgnoringCase)
{
    Situation s;
    // Only the addresses matter: they serve as user pointers that tell the three registrations
    // apart.
    int a = 0, b = 0, c = 0;
    EXPECT_EQ(s.registerHandler(openA, convertNone, closeNone, "koi8-r", 0, &a), 0);
    EXPECT_EQ(s.registerHandler(openA, convertNone, closeNone, "big5", 0, &c), 0);
    EXPECT_EQ(s.registerHandler(openB, convertNone, closeNone, "KOI8-R", 0, &b), 0);
    // One record per name, the later one, at the end.
    EXPECT_EQ(s.findHandler("koi8-r", 0), 1);
    EXPECT_EQ(s.findHandler("Big5", 0), 0);
    void* user = nullptr;
    EncHandler* record = s.getHandler("Koi8-R", 0, &user);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(user, &b);
    EXPECT_EQ(record->open, openB);
    // The record carries the spelling of the later registration.
    EXPECT_TRUE(record->name == "KOI8-R");
    // Looking one name up does not disturb the next lookup.
    EXPECT_EQ(s.getHandler("big5", 0, &user), s.getHandler("BIG5", 0, nullptr));
    EXPECT_EQ(user, &c);

    EXPECT_EQ(s.getHandler("utf-7", 0, &user), nullptr);
    EXPECT_EQ(s.findHandler("utf-7", 0), -1);
    // A last number of 1 is refused with answer 1, and lookups with it find nothing, although the
    // same name is registered under 0.
    EXPECT_EQ(s.registerHandler(openA, convertNone, closeNone, "koi8-r", 1, &a), 1);
    EXPECT_EQ(s.getHandler("koi8-r", 1, &user), nullptr);
    EXPECT_EQ(s.findHandler("koi8-r", 1), -1);
}

TEST_F(SituationTest, WithoutConvertersNothingRegisters)
{
    // Built with 1, the situation has no converter list, and registration and lookups must cope
    // with that.
    Situation s(1);
    EXPECT_EQ(s.getConvInfoList(), nullptr);
    EXPECT_EQ(s.registerHandler(openA, convertNone, closeNone, "koi8-r", 0, nullptr), 1);
    EXPECT_EQ(s.findHandler("koi8-r", 0), -1);
    EXPECT_EQ(s.getHandler("koi8-r", 0, nullptr), nullptr);
}

// Every failing allocation inside registration (first name or replacement)
// throws out-of-memory, leaks nothing and leaves the registry as it was.
TEST_F(SituationTest, RegistrationIsExceptionNeutral)
{
    int a = 0, b = 0;
    long made = forEveryFailingAllocation([&] {
        Situation s;
        for (int i = 0; i < 6; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "enc-%d", i);
            s.registerHandler(openA, convertNone, closeNone, name, 0, &a);
        }
        // Taken before the replacement, so the catch block can tell that the old record also kept
        // its position.
        const int before = s.findHandler("ENC-2", 0);
        try {
            s.registerHandler(openB, convertNone, closeNone, "ENC-2", 0, &b);
        } catch (...) {
            // The old record is still the one registered.
            void* user = nullptr;
            EncHandler* record = s.getHandler("enc-2", 0, &user);
            EXPECT_TRUE(record && record->open == openA && user == &a && s.findHandler("enc-2", 0) == before);
            // Rethrown so that forEveryFailingAllocation still sees the failure.
            throw;
        }
        // Six names fill 0 to 5; taking out enc-2 leaves five, so its replacement goes to index 5.
        EXPECT_EQ(s.findHandler("enc-2", 0), 5);
    });
    // Guards against a run in which hardly any allocation was reached and the checks above meant
    // little.
    EXPECT_GT(made, 10);
}

}  // namespace

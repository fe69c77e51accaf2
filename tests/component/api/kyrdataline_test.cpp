// KYRDataLine over client streams: naming, reads with the zero byte after
// them, the empty-first-read report, over-long reads, whole writes through
// short ones, refused and zero writes, and closing exactly once.
#include "component/api/kyrdataline.h"
#include "host_fixture.h"
#include "tests/support/client_fixtures.h"
#include "tests/support/recording_situation.h"

#include <memory>
#include <string>

namespace {

using namespace MOK_T_NMT;
using namespace kyr::test;

class DataLines : public HostTest {
protected:
    std::unique_ptr<KYRDataLine> reading(FixtureInputStream& in, const ProcTable& t, const char* name)
    {
        return std::make_unique<KYRDataLine>(new WKYRBinInputStream(&in, in.factory(), t.get()), name);
    }
    std::unique_ptr<KYRDataLine> writing(FixtureOutputStream& out, const ProcTable& t)
    {
        return std::make_unique<KYRDataLine>(new WKYRBinOutputStream(&out, out.factory(), t.get()));
    }
    // Made after the broker client started: situations take engine memory.
    void SetUp() override
    {
        HostTest::SetUp();
        made = std::make_unique<RecordingSituation>();
    }
    void TearDown() override
    {
        made.reset();
        HostTest::TearDown();
    }
    std::unique_ptr<RecordingSituation> made;
};

TEST_F(DataLines, AReadingLineIsNamedAfterItsStream)
{
    struct Case {
        const char* systemId;  // null: the stream answers none
        const char* defaultName;
        const char* name;
    };
    const Case cases[] = {
        {"file:///s.xsl", "~XSL", "file:///s.xsl"},
        {"", "~XML", ""},  // an empty identifier is an answer
        {nullptr, "~XSL", "~XSL"},
        {nullptr, nullptr, ""},
    };
    for (const auto& c : cases) {
        FixtureInputStream in("x");
        in.systemId.reset(c.systemId);
        ProcTable t = in.methods();
        auto line = reading(in, t, c.defaultName);
        EXPECT_STREQ(static_cast<char*>(line->getName()), c.name);
        EXPECT_EQ(line->mode(), DLMODE_READ);
    }
}

TEST_F(DataLines, AWritingLineWithoutSystemIdentifierIsNamedOutput)
{
    FixtureOutputStream named;
    named.systemId.reset("file:///out.xml");
    ProcTable full = named.methods();
    EXPECT_STREQ(static_cast<char*>(writing(named, full)->getName()), "file:///out.xml");
    FixtureOutputStream empty;
    empty.systemId.reset("");
    ProcTable e = empty.methods();
    EXPECT_STREQ(static_cast<char*>(writing(empty, e)->getName()), "");
    FixtureOutputStream none;  // answers null
    ProcTable n = none.methods();
    EXPECT_STREQ(static_cast<char*>(writing(none, n)->getName()), "~OUTPUT");
    FixtureOutputStream noProcedure;  // no identifier procedures, nothing stored
    ProcTable three = noProcedure.methods(3);
    EXPECT_STREQ(static_cast<char*>(writing(noProcedure, three)->getName()), "~OUTPUT");
}

TEST_F(DataLines, ReadsIn16384ByteStepsWithAZeroByteBehind)
{
    std::string text(40000, 'a');
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char>('a' + i % 26);
    FixtureInputStream in(text);
    ProcTable t = in.methods();
    auto line = reading(in, t, "~XML");
    std::string read;
    std::vector<char> buffer(16385, '#');
    for (;;) {
        int n = line->get(*made, buffer.data(), 16384);
        ASSERT_GE(n, 0);
        EXPECT_EQ(buffer[n], 0);
        if (n == 0)
            break;
        read.append(buffer.data(), n);
    }
    EXPECT_EQ(read, text);
    EXPECT_EQ(in.reads, (std::vector<std::uint32_t>{16384, 16384, 16384, 16384}));
    EXPECT_TRUE(made->messages.empty());  // only an empty first read is reported
}

TEST_F(DataLines, AnEmptyStreamIsReportedOnceAtTheFirstRead)
{
    FixtureInputStream in("");
    in.systemId.reset("file:///empty.xml");
    ProcTable t = in.methods();
    auto line = reading(in, t, "~XML");
    char buffer[8];
    EXPECT_EQ(line->get(*made, buffer, 7), 0);
    EXPECT_EQ(line->get(*made, buffer, 7), 0);
    ASSERT_EQ(made->messages.size(), 1u);
    EXPECT_EQ(made->messages[0].type, MT_ERROR);
    EXPECT_EQ(made->messages[0].code, 63);
    EXPECT_EQ(made->messages[0].arg1, "file:///empty.xml");
    EXPECT_EQ(made->messages[0].arg2, "");

    FixtureInputStream zero("abc");
    ProcTable z = zero.methods();
    auto sized = reading(zero, z, "~XML");
    EXPECT_EQ(sized->get(*made, buffer, 0), 0);  // a read of size 0 reports nothing
    EXPECT_EQ(made->messages.size(), 1u);
}

TEST_F(DataLines, AnOverLongReadFailsBeforeTheZeroByteIsWritten)
{
    FixtureInputStream in("abcdefgh");
    in.extra = 2;
    ProcTable t = in.methods();
    auto line = reading(in, t, "~XML");
    char buffer[8] = {'.', '.', '.', '.', '.', '.', '.', '.'};
    EXPECT_EQ(thrownBy([&] { line->get(*made, buffer, 4); }),
              (ErrorText{"WKYRBinInputStream::readBytes, count larger than asked", "KYR", 2}));
    EXPECT_EQ(buffer[4], '.');
    EXPECT_EQ(buffer[6], '.');
}

TEST_F(DataLines, SaveWritesTheRestWhileEachCallTakesSomething)
{
    FixtureOutputStream out;
    out.perCall = 3;
    ProcTable t = out.methods();
    auto line = writing(out, t);
    EXPECT_EQ(line->save(*made, "abcdefgh", 8), 0);
    EXPECT_EQ(out.written, "abcdefgh");
    EXPECT_EQ(out.calls, (std::vector<std::uint32_t>{8, 5, 2}));
    EXPECT_EQ(line->save(*made, "", 0), 0);  // nothing to write: no call
    EXPECT_EQ(out.calls.size(), 3u);
    EXPECT_TRUE(made->messages.empty());
}

TEST_F(DataLines, AWriteThatTakesNothingOrTooMuchFailsTheSave)
{
    struct Case {
        const char* name;
        int zeroAt;
        int overAt;
        std::string written;
    };
    const Case cases[] = {
        {"nothing at the first write", 0, -1, ""},
        {"nothing at a later write", 1, -1, "abc"},
        {"more than it was given", -1, 1, "abcdef"},
    };
    for (const auto& c : cases) {
        FixtureOutputStream out;
        out.perCall = 3;
        out.zeroAtCall = c.zeroAt;
        out.overAtCall = c.overAt;
        ProcTable t = out.methods();
        auto line = writing(out, t);
        RecordingSituation s;
        EXPECT_EQ(line->save(s, "abcdefgh", 8), 1) << c.name;
        EXPECT_EQ(out.written, c.written) << c.name;
        ASSERT_EQ(s.messages.size(), 1u) << c.name;
        EXPECT_EQ(s.messages[0].code, 64);
        EXPECT_EQ(s.messages[0].arg1, "");
        EXPECT_EQ(s.messages[0].file, "~OUTPUT") << c.name;
    }
    FixtureOutputStream refusing;
    ProcTable t = refusing.methods();
    auto line = writing(refusing, t);
    refusing.failMessage = "disk full";
    EXPECT_EQ(thrownBy([&] { line->save(*made, "x", 1); }), (ErrorText{"fixture: disk full", "FIXTURE", 9}));
}

TEST_F(DataLines, CloseClosesTheStreamOnceAndReleasesIt)
{
    FixtureOutputStream out;
    ProcTable t = out.methods();
    auto line = writing(out, t);
    EXPECT_EQ(line->close(*made), 0);
    EXPECT_EQ(line->close(*made), 0);
    EXPECT_EQ(out.closes, 1);
    EXPECT_EQ(out.deleted, 1);
    EXPECT_EQ(line->mode(), DLMODE_CLOSED);
    EXPECT_EQ(thrownBy([&] { line->save(*made, "x", 1); }), (ErrorText{"Invalid HKYRBinOutputStream", "KYRXSLT", 1}));
    line.reset();
    EXPECT_EQ(out.closes, 1);  // not again at destruction

    FixtureOutputStream failing;
    failing.closeFailMessage = "close failed";
    ProcTable f = failing.methods();
    auto failed = writing(failing, f);
    EXPECT_EQ(thrownBy([&] { failed->close(*made); }), (ErrorText{"fixture: close failed", "FIXTURE", 9}));
    EXPECT_EQ(failed->mode(), DLMODE_CLOSED);  // closed before the error passed on
    EXPECT_EQ(failing.deleted, 1);
    EXPECT_EQ(failed->close(*made), 0);
    EXPECT_EQ(failing.closes, 1);

    FixtureInputStream in("abc");
    ProcTable i = in.methods();
    auto read = reading(in, i, "~XML");
    EXPECT_EQ(read->close(*made), 0);
    EXPECT_EQ(in.deleted, 1);
    char buffer[4];
    EXPECT_EQ(thrownBy([&] { read->get(*made, buffer, 3); }), (ErrorText{"Invalid HKYRBinInputStream", "KYRXSLT", 1}));
    EXPECT_EQ(thrownBy([&] { read->save(*made, "x", 1); }), (ErrorText{"Invalid HKYRBinOutputStream", "KYRXSLT", 1}));
}

TEST_F(DataLines, DestructionClosesAWritingLineAndDropsItsErrors)
{
    FixtureOutputStream out;
    out.closeFailMessage = "ignored";
    ProcTable t = out.methods();
    writing(out, t).reset();
    EXPECT_EQ(out.closes, 1);
    EXPECT_EQ(out.deleted, 1);
    FixtureInputStream in("abc");
    ProcTable i = in.methods();
    reading(in, i, "~XML").reset();
    EXPECT_EQ(in.deleted, 1);
}

}  // namespace

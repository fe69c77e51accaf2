// Encoding converters: both single-byte tables over every byte against the
// published mappings, the table converter's stops, and the road through a
// registered handler with each of its answers.
#include "engine/base/encconv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/recording_situation.h"
#include "tests/support/test_memory.h"

namespace {

// Characters of the bytes 0x80-0xFF as the published charts show them; null
// where the encoding (or this engine) maps nothing. NBSP and SHY are escaped.
const char* const iso8859_2[128] = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    "\u00A0", "Ą", "˘", "Ł", "¤", "Ľ", "Ś", "§", "¨", "Š", "Ş", "Ť", "Ź", "\u00AD", "Ž", "Ż",
    "°", "ą", "˛", "ł", "´", "ľ", "ś", "ˇ", "¸", "š", "ş", "ť", "ź", "˝", "ž", "ż",
    "Ŕ", "Á", "Â", "Ă", "Ä", "Ĺ", "Ć", "Ç", "Č", "É", "Ę", "Ë", "Ě", "Í", "Î", "Ď",
    "Đ", "Ń", "Ň", "Ó", "Ô", "Ő", "Ö", "×", "Ř", "Ů", "Ú", "Ű", "Ü", "Ý", "Ţ", "ß",
    "ŕ", "á", "â", "ă", "ä", "ĺ", "ć", "ç", "č", "é", "ę", "ë", "ě", "í", "î", "ď",
    "đ", "ń", "ň", "ó", "ô", "ő", "ö", "÷", "ř", "ů", "ú", "ű", "ü", "ý", "ţ", "˙",
};
// Indexed by the byte minus 0x80, so 0x80 is entry 0 and the unmapped 0x81 is entry 1.
const char* const windows1250[128] = {
    "€", nullptr, "‚", nullptr, "„", "…", "†", "‡", nullptr, "‰", "Š", "‹", "Ś", "Ť", "Ž", "Ź",
    nullptr, "‘", "’", "“", "”", "•", "–", "—", nullptr, "™", "š", "›", "ś", "ť", "ž", "ź",
    "\u00A0", "ˇ", "˘", "Ł", "¤", "Ą", "¦", "§", "¨", "©", "Ş", "«", "¬", "\u00AD", "®", "Ż",
    "°", "±", "˛", "ł", "´", "µ", "¶", "·", "¸", "ą", "ş", "»", "Ľ", "˝", "ľ", "ż",
    "Ŕ", "Á", "Â", "Ă", "Ä", "Ĺ", "Ć", "Ç", "Č", "É", "Ę", "Ë", "Ě", "Í", "Î", "Ď",
    "Đ", "Ń", "Ň", "Ó", "Ô", "Ő", "Ö", "×", "Ř", "Ů", "Ú", "Ű", "Ü", "Ý", "Ţ", "ß",
    "ŕ", "á", "â", "ă", "ä", "ĺ", "ć", "ç", "č", "é", "ę", "ë", "ě", "í", "î", "ď",
    "đ", "ń", "ň", "ó", "ô", "ő", "ö", "÷", "ř", "ů", "ú", "ű", "ü", "ý", "ţ", "˙",
};

// What one convert call left behind. result starts at -1 and stays there if the call does not set
// it.
struct Step {
    int result = -1;
    std::string out;
    std::size_t consumed = 0;
};

// Makes a single convert call with exactly room bytes of output and checks what must hold after
// any outcome. It does not loop, so a call that stops early shows how far it got.
Step run(ConvInfoList& list, Situation& s, ConvInfo* conv, const std::string& in, std::size_t room)
{
    Step step;
    // The extra byte is a guard behind the room; it also keeps the buffer non-empty when room is
    // 0.
    std::vector<char> buffer(room + 1, '\x55');
    const char* input = in.data();
    std::size_t left = in.size();
    char* output = buffer.data();
    std::size_t outLeft = room;
    EXPECT_EQ(list.convert(s, conv, &input, &left, &output, &outLeft, &step.result), 0);
    // Each pointer and its count must move together. For "A\xE9" with room 2, one byte is read and
    // one written, so input and output each advance by 1 while left and outLeft each drop from 2
    // to 1.
    EXPECT_EQ(input + left, in.data() + in.size());
    EXPECT_EQ(output + outLeft, buffer.data() + room);
    EXPECT_EQ(buffer[room], '\x55') << "wrote past the room";
    step.out.assign(buffer.data(), static_cast<std::size_t>(output - buffer.data()));
    step.consumed = static_cast<std::size_t>(input - in.data());
    return step;
}

class ConverterTest : public ::testing::Test {
protected:
    TestMemory memory;
};

TEST_F(ConverterTest, TablesMatchThePublishedMappingsForEveryByte)
{
    struct Encoding {
        const char* name;
        const char* const* chart;
    } encodings[] = {{"ISO-8859-2", iso8859_2}, {"iso-8859-2", iso8859_2}, {"windows-1250", windows1250},
                     {"WINDOWS-1250", windows1250}};
    // Each name comes in two spellings because the lookup must ignore case.
    for (const Encoding& e : encodings) {
        RecordingSituation s;
        ConvInfoList& list = *s.getConvInfoList();
        ConvInfo* conv = nullptr;
        ASSERT_EQ(list.openForInput(s, Str(e.name), &conv), 0) << e.name;
        ASSERT_EQ(conv->kind, ConvInfo::TABLE);
        std::string all;
        // Bytes below 0x80 must come out unchanged; the others must give the chart's UTF-8 text. A
        // room of 8 holds any one of these characters, so a stop here can only come from the
        // mapping.
        for (int b = 0; b < 256; ++b) {
            const std::string in(1, static_cast<char>(b));
            const bool mapped = b < 0x80 || e.chart[b - 0x80];
            const std::string expected = b < 0x80 ? in : mapped ? e.chart[b - 0x80] : "";
            Step step = run(list, s, conv, in, 8);
            if (mapped) {
                EXPECT_EQ(step.result, CONV_DONE) << e.name << " byte " << b;
                EXPECT_EQ(step.out, expected) << e.name << " byte " << b;
                EXPECT_EQ(step.consumed, 1u);
                all += expected;
            } else {
                EXPECT_EQ(step.result, CONV_ILLEGAL) << e.name << " byte " << b;
                // The illegal byte stays unread, so the caller's input pointer stands right on it.
                EXPECT_EQ(step.consumed, 0u);
                EXPECT_EQ(step.out, "");
            }
        }
        // The mapped bytes in one run give the same text.
        std::string mapped;
        for (int b = 0; b < 256; ++b)
            if (b < 0x80 || e.chart[b - 0x80])
                mapped += static_cast<char>(b);
        // The room is exactly the length of the expected text: output that fills up with the last
        // character is still CONV_DONE, not CONV_OUTPUT_FULL.
        Step whole = run(list, s, conv, mapped, all.size());
        EXPECT_EQ(whole.result, CONV_DONE);
        EXPECT_EQ(whole.out, all);
        // Illegal bytes were met above, yet no message came: convert tells of them through the
        // result alone.
        EXPECT_TRUE(s.messages.empty());
    }
}

TEST_F(ConverterTest, TableConversionStopsAtIllegalBytesAndFullOutput)
{
    RecordingSituation s;
    ConvInfoList& list = *s.getConvInfoList();
    ConvInfo* conv = nullptr;
    ASSERT_EQ(list.openForInput(s, Str("windows-1250"), &conv), 0);

    Step full = run(list, s, conv, "A\xE9", 2);  // é needs two bytes, one is left
    EXPECT_EQ(full.result, CONV_OUTPUT_FULL);
    // A character is written whole or not at all. The unread 0xE9 can be converted by a later call
    // with more room.
    EXPECT_EQ(full.out, "A");
    EXPECT_EQ(full.consumed, 1u);

    // 0x80 becomes three bytes, which with the x fill the room of 4 exactly.
    Step euro = run(list, s, conv, "x\x80", 4);
    EXPECT_EQ(euro.result, CONV_DONE);
    EXPECT_EQ(euro.out, "x\xE2\x82\xAC");

    // The literal is split because c is a hex digit and would otherwise join the \x81 escape. Both
    // letters before the bad byte are kept, and consumed is its offset, 2.
    Step illegal = run(list, s, conv, "ab\x81" "c", 10);
    EXPECT_EQ(illegal.result, CONV_ILLEGAL);
    EXPECT_EQ(illegal.out, "ab");
    EXPECT_EQ(illegal.consumed, 2u);

    Step empty = run(list, s, conv, "", 4);
    EXPECT_EQ(empty.result, CONV_DONE);
    EXPECT_EQ(empty.out, "");

    // With input waiting and no room, even a plain ASCII byte gives CONV_OUTPUT_FULL; the empty
    // input above is CONV_DONE.
    Step noRoom = run(list, s, conv, "a", 0);
    EXPECT_EQ(noRoom.result, CONV_OUTPUT_FULL);
    EXPECT_EQ(noRoom.consumed, 0u);
}

TEST_F(ConverterTest, UnknownEncodingsAndEncodersReportError69)
{
    RecordingSituation s;
    // With a processor set, the lack of one cannot be the reason for the errors below.
    s.useFakeProcessor();
    ConvInfoList& list = *s.getConvInfoList();
    ConvInfo* conv = nullptr;
    EXPECT_EQ(list.open(s, Str("iso-8859-2"), 0, &conv), 1);  // no built-in encoder
    EXPECT_EQ(list.openForInput(s, Str("koi8-r"), &conv), 1);
    EXPECT_EQ(conv, nullptr);
    ASSERT_EQ(s.messages.size(), 2u);
    EXPECT_EQ(s.messages[0].type, MT_ERROR);
    EXPECT_EQ(s.messages[0].code, 69);
    EXPECT_EQ(s.messages[0].arg1, "iso-8859-2");
    EXPECT_EQ(s.messages[1].arg1, "koi8-r");
    EXPECT_EQ(s.messages[1].arg2, "");
    EXPECT_EQ(s.getError(), 69u);
    // A failed open leaves no record in the list.
    EXPECT_EQ(list.count(), 0);
}

// The whole name must match, in any case: "UTF-16LE" and "UTF8" resemble listed names but still
// need a conversion. An empty or null name answers 0.
TEST(ConverterNames, OnlyFourNamesNeedNoConversion)
{
    struct Case {
        const char* name;
        int expected;
    } cases[] = {{"UTF-8", 1},   {"utf-16", 1},     {"Iso-8859-1", 1}, {"us-ascii", 1}, {"UTF-16LE", 0},
                 {"UTF8", 0},    {"Latin1", 0},     {"ISO-8859-2", 0}, {"", 0},         {nullptr, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(ConvInfoList::needsNoConversion(c.name), c.expected) << (c.name ? c.name : "(null)");
}

// A scripted handler: each convert takes one input byte, writes it twice and
// answers the next scripted value.
struct FakeHandler {
    int opens = 0, closes = 0, converts = 0;
    Processor* processorSeen = nullptr;
    int directionSeen = -1;
    std::string nameSeen;
    // open answers this value, so a test can choose a refusal or a zero handle; closedHandle shows
    // whether close got the same one back.
    EncHandle handle = 0x1234;
    EncHandle closedHandle = 0;
    // One entry is used up per convert call, in order.
    std::vector<int> answers;

    static EncHandle open(void* user, Processor* processor, int direction, const char* name)
    {
        // user is the pointer given at registration, so static functions with one shared signature
        // can count for separate handlers.
        FakeHandler& h = *static_cast<FakeHandler*>(user);
        ++h.opens;
        h.processorSeen = processor;
        h.directionSeen = direction;
        h.nameSeen = name;
        return h.handle;
    }
    static int convert(void* user, Processor*, EncHandle, const char** in, std::size_t* inLeft, char** out,
                       std::size_t* outLeft)
    {
        FakeHandler& h = *static_cast<FakeHandler*>(user);
        // Without input or room for two bytes nothing moves, but the call still counts and uses up
        // an answer. For "ab" one call writes "aa" and leaves the b.
        if (*inLeft && *outLeft >= 2) {
            (*out)[0] = (*out)[1] = **in;
            *out += 2;
            *outLeft -= 2;
            ++*in;
            --*inLeft;
        }
        // at() throws when there are more calls than scripted answers, so an unexpected extra call
        // does not go unnoticed.
        return h.answers.at(static_cast<std::size_t>(h.converts++));
    }
    static int close(void* user, Processor*, EncHandle handle)
    {
        FakeHandler& h = *static_cast<FakeHandler*>(user);
        ++h.closes;
        h.closedHandle = handle;
        // An odd answer on purpose: the tests below expect closing to finish the same way despite
        // it.
        return 99;
    }
    // Passes this as user, so the handler must outlive the situation, which may still call close
    // when it is destroyed.
    void registerOn(Situation& s, const char* name) { s.registerHandler(open, convert, close, name, 0, this); }
};

// No useFakeProcessor here: the handler is registered and its name matches, but open must not be
// called, and the result is the same error 69 as for an unknown encoding.
TEST_F(ConverterTest, HandlerRoadNeedsAProcessor)
{
    RecordingSituation s;
    FakeHandler h;
    h.registerOn(s, "koi8-r");
    ConvInfo* conv = nullptr;
    EXPECT_EQ(s.getConvInfoList()->openForInput(s, Str("koi8-r"), &conv), 1);
    EXPECT_EQ(h.opens, 0);
    EXPECT_EQ(s.count(MT_ERROR, 69), 1);
}

TEST_F(ConverterTest, HandlerAnswersMapToResults)
{
    // Answers 0, 1 and 2 leave the converter open. 3, 4 and -1 all become CONV_ILLEGAL and close
    // the handler at once, within the convert call.
    struct Case {
        int answer;
        int result;
        bool closed;
    } cases[] = {{0, CONV_DONE, false},  {1, CONV_PARTIAL, false}, {2, CONV_OUTPUT_FULL, false},
                 {3, CONV_ILLEGAL, true}, {4, CONV_ILLEGAL, true},  {-1, CONV_ILLEGAL, true}};
    for (const Case& c : cases) {
        FakeHandler h;
        // The spare 0 lets a wrong second call through, so that it shows in converts instead of
        // throwing from at().
        h.answers = {c.answer, 0};
        {
            // The inner scope destroys the situation before the last check on closes, which
            // catches a second close of the same handle.
            RecordingSituation s;
            s.useFakeProcessor();
            h.registerOn(s, "KOI8-R");
            ConvInfoList& list = *s.getConvInfoList();
            ConvInfo* conv = nullptr;
            ASSERT_EQ(list.openForInput(s, Str("koi8-r"), &conv), 0);
            EXPECT_EQ(conv->kind, ConvInfo::HANDLER);
            EXPECT_EQ(h.processorSeen, RecordingSituation::fakeProcessor());
            EXPECT_EQ(h.directionSeen, 0);
            // The handler gets the name that was asked for, not the "KOI8-R" it was registered
            // under; the lookup between the two ignores case.
            EXPECT_EQ(h.nameSeen, "koi8-r");

            Step step = run(list, s, conv, "ab", 16);
            EXPECT_EQ(step.result, c.result) << c.answer;
            EXPECT_EQ(step.out, "aa");
            EXPECT_EQ(step.consumed, 1u);
            EXPECT_EQ(h.closes, c.closed ? 1 : 0) << c.answer;
            if (c.closed) {
                // A closed converter does nothing and leaves the result alone.
                int result = 42;
                const char* in = "z";
                std::size_t left = 1;
                char buffer[4];
                char* out = buffer;
                std::size_t room = 4;
                list.convert(s, conv, &in, &left, &out, &room, &result);
                EXPECT_EQ(result, 42);
                EXPECT_EQ(h.converts, 1);
            }
            // Closing sets conv to null and drops the record, and the handler sees one close in
            // total. After answer 0 that close happens here; after answer 3 it already happened in
            // convert, and none may be added.
            list.close(s, conv);
            EXPECT_EQ(conv, nullptr);
            EXPECT_EQ(h.closes, 1) << c.answer;
            EXPECT_EQ(h.closedHandle, h.handle);
            EXPECT_EQ(list.count(), 0);  // the closed record is gone
        }
        EXPECT_EQ(h.closes, 1) << "closed again when the situation went";
    }
}

TEST_F(ConverterTest, RefusingHandlerIsError69AndOpenConvertersCloseWithTheSituation)
{
    FakeHandler refusing;
    // kFailedHandle is how a handler's open refuses. Nothing was opened then, so close must not
    // follow.
    refusing.handle = kFailedHandle;
    FakeHandler zeroHandle;
    zeroHandle.handle = 0;
    FakeHandler plain;
    {
        RecordingSituation s;
        s.useFakeProcessor();
        refusing.registerOn(s, "refuse");
        zeroHandle.registerOn(s, "zero");
        plain.registerOn(s, "plain");
        ConvInfoList& list = *s.getConvInfoList();
        ConvInfo* conv = nullptr;
        // With no convert procedure the registration is unusable and open must not even be tried.
        // It shares plain as user, so a call would show in plain.opens.
        s.registerHandler(FakeHandler::open, nullptr, FakeHandler::close, "incomplete", 0, &plain);
        EXPECT_EQ(list.openForInput(s, Str("incomplete"), &conv), 1);
        EXPECT_EQ(plain.opens, 0);
        // Drops the messages of the "incomplete" attempt, so the count of 1 below belongs to
        // "refuse" alone.
        s.messages.clear();
        EXPECT_EQ(list.openForInput(s, Str("refuse"), &conv), 1);
        EXPECT_EQ(refusing.opens, 1);
        EXPECT_EQ(s.count(MT_ERROR, 69), 1);
        EXPECT_EQ(list.count(), 0);

        ConvInfo* a = nullptr;
        ConvInfo* b = nullptr;
        ASSERT_EQ(list.openForInput(s, Str("zero"), &a), 0);
        ASSERT_EQ(list.openForInput(s, Str("plain"), &b), 0);
        EXPECT_EQ(list.count(), 2);
        // A handler replaced after its converter opened: the converter keeps the old procedures.
        FakeHandler replacement;
        // The open converter also keeps its old user pointer: "q" is doubled using plain's
        // scripted answer, while replacement counts no call.
        replacement.registerOn(s, "plain");
        plain.answers = {0};
        EXPECT_EQ(run(list, s, b, "q", 4).out, "qq");
        EXPECT_EQ(replacement.converts, 0);
    }
    // Neither converter was closed by hand, so the single closes below come from the situation's
    // destruction.
    EXPECT_EQ(refusing.closes, 0);
    EXPECT_EQ(zeroHandle.closes, 1);  // a handle of 0 is a handle like any other
    EXPECT_EQ(plain.closes, 1);
}

// An allocation failing while a handler converter is opened closes the
// handler again and keeps nothing.
TEST_F(ConverterTest, OpenIsExceptionNeutral)
{
    // Lives outside the lambda, so its counts add up over all runs; each run therefore compares
    // against the values it started with.
    FakeHandler h;
    forEveryFailingAllocation([&] {
        RecordingSituation s;
        s.useFakeProcessor();
        h.registerOn(s, "koi8-r");
        ConvInfo* conv = nullptr;
        const int opensBefore = h.opens, closesBefore = h.closes;
        try {
            s.getConvInfoList()->openForInput(s, Str("koi8-r"), &conv);
        } catch (...) {
            // A failure before the handler's open gives 0 and 0, one after it gives 1 and 1.
            EXPECT_EQ(h.opens - opensBefore, h.closes - closesBefore);
            EXPECT_EQ(s.getConvInfoList()->count(), 0);
            // Passed on so that forEveryFailingAllocation sees the failure too.
            throw;
        }
    });
    // The run that succeeds never closes its converter itself; the situation's destructor has to,
    // or opens would be one ahead.
    EXPECT_EQ(h.opens, h.closes);
}

}  // namespace

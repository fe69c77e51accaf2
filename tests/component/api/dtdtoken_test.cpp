// DTD token translation: the start call, kinds by role, texts trimmed or
// emptied, keywords and processing instructions announced, the framing calls
// around brackets and the DOCTYPE end, and a client error stopping the record.
#include "component/api/dtdtoken.h"
#include "host_fixture.h"
#include "tests/support/client_fixtures.h"

#include <string>
#include <vector>

namespace {

using namespace MOK_T_NMT;

// Feeds single DTD tokens to the translator and compares the calls a client procedure receives.
// The recorder is handed to that procedure as the record's first value, notes each call and can
// answer an error at a chosen index. The token record holds the client's values, the state and a
// kept error, and its state lasts from one token to the next: not started, started, then doctype
// closed or stopped. Records made by the fixture begin as started unless told otherwise, which
// leaves out the 197 call that announces a parse.
struct Call {
    std::uint32_t token;
    std::uint32_t kind;
    std::string text;  // "<null>" for an empty text
    bool operator==(const Call&) const = default;
};
// Lets gtest print a failed comparison as (16, 104, <null>).
std::ostream& operator<<(std::ostream& os, const Call& c)
{
    return os << '(' << c.token << ", " << c.kind << ", " << c.text << ')';
}

struct Recorder {
    std::vector<Call> calls;
    int failAt = -1;  // this call (0-based) answers an error
    static MOKError proc(void* first, void* second, std::uint32_t token, std::uint32_t kind, MOKContainer text)
    {
        auto* r = static_cast<Recorder*>(first);
        // The second value must arrive unchanged; the address of calls serves only as a pointer
        // that can be recognized.
        EXPECT_EQ(second, &r->calls);
        r->calls.push_back({token, kind, kyr::test::textOf(text)});
        // The call is noted before the error is answered, so the failing call is in the list too.
        // Indexes begin at 0, so the default -1 never matches.
        if (static_cast<int>(r->calls.size()) - 1 == r->failAt)
            return CMOKError("dtd client says no", "DTDClient", 9).release();
        return nullptr;
    }
};

class DTDTokens : public HostTest {
protected:
    // The record keeps bare pointers into r, so r must outlive it. The address of r.calls is that
    // of the vector object, which stays put while its elements grow.
    DTDTokenRecord record(Recorder& r, std::uint32_t state = kDTDStarted)
    {
        DTDTokenRecord rec;
        rec.first = &r;
        rec.second = &r.calls;
        rec.proc = &Recorder::proc;
        rec.state = state;
        return rec;
    }
};

// dtdKindOfRole answers -1 for a role outside its map, and the unsigned kind of a call shows that
// as 0xFFFFFFFF.
constexpr std::uint32_t kNone = 0xFFFFFFFFu;  // kind -1

TEST_F(DTDTokens, EachTokenBecomesTheCallsOfItsKindAndText)
{
    struct Case {
        const char* name;
        std::int32_t token;
        std::int32_t role;
        const char* text;
        std::vector<Call> calls;
    };
    // The kind decides what happens to the text: token 27 with role 5 becomes kind 4 and loses its
    // quotes, while with role 4 it becomes kind 3 and keeps them. Framing calls have a fixed side:
    // 102 comes before the close bracket's own call, 101 and 198 come after the open bracket and
    // the doctype end.
    const Case cases[] = {
        {"keyword of a declaration", 16, 0, "<!ENTITY", {{16, 104, "<null>"}}},
        {"keyword in another allowed kind", 18, 33, "NDATA", {{18, 106, "<null>"}}},
        {"unknown word keeps kind and text", 18, 0, "<!ENTITYX", {{18, 0, "<!ENTITYX"}}},
        {"literal loses its quotes", 27, 5, "\"abc\"", {{27, 4, "abc"}}},
        {"literal of a kind not trimmed", 27, 4, "\"abc\"", {{27, 3, "\"abc\""}}},
        {"comment loses its markup", 13, 0, "<!-- c -->", {{13, 0, " c "}}},
        {"name with occurrence sign", 31, 53, "item*", {{31, 46, "item"}}},
        {"parameter entity reference keeps its text", 28, 60, "%pe;", {{28, 48, "%pe;"}}},
        {"same reference after expansion", 28, 0, "%pe;", {{28, 0, "%pe;"}}},
        {"role beyond the map", 18, 61, "x", {{18, kNone, "x"}}},
        {"negative role", 18, -1, "x", {{18, kNone, "x"}}},
        {"name in an emptied pair", 18, 19, "CDATA", {{18, 14, "CDATA"}}},
        {"pound name emptied for kind 29", 20, 35, "#IMPLIED", {{20, 29, "<null>"}}},
        {"comma emptied", 38, 51, ",", {{38, 44, ","}}},
        {"close paren emptied for kind 38", 24, 45, ")", {{24, 38, "<null>"}}},
        {"open bracket emptied and followed", 25, 0, "[", {{25, 0, "<null>"}, {101, 0, "<null>"}}},
        {"close bracket preceded and emptied", 26, 0, "]", {{102, 0, "<null>"}, {26, 0, "<null>"}}},
        {"doctype close announced", 17, 8, ">", {{17, 6, "<null>"}, {198, 0, "<null>"}}},
        {"processing instruction announced", 11, 0, "<?pi d?>",
         {{11, 112, "<null>"}, {11, 113, "pi"}, {11, 111, "d"}, {11, 110, "<null>"}}},
        {"processing instruction without data", 11, 0, "<?pi?>",
         {{11, 112, "<null>"}, {11, 113, "pi"}, {11, 110, "<null>"}}},
        {"null text", 18, 0, nullptr, {{18, 0, "<null>"}}},
    };
    for (const Case& c : cases) {
        Recorder r;
        DTDTokenRecord rec = record(r);
        // An answer of 1 means that the parse may go on.
        EXPECT_EQ(translateDTDToken(rec, c.token, c.role, c.text), 1) << c.name;
        EXPECT_EQ(r.calls, c.calls) << c.name;
    }
}

TEST_F(DTDTokens, CommaAndNameRolesFollowTheMap)
{
    // Checks both ends of the map: role 60 is the last with a kind, 61 the first without one.
    EXPECT_EQ(dtdKindOfRole(0), 0);
    EXPECT_EQ(dtdKindOfRole(2), 49);
    EXPECT_EQ(dtdKindOfRole(59), 61);
    EXPECT_EQ(dtdKindOfRole(60), 48);
    EXPECT_EQ(dtdKindOfRole(61), -1);
}

TEST_F(DTDTokens, ARecordNotStartedAnnouncesTheParseOnce)
{
    Recorder r;
    DTDTokenRecord rec = record(r, kDTDNotStarted);
    EXPECT_EQ(translateDTDToken(rec, 18, 0, "a"), 1);
    // The first token has moved the state to started, so this one adds no second 197 call.
    EXPECT_EQ(translateDTDToken(rec, 18, 0, "b"), 1);
    EXPECT_EQ(r.calls, (std::vector<Call>{{197, 0, "<null>"}, {18, 0, "a"}, {18, 0, "b"}}));
    EXPECT_EQ(rec.state, kDTDStarted);
    // Token 17 with role 8 also moves the state on from started.
    EXPECT_EQ(translateDTDToken(rec, 17, 8, ">"), 1);
    EXPECT_EQ(rec.state, kDTDDoctypeClosed);
}

TEST_F(DTDTokens, AClientErrorStopsTheRecordAndKeepsTheError)
{
    struct Case {
        int failAt;
        std::int32_t token;
        const char* text;
    };
    // The start call, a PI announcement, the token's own call.
    for (const Case& c : {Case{0, 18, "a"}, Case{1, 11, "<?pi d?>"}, Case{1, 18, "a"}}) {
        Recorder r;
        r.failAt = c.failAt;
        DTDTokenRecord rec = record(r, kDTDNotStarted);
        EXPECT_EQ(translateDTDToken(rec, c.token, 0, c.text), 0) << c.text;
        // The calls up to and including the failed one number failAt + 1, and a closing call with
        // token 196 follows. For failAt 1 and the processing instruction these are 197, then 11
        // with kind 112, then 196.
        EXPECT_EQ(r.calls.size(), static_cast<std::size_t>(c.failAt + 2)) << c.text;
        EXPECT_EQ(rec.state, kDTDStopped);
        // Ends the test before back() could be called on an empty list.
        ASSERT_GE(r.calls.size(), 2u);
        EXPECT_EQ(r.calls.back(), (Call{196, 0, "<null>"}));
        // The record keeps the client's own error, with its text, component and code.
        EXPECT_EQ(textOf(rec.error), (ErrorText{"dtd client says no", "DTDClient", 9}));
    }
}

TEST_F(DTDTokens, ANullProcedureOrFirstValueIsNoCallback)
{
    Recorder r;
    // Either null alone turns the callback off. The token is still answered with 1, and the record
    // without a procedure stays not started, since nothing was announced.
    DTDTokenRecord noProc = record(r, kDTDNotStarted);
    noProc.proc = nullptr;
    EXPECT_EQ(translateDTDToken(noProc, 18, 0, "a"), 1);
    DTDTokenRecord noFirst = record(r, kDTDNotStarted);
    noFirst.first = nullptr;
    EXPECT_EQ(translateDTDToken(noFirst, 18, 0, "a"), 1);
    EXPECT_TRUE(r.calls.empty());
    EXPECT_EQ(noProc.state, kDTDNotStarted);
}

TEST_F(DTDTokens, TrimmingTakesOffQuotesCommentMarkupAndOccurrenceSigns)
{
    struct Case {
        const char* in;
        const char* out;
        bool changed;
    };
    // changed tells a text that was emptied from one left alone: "a" becomes "" with true, while
    // "" stays "" with false. A quote without its partner is not taken off, and a comment of
    // exactly the seven markup characters stays whole.
    const Case cases[] = {
        {"", "", false},         {"a", "", true},           {"''", "", true},        {"'ab'", "ab", true},
        {"&amp;", "amp", true},  {"\"ab", "\"ab", false},   {"name+", "name", true}, {"name?", "name", true},
        {"<!--x-->", "x", true}, {"<!---->", "<!---->", false}, {"plain", "plain", false},
    };
    for (const Case& c : cases) {
        DTDTrim t = trimDTDToken(c.in);
        EXPECT_EQ(std::string(t.bytes), c.out) << c.in;
        EXPECT_EQ(t.changed, c.changed) << c.in;
    }
}

TEST_F(DTDTokens, ATrimmedTextIsMadeInTheContextsSelector)
{
    struct Selecting {
        std::vector<KYR_CharSelector> selectors;
        static MOKError proc(void* first, void*, std::uint32_t, std::uint32_t, MOKContainer text)
        {
            // Wraps the text only to ask which selector it was made in.
            CKYRString s(text);
            static_cast<Selecting*>(first)->selectors.push_back(s.getCharSelector());
            return nullptr;
        }
    } seen;
    // Filled by hand, because the helper ties first and proc to a Recorder. second keeps its
    // default, which this procedure ignores.
    DTDTokenRecord rec;
    rec.first = &seen;
    rec.proc = &Selecting::proc;
    rec.state = kDTDStarted;
    rec.selector = KYR_CHARSEL_UTF16;
    EXPECT_EQ(translateDTDToken(rec, 27, 5, "'lit'"), 1);  // trimmed: the context's selector
    EXPECT_EQ(translateDTDToken(rec, 18, 0, "name"), 1);   // as it came: UTF-8
    EXPECT_EQ(seen.selectors, (std::vector<KYR_CharSelector>{KYR_CHARSEL_UTF16, KYR_CHARSEL_UTF8}));
}

}  // namespace

namespace {

// Texts no well-formed prolog gives: the announcements stay inside the text.
TEST_F(DTDTokens, HostileProcessingInstructionTextsStayInBounds)
{
    // calls is the total the client receives, the opening 112 call included.
    struct Case {
        const char* text;
        int answer;
        std::size_t calls;
    };
    // Only texts ending in ?> are answered with 1. "<?x  ?>" gives 3 calls, for kinds 112, 113 and
    // 110, because blanks alone are no data; the d in the seventh text adds the 111 call and makes
    // 4. The backslash in the fourth text keeps its last three characters from being read as a
    // trigraph.
    const Case cases[] = {
        {"<?", 0, 2},        {"<?x", 0, 2},       {"<?x ", 0, 2},     {"<?\?>", 1, 3},
        {"<?x?", 0, 2},      {"<?x  ?>", 1, 3},   {"<?x\t\nd ?>", 1, 4}, {"<?x d", 0, 2},
    };
    for (const Case& c : cases) {
        Recorder r;
        DTDTokenRecord rec = record(r);
        EXPECT_EQ(translateDTDToken(rec, 11, 0, c.text), c.answer) << c.text;
        EXPECT_EQ(r.calls.size(), c.calls) << c.text;
        // The 112 call goes out even for a text that is then answered with 0.
        EXPECT_EQ(r.calls.front(), (Call{11, 112, "<null>"})) << c.text;
    }
}

}  // namespace

// KYRSituation: engine messages recorded as broker errors, routed to the
// handler of their domain, and delivered once at the end of the job: the
// error through fatalError (and thrown), otherwise the first warning.
#include "component/api/kyrsituation.h"
#include "host_fixture.h"
#include "tests/support/client_fixtures.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace MOK_T_NMT;
using namespace kyr::test;

// A situation whose three handlers a test chooses.
class RoutedSituation : public KYRSituation {
public:
    RoutedSituation() : KYRSituation(false, 0) {}
    WKYRErrorHandler* ownErrorHandler() override { return own; }
    WKYRErrorHandler* contextErrorHandler() override { return context; }
    WKYRErrorHandler* runErrorHandler() override { return run; }
    WKYRErrorHandler* own = nullptr;
    WKYRErrorHandler* context = nullptr;
    WKYRErrorHandler* run = nullptr;
};

// Engine codes by the domain they map to.
constexpr int kXSLTCode = 10;    // "KYRXSLT" 10
constexpr int kSystemCode = 63;  // "KYRSystem" 31
constexpr int kParseCode = 2;    // with "17": "KYRParser" 1017
constexpr int kWarningCode = 82; // "KYRXSLT" 80

struct Seen {
    std::string kind;
    std::string component;
    int code;
    bool operator==(const Seen&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Seen& s) { return os << s.kind << ' ' << s.component << ' ' << s.code; }

class Situations : public HostTest {
protected:
    // One client handler per role, each wrapped as a parsing context or a
    // transformer would wrap it.
    struct Handler {
        FixtureErrorHandler client;
        std::unique_ptr<WKYRErrorHandler> wrapper;
        void make()
        {
            ProcTable t = client.methods();
            wrapper = std::make_unique<WKYRErrorHandler>(&client, KYR_CHARSEL_UTF8, client.factory(), t.get());
        }
        std::vector<Seen> seen() const
        {
            std::vector<Seen> out;
            for (const auto& s : client.seen)
                out.push_back({s.kind, s.component, s.code});
            return out;
        }
    };
    void SetUp() override
    {
        HostTest::SetUp();
        for (Handler* h : {&own, &run, &context})
            h->make();
        s = std::make_unique<RoutedSituation>();
    }
    void TearDown() override
    {
        s.reset();
        for (Handler* h : {&own, &run, &context})
            h->wrapper.reset();
        HostTest::TearDown();
    }
    void use(bool o, bool r, bool c)
    {
        s->own = o ? own.wrapper.get() : nullptr;
        s->run = r ? run.wrapper.get() : nullptr;
        s->context = c ? context.wrapper.get() : nullptr;
    }
    void report(int type, int code, const char* a1 = "")
    {
        s->reportMessage(type, code, Str(a1), Str());
    }
    // The error that delivery throws, or code -1 when it succeeds.
    ErrorText deliver()
    {
        return thrownBy([&] { s->checkErrorAndWarningHandlers(); });
    }

    Handler own, run, context;
    std::unique_ptr<RoutedSituation> s;
};

TEST_F(Situations, AnErrorGoesToTheHandlerOfItsDomain)
{
    struct Case {
        const char* name;
        int code;
        const char* arg;
        bool own, run, context;
        const char* receiver;  // "own", "run", "context" or none
        Seen error;
    };
    const Case cases[] = {
        {"xslt to own first", kXSLTCode, "", true, true, true, "own", {"fatalError", "KYRXSLT", 10}},
        {"xslt to run without own", kXSLTCode, "", false, true, true, "run", {"fatalError", "KYRXSLT", 10}},
        {"xslt to context last", kXSLTCode, "", false, false, true, "context", {"fatalError", "KYRXSLT", 10}},
        {"xslt without handlers", kXSLTCode, "", false, false, false, nullptr, {"", "KYRXSLT", 10}},
        {"parser to context", kParseCode, "17", true, true, true, "context", {"fatalError", "KYRParser", 1017}},
        {"parser never to run", kParseCode, "17", true, true, false, nullptr, {"", "KYRParser", 1017}},
        {"system to context", kSystemCode, "", true, true, true, "context", {"fatalError", "KYRSystem", 31}},
    };
    for (const Case& c : cases) {
        for (Handler* h : {&own, &run, &context})
            h->client.seen.clear();
        use(c.own, c.run, c.context);
        report(MT_ERROR, c.code, c.arg);
        EXPECT_EQ(s->getError(), static_cast<std::uint32_t>(c.code)) << c.name;
        ErrorText thrown = deliver();
        EXPECT_EQ(thrown.component, c.error.component) << c.name;
        EXPECT_EQ(thrown.code, c.error.code) << c.name;
        for (auto [role, h] : {std::pair{"own", &own}, {"run", &run}, {"context", &context}}) {
            bool receives = c.receiver && std::string(c.receiver) == role;
            EXPECT_EQ(h->seen(), receives ? std::vector<Seen>{c.error} : std::vector<Seen>{}) << c.name << ' ' << role;
        }
        EXPECT_FALSE(s->pendingError().handle()) << c.name;
        EXPECT_FALSE(s->isFatal()) << c.name;
    }
}

TEST_F(Situations, AWarningIsDeliveredOncePerJobWithTheFirstOne)
{
    use(false, true, true);
    report(MT_WARNING, kWarningCode, "first");
    report(MT_WARNING, kWarningCode, "second");
    report(MT_WARNING, kWarningCode, "third");
    EXPECT_EQ(s->warningCount(), 3u);
    EXPECT_EQ(deliver().code, -1);  // the job succeeds
    EXPECT_EQ(run.seen(), (std::vector<Seen>{{"warning", "KYRXSLT", 80}}));
    EXPECT_EQ(run.client.seen[0].message.find("first") != std::string::npos, true) << run.client.seen[0].message;
    EXPECT_EQ(s->warningCount(), 0u);
    // The next job delivers its own first warning.
    report(MT_WARNING, kWarningCode, "next");
    EXPECT_EQ(deliver().code, -1);
    ASSERT_EQ(run.client.seen.size(), 2u);
    EXPECT_NE(run.client.seen[1].message.find("next"), std::string::npos);
}

TEST_F(Situations, AWarningThatNoHandlerCanTakeIsDropped)
{
    use(false, false, false);
    report(MT_WARNING, kWarningCode);
    EXPECT_EQ(s->warningCount(), 0u);
    EXPECT_FALSE(s->firstWarning().handle());
    use(true, true, false);  // a parser-domain warning goes to the context's handler only
    report(MT_WARNING, kParseCode, "17");
    EXPECT_EQ(s->warningCount(), 0u);
    EXPECT_EQ(deliver().code, -1);
}

TEST_F(Situations, AnErrorAfterAWarningDiscardsTheWarningAndAWarningAfterAnErrorIsDropped)
{
    use(false, true, true);
    report(MT_WARNING, kWarningCode);
    report(MT_ERROR, kXSLTCode);
    EXPECT_EQ(s->warningCount(), 0u);
    report(MT_WARNING, kWarningCode);  // dropped: neither stored nor counted
    EXPECT_EQ(s->warningCount(), 0u);
    EXPECT_FALSE(s->firstWarning().handle());
    EXPECT_EQ(deliver().code, 10);
    EXPECT_EQ(run.seen(), (std::vector<Seen>{{"fatalError", "KYRXSLT", 10}}));
}

TEST_F(Situations, OfTwoErrorsTheLaterIsDelivered)
{
    use(false, true, true);
    report(MT_ERROR, kXSLTCode);
    report(MT_ERROR, kSystemCode);
    EXPECT_EQ(deliver(), (ErrorText{"Could not read data from file", "KYRSystem", 31}));
    EXPECT_EQ(context.seen(), (std::vector<Seen>{{"fatalError", "KYRSystem", 31}}));
    EXPECT_TRUE(run.seen().empty());
}

TEST_F(Situations, TheHandlersOwnErrorIsThrownInPlaceOfTheDelivered)
{
    use(false, true, false);
    run.client.failMessage = "handler refuses";
    report(MT_ERROR, kXSLTCode);
    EXPECT_EQ(deliver(), (ErrorText{"fixture: handler refuses", "FIXTURE", 9}));
    EXPECT_EQ(run.seen().size(), 1u);
}

TEST_F(Situations, ACaughtErrorIsRoutedByItsComponent)
{
    struct Case {
        const char* component;
        const char* receiver;
    };
    const Case cases[] = {
        {"KYRXSLT", "run"}, {"KYRParser", "context"}, {"KYRSystem", "context"}, {"ClientThing", "context"},
        {"KYRDOM", nullptr}, {"", nullptr},       {"MOK", nullptr},           {"OZM", nullptr},
    };
    use(true, true, true);
    for (const Case& c : cases) {
        for (Handler* h : {&own, &run, &context})
            h->client.seen.clear();
        CMOKError error("caught", c.component, 4);
        s->recordFatalError(error, error.getComponent());
        EXPECT_TRUE(s->isFatal()) << c.component;
        EXPECT_EQ(deliver(), (ErrorText{"caught", c.component, 4})) << c.component;
        EXPECT_TRUE(own.seen().empty()) << c.component;
        EXPECT_EQ(run.seen().size(), c.receiver && std::string(c.receiver) == "run" ? 1u : 0u) << c.component;
        EXPECT_EQ(context.seen().size(), c.receiver && std::string(c.receiver) == "context" ? 1u : 0u)
            << c.component;
    }
    // Without a run handler an XSLT error goes to the context's.
    use(true, false, true);
    context.client.seen.clear();
    CMOKError error("caught", "KYRXSLT", 4);
    s->recordFatalError(error, error.getComponent());
    EXPECT_EQ(deliver().code, 4);
    EXPECT_EQ(context.seen().size(), 1u);
}

TEST_F(Situations, OneErrorReachesFatalErrorOnlyOnce)
{
    use(false, true, false);
    CMOKError error("once", "KYRXSLT", 3);
    s->recordFatalError(error, error.getComponent());
    EXPECT_EQ(deliver().code, 3);
    s->recordFatalError(error, error.getComponent());
    EXPECT_EQ(deliver().code, 3);  // still thrown, the client not called again
    EXPECT_EQ(run.seen().size(), 1u);
}

TEST_F(Situations, AnErrorWithoutAHandlerIsRecordedAndThrown)
{
    use(false, false, false);
    report(MT_ERROR, kXSLTCode);
    EXPECT_TRUE(s->pendingError().handle());
    EXPECT_EQ(deliver().code, 10);
    EXPECT_EQ(deliver().code, -1);  // nothing left
}

TEST_F(Situations, AnXSLTErrorNamesTheDocumentAndTheNodeItHappenedAt)
{
    use(false, true, false);
    s->setCurrentFile(Str("file:///s.xsl"));
    s->setCurrentLine(4);
    s->setCurrentColumn(9);
    report(MT_ERROR, kXSLTCode);
    ASSERT_TRUE(s->pendingError().handle());
    auto* info = static_cast<const KYRErrorLocation*>(broker->errorInfo(s->pendingError().handle()));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->line, 4u);
    EXPECT_EQ(info->column, 9u);
    EXPECT_STREQ(info->firstName, "file:///s.xsl");
    EXPECT_STREQ(info->secondName, "(no node info)");
    deliver();
}

}  // namespace

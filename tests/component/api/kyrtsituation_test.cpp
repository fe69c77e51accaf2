// KYRTSituation: the information lists, limits and the limit handler (also
// through a parse), external resources through the entity resolver with
// their error codes, the DTD token callback's working copy per document
// parse, and a client transcoder decoding a document for the parser.
#include "component/api/kyrdataline.h"
#include "component/api/kyrtsituation.h"
#include "component/api/parsingcontext.h"
#include "component/api/transcoderbridge.h"
#include "engine/tree/tree.h"
#include "engine/tree/vertex.h"
#include "host_fixture.h"
#include "tests/support/client_fixtures.h"
#include "tests/support/memory_dataline.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace MOK_T_NMT;
using namespace kyr::test;

// A situation with a processor, so that the engine opens client transcoders.
class TSituationWithProcessor : public KYRTSituation {
public:
    using KYRTSituation::KYRTSituation;
    // The destructor hands back what this creates, so a test that calls it has nothing to clean up
    // itself.
    void pretendProcessor() { createProcessor(nullptr); }
    ~TSituationWithProcessor() override
    {
        if (getProcessor())
            destroyProcessor(getProcessor());
    }
};

// Holds a parsing context, a UTF-8 run handler and the situation built on both. The client objects
// reach the situation in two ways: a resolver set on the context is brought over by
// takeContextResolver(), while a change of the context's error handler takes effect at the next
// report, with no such step.
class TSituations : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        registered = std::make_unique<RegisteredInputStreams>();
        context = new KYRParsingContext(KYR_CHARSEL_UTF8);
        runHandler = std::make_unique<WKYRErrorHandler>(KYR_CHARSEL_UTF8);
        s = std::make_unique<TSituationWithProcessor>(context, runHandler.get());
    }
    // The situation goes first because it was built on the context and the run handler, which must
    // still exist while it is destroyed. A test may already have reset s and set context to null;
    // then those two steps do nothing.
    void TearDown() override
    {
        s.reset();
        runHandler.reset();
        delete context;
        registered.reset();
        HostTest::TearDown();
    }
    void setResolver()
    {
        // The table object stays in scope over the call that gets its raw pointer. Setting the
        // resolver touches the context alone, so the situation must take it over afterwards.
        ProcTable t = resolver.methods();
        context->setEntityResolver(&resolver, resolver.factory(), t.get(), nullptr, nullptr);
        s->takeContextResolver();
    }
    void setContextHandler()
    {
        ProcTable t = handler.methods();
        context->setErrorHandler(&handler, handler.factory(), t.get());
    }
    // Parses text as one job of the situation; answers the engine's result.
    int parse(const std::string& text, const char* name = "~XML")
    {
        // Starts a new job: the information lists are emptied and the limits go back to their set
        // values, so what a test gave to setLimit() holds in the parse. Clearing before and not
        // after the parse leaves its errors readable for the test.
        s->clearError();
        Tree tree(Str(name), 0);
        MemoryDataLine line(name, text);
        int result = tree.parse(*s, &line);
        // The hook runs while the tree is alive, and after a failed parse too. It must copy what
        // it wants to keep and be ready for a root without children.
        if (parsed)
            parsed(tree);
        return result;
    }
    std::function<void(Tree&)> parsed;

    // Clients first: they outlive the wrappers the situation's objects hold.
    FixtureResolver resolver;
    FixtureErrorHandler handler;
    std::unique_ptr<RegisteredInputStreams> registered;
    KYRParsingContext* context = nullptr;
    std::unique_ptr<WKYRErrorHandler> runHandler;
    std::unique_ptr<TSituationWithProcessor> s;
};

TEST_F(TSituations, InformationListsCollectByKindAndEmptyAtTheNextJob)
{
    s->addInfo(KYR_INFO_XML_STYLESHEET, Str("a.xsl"));
    s->addInfo(KYR_INFO_IMPORT, Str("b.xsl"));
    s->addInfo(KYR_INFO_INCLUDE, Str("c.xsl"));
    s->addInfo(KYR_INFO_INCLUDE, Str("d.xsl"));
    s->addInfo(7, Str("ignored"));
    // A null second name marks a list with one entry, so the expected count is 1 for the first two
    // kinds and 2 for the last.
    const char* expected[][2] = {{"a.xsl", nullptr}, {"b.xsl", nullptr}, {"c.xsl", "d.xsl"}};
    for (int kind = 0; kind < 3; ++kind) {
        const PrivKYRStrList* list = s->infoList(kind);
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->count(), expected[kind][1] ? 2 : 1) << kind;
        for (int i = 0; i < list->count(); ++i)
            EXPECT_TRUE(*(*list)[i] == expected[kind][i]) << kind;
    }
    // A kind without a list answers null, whereas a known kind with no entries answers a list
    // whose count is 0. Callers can tell the two apart.
    EXPECT_EQ(s->infoList(3), nullptr);
    s->clearError();  // a new job
    for (int kind = 0; kind < 3; ++kind)
        EXPECT_EQ(s->infoList(kind)->count(), 0);
}

TEST_F(TSituations, LimitsAreSetByKindAndRestoredAtEachJob)
{
    // Kind 7 lies outside the kinds 0 to 4. Setting it is ignored and reading it answers
    // kUnlimited, which is also what the known kinds start with.
    EXPECT_EQ(s->getLimit(7), kUnlimited);
    s->setLimit(7, 3);
    EXPECT_EQ(s->getLimit(7), kUnlimited);
    for (int kind = 0; kind < 5; ++kind)
        EXPECT_EQ(s->getLimit(kind), kUnlimited);
    s->setLimit(0, 5);
    s->setLimit(4, 9);
    EXPECT_EQ(s->getLimit(0), 5u);
    // A limit has a set value and a live one. Lowering the live value of kind 0 from 5 to 1 must
    // leave the set value alone, since clearError() restores the 5 from it.
    s->setLiveLimit(0, 1);  // counted down in a job
    s->clearError();
    EXPECT_EQ(s->getLimit(0), 5u);
    EXPECT_EQ(s->getLimit(4), 9u);
}

// Plays the client's side of the limit call. A refusal returns before the count is touched;
// otherwise the grant is written only if write is set. The kinds vector logs which limit was asked
// about, and its address doubles as the user pointer to check.
struct LimitClient {
    int calls = 0;
    std::uint64_t grant = 5;
    bool write = true;
    bool refuse = false;
    std::vector<std::uint32_t> kinds;
    static MOKError proc(void* context, std::uint64_t* count, void* user, std::uint32_t kind)
    {
        auto* c = static_cast<LimitClient*>(context);
        EXPECT_EQ(user, &c->kinds);
        EXPECT_EQ(*count, kUnlimited);  // preset
        ++c->calls;
        c->kinds.push_back(kind);
        if (c->refuse)
            return CMOKError("no more", "LimitClient", 1).release();
        if (c->write)
            *count = c->grant;
        return nullptr;
    }
};

TEST_F(TSituations, TheLimitHandlerGrantsRefusesOrIsAbsent)
{
    struct Case {
        const char* name;
        bool withProc, withContext;
        std::uint64_t grant;
        bool write, refuse;
        int flag;
        std::uint64_t answer;
        int calls;
    };
    // The flag is what hasLimitHandler() answers, 'T' or 0. A client that succeeds without writing
    // leaves the preset, so the limit becomes kUnlimited. A refusal and a grant of zero both
    // answer 0; they differ in getLimit() afterwards, which shows 2 after the refusal and 0 after
    // the grant.
    const Case cases[] = {
        {"grants", true, true, 5, true, false, 'T', 5, 1},
        {"grants zero", true, true, 0, true, false, 'T', 0, 1},
        {"answers without writing", true, true, 5, false, false, 'T', kUnlimited, 1},
        {"refuses", true, true, 5, true, true, 'T', 0, 1},
        {"null context is no handler", true, false, 5, true, false, 0, kUnlimited, 0},
        {"null procedure is no handler", false, true, 5, true, false, 0, kUnlimited, 0},
    };
    for (const Case& c : cases) {
        LimitClient client;
        client.grant = c.grant;
        client.write = c.write;
        client.refuse = c.refuse;
        s->setLimit(3, 2);
        s->setLimitHandler(c.withProc ? &LimitClient::proc : nullptr, c.withContext ? &client : nullptr,
                           &client.kinds);
        EXPECT_EQ(s->hasLimitHandler(), c.flag) << c.name;
        EXPECT_EQ(s->limitReached(3), c.answer) << c.name;
        EXPECT_EQ(client.calls, c.calls) << c.name;
        // A grant becomes the set value; a refusal leaves it.
        EXPECT_EQ(s->getLimit(3), c.calls && !c.refuse ? c.answer : 2u) << c.name;
        // The client lives for one pass of the loop but the situation goes on, so the handler
        // comes off before its pointers dangle.
        s->setLimitHandler(nullptr, nullptr, nullptr);
    }
}

TEST_F(TSituations, AGrantedCountServesTheRestOfTheParseAndTheNextJob)
{
    std::string doc = "<r>";
    for (int i = 0; i < 9; ++i)
        doc += "<e>x</e>";
    doc += "</r>";  // ten start tags
    LimitClient client;
    // Five start tags pass, the sixth asks the client, and the grant of 5 covers tags six to ten.
    // That is why a parse of ten tags succeeds with one entry in kinds.
    s->setLimit(KYR_LIMIT_START_TAGS, 5);
    s->setLimitHandler(&LimitClient::proc, &client, &client.kinds);
    EXPECT_EQ(parse(doc), 0);
    EXPECT_EQ(client.kinds, std::vector<std::uint32_t>{KYR_LIMIT_START_TAGS});  // at the sixth start tag
    s->clearError();
    EXPECT_EQ(s->getLimit(KYR_LIMIT_START_TAGS), 5u);

    client.refuse = true;
    client.calls = 0;
    // The limit is 5 again, so the sixth tag asks once more. This time the refusal ends the parse
    // with 1, and the error waits in the situation until checkErrorAndWarningHandlers() throws it.
    EXPECT_EQ(parse(doc), 1);
    EXPECT_EQ(client.calls, 1);
    EXPECT_EQ(thrownBy([&] { s->checkErrorAndWarningHandlers(); }).component, "KYRParser");

    LimitClient absent;
    // With a limit of 1 the second of the ten tags would already ask, if tags were counted. The
    // null context switches the handler off although a procedure and a user pointer are given.
    s->setLimit(KYR_LIMIT_START_TAGS, 1);
    s->setLimitHandler(&LimitClient::proc, nullptr, &absent.kinds);
    EXPECT_EQ(parse(doc), 0);  // no handler in force: nothing counted, nothing asked
    EXPECT_EQ(absent.calls, 0);
    // This throws if an error was kept, so getting past it is itself the check.
    s->checkErrorAndWarningHandlers();
}

// ---- external resources

struct Request {
    ResourceKind kind;
    const char* uri;
    const char* publicId;
    // Non-zero makes a request that cannot be met return null without throwing.
    int quiet;
};

TEST_F(TSituations, WithoutAResolverReferencesFailAndEntitiesAreSkipped)
{
    const ErrorText noResolver{"xml-stylesheet PI, xsl:include or xsl:import elements, or document() found in the "
                               "stylesheet, but no EntityResolver set.",
                               "KYRXSLT", 107};
    const ErrorText none{"", "", -1};
    struct Case {
        Request r;
        ErrorText error;
    };
    const Case cases[] = {
        {{ResourceKind::Import, "file:///a.xsl", nullptr, 0}, noResolver},
        {{ResourceKind::Include, "file:///a.xsl", nullptr, 0}, noResolver},
        {{ResourceKind::Document, "file:///d.xml", nullptr, 0}, noResolver},
        {{ResourceKind::XmlStylesheet, "file:///a.xsl", nullptr, 0}, noResolver},
        {{ResourceKind::Document, "file:///d.xml", nullptr, 1}, none},
        // An entity whose public identifier reads like a purpose is still an entity.
        {{ResourceKind::Entity, "file:///e.ent", "xsl:import", 0}, none},
    };
    setContextHandler();
    for (const Case& c : cases) {
        // An xml-stylesheet request needs a recorded position to get as far as the resolver check.
        // Each case pushes one and clears the lists afterwards, so positions do not pile up from
        // case to case.
        s->pushPILine(3);
        s->pushPIColumn(7);
        DataLine* line = nullptr;
        EXPECT_EQ(thrownBy([&] { line = s->openExternalResource(Str(c.r.uri), c.r.kind, c.r.publicId, c.r.quiet); }),
                  c.error)
            << c.r.uri;
        EXPECT_EQ(line, nullptr);
        s->piLines().clear();
        s->piColumns().clear();
    }
    EXPECT_EQ(s->warningCount(), 1u);  // the entity's warning 82
    EXPECT_EQ(s->firstWarning().getID(), 80);
    // A warning alone does not throw; this call passes the stored one on to the client's handler.
    s->checkErrorAndWarningHandlers();
    ASSERT_EQ(handler.seen.size(), 1u);
    EXPECT_EQ(handler.seen[0].kind, "warning");
}

TEST_F(TSituations, AWarningGoesToTheContextsHandlerUntilItIsRemoved)
{
    setContextHandler();
    s->reportMessage(MT_WARNING, 82, Str("EntityResolver"), Str());
    EXPECT_EQ(s->warningCount(), 1u);
    s->checkErrorAndWarningHandlers();
    EXPECT_EQ(handler.seen.size(), 1u);
    context->setErrorHandler(nullptr, nullptr, nullptr);
    EXPECT_EQ(handler.deleted, 1);
    // The earlier check must also have emptied the warning count: had the first warning stayed,
    // dropping this one would still leave the count at 1.
    s->reportMessage(MT_WARNING, 82, Str("EntityResolver"), Str());
    EXPECT_EQ(s->warningCount(), 0u);  // dropped: no handler can take it
}

TEST_F(TSituations, ARemovedResolverIsGoneForTheNextJobToo)
{
    setResolver();
    EXPECT_NE(s->entityResolver(), nullptr);
    context->setEntityResolver(nullptr, nullptr, nullptr, nullptr, nullptr);
    // The removal changed the context only. Taking the context's resolver again, now a null one,
    // is what makes the next request fail with 107.
    s->takeContextResolver();
    EXPECT_EQ(thrownBy([&] { s->openExternalResource(Str("file:///a.xsl"), ResourceKind::Import, nullptr, 0); }).code,
              107);
}

TEST_F(TSituations, TheResolverOpensDocumentsOrTheRequestFailsWithItsCode)
{
    // This is the one document the resolver knows, so a request for any other URI is a miss.
    resolver.documents["file:///a.xsl"] = "<a/>";
    setResolver();
    s->setCurrentLine(11);
    s->setCurrentColumn(2);
    const char* const refMiss = "Unable to resolve entity for xml-stylesheet, xsl:import, xsl:include or document()";
    struct Case {
        Request r;
        ErrorText error;           // code -1: no error
        bool opens;                // a data line over the document
        const char* asked;         // the public identifier the resolver got ("" none asked)
        const char* firstName;     // of a 1021 error's location
        std::uint32_t line;
    };
    // Without a public identifier the resolver gets the name of the purpose, such as xsl:import,
    // and an entity has none to give. The cases with an empty URI or one that begins with # fail
    // before the resolver is asked, so nothing may be logged for them.
    const Case cases[] = {
        {{ResourceKind::Import, "file:///a.xsl", nullptr, 0}, {"", "", -1}, true, "xsl:import", nullptr, 0},
        {{ResourceKind::Entity, "file:///a.xsl", "-//P//EN", 0}, {"", "", -1}, true, "-//P//EN", nullptr, 0},
        {{ResourceKind::Include, "file:///b.xsl", nullptr, 0}, {refMiss, "KYRParser", 1021}, false, "xsl:include",
         "xsl:include", 11},
        {{ResourceKind::XmlStylesheet, "file:///b.xsl", nullptr, 0}, {refMiss, "KYRParser", 1021}, false,
         "xml-stylesheet", "xml-stylesheet", 3},
        {{ResourceKind::Entity, "file:///b.ent", nullptr, 0},
         {"Unable to resolve external parsed entity", "KYRParser", 1021}, false, "<null>", nullptr, 11},
        {{ResourceKind::Document, "file:///b.xml", nullptr, 1}, {"", "", -1}, false, "document()", nullptr, 0},
        {{ResourceKind::XmlStylesheet, "#inner", nullptr, 0},
         {"unsupported: embedded stylesheet in xml-stylesheet PI", "KYRXSLT", 108}, false, "", nullptr, 0},
        {{ResourceKind::Document, "", nullptr, 0}, {"empty or missing URI for document()", "KYRXSLT", 75}, false, "",
         nullptr, 0},
        {{ResourceKind::Import, "", nullptr, 0},
         {"empty or missing href for xml-stylesheet, xsl:import, or xsl:include", "KYRXSLT", 75}, false, "", nullptr,
         0},
        {{ResourceKind::Entity, "", nullptr, 0}, {"entity has empty SystemID", "KYRXSLT", 75}, false, "", nullptr, 0},
        {{ResourceKind::Document, "", nullptr, 1}, {"", "", -1}, false, "", nullptr, 0},
    };
    for (const Case& c : cases) {
        resolver.requests.clear();
        s->pushPILine(3);
        s->pushPIColumn(7);
        std::unique_ptr<DataLine> line;
        MOKError kept = nullptr;
        ErrorText thrown{"", "", -1};
        try {
            line.reset(s->openExternalResource(Str(c.r.uri), c.r.kind, c.r.publicId, c.r.quiet));
        } catch (const CMOKError& e) {
            thrown = textOf(e);
            // The exception's own reference ends with the catch block. This extra one keeps the
            // error and its location alive for the checks below, and errorRelease() at the end of
            // the pass gives it back; for a case that did not throw it gets null.
            kept = host::errorAddRef(e.handle());
        }
        EXPECT_EQ(thrown, c.error) << c.r.uri;
        EXPECT_EQ(line != nullptr, c.opens) << c.r.uri;
        if (*c.asked) {
            ASSERT_EQ(resolver.requests.size(), 1u) << c.r.uri;
            EXPECT_EQ(resolver.requests[0], (std::pair<std::string, std::string>{c.asked, c.r.uri}));
        } else {
            EXPECT_TRUE(resolver.requests.empty()) << c.r.uri;
        }
        if (line) {
            EXPECT_STREQ(static_cast<char*>(line->getName()), c.r.uri);
            char buffer[16];
            // Asking for 15 bytes leaves one of the 16 for the terminator that the string
            // comparison relies on. The answer 4 is the length of the whole document.
            EXPECT_EQ(line->get(*s, buffer, 15), 4);
            EXPECT_STREQ(buffer, "<a/>");
            line->close(*s);
        }
        if (c.error.code == 1021) {
            auto* info = static_cast<const KYRErrorLocation*>(broker->errorInfo(kept));
            ASSERT_NE(info, nullptr);
            EXPECT_EQ(info->line, c.line) << c.r.uri;
            EXPECT_STREQ(info->firstName, c.firstName) << c.r.uri;
            EXPECT_STREQ(info->secondName, c.r.uri);
        }
        host::errorRelease(kept);
        s->piLines().clear();
        s->piColumns().clear();
    }
    // An xml-stylesheet request without a recorded position opens nothing.
    EXPECT_EQ(s->openExternalResource(Str("file:///a.xsl"), ResourceKind::XmlStylesheet, nullptr, 0), nullptr);
}

// ---- DTD tokens

struct DTDClient {
    std::vector<std::uint32_t> tokens;
    // Zero-based index of the call that shall fail. The first call already has index 0, so -1
    // never matches.
    int failAt = -1;
    static MOKError proc(void* first, void*, std::uint32_t token, std::uint32_t, MOKContainer)
    {
        auto* c = static_cast<DTDClient*>(first);
        c->tokens.push_back(token);
        if (static_cast<int>(c->tokens.size()) - 1 == c->failAt)
            return CMOKError("dtd client stops", "DTDClient", 5).release();
        return nullptr;
    }
    // Token 197 opens the calls of a document parse, so its count is the number of parses the
    // client saw begin.
    int starts() const { return static_cast<int>(std::count(tokens.begin(), tokens.end(), 197u)); }
};

const char* const kWithSubset = "<!DOCTYPE r [<!ENTITY e 'x'><!ELEMENT r ANY>]><r>&e;</r>";

TEST_F(TSituations, EachDocumentParseGetsOneStartCall)
{
    DTDClient client;
    context->setDTDTokenCallback(&DTDClient::proc, &client, nullptr);
    EXPECT_EQ(parse(kWithSubset), 0);
    EXPECT_EQ(client.starts(), 1);
    EXPECT_EQ(client.tokens.front(), 197u);
    EXPECT_GT(client.tokens.size(), 5u);
    EXPECT_NE(std::find(client.tokens.begin(), client.tokens.end(), 198u), client.tokens.end());
    // The second parse must announce itself again. If the mark that the start call was made lived
    // in the context and not in the parse's own copy, the count would stay at 1.
    EXPECT_EQ(parse(kWithSubset), 0);
    EXPECT_EQ(client.starts(), 2);
    EXPECT_EQ(context->dtdState(), 0u);  // the context's own record is untouched

    // The external subset belongs to its document's parse.
    client.tokens.clear();
    resolver.documents["file:///ext.dtd"] = "<!ELEMENT r ANY>";
    setResolver();
    // The subset's text is fetched through the resolver and parsed within the same job. A start
    // call of its own would raise the count to 2.
    EXPECT_EQ(parse("<!DOCTYPE r SYSTEM 'file:///ext.dtd'><r/>"), 0);
    EXPECT_EQ(resolver.requests.size(), 1u);
    EXPECT_EQ(client.starts(), 1);
    EXPECT_NE(std::find(client.tokens.begin(), client.tokens.end(), 103u), client.tokens.end());
    s->checkErrorAndWarningHandlers();
}

TEST_F(TSituations, AClientErrorStopsTheParseAndIsTheJobsError)
{
    DTDClient client;
    client.failAt = 3;
    context->setDTDTokenCallback(&DTDClient::proc, &client, nullptr);
    setContextHandler();
    EXPECT_EQ(parse(kWithSubset), 1);
    // With failAt at 3 the fourth call returns the error. Token 196 belongs to that call, and as
    // the last one logged it shows that the client was not called again.
    EXPECT_EQ(client.tokens.back(), 196u);
    EXPECT_EQ(client.starts(), 1);
    EXPECT_TRUE(s->isFatal());
    // The client's message, component and code must arrive unchanged, not replaced by a parser
    // error. The handler then hears of the same error once, as a fatal one.
    EXPECT_EQ(thrownBy([&] { s->checkErrorAndWarningHandlers(); }), (ErrorText{"dtd client stops", "DTDClient", 5}));
    ASSERT_EQ(handler.seen.size(), 1u);
    EXPECT_EQ(handler.seen[0].kind, "fatalError");
    EXPECT_EQ(handler.seen[0].component, "DTDClient");

    // A null procedure is no callback.
    context->setDTDTokenCallback(nullptr, &client, nullptr);
    client.tokens.clear();
    EXPECT_EQ(parse(kWithSubset), 0);
    EXPECT_TRUE(client.tokens.empty());
}

// ---- a client transcoder decoding a document

TEST_F(TSituations, AClientTranscoderDecodesTheDocumentForTheParser)
{
    StarTranscoder star;
    ProcTable m = star.methods();
    ClientString name("x-star");
    context->setTranscoder(name.get(), static_cast<ClientBase*>(&star), star.factory(), m.get());
    // Setting the transcoder on the context does not yet give it to the situation; this step does,
    // and it must come before the parse that looks for the encoding.
    registerContextTranscoders(*s, *context);
    s->pretendProcessor();
    std::string text;
    // The text is copied out while the tree lives. The two tests for children matter in the second
    // parse, which fails and still runs this hook.
    parsed = [&](Tree& tree) {
        if (!tree.getRoot().children.count())
            return;
        Element* root = toE(tree.getRoot().children.item(0));
        if (root->children.count())
            text = toText(root->children.item(0))->text();
    };
    EXPECT_EQ(parse("<?xml version='1.0' encoding='x-star'?><r>**</r>"), 0);
    // Each asterisk of the document comes back as an A, which shows that the bytes went through
    // the client's conversion.
    EXPECT_EQ(text, "AA");
    EXPECT_EQ(star.opens, 1);
    EXPECT_EQ(star.closes, 1);
    EXPECT_GE(star.converts, 1);

    star.extra = 0x7FFFFFFF;  // more than the room: refused as input it cannot convert
    // A failed conversion must still close the transcoder: opens and closes both stand at 2
    // afterwards. The failure is engine error 3 and reaches the caller with code 3.
    EXPECT_EQ(parse("<?xml version='1.0' encoding='x-star'?><r>**</r>"), 1);
    EXPECT_EQ(s->getError(), 3u);
    EXPECT_EQ(star.opens, 2);
    EXPECT_EQ(star.closes, 2);
    EXPECT_EQ(thrownBy([&] { s->checkErrorAndWarningHandlers(); }).code, 3);
    // star is a local and is gone before TearDown() runs, so the situation and the context that
    // refer to it are released here. TearDown() then finds null pointers, on which its reset and
    // delete do nothing.
    s.reset();  // while the transcoder lives
    delete context;
    context = nullptr;
}

}  // namespace

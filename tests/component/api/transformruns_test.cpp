// Transform runs through the registered procedures: every variant's argument
// checks, runs from streams, compiled stylesheets, parsed sources, an
// external DOM and to an XML output handler; delivery and routing of errors
// and warnings, the spent state, limits in a run and client transcoders.
#include "component/api/saxforwarders.h"
#include "engine/xslt/processor.h"
#include "tests/engine/output/fake_dom.h"
#include "transformer_fixture.h"

#include <functional>
#include <vector>

namespace {

using namespace MOK_T_NMT;
using namespace kyr::test;

// Tests fetch a registered procedure by name, call it with client streams, handler tables or DOM
// nodes, and compare the returned error, made readable by takeError, with an expected ErrorText
// whose code is -1 when there was none. Next to that error they look at three other traces of a
// run: the ok flag, the output or events received, and whether the transformer is spent. The
// transformer, context, compiled stylesheet and both error handlers come from the fixture and are
// shared by the steps of one test. The order of steps matters, because a run that fails inside the
// engine spends its transformer, while a refused argument leaves it usable. The last two tests
// repeat one operation with a growing allocation budget until it succeeds.
class TransformRuns : public TransformerTest {
protected:
    // The XML output handler's events of transformExt over stylesheet and source.
    ErrorText toHandler(const std::string& stylesheet, const std::string& source, FixtureOutputHandler& out,
                        std::size_t tableLength = KYR_XOH_METHODS)
    {
        // The helper takes the stylesheet first, but the procedure wants the source instance
        // before the stylesheet instance, so the two change places in the call below.
        InStream sheet(stylesheet), src(source);
        // The table is held in a local so that it outlives the call that receives its raw pointer.
        ProcTable t = out.methods(tableLength);
        // A marker that is neither 0 nor 'T', so that a flag left over from an earlier run cannot
        // pass for the result of this one.
        ok = 'x';
        return takeError(trMethod<KYRTRTransformExtProc>("transformExt")(
            &ok, transformer, src.instance(), sheet.instance(), src.factory(), src.methods(),
            static_cast<ClientBase*>(&out), out.factory(), t.get()));
    }
    bool spent() { return object().isSpent(); }
    // Joins kind, component, code and message into one string, so that a single comparison covers
    // all four and a failed one prints them together.
    std::vector<std::string> seen(const FixtureErrorHandler& h)
    {
        std::vector<std::string> v;
        for (const auto& s : h.seen)
            v.push_back(s.kind + " " + s.component + " " + std::to_string(s.code) + " " + s.message);
        return v;
    }
};

// The template matches the document root, so the terminating message is reached with whatever
// well-formed source is given; the tests use a bare r element.
const char* const kTerminate =
    "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
    "<xsl:template match='/'><xsl:message terminate='yes'>stop</xsl:message></xsl:template></xsl:stylesheet>";

// Asks for an encoding that the engine answers with a warning instead of an error, so the run
// still succeeds. Leaving out the XML declaration keeps the expected output down to the one
// element.
const char* const kLatin1 =
    "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
    "<xsl:output encoding='ISO-8859-1' omit-xml-declaration='yes'/>"
    "<xsl:template match='/'><out/></xsl:template></xsl:stylesheet>";

// Copies the whole document from its root, so namespaces, attributes, comments and processing
// instructions of the source all show up in the result.
const char* const kCopy =
    "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
    "<xsl:output omit-xml-declaration='yes'/>"
    "<xsl:template match='/'><xsl:copy-of select='.'/></xsl:template></xsl:stylesheet>";

// ---- argument checks ----------------------------------------------------------------

TEST_F(TransformRuns, EveryVariantChecksItsArgumentsInOrderAndStaysUsable)
{
    MOKContainer any = context;  // a non-null container where only null is checked
    MOKContainer result = nullptr;
    const DOMHandler table = fakedom::plainTable();
    // One input, output and event handler serve the whole case table. That works only because no
    // case gets as far as using them, which is verified after the loop.
    InStream in("<r/>");
    OutStream out;
    FixtureOutputHandler events;
    ProcTable eventTable = events.methods();
    // The cast to ClientBase has to come before the conversion to void*. A void* keeps no type, so
    // the address could not be adjusted to the base part later on.
    void* h = static_cast<ClientBase*>(&events);
    // The call takes the flag's address as its argument, so that the loop can hand each case a
    // fresh flag.
    struct Case {
        std::function<MOKError(char*)> call;
        ErrorText error;
    };
    // Builds the expected error of a failed argument check. For example, "transformPSWithCS
    // invalid xsl param" becomes "KYRTransformer::transformPSWithCS invalid xsl param" with
    // component KYR and code 2.
    auto check = [](const char* text) { return ErrorText{std::string("KYRTransformer::") + text, "KYR", 2}; };
    // The answer of a variant that has checks but no run behind them. It has its own component and
    // code, so it cannot be mistaken for a failed check.
    auto notImplemented = [](const char* method) {
        return ErrorText{std::string("KYR: Not implemented: KYRTransformer::") + method, "OZM", 0};
    };
    auto domCS = trMethod<KYRTRTransformDOMWithCSProc>("transformDOMWithCS");
    auto domCSToStream = trMethod<KYRTRTransformDOMWithCSToStreamProc>("transformDOMWithCSToStream");
    auto domStream = trMethod<KYRTRTransformDOMWithStreamProc>("transformDOMWithStream");
    auto domStreamToStream = trMethod<KYRTRTransformDOMWithStreamToStreamProc>("transformDOMWithStreamToStream");
    auto psCS = trMethod<KYRTRTransformPSWithCSProc>("transformPSWithCS");
    auto psStream = trMethod<KYRTRTransformPSWithStreamProc>("transformPSWithStream");
    auto withCS = trMethod<KYRTRTransformWithCSProc>("transformWithCS");
    auto extWithCS = trMethod<KYRTRTransformExtWithCSProc>("transformExtWithCS");
    auto extStreamToStream = trMethod<KYRTRTransformExtDOMWithStreamToStreamProc>("transformExtDOMWithStreamToStream");
    auto extStreamToExt = trMethod<KYRTRTransformExtDOMWithStreamToExtDOMProc>("transformExtDOMWithStreamToExtDOM");
    auto extCSToStream = trMethod<KYRTRTransformExtDOMWithCSToStreamProc>("transformExtDOMWithCSToStream");
    auto extCSToExt = trMethod<KYRTRTransformExtDOMWithCSToExtDOMProc>("transformExtDOMWithCSToExtDOM");
    const MOKContainer t = transformer;
// Each macro stands for three arguments in the order the procedures take them. The extWithCS case
// spells its input out, because there the stylesheet sits between the source's instance and its
// factory.
#define IN in.instance(), in.factory(), in.methods()
#define OUT out.instance(), out.factory(), out.methods()
#define EV h, events.factory(), eventTable.get()
    // Within a variant the cases go from the first argument to the last, and where one ends in
    // notImplemented, that case passes valid arguments throughout, which shows that the checks
    // come first. The cases with a null DOM table pass 8 as the node, so that only the table can
    // be refused; those with node 0 pass a complete table. Texts are compared literally, and some
    // carry another method's name: extCSToStream is expected to answer with
    // transformExtDOMWithStreamToStream.
    const Case cases[] = {
        {[&](char* ok) { return domCS(ok, t, nullptr, any, &result); }, check("transformDOMWithCS invalid source param")},
        {[&](char* ok) { return domCS(ok, t, any, nullptr, &result); }, check("transformDOMWithCS invalid xsl param")},
        {[&](char* ok) { return domCS(ok, t, any, any, nullptr); }, check("transformDOMWithCS invalid output pointer")},
        {[&](char* ok) { return domCS(ok, t, any, any, &result); }, notImplemented("transformDOMWithCS")},
        {[&](char* ok) { return domCSToStream(ok, t, nullptr, any, OUT); },
         check("transformDOMWithCSToStream invalid source param")},
        {[&](char* ok) { return domCSToStream(ok, t, any, nullptr, OUT); },
         check("transformDOMWithCSToStream invalid xsl param")},
        {[&](char* ok) { return domCSToStream(ok, t, any, any, OUT); }, notImplemented("transformDOMWithCSToStream")},
        {[&](char* ok) { return domStream(ok, t, nullptr, IN, &result); },
         check("transformDOMWithStream invalid source param")},
        {[&](char* ok) { return domStream(ok, t, any, IN, nullptr); },
         check("transformDOMWithStream invalid output pointer")},
        {[&](char* ok) { return domStream(ok, t, any, IN, &result); }, notImplemented("transformDOMWithStream")},
        {[&](char* ok) { return domStreamToStream(ok, t, nullptr, IN, OUT); },
         check("transformDOMWithStreamToStream invalid source param")},
        {[&](char* ok) { return domStreamToStream(ok, t, any, IN, OUT); },
         notImplemented("transformDOMWithStreamToStream")},
        {[&](char* ok) { return psCS(ok, t, nullptr, any, OUT); }, check("transformPSWithCS invalid source param")},
        {[&](char* ok) { return psCS(ok, t, any, nullptr, OUT); }, check("transformPSWithCS invalid xsl param")},
        {[&](char* ok) { return psStream(ok, t, nullptr, IN, OUT); }, check("transformPSWithStream invalid source param")},
        {[&](char* ok) { return withCS(ok, t, IN, nullptr, OUT); }, check("transformWithCS invalid xsl param")},
        {[&](char* ok) { return extWithCS(ok, t, in.instance(), nullptr, in.factory(), in.methods(), EV); },
         check("transform invalid compiled stylesheet")},
        {[&](char* ok) { return extStreamToStream(ok, t, nullptr, nullptr, 8, IN, OUT); },
         check("transformExtDOMWithStreamToStream invalid DOMHandler param")},
        {[&](char* ok) { return extStreamToStream(ok, t, &table, nullptr, 0, IN, OUT); },
         check("transformExtDOMWithStreamToStream(): null documentElement*")},
        {[&](char* ok) { return extStreamToExt(ok, t, nullptr, nullptr, 8, IN, EV); },
         check("transformExtDOMWithStreamToExtDOM invalid DOMHandler param")},
        {[&](char* ok) { return extStreamToExt(ok, t, &table, nullptr, 0, IN, EV); },
         check("transformDOMWithStreamToStream(): null documentElement*")},
        {[&](char* ok) { return extCSToStream(ok, t, nullptr, nullptr, 8, any, nullptr, nullptr, OUT); },
         check("transformExtDOMWithStreamToStream invalid DOMHandler param")},
        {[&](char* ok) { return extCSToStream(ok, t, &table, nullptr, 0, any, nullptr, nullptr, OUT); },
         check("transformExtDOMWithStreamToStream(): null documentElement*")},
        {[&](char* ok) { return extCSToExt(ok, t, nullptr, nullptr, 8, any, nullptr, nullptr, EV); },
         check("transformExtDOMWithStreamToExtDOM invalid DOMHandler param")},
        {[&](char* ok) { return extCSToExt(ok, t, &table, nullptr, 0, any, nullptr, nullptr, EV); },
         check("transformDOMWithStreamToStream(): null documentElement*")},
    };
#undef IN
#undef OUT
#undef EV
    // Both handlers are installed before the loop; without them the empty lists checked afterwards
    // would prove nothing.
    setTransformerHandler();
    setContextHandler();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Starts as 'x' in each round, so the 0 expected below must have been written by the
        // procedure.
        char flag = 'x';
        EXPECT_EQ(takeError(cases[i].call(&flag)), cases[i].error) << i;
        EXPECT_EQ(flag, 0) << i;
        // The cases share one transformer. Had one of them spent it, the following ones would
        // answer with the spent error instead of their own.
        EXPECT_FALSE(spent()) << i;
    }
    // An untouched stream shows that the calls were refused before any input was pulled.
    EXPECT_TRUE(in.stream.reads.empty());
    EXPECT_TRUE(events.events.empty());
    EXPECT_TRUE(handler.seen.empty());  // checks reach no handler
    EXPECT_TRUE(contextHandler.seen.empty());

    // Kept out of the table because it behaves differently: with both of these errors it leaves
    // the flag as it was, where the cases above set it to 0.
    auto psPI = trMethod<KYRTRTransformPSWithPIProc>("transformPSWithPI");
    char flag = 'x';
    EXPECT_EQ(takeError(psPI(&flag, t, nullptr, nullptr)), check("transformPSWithPI invalid source param"));
    EXPECT_EQ(takeError(psPI(&flag, t, any, nullptr)), notImplemented("transformPSWithPI"));
    EXPECT_EQ(flag, 'x');
    // A real run at the end proves that the long row of refused calls left the transformer in
    // working order.
    EXPECT_EQ(transform(kIdentity, "<r>still</r>").code, -1);
}

// ---- runs and delivery ----------------------------------------------------------------

TEST_F(TransformRuns, AStreamTransformRunsTwiceOnOneTransformer)
{
    // The texts differ between the rounds, so that output or source kept from the first run would
    // show in the second.
    for (const char* text : {"one", "two"}) {
        std::string out;
        EXPECT_EQ(transform(kIdentity, std::string("<r>") + text + "</r>", &out).code, -1);
        EXPECT_EQ(ok, 'T');
        // Despite its name, kIdentity does not reproduce the source: the text of r comes back
        // inside an out element, followed by a newline.
        EXPECT_EQ(out, std::string("<out>") + text + "</out>\n");
    }
}

TEST_F(TransformRuns, ATerminatingMessageReachesFatalErrorOnceAndSpendsTheTransformer)
{
    setTransformerHandler();
    ErrorText e = transform(kTerminate, "<r/>");
    EXPECT_EQ(e.component, "KYRXSLT");
    EXPECT_EQ(ok, 0);
    // An ASSERT, because the next lines index the first entry and must not run on an empty list.
    ASSERT_EQ(handler.seen.size(), 1u);
    EXPECT_EQ(handler.seen[0].kind, "fatalError");
    // The handler and the caller have to be told the same thing, so message and code are compared
    // with the returned error and not with fixed text.
    EXPECT_EQ(handler.seen[0].message, e.message);
    EXPECT_EQ(handler.seen[0].code, e.code);
    EXPECT_TRUE(spent());

    // From here on the test maps what a spent transformer still does. Runs and parameters are
    // refused with one text and the three limit procedures with another, while reading the indent
    // and setting the margin still work.
    EXPECT_EQ(transform(kIdentity, "<r/>"), (ErrorText{"Invalid Transformer Instance.", "KYRXSLT", 1}));
    ClientString key("k");
    EXPECT_EQ(takeError(trMethod<KYRTRSetStylesheetParamProc>("setStylesheetParam")(transformer, key.get(), key.get())),
              (ErrorText{"Invalid Transformer Instance. Cannot set parameters on invalid Transformer Instance.",
                         "KYRXSLT", 1}));
    const ErrorText noSituation{"Invalid Situation Instance.", "KYRXSLT", 1};
    std::uint64_t limit = 0;
    EXPECT_EQ(takeError(trMethod<KYRTRGetLimitProc>("getLimit")(&limit, transformer, 0)), noSituation);
    EXPECT_EQ(takeError(trMethod<KYRTRSetLimitProc>("setLimit")(transformer, 0, 1)), noSituation);
    EXPECT_EQ(takeError(trMethod<KYRTRSetLimitHandlerProc>("setLimitHandler")(transformer, nullptr, nullptr, nullptr)),
              noSituation);
    // Starts at 0, so the 2 expected below can only come from the call.
    std::int32_t indent = 0;
    EXPECT_EQ(trMethod<KYRTRGetIntProc>("getIndent")(&indent, transformer), nullptr);
    EXPECT_EQ(indent, 2);
    EXPECT_EQ(trMethod<KYRTRSetIntProc>("setMargin")(transformer, 4), nullptr);
    // Still the single entry of the run: errors answered by calls on a spent transformer are
    // returned but not delivered.
    EXPECT_EQ(handler.seen.size(), 1u);
}

TEST_F(TransformRuns, EachRunDeliversItsOwnFirstWarningOnce)
{
    setTransformerHandler();
    // The list is not cleared between the rounds, so its length must equal the run number. A
    // warning delivered twice in a run would make it too long, and one delivered only once per
    // transformer would leave it at 1 in round two.
    for (int run = 1; run <= 2; ++run) {
        std::string out;
        // A warning goes to the handler alone: the call returns no error and the flag is 'T'.
        EXPECT_EQ(transform(kLatin1, "<r/>", &out).code, -1);
        EXPECT_EQ(ok, 'T');
        EXPECT_EQ(out, "<out/>\n");
        ASSERT_EQ(handler.seen.size(), static_cast<std::size_t>(run));
        EXPECT_EQ(seen(handler).back(),
                  "warning KYRXSLT 85 Output encoding '{ISO-8859-1}' not supported, using 'UTF-8'");
    }
    EXPECT_FALSE(spent());
}

TEST_F(TransformRuns, ErrorsGoToTheHandlerOfTheirComponent)
{
    // Both handlers are set, so that each step can check not only who was told but also who was
    // not.
    setTransformerHandler();
    setContextHandler();
    // A parse error of the source: the context's handler.
    ErrorText parser = transform(kIdentity, "<r>");
    // The r element is never closed, so the failure comes from parsing the source and the
    // stylesheet plays no part in it.
    EXPECT_EQ(parser.component, "KYRParser");
    EXPECT_TRUE(handler.seen.empty());
    ASSERT_EQ(contextHandler.seen.size(), 1u);
    EXPECT_EQ(contextHandler.seen[0].kind + " " + contextHandler.seen[0].message, "fatalError " + parser.message);

    // An XSLT error: the transformer's own handler.
    ASSERT_EQ(newTransformer(&second, context), nullptr);
    // The failing runs use a new transformer each, since a failed one cannot run again. The
    // context stays the same, and with it the context's handler and the entry it already holds.
    setTransformerHandler(second);
    ErrorText xslt = transform(kTerminate, "<r/>", nullptr, second);
    EXPECT_EQ(xslt.component, "KYRXSLT");
    ASSERT_EQ(handler.seen.size(), 1u);
    EXPECT_EQ(handler.seen[0].message, xslt.message);
    // Unchanged from the parse error above, so the XSLT error was not delivered to both sides.
    EXPECT_EQ(contextHandler.seen.size(), 1u);

    // A client's own error during the run: the context's handler, and the call answers it.
    broker->releaseContainer(second);
    // Cleared at once, because a failing ASSERT on the next line would otherwise leave the test
    // with a pointer to a released container.
    second = nullptr;
    ASSERT_EQ(newTransformer(&second, context), nullptr);
    setTransformerHandler(second);
    InStream sheet(kIdentity), src("<r>x</r>");
    OutStream out;
    // Makes the client's output stream fail, so the error starts in client code and has to pass
    // through the engine to the caller with text, component and code intact.
    out.stream.failMessage = "write";
    EXPECT_EQ(takeError(trMethod<KYRTRTransformProc>("transform")(&ok, second, src.instance(), sheet.instance(),
                                                                 src.factory(), src.methods(), out.instance(),
                                                                 out.factory(), out.methods())),
              (ErrorText{"fixture: write", "FIXTURE", 9}));
    // The one entry is still that of the terminating message; the new transformer's handler heard
    // nothing of the client's error.
    EXPECT_EQ(handler.seen.size(), 1u);
    ASSERT_EQ(contextHandler.seen.size(), 2u);
    EXPECT_EQ(seen(contextHandler)[1], "fatalError FIXTURE 9 fixture: write");
    EXPECT_TRUE(object(second).isSpent());
}

TEST_F(TransformRuns, TransformWithPIReadsTheReferencedStylesheet)
{
    setResolver();
    // The key has to equal the href in the source's processing instruction, since the stylesheet
    // is found through the resolver and is not passed to the call.
    resolver.documents["file:///sheet.xsl"] = kIdentity;
    InStream src("<?xml-stylesheet href='file:///sheet.xsl' type='text/xsl'?><r>pi</r>");
    OutStream out;
    auto withPI = trMethod<KYRTRTransformWithPIProc>("transformWithPI");
    EXPECT_EQ(withPI(&ok, transformer, src.instance(), src.factory(), src.methods(), out.instance(), out.factory(),
                     out.methods()),
              nullptr);
    EXPECT_EQ(ok, 'T');
    EXPECT_EQ(out.stream.written, "<out>pi</out>\n");

    // No reference: the engine's error reaches the handler, ok stays 0 and the transformer is spent.
    setTransformerHandler();
    setContextHandler();
    InStream plain("<r/>");
    OutStream none;
    ErrorText e = takeError(withPI(&ok, transformer, plain.instance(), plain.factory(), plain.methods(),
                                   none.instance(), none.factory(), none.methods()));
    EXPECT_NE(e.code, -1);
    EXPECT_EQ(ok, 0);
    // The sum pins down that the error is delivered exactly once, without tying the test to one of
    // the two handlers.
    ASSERT_EQ(handler.seen.size() + contextHandler.seen.size(), 1u);
    EXPECT_TRUE(spent());
}

// ---- limits and transcoders in a run ----------------------------------------------------

struct LimitClient {
    int asked = 0;
    std::uint64_t grant = 5;
    bool refuse = false;
    MOKContainer transformer = nullptr;  // read while asked
    // Starts at a value the test does not expect, so the 0 compared later must have been written
    // by getLimit.
    std::uint64_t countWhenAsked = 99;
    // Being static, it reaches its object through the context pointer given to setLimitHandler. It
    // answers in one of two ways: it writes a new count and returns null to let the run go on, or
    // returns an error to stop it.
    static MOKError proc(void* context, std::uint64_t* count, void*, std::uint32_t kind)
    {
        auto* c = static_cast<LimitClient*>(context);
        ++c->asked;
        // Asks the transformer for its count from inside the callback, while the run is still in
        // progress. The test thereby also covers a procedure being called again during a run.
        if (c->transformer)
            takeError(trMethod<KYRTRGetLimitProc>("getLimit")(&c->countWhenAsked, c->transformer, kind));
        if (c->refuse)
            return kyr::host::StandInBroker::current()->newError("no more", "LIMIT", 1, nullptr, nullptr);
        *count = c->grant;
        return nullptr;
    }
};

TEST_F(TransformRuns, TheLimitHandlerGrantsRefusesOrIsAbsent)
{
    auto setLimit = trMethod<KYRTRSetLimitProc>("setLimit");
    auto getLimit = trMethod<KYRTRGetLimitProc>("getLimit");
    auto setHandler = trMethod<KYRTRSetLimitHandlerProc>("setLimitHandler");
    // The stylesheet is compiled ahead, so that only the source's ten start tags count.
    ASSERT_EQ(compile(kIdentity).code, -1);
    // Each call builds new streams but uses the fixture's transformer and compiled stylesheet, so
    // limits and handlers set between the calls carry over into the next run.
    auto run = [&] {
        InStream src("<r><a/><a/><a/><a/><a/><a/><a/><a/><a/></r>");
        OutStream out;
        return takeError(trMethod<KYRTRTransformWithCSProc>("transformWithCS")(
            &ok, transformer, src.instance(), src.factory(), src.methods(), compiled, out.instance(), out.factory(),
            out.methods()));
    };
    LimitClient client;
    client.transformer = transformer;
    // The source has ten start tags, one r and nine a. The first five use up the limit of 5, the
    // handler then grants 5 more, and tags six to ten fit into those, so it is asked exactly once.
    ASSERT_EQ(setLimit(transformer, KYR_LIMIT_START_TAGS, 5), nullptr);
    ASSERT_EQ(setHandler(transformer, LimitClient::proc, &client, nullptr), nullptr);
    EXPECT_EQ(run().code, -1);
    EXPECT_EQ(client.asked, 1);  // when the sixth start tag finds the count at 0
    EXPECT_EQ(client.countWhenAsked, 0u);  // the running parser's count, not the set value
    std::uint64_t limit = 0;
    getLimit(&limit, transformer, KYR_LIMIT_START_TAGS);
    EXPECT_EQ(limit, 5u);  // the next job starts from the granted count

    // A null procedure is no handler: nothing is counted or asked.
    ASSERT_EQ(setLimit(transformer, KYR_LIMIT_START_TAGS, 1), nullptr);
    ASSERT_EQ(setHandler(transformer, nullptr, &client, nullptr), nullptr);
    EXPECT_EQ(run().code, -1);
    EXPECT_EQ(client.asked, 1);

    // A refusal stops the run; its error is released, the parser's stop is what the call answers.
    client.refuse = true;
    // The limit of 1 set above was not used up by the run without a handler, so it is exceeded
    // again here and the count of questions goes from 1 to 2.
    ASSERT_EQ(setHandler(transformer, LimitClient::proc, &client, nullptr), nullptr);
    EXPECT_EQ(run().component, "KYRParser");
    EXPECT_EQ(client.asked, 2);
    EXPECT_EQ(ok, 0);
    // This is why the refusal comes last: no further run is possible on this transformer.
    EXPECT_TRUE(spent());
}

TEST_F(TransformRuns, AContextTranscoderDecodesTheSourceOfARun)
{
    StarTranscoder star;
    ProcTable m = star.methods();
    ClientString name("x-star");
    auto setTranscoder = hostProc<KYRPCSetTranscoderProc>(KYR_PARSING_CONTEXT_INTERFACE, "setTranscoder",
                                                          "KYRParsingContext_setTranscoderMeth");
    // The transcoder is registered with the context, not the transformer, and is chosen by name:
    // "x-star" must match the encoding in the source's XML declaration.
    ASSERT_EQ(setTranscoder(context, name.get(), static_cast<ClientBase*>(&star), star.factory(), m.get()), nullptr);
    std::string out;
    EXPECT_EQ(transform(kIdentity, "<?xml version='1.0' encoding='x-star'?><r>**</r>", &out).code, -1);
    // The two stars of the source arrive as "AA", which shows that the text went through the
    // client's transcoder.
    EXPECT_EQ(out, "<out>AA</out>\n");
    EXPECT_EQ(star.opens, 1);
    EXPECT_EQ(star.closes, 1);

    star.extra = 0x7FFFFFFF;  // a count above the room is input it cannot convert
    EXPECT_NE(transform(kIdentity, "<?xml version='1.0' encoding='x-star'?><r>**</r>").code, -1);
    EXPECT_EQ(star.opens, 2);
    // Opens and closes must stay equal after a failed run too, or the client's converter would be
    // left open.
    EXPECT_EQ(star.closes, 2);
    EXPECT_TRUE(spent());
    // The transcoder and its table are locals of this test and are gone before the fixture is torn
    // down. Releasing both containers here, the transformer before its context, keeps them from
    // outliving what they were given.
    broker->releaseContainer(transformer);  // while the transcoder lives
    broker->releaseContainer(context);
    // Nulled so that nothing later releases or uses the two containers a second time.
    transformer = context = nullptr;
}

// ---- external DOM and XML output handlers ----------------------------------------------

TEST_F(TransformRuns, AnExternalDOMRunHandsItsEventsToTheOutputHandlerInOrder)
{
    FakeDOM dom;
    // A global pointer to the local DOM. It must be set before the table is used and cleared
    // before the test ends, or it would point to a destroyed object.
    fakedom::current = &dom;
    FakeNode* doc = fakedom::sampleDocument(dom);
    const DOMHandler table = fakedom::plainTable();
    InStream sheet(kCopy);
    FixtureOutputHandler events;
    ProcTable t = events.methods();
    EXPECT_EQ(trMethod<KYRTRTransformExtDOMWithStreamToExtDOMProc>("transformExtDOMWithStreamToExtDOM")(
                  &ok, transformer, &table, nullptr, fakedom::value(doc), sheet.instance(), sheet.factory(),
                  sheet.methods(), static_cast<ClientBase*>(&events), events.factory(), t.get()),
              nullptr);
    EXPECT_EQ(ok, 'T');
    // The events carry plain values: the attribute is 2< and the text t&, with no escaping. The
    // number after the characters is the length of the text, 2 for "t&". The namespace opens
    // before the element that declares it and closes after that element's end.
    const std::vector<std::string> expected = {
        "startDocument",
        "startNamespace p urn:p",
        "startElement p:r a=1 p:b=2<",
        "characters t& 2",
        "comment c",
        "processingInstruction pi d",
        "startElement e",
        "endElement e",
        "endElement p:r",
        "endNamespace p",
        "endDocument",
    };
    EXPECT_EQ(events.events, expected);

    // The same document to a stream through a compiled stylesheet.
    ASSERT_EQ(compile(kCopy).code, -1);
    OutStream out;
    EXPECT_EQ(trMethod<KYRTRTransformExtDOMWithCSToStreamProc>("transformExtDOMWithCSToStream")(
                  &ok, transformer, &table, nullptr, fakedom::value(doc), compiled, nullptr, nullptr, out.instance(),
                  out.factory(), out.methods()),
              nullptr);
    // The same content as the event list, now as markup: here < and & are escaped, and the start
    // and end of e shrink to one empty tag.
    EXPECT_EQ(out.stream.written, "<p:r xmlns:p=\"urn:p\" a=\"1\" p:b=\"2&lt;\">t&amp;<!--c--><?pi d?><e/></p:r>\n");

    // And to the output handler through the compiled stylesheet.
    FixtureOutputHandler again;
    // A second handler with its own table, so that its list holds only the events of this run and
    // can be compared with the same expected list.
    ProcTable againTable = again.methods();
    EXPECT_EQ(trMethod<KYRTRTransformExtDOMWithCSToExtDOMProc>("transformExtDOMWithCSToExtDOM")(
                  &ok, transformer, &table, nullptr, fakedom::value(doc), compiled, nullptr, nullptr,
                  static_cast<ClientBase*>(&again), again.factory(), againTable.get()),
              nullptr);
    EXPECT_EQ(again.events, expected);
    fakedom::current = nullptr;
}

TEST_F(TransformRuns, RefusedDOMTablesAndMaskedNodesFailBeforeTheEngineRuns)
{
    FakeDOM dom;
    fakedom::current = &dom;
    FakeNode* doc = fakedom::sampleDocument(dom);
    const DOMHandler full = fakedom::plainTable();
    // A copy of the complete table with a single entry taken out. That is enough to be refused,
    // with the same text as a null table.
    DOMHandler lacking = full;
    lacking.getNodeType = nullptr;
    auto run = trMethod<KYRTRTransformExtDOMWithStreamToStreamProc>("transformExtDOMWithStreamToStream");
    InStream sheet(kCopy);
    OutStream out;
    EXPECT_EQ(takeError(run(&ok, transformer, &lacking, nullptr, fakedom::value(doc), sheet.instance(),
                            sheet.factory(), sheet.methods(), out.instance(), out.factory(), out.methods())),
              (ErrorText{"KYRTransformer::transformExtDOMWithStreamToStream invalid DOMHandler param", "KYR", 2}));
    // The table is complete this time, so the fault lies in the node alone: a valid value with its
    // lowest bit set is refused as a start node, with a text of its own.
    EXPECT_EQ(takeError(run(&ok, transformer, &full, nullptr, fakedom::value(doc) | 1, sheet.instance(),
                            sheet.factory(), sheet.methods(), out.instance(), out.factory(), out.methods())),
              (ErrorText{"KYRTransformer::transformExtDOMWithStreamToStream invalid start node", "KYR", 2}));
    // Covers both calls above: neither of them read the stylesheet.
    EXPECT_TRUE(sheet.stream.reads.empty());
    EXPECT_FALSE(spent());
    fakedom::current = nullptr;
}

TEST_F(TransformRuns, AnOutputHandlerTableLongerThanKnownFailsBeforeTheEngineRuns)
{
    FixtureOutputHandler events;
    // Only the table length differs from the successful call further down; one more than
    // KYR_XOH_METHODS is already refused.
    EXPECT_EQ(toHandler(kIdentity, "<r>x</r>", events, KYR_XOH_METHODS + 1).message,
              "WKYRXMLOutputHandler::WKYRXMLOutputHandler, newer client interface not supported");
    EXPECT_TRUE(events.events.empty());
    // The next run uses this same transformer, so the refusal must not have spent it.
    EXPECT_FALSE(spent());
    const std::vector<std::string> expected = {"startDocument", "startElement out", "characters x 1",
                                               "endElement out", "endDocument"};
    EXPECT_EQ(toHandler(kIdentity, "<r>x</r>", events).code, -1);
    EXPECT_EQ(events.events, expected);

    // The same through a compiled stylesheet.
    ASSERT_EQ(compile(kIdentity).code, -1);
    FixtureOutputHandler again;
    ProcTable t = again.methods();
    InStream src("<r>x</r>");
    // The compiled stylesheet goes between the source's instance and its factory, not after the
    // source's three arguments.
    EXPECT_EQ(trMethod<KYRTRTransformExtWithCSProc>("transformExtWithCS")(&ok, transformer, src.instance(), compiled,
                                                                          src.factory(), src.methods(),
                                                                          static_cast<ClientBase*>(&again),
                                                                          again.factory(), t.get()),
              nullptr);
    EXPECT_EQ(ok, 'T');
    EXPECT_EQ(again.events, expected);
}

TEST_F(TransformRuns, ForwardersRefuseNullUserDataWithTheirOwnText)
{
    // The forwarders are called directly, without a transformer or a run, so what they throw
    // arrives here as an exception and not as a returned error.
    const SAXHandler& f = kXMLOutputForwarders;
    const char* name = "n";
    // Holds nothing but the closing null, which makes it an empty attribute list.
    const char* atts[] = {nullptr};
    // Each name is the ending of the expected text, so startDocument must give "NULL user data
    // passed to KYR_SAXHandlerStartDocument". The ending need not match the member's name:
    // processingInstruction reports "PI".
    const std::pair<std::function<void()>, const char*> cases[] = {
        {[&] { f.startDocument(nullptr, nullptr); }, "StartDocument"},
        {[&] { f.startElement(nullptr, nullptr, name, atts); }, "StartElement"},
        {[&] { f.endElement(nullptr, nullptr, name); }, "EndElement"},
        {[&] { f.startNamespace(nullptr, nullptr, name, name); }, "StartNamespace"},
        {[&] { f.endNamespace(nullptr, nullptr, name); }, "EndNamespace"},
        {[&] { f.comment(nullptr, nullptr, name); }, "Comment"},
        {[&] { f.processingInstruction(nullptr, nullptr, name, name); }, "PI"},
        {[&] { f.characters(nullptr, nullptr, name, 1); }, "Characters"},
        {[&] { f.endDocument(nullptr, nullptr); }, "EndDocument"},
    };
    for (const auto& [call, event] : cases)
        EXPECT_EQ(thrownBy(call), (ErrorText{std::string("NULL user data passed to KYR_SAXHandler") + event, "KYR", 6}));
    EXPECT_EQ(f.startNamespaceWithHidden, nullptr);
}

}  // namespace

// ---- hostile: host memory running out anywhere in a run --------------------------------

using TransformRunsHostile = TransformRuns;

// Runs the same transform with a budget of 0, 1, 2 and so on, which moves the point of failure
// through the run one allocation at a time. Each failing round must return an error and set the
// flag to 0; the first round that gets through must give the complete output.
TEST_F(TransformRunsHostile, HostMemoryRunningOutAnywhereFailsTheRunCleanly)
{
    setContextHandler();
    // Compiled before any budget is set, so that only the allocations of the run itself are put to
    // the test.
    ASSERT_EQ(compile(kIdentity).code, -1);
    ClientString key("p"), value("v");
    int failures = 0;
    for (std::int64_t budget = 0; budget < 5000; ++budget) {
        // A new transformer for each round, because the one from a failed round may be spent.
        MOKContainer t = nullptr;
        ASSERT_EQ(newTransformer(&t, context), nullptr);
        setTransformerHandler(t);
        ASSERT_EQ(trMethod<KYRTRSetStylesheetParamProc>("setStylesheetParam")(t, key.get(), value.get()), nullptr);
        InStream src("<r><a>x</a><a>y</a></r>");
        OutStream out;
        // Set only after the transformer, parameter and streams are ready, and lifted with -1
        // right after the call, so that neither the preparation nor the clean-up can fail for lack
        // of memory.
        broker->setAllocBudget(budget);
        ok = 'x';
        MOKError e = trMethod<KYRTRTransformWithCSProc>("transformWithCS")(
            &ok, t, src.instance(), src.factory(), src.methods(), compiled, out.instance(), out.factory(),
            out.methods());
        broker->setAllocBudget(-1);
        broker->releaseContainer(t);
        if (!e) {
            EXPECT_EQ(ok, 'T');
            EXPECT_EQ(out.stream.written, "<out>xy</out>\n");
            break;
        }
        EXPECT_EQ(ok, 0) << budget;
        takeError(e);
        ++failures;
    }
    // Guards the test itself: had the budget no effect, the first round would succeed and nothing
    // would have been tried.
    EXPECT_GT(failures, 0);
    handler.seen.clear();
}

// The same sweep over a compile. Here the rule under test is about ownership: a failed compile
// must leave the output pointer null, so that the caller has nothing to release.
TEST_F(TransformRunsHostile, HostMemoryRunningOutAnywhereInACompileLeavesNoObject)
{
    setContextHandler();
    int failures = 0;
    for (std::int64_t budget = 0; budget < 5000; ++budget) {
        // Null again in each round, so a value found after a failure can only have been put there
        // by that call.
        MOKContainer made = nullptr;
        InStream s(kIdentity);
        broker->setAllocBudget(budget);
        MOKError e = hostProc<KYRCompileProc>(KYR_NEW_COMPILED_STYLESHEET_INTERFACE, "CompileStylesheet",
                                              "KYRNewCompiledStylesheet_CompileStylesheet")(
            &made, s.instance(), s.factory(), s.methods(), context, "m");
        broker->setAllocBudget(-1);
        if (!e) {
            // On success the caller owns the new container and has to release it, which is done
            // with the budget already lifted.
            ASSERT_NE(made, nullptr);
            broker->releaseContainer(made);
            break;
        }
        EXPECT_EQ(made, nullptr) << budget;
        takeError(e);
        ++failures;
    }
    EXPECT_GT(failures, 0);
}

// Transformations from and to documents of the stand-in DOM component: the
// source read through its navigation record, the result built through its
// methods, the result pointer's forms, routing of the component's errors and
// the reference count the caller ends with.
#include "component/dom/domroads.h"

#include "host/dom.h"
#include "tests/component/api/transformer_fixture.h"

namespace {

using namespace kyr::test;
using kyr::host::StandInDOM;

// Runs transformations over a source document held by StandInDOM and checks the result, which is a
// document of the same component or a stream. SetUp builds the one source tree, sheet() wraps a
// template body into a stylesheet, and run() or runToStream() compiles it into compiled and
// applies it to source. Both return an ErrorText, in which code -1 means success, while ok carries
// the flag written by the transformer. Containers are raw counted references, so a test releases
// those it makes or receives, and TearDown releases the fixture's own before it asks the component
// for leaks.
class DOMRoadTest : public TransformerTest {
protected:
    // The base SetUp runs first because dom is built over its broker. Under the document stands
    // a:r with five children in this order: x holding "one", a comment, the instruction p, a:y
    // holding CDATA "two", and z with the ID Z. With a:r and the two texts that makes eight nodes,
    // a number the tests below expect, so a change to this tree changes their results.
    void SetUp() override
    {
        TransformerTest::SetUp();
        MOK_T_NMT::installHostDOMRoads();
        dom = std::make_unique<StandInDOM>(*broker);
        source = dom->newDocument();
        const KYRDOMNode d = dom->nodeOf(source);
        const KYRDOMNode r = dom->appendElement(d, "urn:a", "a:r");
        dom->setAttribute(r, "http://www.w3.org/2000/xmlns/", "xmlns:a", "urn:a");
        dom->setAttribute(r, "", "k", "v");
        dom->appendText(dom->appendElement(r, "", "x"), "one");
        dom->appendComment(r, "c");
        dom->appendPI(r, "p", "d");
        dom->appendCDATA(dom->appendElement(r, "urn:a", "a:y"), "two");
        dom->setID(dom->appendElement(r, "", "z"), "Z");
    }
    void TearDown() override
    {
        broker->releaseContainer(source);
        for (MOKContainer* c : {&transformer, &second, &compiled, &parsed, &context})
            if (*c) {
                broker->releaseContainer(*c);
                *c = nullptr;
            }
        // The report is taken only after the containers above are released, since a reference
        // still held would count as a leak. A test that forgets to release a result therefore
        // fails here and not at its own lines.
        auto report = dom->leaks();
        EXPECT_TRUE(report.clean()) << report.describe();
        // dom works on the fixture's broker, so it is destroyed before the base class tears down.
        dom.reset();
        TransformerTest::TearDown();
    }
    // The sheet over the source document into *result.
    ErrorText run(const std::string& sheet, MOKContainer* result)
    {
        // A test may call this several times. The stylesheet of the previous call is released
        // first, because compile() puts a new one into the same member and the old reference would
        // be lost.
        if (compiled) {
            broker->releaseContainer(compiled);
            compiled = nullptr;
        }
        ErrorText c = compile(sheet);
        if (c.code != -1)
            return c;
        // The value 'x' is neither KYR_TRUE nor 0, so a later check of ok proves that the call
        // wrote it. If compilation fails, ok is not touched here.
        ok = 'x';
        return takeError(trMethod<KYRTRTransformDOMWithCSProc>("transformDOMWithCS")(&ok, transformer, source,
                                                                                       compiled, result));
    }
    // Works as run() does, but collects the serialized result. out receives whatever was written
    // even when the transformation fails; only a failed compile leaves it as it was.
    ErrorText runToStream(const std::string& sheet, std::string& out)
    {
        if (compiled) {
            broker->releaseContainer(compiled);
            compiled = nullptr;
        }
        ErrorText c = compile(sheet);
        if (c.code != -1)
            return c;
        OutStream o;
        ok = 'x';
        ErrorText e = takeError(trMethod<KYRTRTransformDOMWithCSToStreamProc>("transformDOMWithCSToStream")(
            &ok, transformer, source, compiled, o.instance(), o.factory(), o.methods()));
        out = o.stream.written;
        return e;
    }
    std::string text(MOKContainer c) { return dom->serialize(dom->nodeOf(c)); }
    // Asks the navigation record directly, so the test sees the same answer a provider would. A
    // null URI comes back as "(null)", which keeps it apart from the empty URI that some tests
    // expect.
    std::string uriOf(KYRDOMNode n)
    {
        const KYRDOMProviderRegistry* r = dom->registry();
        const char* out = nullptr;
        reinterpret_cast<KYRDOMRegTextProc>(r->procs[KYRDOM_getNodeNameURI])(r->instance, n, &out);
        return out ? out : "(null)";
    }
    KYRDOMNode child(KYRDOMNode n, uint32_t i)
    {
        const KYRDOMProviderRegistry* r = dom->registry();
        // The error returned by the procedure is dropped, so a call that writes nothing leaves 0
        // as the answer.
        KYRDOMNode out = 0;
        reinterpret_cast<KYRDOMRegIndexProc>(r->procs[KYRDOM_getChildNo])(r->instance, n, i, &out);
        return out;
    }
    KYRDOMNode attribute(KYRDOMNode n, uint32_t i)
    {
        const KYRDOMProviderRegistry* r = dom->registry();
        KYRDOMNode out = 0;
        reinterpret_cast<KYRDOMRegIndexProc>(r->procs[KYRDOM_getAttributeNo])(r->instance, n, i, &out);
        return out;
    }

    std::unique_ptr<StandInDOM> dom;
    // Holds one reference, released in TearDown. A test that puts another container here must put
    // this one back.
    MOKContainer source = nullptr;
};

// Prefix a is declared for use in paths and result names, but excluded, so a literal element such
// as e does not carry xmlns:a into the result. An element that uses the prefix, such as a:out,
// still gets the declaration.
std::string sheet(const std::string& body)
{
    return "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform' xmlns:a='urn:a' exclude-result-prefixes='a'>" +
           body + "</xsl:stylesheet>";
}

TEST_F(DOMRoadTest, NavigatesEveryNodeKindAndAxisOfAHostDocument)
{
    // Writes sixteen answers separated by bars, each from another axis, node test or function, so
    // a wrong field in the output points to one kind of navigation. The count of namespace nodes
    // is 2 because the implicit xml namespace stands beside a.
    const std::string body =
        "<xsl:output method='text'/><xsl:template match='/'>"
        "<xsl:value-of select='name(*)'/>|<xsl:value-of select='namespace-uri(*)'/>|"
        "<xsl:value-of select='*/@k'/>|<xsl:value-of select='count(*/node())'/>|"
        "<xsl:value-of select='*/comment()'/>|<xsl:value-of select='name(*/processing-instruction())'/>|"
        "<xsl:value-of select='*/a:y'/>|<xsl:value-of select='name(*/a:y/preceding-sibling::*[1])'/>|"
        "<xsl:value-of select='name(*/x/following-sibling::*[last()])'/>|"
        "<xsl:value-of select='count(*/namespace::*)'/>|<xsl:value-of select='name(id(\"Z\"))'/>|"
        "<xsl:value-of select='count(//node())'/>|<xsl:value-of select='name(//text()[.=\"two\"]/ancestor::*[2])'/>|"
        "<xsl:for-each select='//node()'><xsl:sort select='name()' order='descending'/>"
        "<xsl:value-of select='substring(name(), 1, 1)'/></xsl:for-each>|"
        "<xsl:value-of select='count(*/x/preceding::node())'/>|<xsl:value-of select='name(*/@k/..)'/>"
        "</xsl:template>";
    std::string out;
    ASSERT_EQ(runToStream(sheet(body), out).code, -1);
    EXPECT_EQ(ok, KYR_TRUE);
    // The sorted field is "zxpaa": descending names give z, x, p, a:y and a:r, of which the first
    // letter is printed, and the comment and the two texts have empty names that add nothing. The
    // 0 after it is right because x is the first child and its ancestors are not on the preceding
    // axis.
    EXPECT_EQ(out, "a:r|urn:a|v|5|c|p|two|x|z|2|z|8|a:r|zxpaa|0|a:r");
    // Proves that the tree was walked through the component's record.
    EXPECT_GT(dom->calls("registry:getChildNo"), 0u);
}

TEST_F(DOMRoadTest, BuildsANewResultDocumentWithNamespacesAttributesTextAndComments)
{
    // The line break between the first comment and a:out is whitespace-only text of the
    // stylesheet, which XSLT strips, so it does not reach the result.
    const std::string body =
        "<xsl:template match='/'><xsl:comment>top</xsl:comment>\n<a:out b='1'>"
        "<q:in xmlns:q='urn:q' a:at='2'><xsl:value-of select='*/x'/></q:in><plain xmlns='urn:d' u='3'/>"
        "<xsl:processing-instruction name='pi'>x</xsl:processing-instruction><xsl:comment>c</xsl:comment>"
        "</a:out><xsl:processing-instruction name='top'>x</xsl:processing-instruction></xsl:template>";
    // A null pointer asks for a new document; a container already in it would be used as the place
    // to build in.
    MOKContainer result = nullptr;
    ASSERT_EQ(run(sheet(body), &result), (ErrorText{"", "", -1}));
    EXPECT_EQ(ok, KYR_TRUE);
    ASSERT_NE(result, nullptr);
    const KYRDOMNode doc = dom->nodeOf(result);
    EXPECT_EQ(dom->typeOf(doc), 9u);
    // Comments are kept, but neither processing instruction appears in the expected text. Each
    // namespace is declared on the element that first needs it: urn:a on a:out, so a:at inside
    // q:in needs no second declaration.
    EXPECT_EQ(text(result), "<!--top--><a:out b=\"1\" xmlns:a=\"urn:a\"><q:in a:at=\"2\" xmlns:q=\"urn:q\">one</q:in>"
                            "<plain u=\"3\" xmlns=\"urn:d\"/><!--c--></a:out>");
    const KYRDOMNode outEl = dom->documentElement(doc);
    // Index 0 is q:in because the comment "top" is a child of the document, not of a:out.
    const KYRDOMNode in = child(outEl, 0);
    EXPECT_EQ(uriOf(outEl), "urn:a");
    EXPECT_EQ(uriOf(in), "urn:q");
    EXPECT_EQ(uriOf(attribute(in, 0)), "urn:a");
    EXPECT_EQ(uriOf(child(outEl, 1)), "");  // an unprefixed element gets the empty URI
    EXPECT_EQ(uriOf(attribute(child(outEl, 1), 0)), "");
    // The caller holds the only reference to the new document.
    EXPECT_EQ(dom->documentRefs(doc), 1);
    EXPECT_EQ(broker->containerRefs(result), 1);
    broker->releaseContainer(result);
    // Releasing the single reference must free the whole result document, which leaves just one.
    EXPECT_EQ(dom->leaks().documents, 1u);  // the source
}

TEST_F(DOMRoadTest, AnUndeclaredDefaultNamespaceStaysUndeclared)
{
    MOKContainer result = nullptr;
    // Here i must cancel urn:t, while j inherits the cancelled state and says nothing. p comes
    // after o has closed, so it also shows that the scope of o ended with it. The document accepts
    // both as top-level elements.
    ASSERT_EQ(run(sheet("<xsl:template match='/'><o xmlns='urn:t'><i xmlns=''><j/></i></o><p xmlns=''/></xsl:template>"),
                  &result)
                  .code,
              -1);
    // Only where an outer default namespace is in scope does an empty one need saying.
    EXPECT_EQ(text(result), "<o xmlns=\"urn:t\"><i xmlns=\"\"><j/></i></o><p/>");
    broker->releaseContainer(result);
}

TEST_F(DOMRoadTest, ResultPointerHoldingAnElementADocumentOrAText)
{
    const std::string body = "<xsl:template match='/'><n/></xsl:template>";
    // Builds a document with holder and the text "t" and takes three containers into it: one for
    // the document, one for the element and one for the text. Each of them goes through the result
    // pointer below.
    MOKContainer target = dom->newDocument();
    const KYRDOMNode t = dom->nodeOf(target);
    const KYRDOMNode holder = dom->appendElement(t, "", "holder");
    const KYRDOMNode txt = dom->appendText(holder, "t");
    MOKContainer element = dom->containerFor(holder);
    MOKContainer textC = dom->containerFor(txt);

    // The pointer is input as well as output: it names the node to append to, and it comes back
    // unchanged. The new n lands after the existing text.
    MOKContainer result = element;
    ASSERT_EQ(run(sheet(body), &result).code, -1);
    EXPECT_EQ(ok, KYR_TRUE);
    EXPECT_EQ(result, element);
    EXPECT_EQ(broker->containerRefs(element), 1);  // the pointer's node keeps its count
    EXPECT_EQ(text(target), "<holder>t<n/></holder>");

    result = target;  // a document with an element: the result goes inside it
    ASSERT_EQ(run(sheet(body), &result).code, -1);
    EXPECT_EQ(text(target), "<holder>t<n/><n/></holder>");
    EXPECT_EQ(broker->containerRefs(target), 1);

    // A text node cannot take children, so the call is refused. The flag is set to 0 but the
    // transformer is not spent, which the next run shows by succeeding on the same object.
    result = textC;
    EXPECT_EQ(run(sheet(body), &result), (ErrorText{"Incorrect document element type", "KYR", 2}));
    EXPECT_EQ(ok, 0);
    EXPECT_FALSE(object().isSpent());
    result = element;
    EXPECT_EQ(run(sheet(body), &result).code, -1);
    EXPECT_EQ(ok, KYR_TRUE);
    // One reference for each of the three containers; the runs have left none behind.
    EXPECT_EQ(dom->documentRefs(t), 3);
    for (MOKContainer c : {target, element, textC})
        broker->releaseContainer(c);
}

TEST_F(DOMRoadTest, TopLevelTextBeyondTwentyBlanksFailsThroughFatalError)
{
    setContextHandler();
    MOKContainer result = nullptr;
    // Blanks inside xsl:text are not stripped, so exactly this many reach the top level of the
    // result: 20 pass and 21 fail.
    const std::string twenty(20, ' ');
    ASSERT_EQ(run(sheet("<xsl:template match='/'><e/><xsl:text>" + twenty + "</xsl:text></xsl:template>"), &result).code, -1);
    broker->releaseContainer(result);
    // Without this reset the second run would take the released container as its target.
    result = nullptr;
    const ErrorText e =
        run(sheet("<xsl:template match='/'><e/><xsl:text>" + twenty + " </xsl:text></xsl:template>"), &result);
    EXPECT_EQ(e, (ErrorText{"Could not write data to output", "KYRSystem", 114}));
    EXPECT_EQ(result, nullptr);
    // One entry after two runs: the first run, with twenty blanks, reported nothing.
    ASSERT_EQ(contextHandler.seen.size(), 1u);
    EXPECT_EQ(contextHandler.seen[0].kind, "fatalError");
    EXPECT_EQ(contextHandler.seen[0].code, 114);
}

TEST_F(DOMRoadTest, ComponentErrorsAreThrownAtOnceAndSpendTheTransformer)
{
    setContextHandler();
    setTransformerHandler();
    const std::string body = "<xsl:template match='/'><e/></xsl:template>";
    // Whatever component string the failing procedure gives must arrive unchanged in the error.
    // Both handlers stay silent because the error is thrown directly and not reported.
    for (const char* component : {"KYRDOM", ""}) {
        dom->failProcedure("KYRDocumentDOM_createElementNSMeth", component);
        MOKContainer result = nullptr;
        const ErrorText e = run(sheet(body), &result);
        EXPECT_EQ(e.component, component);
        EXPECT_EQ(e.message, "stand-in DOM: KYRDocumentDOM_createElementNSMeth failed");
        EXPECT_TRUE(object().isSpent());
        EXPECT_TRUE(handler.seen.empty());
        EXPECT_TRUE(contextHandler.seen.empty());
        dom->clearFaults();
        // A spent transformer cannot serve the next round, so a new one is made in the same
        // context. Its handler has to be set again, while the context keeps the one set at the
        // start.
        broker->releaseContainer(transformer);
        transformer = nullptr;
        ASSERT_EQ(newTransformer(&transformer, context), nullptr);
        setTransformerHandler();
    }
    // A procedure missing from the record: the "OZM" error, no handler.
    dom->nullRegistryEntry(KYRDOM_getNodeWithID);
    // The id() call in this sheet is what reaches the removed entry. Code 0 is an error here,
    // since success is -1.
    MOKContainer result = nullptr;
    EXPECT_EQ(run(sheet("<xsl:template match='/'><e><xsl:value-of select='id(\"Z\")'/></e></xsl:template>"), &result),
              (ErrorText{"KYR: Not implemented: KYRDOMProvider::getNodeWithID", "OZM", 0}));
    EXPECT_TRUE(contextHandler.seen.empty());
}

TEST_F(DOMRoadTest, StreamStylesheetVariantsAndTheirChecks)
{
    // count(//node()) gives 8 for the source tree, so the expected attribute proves that the
    // streamed stylesheet ran over the real source.
    const std::string body = sheet("<xsl:template match='/'><e n='{count(//node())}'/></xsl:template>");
    auto domStream = trMethod<KYRTRTransformDOMWithStreamProc>("transformDOMWithStream");
    auto domStreamToStream = trMethod<KYRTRTransformDOMWithStreamToStreamProc>("transformDOMWithStreamToStream");
    {
        InStream in(body);
        MOKContainer result = nullptr;
        ok = 0;
        ASSERT_EQ(takeError(domStream(&ok, transformer, source, in.instance(), in.factory(), in.methods(), &result)).code, -1);
        EXPECT_EQ(ok, KYR_TRUE);
        EXPECT_EQ(text(result), "<e n=\"8\"/>");
        EXPECT_EQ(broker->containerRefs(result), 1);
        broker->releaseContainer(result);
    }
    {
        InStream in(body);
        OutStream out;
        ok = 0;
        ASSERT_EQ(takeError(domStreamToStream(&ok, transformer, source, in.instance(), in.factory(), in.methods(),
                                              out.instance(), out.factory(), out.methods()))
                      .code,
                  -1);
        EXPECT_EQ(ok, KYR_TRUE);
        // A search is used instead of equality because XML output can begin with a declaration.
        EXPECT_NE(out.stream.written.find("<e n=\"8\"/>"), std::string::npos) << out.stream.written;
    }
    InStream in(body);
    OutStream out;
    MOKContainer result = nullptr;
    // The refusals below share one form: the class name, the method with its complaint, component
    // "KYR" and code 2.
    const auto check = [](const char* t) { return ErrorText{std::string("KYRTransformer::") + t, "KYR", 2}; };
    EXPECT_EQ(takeError(domStream(&ok, transformer, nullptr, in.instance(), in.factory(), in.methods(), &result)),
              check("transformDOMWithStream invalid source param"));
    EXPECT_EQ(takeError(domStream(&ok, transformer, source, in.instance(), in.factory(), in.methods(), nullptr)),
              check("transformDOMWithStream invalid output pointer"));
    EXPECT_EQ(takeError(domStreamToStream(&ok, transformer, nullptr, in.instance(), in.factory(), in.methods(),
                                          out.instance(), out.factory(), out.methods())),
              check("transformDOMWithStreamToStream invalid source param"));
    // Needed for the last check: with a valid source and stylesheet, the null output pointer is
    // the one thing left to refuse.
    ASSERT_EQ(compile(body).code, -1);
    EXPECT_EQ(takeError(trMethod<KYRTRTransformDOMWithCSToStreamProc>("transformDOMWithCSToStream")(
                  &ok, transformer, source, nullptr, out.instance(), out.factory(), out.methods())),
              check("transformDOMWithCSToStream invalid xsl param"));
    EXPECT_EQ(takeError(trMethod<KYRTRTransformDOMWithCSProc>("transformDOMWithCS")(&ok, transformer, source, nullptr,
                                                                                      &result)),
              check("transformDOMWithCS invalid xsl param"));
    EXPECT_EQ(takeError(trMethod<KYRTRTransformDOMWithCSProc>("transformDOMWithCS")(&ok, transformer, source, compiled,
                                                                                      nullptr)),
              check("transformDOMWithCS invalid output pointer"));
    // None of the refused calls wrote a result or spent the transformer.
    EXPECT_EQ(result, nullptr);
    EXPECT_FALSE(object().isSpent());
}

TEST_F(DOMRoadTest, SourceChecksOnTheRealRoad)
{
    MOKContainer result = nullptr;
    const std::string body = "<xsl:template match='/'><e/></xsl:template>";
    // The record answers version 124 where 125 is accepted; the size of 200 is right. A mismatch
    // is found before the transformer is spent.
    dom->setRegistryShape(124, 200);
    EXPECT_EQ(run(sheet(body), &result), (ErrorText{"KYRDOMProviderRegistry struct mismatch", "KYR", 6}));
    EXPECT_FALSE(object().isSpent());
    dom->clearFaults();
    // The value 1 passes as a handle but stands for no node, so the source has no document. The
    // value 4 below has bit 0 clear and is refused as no handle at all.
    dom->setNodeHandleAnswer(1);
    EXPECT_EQ(run(sheet(body), &result),
              (ErrorText{"KYRTransformer::transformDOMWithCS(): null XPDocument*", "KYR", 6}));
    dom->setNodeHandleAnswer(4);
    EXPECT_EQ(run(sheet(body), &result),
              (ErrorText{"QORINDOMProvider: node value is not a node handle", "KYR", 6}));
    dom->clearFaults();
    // Not a document: the document methods are missing.
    MOKContainer element = dom->containerFor(dom->documentElement(dom->nodeOf(source)));
    // run() takes its source from the fixture, so the element is swapped in for one call. The swap
    // back must happen before the release, or TearDown would release the element again and lose
    // the document.
    std::swap(element, source);
    EXPECT_EQ(run(sheet(body), &result).message, "invalid container");
    std::swap(element, source);
    broker->releaseContainer(element);
    // The argument checks still come first.
    EXPECT_EQ(takeError(trMethod<KYRTRTransformDOMWithCSProc>("transformDOMWithCS")(&ok, transformer, nullptr,
                                                                                      compiled, &result)),
              (ErrorText{"KYRTransformer::transformDOMWithCS invalid source param", "KYR", 2}));
    EXPECT_EQ(result, nullptr);
}

}  // namespace

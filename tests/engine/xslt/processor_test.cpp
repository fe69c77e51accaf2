// The processor without instructions: loading and its version checks, the
// SAX handler registration, prefixes, host parameters, null inputs, the
// xml-stylesheet wrapper, whitespace stripping of shared sources, the
// document index and the stack limit.
#include <pthread.h>

#include <gtest/gtest.h>

#include "engine/base/stackguard.h"
#include "engine/output/outputter.h"
#include "engine/tree/domprovider.h"
#include "engine/xpath/expression.h"
#include "engine/xslt/variables.h"
#include "tests/engine/xslt/processor_fixture.h"
#include "tests/support/test_memory.h"

namespace {

struct LoadCase {
    const char* name;
    std::string text;
    const char* error;
};

TEST(ProcessorLoading, VersionChecksOfTheStylesheet)
{
    const std::string ns = xslns();
    const LoadCase cases[] = {
        {"stylesheet with version", "<xsl:stylesheet " + ns + " version='1.0'/>", ""},
        {"transform with version", "<xsl:transform " + ns + " version='1.0'/>", ""},
        {"version only in a namespace", "<xsl:stylesheet " + ns + " xsl:version='1.0'/>", "8"},
        {"simplified", "<out " + ns + " xsl:version='1.0'/>", ""},
        {"simplified without version", "<out " + ns + "/>", "80 file:///t/main.xsl"},
    };
    for (const LoadCase& c : cases) {
        // Each row gets a new job, because job.error() reads the messages recorded in the
        // situation and those of an earlier row would otherwise be seen again.
        Job job;
        Tree* tree = job.compile(c.text);
        EXPECT_EQ(job.error(), c.error) << c.name;
        // The tree and the error text must agree: the row expecting "8" must give a null tree, and
        // the row expecting "" must give a tree. A compile that reports an error and still returns
        // a tree fails here.
        EXPECT_EQ(tree != nullptr, std::string(c.error).empty()) << c.name;
    }
}

TEST(ProcessorLoading, DestroyingTheProcessorFreesCompiledTrees)
{
    // The count is taken before the job exists and compared after its block has closed, so
    // whatever the job, its processor and the compiled tree allocate has to be gone by then. The
    // test never frees the tree itself, which leaves that to the destructors.
    const long before = TestMemory::liveBlocks();
    {
        Job job;
        ASSERT_NE(job.compile(sheet("<xsl:template match='/'/>")), nullptr);
    }
    EXPECT_EQ(TestMemory::liveBlocks(), before);
}

// Modules are opened through the situation and read into document trees
// that the processor keeps with the stylesheet until its lines are freed.
TEST(ProcessorLoading, ModulesAreReadIntoTheProcessorsDataLines)
{
    const long before = TestMemory::liveBlocks();
    {
        Job job;
        job.s.resources["file:///t/i.xsl"] = sheet("<xsl:template match='a'/>");
        Tree* tree = job.compile(sheet("<xsl:include href='i.xsl'/><xsl:template match='/'/>"));
        ASSERT_NE(tree, nullptr) << job.error();
        const DataLinesList& lines = job.p->dataLines();
        ASSERT_EQ(lines.count(), 2);
        EXPECT_EQ(lines[0]->kind, 0);
        EXPECT_EQ(lines[0]->tree->getName(), "file:///t/i.xsl");
        EXPECT_FALSE(lines[0]->tree->isStylesheet());
        EXPECT_EQ(lines[1]->tree, tree);
        ASSERT_EQ(job.s.requests.size(), 1u);
        EXPECT_EQ(job.s.requests[0].kind, ResourceKind::Include);

        // The second job fails halfway, on an import whose start tag is never closed. It sits in
        // the same block so that the final block count also covers what a failed compile had
        // already allocated. Only the code is compared, because the rest of the message comes from
        // the parser.
        Job failing;
        failing.s.resources["file:///t/bad.xsl"] = "<xsl:stylesheet";
        EXPECT_EQ(failing.compile(sheet("<xsl:import href='bad.xsl'/>")), nullptr);
        EXPECT_EQ(failing.error().substr(0, 2), "2 ");
    }
    EXPECT_EQ(TestMemory::liveBlocks(), before);
}

TEST(ProcessorHandlers, RegistrationRules)
{
    // Two empty tables are enough, since the test only registers them. They are told apart by
    // their addresses.
    static const SAXHandler first{}, second{};
    Job job;
    EXPECT_EQ(job.p->setHandler(job.s, 1, &first, nullptr), 1);
    EXPECT_EQ(job.error(), "68 1");
    job.s.messages.clear();
    EXPECT_EQ(job.p->setHandler(job.s, 2, &first, nullptr), 0);
    EXPECT_EQ(job.p->setHandler(job.s, 2, &second, nullptr), 0);
    // Putting a second handler in place of a registered one succeeds with 0 but leaves warning 81.
    // Registering null first empties the place, so the registration after it replaces nothing and
    // the count of warnings stays at 1.
    ASSERT_EQ(job.s.count(MT_WARNING, 81), 1);
    EXPECT_EQ(job.s.messages.back().arg1, "SAX");
    EXPECT_EQ(job.p->setHandler(job.s, 2, nullptr, nullptr), 0);
    EXPECT_EQ(job.p->setHandler(job.s, 2, &second, nullptr), 0);
    EXPECT_EQ(job.s.count(MT_WARNING, 81), 1);
}

TEST(ProcessorNames, PrefixesGrowAcrossRuns)
{
    Job job;
    Str a, b, c;
    job.p->makeNamespacePrefix(a);
    job.p->makeNamespacePrefix(b);
    // Ending a run must not set the prefix counter back: two prefixes are made before the cleanup,
    // and the one made after it is ns_3, not ns_1.
    job.p->cleanupAfterRun(&job.s);
    job.p->makeNamespacePrefix(c);
    EXPECT_EQ(std::string(a), "ns_1");
    EXPECT_EQ(std::string(b), "ns_2");
    EXPECT_EQ(std::string(c), "ns_3");
}

TEST(ProcessorParameters, ALaterValueReplacesAPendingOne)
{
    Job job;
    Tree* tree = job.compile(sheet(""));
    ASSERT_NE(tree, nullptr);
    // The parameters are added before a stylesheet is set, so they have to wait in the processor
    // until applyGlobalParams turns them into variables. The null value of q is accepted and must
    // later read as an empty string.
    job.p->addGlobalParam(job.s, "p", "1");
    job.p->addGlobalParam(job.s, "q", nullptr);
    job.p->addGlobalParam(job.s, "p", "2");
    ASSERT_EQ(job.p->setStylesheetTree(job.s, tree), 0);
    ASSERT_EQ(job.p->applyGlobalParams(job.s), 0);
    EXPECT_EQ(job.error(), "");
    // Names are compared as ids, so the lookup keys are built with cstrToId of the same stylesheet
    // tree that was set for the run. The prefix and the URI stay at their defaults, because
    // neither parameter has a namespace.
    QName p, q;
    p.local = tree->cstrToId("p");
    q.local = tree->cstrToId("q");
    VarBindings* bp = job.p->variables()->find(p);
    ASSERT_NE(bp, nullptr);
    // One item shows that the second "p" replaced the first while both were pending. If both had
    // been kept, the name would have two bindings, or applying them would have reported an error.
    ASSERT_EQ(bp->items.count(), 1);
    Str value;
    bp->items[0]->value->toString(job.s, value);
    EXPECT_EQ(std::string(value), "2");
    VarBindings* bq = job.p->variables()->find(q);
    ASSERT_NE(bq, nullptr);
    bq->items[0]->value->toString(job.s, value);
    EXPECT_EQ(std::string(value), "");
}

TEST(ProcessorEntries, NullInputsAreError1WithEmptyArguments)
{
    Job job;
    MemoryDataLine out("file:///t/out.xml");
    EXPECT_EQ(engineTransformPSWithCS(job.s, *job.p, nullptr, nullptr, out), 1u);
    ASSERT_FALSE(job.s.messages.empty());
    EXPECT_EQ(job.s.messages[0].code, 1);
    EXPECT_EQ(job.s.messages[0].arg1, "");
    EXPECT_EQ(job.s.messages[0].arg2, "");

    // Here the stylesheet is valid and only the last argument is 0, so error 1 has to come from
    // the missing source. A second job keeps the messages of the first call out of dom.error().
    Job dom;
    Tree* tree = dom.compile(sheet(""));
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(engineTransformExtDOMWithCSToStream(dom.s, *dom.p, tree, out, 0), 1u);
    EXPECT_EQ(dom.error(), "1");
}

TEST(ProcessorEntries, NoXmlStylesheetInstructionIs106)
{
    Job job;
    MemoryDataLine source("file:///t/in.xml", "<doc/>");
    MemoryDataLine out("file:///t/out.xml");
    EXPECT_EQ(engineTransformWithPI(job.s, *job.p, source, out), 106u);
    EXPECT_EQ(job.error(), "106 No xml-stylesheet processing instructions found.");
    // The output must be closed exactly once even though the call fails with 106 and there is no
    // result to write.
    EXPECT_EQ(out.closes, 1);
}

// The reference reaches the opener as collected: "&amp;" stays five characters.
TEST(ProcessorEntries, WrapperEscapesTheReferences)
{
    Job job;
    MemoryDataLine source("file:///t/in.xml", "<?xml-stylesheet type='text/xsl' href='a&amp;&lt;b.xsl'?><doc/>");
    MemoryDataLine out("file:///t/out.xml");
    // The return value is left unchecked, because no resource is registered under the reference
    // and only the recorded request matters.
    engineTransformWithPI(job.s, *job.p, source, out);
    bool asked = false;
    for (const RecordedRequest& r : job.s.requests)
        if (r.kind == ResourceKind::XmlStylesheet)
            asked = r.uri == "file:///t/a&amp;&lt;b.xsl";
    EXPECT_TRUE(asked);
}

// White space of a reference reaches the opener as written, not normalised
// as attribute values are (a reference holds no quotation mark: error 106).
TEST(ProcessorEntries, WrapperKeepsTheWhiteSpaceOfTheReferences)
{
    // A tab and a line feed must arrive unchanged, where attribute value normalisation would turn
    // each into a space. In the last row the pair \r\n arrives as a single \n, because an XML
    // parser normalises line ends before anything else sees the text.
    const struct {
        const char* pi;
        const char* uri;
    } cases[] = {
        {"<?xml-stylesheet type='text/xsl' href='a\tb.xsl'?>", "file:///t/a\tb.xsl"},
        {"<?xml-stylesheet type='text/xsl' href='a\nb.xsl'?>", "file:///t/a\nb.xsl"},
        {"<?xml-stylesheet type='text/xsl' href='a\r\nb.xsl'?>", "file:///t/a\nb.xsl"},
    };
    for (const auto& c : cases) {
        Job job;
        MemoryDataLine source("file:///t/in.xml", std::string(c.pi) + "<doc/>");
        MemoryDataLine out("file:///t/out.xml");
        engineTransformWithPI(job.s, *job.p, source, out);
        // The start value makes a request that never happened show up as "(none)" in the failure
        // output, instead of looking like an empty URI.
        std::string asked = "(none)";
        for (const RecordedRequest& r : job.s.requests)
            if (r.kind == ResourceKind::XmlStylesheet)
                asked = r.uri;
        EXPECT_EQ(asked, c.uri) << c.pi;
    }
}

// The run's source after stripping, as the text of its element children.
std::string childCounts(const Tree& tree)
{
    // The result has one number for each element child of the document element, written without
    // separators, so it is readable only while the counts stay below 10. For <doc><a> </a><b> <c/>
    // </b></doc> it is "13": a holds one text, b holds text, c and text. With the white space
    // stripped it is "01".
    const Element* doc = firstElement(const_cast<Tree&>(tree).getRoot());
    std::string out;
    // The test of doc in the loop condition makes a tree without a document element answer an
    // empty string.
    for (int i = 0; doc && i < doc->children.count(); ++i)
        if (doc->children.item(i)->kind() == VT_ELEMENT)
            out += std::to_string(static_cast<const Daddy*>(doc->children.item(i))->children.count());
    return out;
}

TEST(ProcessorStripping, ASharedSourceIsStrippedForOneRunOnly)
{
    // The two stylesheets and the source are made by other jobs than the one that runs them, so
    // the running processor works on trees it did not create. That is the situation in which
    // stripping the source in place would do harm.
    Job job, strip, keep;
    Tree* stripping = strip.compile(sheet("<xsl:strip-space elements='*'/>"));
    Tree* preserving = keep.compile(sheet("<xsl:preserve-space elements='*'/>"));
    ASSERT_TRUE(stripping && preserving);
    Job parser;
    MemoryDataLine line("file:///t/in.xml", "<doc><a> </a><b> <c/> </b></doc>");
    Tree* source = nullptr;
    ASSERT_EQ(engineParseSource(parser.s, *parser.p, line, source), 0u);
    // The two stylesheets alternate, so that each kind of run follows the other. A strip that
    // leaked into the shared source would show as "01" in the preserving run at index 1.
    const Tree* order[] = {stripping, preserving, stripping, preserving};
    const char* expected[] = {"01", "13", "01", "13"};
    for (int i = 0; i < 4; ++i) {
        // The stylesheet has to be set before the stripping, because its strip-space and
        // preserve-space rules decide what goes. The result is read from the processor's
        // sourceTree(), while the shared source must still count "13" after each run.
        ASSERT_EQ(job.p->setStylesheetTree(job.s, const_cast<Tree*>(order[i])), 0);
        ASSERT_EQ(job.p->setSourceTree(job.s, source), 0);
        ASSERT_EQ(job.p->stripSourceSpace(job.s, *source), 0);
        EXPECT_EQ(childCounts(*job.p->sourceTree()), expected[i]) << i;
        EXPECT_EQ(childCounts(*source), "13") << i;
        job.p->cleanupAfterRun(&job.s);
    }
}

// The run's stripped copy answers id() with its own elements.
TEST(ProcessorStripping, TheStrippedCopyKeepsTheIds)
{
    Job job, parser;
    Tree* stripping = job.compile(sheet("<xsl:strip-space elements='*'/>"));
    ASSERT_NE(stripping, nullptr);
    // The internal subset declares k as an ID attribute, which is what lets "x" be found by id.
    // The element a also holds white space, so the stripped copy can be told from the source.
    MemoryDataLine line("file:///t/in.xml", "<!DOCTYPE doc [<!ATTLIST a k ID #IMPLIED>]><doc> <a k='x'> </a></doc>");
    Tree* source = nullptr;
    ASSERT_EQ(engineParseSource(parser.s, *parser.p, line, source), 0u);
    ASSERT_EQ(job.p->setStylesheetTree(job.s, stripping), 0);
    ASSERT_EQ(job.p->setSourceTree(job.s, source), 0);
    ASSERT_EQ(job.p->stripSourceSpace(job.s, *source), 0);
    Tree* copy = job.p->sourceTree();
    // The copy has to be another tree than the source, or the lookup below would prove nothing
    // about copied ids.
    ASSERT_NE(copy, source);
    DOMProviderStandard dom;
    // The standard provider takes and returns node handles that are the addresses of vertices,
    // hence the casts in both directions. The lookup starts from the root of the copy.
    const Vertex* found = reinterpret_cast<const Vertex*>(dom.getNodeWithID(reinterpret_cast<NodeHandle>(&copy->getRoot()), "x"));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->tree, copy);
    EXPECT_EQ(static_cast<const Daddy*>(found)->children.count(), 0);
    job.p->cleanupAfterRun(&job.s);
}

// One row of the precedence table: main and imported hold the top-level declarations of the two
// modules.
struct StripCase {
    const char* name;
    std::string main;
    std::string imported;
    const char* counts;  // children of a, b
};

// Import precedence decides before the score of the name test. In the first row strip * of the
// main module beats preserve a of the imported one, giving "01". Within one module a name beats
// the star: in the third row a keeps its text and b loses both of its own, giving "11", and in the
// fourth it is the other way round, "03".
TEST(ProcessorStripping, PreserveAgainstStripByPrecedenceThenScore)
{
    const StripCase cases[] = {
        {"strip main over preserve imported", "<xsl:strip-space elements='*'/>",
         "<xsl:preserve-space elements='a'/>", "01"},
        {"preserve main over strip imported", "<xsl:preserve-space elements='*'/>",
         "<xsl:strip-space elements='a b'/>", "13"},
        {"equal precedence, name beats star", "<xsl:strip-space elements='*'/><xsl:preserve-space elements='a'/>",
         "", "11"},
        {"equal precedence, strip name beats preserve star",
         "<xsl:preserve-space elements='*'/><xsl:strip-space elements='a'/>", "", "03"},
    };
    for (const StripCase& c : cases) {
        Job job;
        // The imported module is registered even when a row leaves it empty, so that all rows can
        // share the same import line.
        job.s.resources["file:///t/imported.xsl"] = sheet(c.imported);
        Tree* tree = job.compile(sheet("<xsl:import href='imported.xsl'/>" + c.main));
        ASSERT_NE(tree, nullptr) << c.name << job.error();
        MemoryDataLine line("file:///t/in.xml", "<doc><a> </a><b> <c/> </b></doc>");
        ASSERT_EQ(job.p->setStylesheetTree(job.s, tree), 0);
        ASSERT_EQ(job.p->loadFromDataLine(job.s, line, false), 0);
        ASSERT_EQ(job.p->stripSourceSpace(job.s, *job.p->sourceTree()), 0);
        EXPECT_EQ(childCounts(*job.p->sourceTree()), c.counts) << c.name;
    }
}

TEST(ProcessorDocuments, IndexFindsEachDocumentByUriAndKind)
{
    DocumentIndex index;
    Tree* trees[1000];
    for (int i = 0; i < 1000; ++i) {
        // The pointers are made-up addresses, distinct and not null, that point at no tree. The
        // index must store and return them without looking behind them.
        trees[i] = reinterpret_cast<Tree*>(static_cast<std::uintptr_t>(16 * (i + 1)));
        index.add(Str(("file:///d/" + std::to_string(i)).c_str()), i % 2, trees[i]);
    }
    for (int i = 0; i < 1000; ++i) {
        EXPECT_EQ(index.find(Str(("file:///d/" + std::to_string(i)).c_str()), i % 2), trees[i]);
        EXPECT_EQ(index.find(Str(("file:///d/" + std::to_string(i)).c_str()), 1 - i % 2), nullptr);
    }
}

TEST(ProcessorDocuments, DocumentsAreReadOncePerRunWithoutTheFragment)
{
    Job job;
    Tree* tree = job.compile(sheet(""));
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(job.p->setStylesheetTree(job.s, tree), 0);
    job.s.resources["file:///t/other.xml"] = "<other/>";
    Tree* first = nullptr;
    Tree* second = nullptr;
    ASSERT_EQ(job.p->readTreeFromURI(job.s, first, Str("other.xml"), nullptr, 0, 0), 0);
    // The fragment does not take part in the lookup, so other.xml#part answers with the tree
    // already read for other.xml, and the single recorded request shows that nothing was opened
    // again.
    ASSERT_EQ(job.p->readTreeFromURI(job.s, second, Str("other.xml#part"), nullptr, 0, 0), 0);
    EXPECT_EQ(first, second);
    EXPECT_EQ(job.s.requests.size(), 1u);
    EXPECT_GE(first->generateIdNumber, 2u);
    EXPECT_EQ(job.p->readTreeFromURI(job.s, second, Str("missing.xml"), nullptr, 0, 1), 1);
}

TEST(ProcessorStack, LimitLiesBelowTheEntryFrameWithTheMargin)
{
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    // The stack grows downwards on this platform, so the limit must have a smaller address than
    // the current frame. It must not be 0 either, since 0 is what the situation reports once no
    // limit is set.
    const std::uintptr_t limit = stackLimitBelow(__builtin_frame_address(0));
    EXPECT_LT(limit, here);
    EXPECT_GT(limit, 0u);
    RecordingSituation s;
    {
        // The scope sets a limit on the situation when it is made and puts it back to 0 when the
        // block ends.
        StackLimitScope scope(s);
        EXPECT_NE(s.stackLimit(), 0u);
        EXPECT_FALSE(KYR_STACK_EXHAUSTED(s));
        // The highest possible address as limit puts the current frame below it, so the exhausted
        // case is reached without using up a stack. The real limit is put back before the scope
        // ends.
        s.setStackLimit(~std::uintptr_t(0));
        EXPECT_TRUE(KYR_STACK_EXHAUSTED(s));
        s.setStackLimit(limit);
    }
    EXPECT_EQ(s.stackLimit(), 0u);
}

// A stack smaller than the margin still gets a limit inside its own bounds.
TEST(ProcessorStack, ASmallStackKeepsItsLimitInsideItsBounds)
{
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, 128 * 1024), 0);
    struct Seen {
        std::uintptr_t bottom = 0, entry = 0, limit = 0;
    } seen;
    // The lambda captures nothing, which lets it convert to the function pointer that
    // pthread_create takes. It only fills in the addresses, and the checks run in the test's own
    // thread after the join.
    auto body = [](void* out) -> void* {
        auto& r = *static_cast<Seen*>(out);
        pthread_attr_t own;
        void* low = nullptr;
        std::size_t size = 0;
        // The bounds are asked of the running thread, because the stack it really gets may differ
        // from the 131072 bytes requested. If the call fails, bottom stays 0 and the assertion
        // after the join reports it.
        if (pthread_getattr_np(pthread_self(), &own) == 0) {
            pthread_attr_getstack(&own, &low, &size);
            pthread_attr_destroy(&own);
        }
        r.bottom = reinterpret_cast<std::uintptr_t>(low);
        r.entry = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
        r.limit = stackLimitBelow(__builtin_frame_address(0));
        return nullptr;
    };
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attributes, body, &seen), 0);
    // The join has to come before seen is read: it makes the thread's writes visible, and seen
    // lies on this function's stack, which must outlive the thread.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    ASSERT_NE(seen.bottom, 0u);
    EXPECT_GT(seen.limit, seen.bottom);
    EXPECT_LT(seen.limit, seen.entry);
}

}  // namespace

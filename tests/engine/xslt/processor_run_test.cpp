// Runs of small stylesheets through the entry functions: template choice
// with modes, priorities, imports and the built-in rules; global variables
// evaluated on demand; the closes of every entry's output line; SAX runs;
// and a processor that is clean between runs.
#include <gtest/gtest.h>

#include "engine/output/outputter.h"
#include "tests/engine/xslt/processor_fixture.h"

namespace {

// Imports, which must come first, then the text output declaration.
std::string textSheet(const std::string& body, const std::string& imports = "")
{
    // With the text method no declaration or markup reaches the output, so the tests can compare
    // the whole string exactly.
    return sheet(imports + "<xsl:output method='text'/>" + body);
}

struct RunCase {
    const char* name;
    std::string stylesheet;
    std::string source;
    const char* output;
};

TEST(ProcessorRun, TemplateChoiceAndBuiltInRules)
{
    // One node of each kind: the built-in rules descend through elements and copy text, while the
    // comment and the processing instruction yield nothing. The attribute is not a child, so it
    // shows up only when selected explicitly.
    const std::string doc = "<doc a='1'><x>t1</x><!--c--><?p d?><y>t2</y></doc>";
    // In the mode case, doc and x have no rule in m, so the built-in rules hand m down until y
    // matches "[y]"; losing the mode would give "no". The union case comes out in document order,
    // 1 before t1. A name test has default priority 0 and a wildcard -0.5, so x takes "name"
    // although the wildcard rule stands later. The empty rules for y keep t2 out of the results.
    const RunCase cases[] = {
        {"built-in rules copy text only", textSheet(""), doc, "t1t2"},
        {"built-in rules carry the mode",
         textSheet("<xsl:template match='/'><xsl:apply-templates mode='m'/></xsl:template>"
                   "<xsl:template match='y' mode='m'>[y]</xsl:template><xsl:template match='y'>no</xsl:template>"),
         doc, "t1[y]"},
        {"attributes and text by the built-in rule",
         textSheet("<xsl:template match='doc'><xsl:apply-templates select='@a|x/text()|comment()|processing-instruction()'/>"
                   "</xsl:template>"),
         doc, "1t1"},
        {"higher priority wins",
         textSheet("<xsl:template match='x' priority='2'>hi</xsl:template><xsl:template match='x'>lo</xsl:template>"
                   "<xsl:template match='y'/>"),
         doc, "hi"},
        {"equal priority: the later rule",
         textSheet("<xsl:template match='x'>first</xsl:template><xsl:template match='x'>second</xsl:template>"
                   "<xsl:template match='y'/>"),
         doc, "second"},
        {"default priorities: name over wildcard",
         textSheet("<xsl:template match='x'>name</xsl:template><xsl:template match='*'>any</xsl:template>"
                   "<xsl:template match='/'><xsl:apply-templates select='doc/*'/></xsl:template>"),
         doc, "nameany"},
        {"for-each over the children",
         textSheet("<xsl:template match='/'><xsl:for-each select='doc/*'><xsl:variable name='v' select='name()'/>"
                   "<xsl:value-of select='$v'/></xsl:for-each></xsl:template>"),
         doc, "xy"},
    };
    // A new job per case keeps error() from returning a message recorded by an earlier one.
    for (const RunCase& c : cases) {
        Job job;
        std::string out;
        EXPECT_EQ(job.transform(c.stylesheet, c.source, out), 0u) << c.name << " " << job.error();
        EXPECT_EQ(out, c.output) << c.name;
    }
}

TEST(ProcessorRun, ImportsAndApplyImports)
{
    const std::string kImport = "<xsl:import href='imp.xsl'/>";
    const std::string doc = "<doc><x>t</x></doc>";
    // Import precedence is compared before priority, so the imported rule's priority of 9 does not
    // help it against the main sheet. The last case has no import; apply-imports then falls to the
    // built-in rule, which copies the text t between the brackets.
    const RunCase cases[] = {
        {"importing rule wins over a higher priority imported one",
         textSheet("<xsl:template match='x'>main</xsl:template>", kImport), doc, "main"},
        {"imported rule when the main has none", textSheet("", kImport), doc, "imp"},
        {"apply-imports reaches the imported rule",
         textSheet("<xsl:template match='x'>[<xsl:apply-imports/>]</xsl:template>", kImport), doc, "[imp]"},
        {"apply-imports without an imported rule takes the built-in one",
         textSheet("<xsl:template match='x'>[<xsl:apply-imports/>]</xsl:template>"), doc, "[t]"},
    };
    for (const RunCase& c : cases) {
        Job job;
        job.s.resources["file:///t/imp.xsl"] = textSheet("<xsl:template match='x' priority='9'>imp</xsl:template>");
        std::string out;
        EXPECT_EQ(job.transform(c.stylesheet, c.source, out), 0u) << c.name << " " << job.error();
        EXPECT_EQ(out, c.output) << c.name;
    }
}

TEST(ProcessorGlobals, ValuesAreMadeAboveTheGlobalsAndBoundAmongThem)
{
    // g's content calls t, whose local h hides the global h; t reads the
    // global k, which needs the global h, not yet evaluated.
    const std::string stylesheet = textSheet(
        "<xsl:variable name='g'><xsl:call-template name='t'/></xsl:variable>"
        "<xsl:variable name='k' select='$h + 1'/>"
        "<xsl:variable name='h' select='10'/>"
        "<xsl:template name='t'><xsl:variable name='h' select='100'/><xsl:value-of select='concat($h, \",\", $k)'/>"
        "</xsl:template>"
        "<xsl:template match='/'><xsl:value-of select='concat($g, \"|\", $h, \"|\", $k)'/>"
        "<xsl:call-template name='t'/></xsl:template>");
    Job job;
    std::string out;
    EXPECT_EQ(job.transform(stylesheet, "<doc/>", out), 0u) << job.error();
    // Making g calls t, which prints its local 100 and then k. k is computed from the global h as
    // 10 + 1 = 11, so g is "100,11". The root template prints g, 10 and 11, and its own call of t
    // appends "100,11" with no separator. If the local h leaked into k, the result would show 101
    // instead of 11.
    EXPECT_EQ(out, "100,11|10|11100,11");
}

TEST(ProcessorGlobals, HostParameterFirstReadInAMessageOfAGlobal)
{
    // g is declared before hp and reads it inside xsl:message, so the host's value must be bound
    // on demand while the message text is being collected. The message goes to the situation and
    // not into g, whose value is just "x".
    const std::string stylesheet = textSheet(
        "<xsl:variable name='g'><xsl:message>hp=<xsl:value-of select='$hp'/></xsl:message>x</xsl:variable>"
        "<xsl:param name='hp' select='\"default\"'/>"
        "<xsl:template match='/'><xsl:value-of select='concat($g, $hp)'/></xsl:template>");
    Job job;
    engineAddParam(job.s, *job.p, "hp", "given");
    std::string out;
    EXPECT_EQ(job.transform(stylesheet, "<doc/>", out), 0u) << job.error();
    EXPECT_EQ(out, "xgiven");
    // xsl:message arrives as warning 89 with its text in arg1. Exactly one is expected, since g is
    // evaluated once.
    ASSERT_EQ(job.s.count(MT_WARNING, 89), 1);
    for (const RecordedMessage& m : job.s.messages)
        if (m.code == 89) {
            EXPECT_EQ(m.arg1, "hp=given");
        }
}

TEST(ProcessorGlobals, UnknownAndCircularGlobals)
{
    const struct {
        const char* name;
        std::string body;
        const char* error;
    } cases[] = {
        {"circular", "<xsl:variable name='a' select='$b'/><xsl:variable name='b' select='$a'/>", "47 a"},
        {"self", "<xsl:variable name='a' select='$a'/>", "47 a"},
        {"unknown", "<xsl:variable name='a' select='$nothing'/>", "46 nothing"},
    };
    for (const auto& c : cases) {
        Job job;
        std::string out;
        EXPECT_NE(job.transform(textSheet(c.body), "<doc/>", out), 0u) << c.name;
        EXPECT_EQ(job.error(), c.error) << c.name;
    }
}

TEST(ProcessorRun, LocalVariablesEndWithTheirParent)
{
    // Each parent kind unbinds its variables when it ends: $x after it is
    // unknown, and a like-named variable after it binds anew.
    const struct {
        const char* name;
        const char* parent;
        const char* end;
    } parents[] = {
        {"literal result element", "<a>", "</a>"},
        {"xsl:copy", "<xsl:copy>", "</xsl:copy>"},
        {"xsl:if", "<xsl:if test='1'>", "</xsl:if>"},
        {"xsl:for-each", "<xsl:for-each select='doc|doc'>", "</xsl:for-each>"},
    };
    for (const auto& p : parents) {
        // The block binds x to 1, prints it and closes the parent. What follows decides the
        // outcome: a second binding to 2 makes the output "12", while reading x directly must fail
        // with "46 x".
        const std::string inner =
            "<xsl:template match='/'>" + std::string(p.parent) +
            "<xsl:variable name='x' select='1'/><xsl:value-of select='$x'/>" + p.end;
        const std::string after = "<xsl:value-of select='$x'/></xsl:template>";
        Job job;
        std::string out;
        EXPECT_EQ(job.transform(textSheet(inner + "<xsl:variable name='x' select='2'/>" + after), "<doc/>", out), 0u)
            << p.name << " " << job.error();
        EXPECT_EQ(out, "12") << p.name;
        // The failing variant runs in its own job, so its first error cannot come from the run
        // before it.
        Job unknown;
        EXPECT_NE(unknown.transform(textSheet(inner + after), "<doc/>", out), 0u) << p.name;
        EXPECT_EQ(unknown.error(), "46 x") << p.name;
    }
}

TEST(ProcessorRun, ACleanFrameAcrossRuns)
{
    const std::string stylesheet = textSheet(
        "<xsl:param name='p' select='\"-\"'/>"
        "<xsl:template match='/'><xsl:apply-templates mode='m'/><xsl:value-of select='$p'/></xsl:template>"
        "<xsl:template match='doc' mode='m'>d</xsl:template>");
    Job job;
    std::string first, second;
    // The parameter is given once, before the first run, and serves that run alone. The second run
    // falls back to the default "-", which is why the outputs differ as "d1" and "d-".
    engineAddParam(job.s, *job.p, "p", "1");
    EXPECT_EQ(job.transform(stylesheet, "<doc/>", first), 0u);
    // These checks come between the two runs, because the second would set the same state up
    // again. The mode matters in particular: the run entered m, and a mode left behind would
    // change which rules the next run picks.
    EXPECT_EQ(job.p->topOutputter(), nullptr);
    EXPECT_EQ(job.p->getCurrentMode(), nullptr);
    EXPECT_EQ(job.p->sourceTree(), nullptr);
    EXPECT_EQ(job.p->variables(), nullptr);
    EXPECT_EQ(job.p->cleanupState(), 2u);
    EXPECT_EQ(job.transform(stylesheet, "<doc/>", second), 0u);
    EXPECT_EQ(first, "d1");
    EXPECT_EQ(second, "d-");
}

// Parameters of a job that failed before its run do not double on the next.
TEST(ProcessorRun, ParametersOfAFailedJobDoNotDouble)
{
    const std::string stylesheet = textSheet("<xsl:param name='p'/><xsl:template match='/'><xsl:value-of select='$p'/></xsl:template>");
    Job job;
    std::string out;
    engineAddParam(job.s, *job.p, "p", "1");
    // The stylesheet is an unfinished start tag, so the job fails while reading it and p is never
    // used by a run. The value given afterwards must replace the pending one, so that the next run
    // prints "2" and does not trip over two values for p.
    EXPECT_NE(job.transform("<xsl:stylesheet", "<doc/>", out), 0u);
    engineAddParam(job.s, *job.p, "p", "2");
    EXPECT_EQ(job.transform(stylesheet, "<doc/>", out), 0u) << job.error();
    EXPECT_EQ(out, "2");
}

// A line that counts its closes, for the close column of the entry table.
// XML output (SAX runs take no other) of the text "r".
const std::string kRSheet = sheet("<xsl:output omit-xml-declaration='yes'/><xsl:template match='/'>r</xsl:template>");

// The lines for one entry call. The source names main.xsl in a processing instruction for the
// entry that finds its stylesheet through the document. A new set is needed for each row, because
// closes and written text accumulate in the line.
struct Lines {
    MemoryDataLine sheet{"file:///t/main.xsl", kRSheet};
    MemoryDataLine source{"file:///t/in.xml", "<?xml-stylesheet type='text/xsl' href='main.xsl'?><doc/>"};
    MemoryDataLine out{"file:///t/out.txt"};
};

// Does nothing; it fills the first and the ninth slot of the handlers below.
void noEvent(void*, Processor*) {}

// The run's outputter reads option 0x4 from the situation: no meta element.
TEST(ProcessorRun, TheRunsOutputterTakesTheHtmlMetaOptionFromTheSituation)
{
    const std::string stylesheet = sheet("<xsl:output method='html'/><xsl:template match='/'><html><head/></html></xsl:template>");
    for (const bool suppressed : {false, true}) {
        Job job;
        if (suppressed)
            job.s.setFlag(SITUATION_NO_HTML_META);
        std::string out;
        ASSERT_EQ(job.transform(stylesheet, "<doc/>", out), 0u);
        // The html method adds a meta element inside head, so it must be there without the flag
        // and absent with it. Comparing the search result with suppressed covers both directions
        // in one line.
        EXPECT_EQ(out.find("<meta") == std::string::npos, suppressed) << out;
    }
}

TEST(ProcessorEntries, EveryEntryClosesItsOutputAsItsRowSays)
{
    // Lambdas that capture nothing convert to the plain function pointers the handler holds. They
    // ignore their arguments, so rows that use the handler are judged by their result code alone.
    static const SAXHandler handler{noEvent,
                                    [](void*, Processor*, const char*, const char**) {},
                                    [](void*, Processor*, const char*) {},
                                    [](void*, Processor*, const char*, const char*) {},
                                    [](void*, Processor*, const char*) {},
                                    [](void*, Processor*, const char*) {},
                                    [](void*, Processor*, const char*, const char*) {},
                                    [](void*, Processor*, const char*, std::int32_t) {},
                                    noEvent,
                                    nullptr, nullptr};
    // The DOM rows get host node 0 and fail: no start node, no source.
    const struct {
        TransformEntry entry;
        bool succeeds;
        // Closes are counted for failing rows too, and these differ: ENTRY_DOM_WITH_CS_TO_STREAM
        // fails but still closes its output once, while ENTRY_DOM_WITH_STREAM_TO_STREAM fails and
        // leaves it alone.
        int closes;
    } rows[] = {
        {ENTRY_WITH_CS, true, 1},
        {ENTRY_PS_WITH_CS, true, 2},
        {ENTRY_PS_WITH_STREAM, true, 1},
        {ENTRY_DOM_WITH_CS, false, 0},
        {ENTRY_EXT_DOM_WITH_CS_TO_STREAM, false, 1},
        {ENTRY_EXT_WITH_CS, true, 0},
        {ENTRY_EXT, true, 0},
        {ENTRY_DOM_WITH_CS_TO_STREAM, false, 1},
        {ENTRY_DOM_WITH_STREAM_TO_STREAM, false, 0},
        {ENTRY_DOM_WITH_STREAM, false, 0},
        {ENTRY_TRANSFORM, true, 2},
        {ENTRY_WITH_PI, true, 2},
    };
    for (const auto& row : rows) {
        // The compiled tree lives in the data lines of the processor that made it, so compiler has
        // to outlast the run. Both helper jobs are declared before job and are therefore destroyed
        // after it.
        Job compiler;
        Tree* compiled = compiler.compile(kRSheet);
        ASSERT_NE(compiled, nullptr);
        Job parser;
        Tree* parsed = nullptr;
        MemoryDataLine parsedLine("file:///t/in.xml", "<doc/>");
        ASSERT_EQ(engineParseSource(parser.s, *parser.p, parsedLine, parsed), 0u);

        Job job;
        // The entry that follows the processing instruction fetches main.xsl through the
        // situation, not from the stylesheet line, so it is served here as well.
        job.s.resources["file:///t/main.xsl"] = kRSheet;
        Lines lines;
        // Each row gets the same full set of arguments, and the entry takes the ones it needs.
        // Only the DOM node is left out, which is what makes those rows fail.
        EntryArgs a;
        a.compiled = compiled;
        a.parsed = parsed;
        a.stylesheetLine = &lines.sheet;
        a.sourceLine = &lines.source;
        a.outputLine = &lines.out;
        a.handler = &handler;
        // The enumerator is used directly as an index, so the order of kTransformEntries must
        // match that of TransformEntry.
        const EntryRow& r = kTransformEntries[row.entry];
        const std::uint32_t code = runEntry(r, job.s, *job.p, a);
        EXPECT_EQ(code == 0, row.succeeds) << r.name << " " << job.error();
        EXPECT_EQ(lines.out.closes, row.closes) << r.name;
        // Output is inspected only where the run succeeded and closed the line. substr(0, 1)
        // returns an empty string for empty output, so a missing result shows as a mismatch and
        // does not throw.
        if (row.succeeds && lines.out.closes) {
            EXPECT_EQ(lines.out.written.substr(0, 1), "r") << r.name;
        }
    }
}

TEST(ProcessorSax, HtmlAndTextOutputAreRefusedForSax)
{
    static const SAXHandler handler{noEvent, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, nullptr, noEvent, nullptr, nullptr};
    const struct {
        const char* method;
        std::uint32_t code;
        const char* argument;
    } cases[] = {
        {"html", 108, "Text format specified by 'xsl:output method=' is not appropriate."},
        {"text", 108, "Text format specified by 'xsl:output method=' is not appropriate."},
    };
    for (const auto& c : cases) {
        Job job;
        // The stylesheet has no templates, so the refusal can come only from the output method.
        // The same code must be both returned and recorded, with the fixed text as its argument.
        MemoryDataLine sheetLine("file:///t/main.xsl",
                                 sheet(std::string("<xsl:output method='") + c.method + "'/>"));
        MemoryDataLine source("file:///t/in.xml", "<doc/>");
        EXPECT_EQ(engineTransformExt(job.s, *job.p, source, sheetLine, &handler, nullptr), c.code) << c.method;
        EXPECT_EQ(job.error(), std::string("108 ") + c.argument) << c.method;
    }
    Job job;
    MemoryDataLine sheetLine("file:///t/main.xsl", sheet("<xsl:output method='xml'/>"));
    MemoryDataLine source("file:///t/in.xml", "<doc/>");
    // The xml method is acceptable, but the handler is null. The call must return 1, which keeps
    // this mistake of the caller apart from the 108 for an unsuitable method.
    EXPECT_EQ(engineTransformExt(job.s, *job.p, source, sheetLine, nullptr, nullptr), 1u);
}

}  // namespace

namespace {

TEST(ProcessorGlobals, KeysAndDecimalFormatsServeGlobalsDeclaredBeforeThem)
{
    // Both globals stand before the key and the format they use, so those declarations must be in
    // place before any global is evaluated. Two of the three items have v equal to a, giving 2.
    // The format swaps the separators, so 1234.5 is written as 1.234,5.
    const std::string stylesheet = textSheet(
        "<xsl:variable name='g' select='count(key(\"k\", \"a\"))'/>"
        "<xsl:variable name='f' select='format-number(1234.5, \"#.##0,0\", \"eu\")'/>"
        "<xsl:key name='k' match='item' use='@v'/>"
        "<xsl:decimal-format name='eu' decimal-separator=',' grouping-separator='.'/>"
        "<xsl:template match='/'><xsl:value-of select='concat($g, \"|\", $f)'/></xsl:template>");
    Job job;
    std::string out;
    EXPECT_EQ(job.transform(stylesheet, "<doc><item v='a'/><item v='a'/><item v='b'/></doc>", out), 0u)
        << job.error();
    EXPECT_EQ(out, "2|1.234,5");
}

TEST(ProcessorDocuments, OneTreePerDocumentInARun)
{
    // Both refs name the same file, so document() returns one root node and the count is 1; two
    // trees would give 2. A fragment does not make a new tree, so the generated ids agree. The
    // last part counts the two p elements.
    const std::string stylesheet = textSheet(
        "<xsl:template match='/'><xsl:value-of select='concat(count(document(//ref/@href)), \"|\","
        " generate-id(document(\"o.xml\")) = generate-id(document(\"o.xml#x\")), \"|\","
        " count(document(\"o.xml\")/o/p))'/></xsl:template>");
    Job job;
    job.s.resources["file:///t/o.xml"] = "<o><p/><p/></o>";
    std::string out;
    EXPECT_EQ(job.transform(stylesheet, "<doc><ref href='o.xml'/><ref href='o.xml'/></doc>", out), 0u)
        << job.error();
    EXPECT_EQ(out, "1|true|2");
    // o.xml is asked for through several document() calls, with and without the fragment, but is
    // requested only once in the run.
    int opened = 0;
    for (const RecordedRequest& r : job.s.requests)
        opened += r.uri == "file:///t/o.xml";
    EXPECT_EQ(opened, 1);
}

}  // namespace

namespace {

// Kept outside the test because the handler needs a plain function pointer, and a lambda that
// captured a local counter would not convert to one.
int startDocuments = 0;

TEST(ProcessorSax, ARunsHandlerIsForgottenWhenTheRunEnds)
{
    // The run yields a single empty element and must succeed although the four slots in the middle
    // are null.
    static const SAXHandler counting{[](void*, Processor*) { ++startDocuments; },
                                     [](void*, Processor*, const char*, const char**) {},
                                     [](void*, Processor*, const char*) {},
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     [](void*, Processor*, const char*, std::int32_t) {},
                                     [](void*, Processor*) {},
                                     nullptr, nullptr};
    const std::string stylesheet = sheet("<xsl:template match='/'><r/></xsl:template>");
    Job job;
    MemoryDataLine sheetLine("file:///t/main.xsl", stylesheet);
    MemoryDataLine source("file:///t/in.xml", "<doc/>");
    // The counter outlives the test body, so it is reset in case the test runs more than once in a
    // process.
    startDocuments = 0;
    EXPECT_EQ(engineTransformExt(job.s, *job.p, source, sheetLine, &counting, nullptr), 0u) << job.error();
    EXPECT_EQ(startDocuments, 1);
    std::string out;
    // The same processor now writes to an ordinary line. The counter must stay at 1 and the
    // element must appear in out; a handler kept from the first run would receive the events
    // instead.
    EXPECT_EQ(job.transform(stylesheet, "<doc/>", out), 0u);
    EXPECT_EQ(startDocuments, 1);
    EXPECT_NE(out.find("<r/>"), std::string::npos) << out;
}

}  // namespace

namespace {

TEST(ProcessorEntries, DocumentsReadDuringAnXmlStylesheetRunAreNotSearchedForReferences)
{
    Job job;
    job.s.resources["file:///t/main.xsl"] =
        textSheet("<xsl:template match='/'><xsl:value-of select='count(document(\"other.xml\")/o)'/></xsl:template>");
    // The document read during the run carries its own stylesheet reference, pointing to a
    // fragment that nothing in it answers. Following that reference would disturb the run; treated
    // as plain data, the document has one o element and the output is "1".
    job.s.resources["file:///t/other.xml"] = "<?xml-stylesheet type='text/xsl' href='#inside'?><o/>";
    MemoryDataLine source("file:///t/in.xml", "<?xml-stylesheet type='text/xsl' href='main.xsl'?><doc/>");
    MemoryDataLine out("file:///t/out.txt");
    EXPECT_EQ(engineTransformWithPI(job.s, *job.p, source, out), 0u) << job.error();
    EXPECT_EQ(out.written, "1");
}

}  // namespace

namespace {

TEST(ProcessorGlobals, HostParametersAreStringsBoundByTheirWholeName)
{
    const std::string stylesheet = sheet(
        "<xsl:output method='text'/>"
        "<xsl:param name='a:p' xmlns:a='urn:a' select='\"prefixed\"'/><xsl:param name='n' select='0'/>"
        "<xsl:template match='/' xmlns:a='urn:a'><xsl:value-of select='concat($a:p, \"|\", $n + 1, \"|\", "
        "string($n) = \"007\")'/></xsl:template>");
    Job job;
    // The host's name is taken whole, and its prefix is not resolved to urn:a, so it does not
    // reach the declared a:p and the default "prefixed" stays.
    engineAddParam(job.s, *job.p, "a:p", "given");
    // The value stays the string "007". Arithmetic converts it, so $n + 1 is 8, while string($n)
    // still has its zeros; a value stored as a number would give "7" and make the comparison
    // false.
    engineAddParam(job.s, *job.p, "n", "007");
    std::string out;
    EXPECT_EQ(job.transform(stylesheet, "<doc/>", out), 0u) << job.error();
    EXPECT_EQ(out, "prefixed|8|true");
}

}  // namespace

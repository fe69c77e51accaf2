// The tree builder over the XML parser: documents in every input encoding
// (whole and one byte per read), shapes, names, namespaces, stamps, parse
// errors with their places, limits written back, external entities, the
// read and converter failures, and the stylesheet rules.
#include <gtest/gtest.h>

#include "engine/tree/domprovider.h"
#include "engine/tree/hooks.h"
#include "engine/tree/treebuilder.h"
#include "engine/tree/xslnames.h"
#include "recording_outputter.h"
#include "tests/support/memory_dataline.h"
#include "tests/support/recording_situation.h"
#include "tests/support/test_memory.h"
#include "tree_fixture.h"

namespace {

const char kBase[] = "file:///docs/doc.xml";

// Holds one parse and what it leaves behind: the situation with its messages and requests, and the
// tree. Flags, limits, resources and handlers must be set on s before run, so tests that need them
// use the default constructor; the other one parses at once. result stays -1 until a parse has
// returned, apart from 0 for success and 1 for failure.
struct Parsed {
    RecordingSituation s;
    std::unique_ptr<Tree> t;
    int result = -1;

    Parsed() = default;
    explicit Parsed(const std::string& bytes, int chunk = 1 << 30, int stylesheet = 0) { run(bytes, chunk, stylesheet); }
    // chunk limits the bytes handed over per read; 1 << 30 is larger than any document here. The
    // data line and the builder are gone when this returns, so later checks rest on the tree and
    // the situation alone.
    void run(const std::string& bytes, int chunk = 1 << 30, int stylesheet = 0)
    {
        t = std::make_unique<Tree>(Str(kBase), stylesheet);
        MemoryDataLine line("doc.xml", bytes, chunk);
        TreeBuilder builder(s);
        Str base(kBase);
        result = builder.parseDataLine(s, t.get(), &line, &base);
    }
    // Takes the root's first child for the document element, so it does not fit documents with a
    // comment or processing instruction in front.
    Element* doc() { return toE(childAt(*t, {0})); }
    std::string value()
    {
        DStr v;
        Context none;
        t->getRoot().value(s, v, none);
        return text(v);
    }
    // Flattens the tree into one string, each event followed by a bar. Events for the binding of
    // the prefix xml are left out; rfind with position 0 tests just the start of the event.
    std::string copy()
    {
        RecordingOutputter out;
        t->getRoot().copy(s, out);
        std::string all;
        for (const std::string& e : out.events)
            if (e.rfind("ns xml=", 0) != 0)
                all += e + "|";
        return all;
    }
};

// A fake encoding: ASCII as it is, 0x80 is U+00E9, 0xC0 0x01 is U+00E8 and
// 0xE0 0x01 0x01 is U+00EA; other bytes cannot be converted.
struct FakeEncoding {
    // opens and closes show whether a handle is given back; converts shows how often a converter
    // without progress is called again.
    int opens = 0, closes = 0, converts = 0;
    bool greedy = false;    // claims one input byte more than it was given
    bool stuck = false;     // answers "output full" without doing anything
    bool throwing = false;  // throws from convert

    static EncHandle open(void* self, Processor*, int, const char*)
    {
        ++static_cast<FakeEncoding*>(self)->opens;
        return 7;
    }
    static int close(void* self, Processor*, EncHandle)
    {
        ++static_cast<FakeEncoding*>(self)->closes;
        return 0;
    }
    // Answers 0 when the input is used up, 1 when it ends inside a character, 2 when the output is
    // full and 3 for bytes that cannot be converted. In the loop the pointers and counters move by
    // whole characters, so they stand at the first byte not yet converted whatever the answer.
    static int convert(void* selfData, Processor*, EncHandle, const char** input, std::size_t* inputLeft, char** output,
                       std::size_t* outputLeft)
    {
        FakeEncoding* self = static_cast<FakeEncoding*>(selfData);
        ++self->converts;
        if (self->throwing)
            throw std::runtime_error("converter failure");
        if (self->stuck)
            return 2;
        // Steps one byte past the end of the input and reports success, so the caller must compare
        // the new position with what it passed in.
        if (self->greedy) {
            *input += *inputLeft + 1;
            *inputLeft = 0;
            return 0;
        }
        while (*inputLeft) {
            const unsigned char b = static_cast<unsigned char>(**input);
            const char* out;
            std::size_t take = 1, n;
            if (b < 0x80) {
                out = *input;
                n = 1;
            } else if (b == 0x80) {
                out = "\xC3\xA9";
                n = 2;
            } else if (b == 0xC0 || b == 0xE0) {
                // 0xC0 0x01 is U+00E8, 0xE0 0x01 0x01 is U+00EA.
                take = b == 0xC0 ? 2 : 3;
                // The first byte stays unread, so the caller has to offer it again with the bytes
                // that follow. For 0xE0 with a single 0x01 behind it, inputLeft is 2 and take is
                // 3.
                if (*inputLeft < take)
                    return 1;
                for (std::size_t k = 1; k < take; ++k)
                    if (static_cast<unsigned char>((*input)[k]) != 0x01)
                        return 3;
                out = b == 0xC0 ? "\xC3\xA8" : "\xC3\xAA";
                n = 2;
            } else {
                return 3;
            }
            // Tested before anything is written: with one byte of room left, a two-byte character
            // is put off as a whole.
            if (*outputLeft < n)
                return 2;
            std::memcpy(*output, out, n);
            *output += n;
            *outputLeft -= n;
            *input += take;
            *inputLeft -= take;
        }
        return 0;
    }
    // Passes this as the callbacks' self, so the object must live until the parses that use it are
    // over, and registration has to come before run.
    void registerOn(RecordingSituation& s)
    {
        s.useFakeProcessor();
        s.registerHandler(open, convert, close, "X-FAKE", 0, this);
    }
};

// For ASCII text only: a zero byte per character widens it, so < becomes 3C 00 in little-endian
// and 00 3C in big-endian order.
std::string utf16(const std::string& ascii, bool bigEndian, bool bom)
{
    std::string out;
    if (bom)
        out += bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char c : ascii) {
        // Appended as a char: as a string literal the zero byte would count as empty and add
        // nothing.
        if (bigEndian)
            out += '\0';
        out += c;
        if (!bigEndian)
            out += '\0';
    }
    return out;
}

}  // namespace

TEST(TreeBuilder, DocumentsInEachInputEncoding)
{
    // Expected values are UTF-8 whatever the input: B9 in ISO-8859-2 and 9A in windows-1250 are
    // both U+0161 and come out as C5 A1. UTF-16 without a byte order mark has to be recognised by
    // its first bytes, before the declaration can be read.
    const std::string doc = "<a x='1'>t\xC3\xA9</a>";
    struct Case {
        const char* name;
        std::string bytes;
        std::string attribute;
        std::string value;
    } cases[] = {
        {"utf-8", doc, "1", "t\xC3\xA9"},
        {"utf-8 declared", "<?xml version='1.0' encoding='UTF-8'?>" + doc, "1", "t\xC3\xA9"},
        {"utf-16le with bom", utf16("<a x='1'>t</a>", false, true), "1", "t"},
        {"utf-16be with bom", utf16("<a x='1'>t</a>", true, true), "1", "t"},
        {"utf-16 declared", utf16("<?xml version='1.0' encoding='UTF-16'?><a x='1'>t</a>", false, false), "1", "t"},
        {"iso-8859-1", "<?xml version='1.0' encoding='ISO-8859-1'?><a x='\xE9'>t\xE9</a>", "\xC3\xA9", "t\xC3\xA9"},
        {"us-ascii", "<?xml version='1.0' encoding='US-ASCII'?><a x='1'>t</a>", "1", "t"},
        {"iso-8859-2", "<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?><a x='\xB1'>t\xB9</a>", "\xC4\x85", "t\xC5\xA1"},
        {"windows-1250", "<?xml version='1.0' encoding='windows-1250'?><a x='1'>\x9A</a>", "1", "\xC5\xA1"},
        {"fake handler", "<?xml version='1.0' encoding='X-FAKE'?><a x='\x80'>t\xC0\x01</a>", "\xC3\xA9", "t\xC3\xA8"},
    };
    // The small reads cut UTF-16 units, two-byte characters and the declaration itself, and must
    // give the same result as large ones.
    for (const Case& c : cases)
        for (int chunk : {1 << 30, 1, 3}) {
            Parsed p;
            FakeEncoding fake;
            fake.registerOn(p.s);
            p.run(c.bytes, chunk);
            ASSERT_EQ(p.result, 0) << c.name << " chunk " << chunk << " "
                                   << (p.s.messages.empty() ? "" : p.s.messages[0].arg2);
            EXPECT_EQ(text(p.doc()->atts.att(0)->textStr()), c.attribute) << c.name;
            EXPECT_EQ(p.value(), c.value) << c.name << " chunk " << chunk;
            // One handle serves the whole document, however many reads it takes.
            if (std::string(c.name) == "fake handler") {
                EXPECT_EQ(fake.opens, 1);
                EXPECT_EQ(fake.closes, 1);
            }
        }
}

TEST(TreeBuilder, ShapeNamesNamespacesAndStamps)
{
    Parsed p("<?xml version='1.0'?>\n<!--c--><r xmlns='urn:d' xmlns:p='urn:p' p:a='1' b='2'>\n"
             " <p:e>x<![CDATA[y]]>z</p:e><?pi data?><f/></r><!--end-->");
    ASSERT_EQ(p.result, 0) << (p.s.messages.empty() ? "" : p.s.messages[0].arg2);
    Tree& t = *p.t;
    ASSERT_EQ(t.getRoot().children.count(), 3);
    EXPECT_EQ(t.getRoot().children.item(0)->kind(), VT_COMMENT);
    Element* r = toE(t.getRoot().children.item(1));
    EXPECT_EQ(text(t.idToStr(r->name.uri)), "urn:d");
    EXPECT_EQ(r->name.prefix, kNoNameId);
    EXPECT_EQ(r->line, 2u);
    ASSERT_EQ(r->atts.count(), 2);
    EXPECT_EQ(text(t.idToStr(r->atts.att(0)->name.uri)), "urn:p");
    EXPECT_EQ(text(t.idToStr(r->atts.att(0)->name.prefix)), "p");
    EXPECT_EQ(r->atts.att(1)->name.uri, kNoNameId);  // no default namespace for attributes
    EXPECT_EQ(r->atts.att(0)->code, XSLA_NONE);
    Element* e = toE(r->children.item(1));
    EXPECT_EQ(text(t.idToStr(e->name.uri)), "urn:p");
    EXPECT_EQ(text(t.idToStr(e->name.prefix)), "p");
    // Plain text, a CDATA section and plain text again end up as one vertex.
    ASSERT_EQ(e->children.count(), 1);
    EXPECT_EQ(text(toText(e->children.item(0))->textStr()), "xyz");
    EXPECT_EQ(r->children.item(2)->kind(), VT_PI);
    EXPECT_EQ(text(toPI(r->children.item(2))->textStr()), "data");
    Element* f = toE(r->children.item(3));
    // f declares nothing and takes urn:d from r, unlike the attribute b above.
    EXPECT_EQ(text(t.idToStr(f->name.uri)), "urn:d");

    // In-scope namespaces, innermost declaration first; the xml binding last.
    DOMProviderStandard dom;
    const NodeHandle fh = reinterpret_cast<NodeHandle>(f);
    // Two bindings come from r and the third is xml. r declares the default namespace before p,
    // and the list gives p first.
    ASSERT_EQ(dom.getNamespaceCount(fh), 3);
    EXPECT_STREQ(dom.getNodeNameLocalNoCopy(dom.getNamespaceNo(fh, 0)), "p");
    EXPECT_STREQ(dom.getNodeValue(dom.getNamespaceNo(fh, 1)), "urn:d");
    EXPECT_STREQ(dom.getNodeValue(dom.getNamespaceNo(fh, 2)), kXmlNamespace);

    // Stamps follow document order.
    const Vertex* order[] = {&t.getRoot(), t.getRoot().children.item(0), r, r->atts.item(0), r->atts.item(1),
                             r->children.item(0), e, e->children.item(0), r->children.item(2), f,
                             t.getRoot().children.item(2)};
    // Strictly rising, so no two of these share a stamp; attributes stand between their element
    // and its first child.
    for (std::size_t i = 1; i < sizeof order / sizeof order[0]; ++i)
        EXPECT_LT(order[i - 1]->stamp, order[i]->stamp) << i;
    EXPECT_EQ(p.s.messages.size(), 0u);
}

TEST(TreeBuilder, NamesAlikeInLengthAndEdgesStayApart)
{
    // Same length, first, middle and last byte: names the builder's name
    // cache cannot tell apart without their text.
    Parsed p("<r><abxa q:abxa='1' xmlns:q='urn:q'/><acxa acxa='2'/><abxa abxa='3'/><a/><abxa/></r>");
    ASSERT_EQ(p.result, 0);
    // A wrong hit would show here as a changed name. abxa occurs as an element, as an attribute in
    // urn:q and as an attribute without a namespace, so even a name with the same text must not
    // carry over the uri of an earlier use.
    EXPECT_EQ(p.copy(), "start r|start abxa|ns q=urn:q|attr q:abxa {urn:q}|text 1|/attr|/abxa|start acxa|attr acxa|"
                        "text 2|/attr|/acxa|start abxa|attr abxa|text 3|/attr|/abxa|start a|/a|start abxa|/abxa|/r|");
}

TEST(TreeBuilder, ParseErrorsArriveWithCodePlaceAndText)
{
    struct Case {
        const char* doc;
        int parserCode;
        std::uint32_t line;
    } cases[] = {
        {"<a>\n<b></a>", 7, 2},
        {"<a x='1' x='2'/>", 8, 1},
        {"", 3, 1},
        {"<a>&undefined;</a>", 11, 1},
        {"<a/><b/>", 9, 1},
        {"<p:a/>", 27, 1},
    };
    for (const Case& c : cases) {
        Parsed p(c.doc);
        EXPECT_EQ(p.result, 1) << c.doc;
        ASSERT_EQ(p.s.messages.size(), 1u) << c.doc;
        const RecordedMessage& m = p.s.messages[0];
        // The situation sees the one code 2 for these errors; the parser's number and wording
        // travel as the two arguments.
        EXPECT_EQ(m.code, 2) << c.doc;
        EXPECT_EQ(m.arg1, std::to_string(c.parserCode)) << c.doc;
        EXPECT_EQ(m.arg2, XML_GetErrorText(static_cast<XML_ErrorCode>(c.parserCode))) << c.doc;
        EXPECT_EQ(m.file, "doc.xml") << c.doc;
        EXPECT_EQ(m.line, c.line) << c.doc;
        EXPECT_EQ(p.s.getError(), 2u);
    }
}

TEST(TreeBuilder, MalformedDeclarationIsLeftToTheParser)
{
    // The encoding value has no quotes: detection falls back to UTF-8.
    Parsed p("<?xml version='1.0' encoding=ISO-8859-2?><a/>");
    EXPECT_EQ(p.result, 1);
    ASSERT_EQ(p.s.messages.size(), 1u);
    // An ordinary parser error, without the 69 of a missing converter.
    EXPECT_EQ(p.s.messages[0].code, 2);
    EXPECT_FALSE(p.s.hasMessage(MT_ERROR, 69));
}

TEST(TreeBuilder, UnrecognisableStartsAndWideEncodings)
{
    // Neither a byte order mark nor an encoding name is there: the zero byte after < must be
    // enough to recognise UTF-16.
    Parsed wide(utf16("<?xml version='1.0'?><a/>", false, false));
    EXPECT_EQ(wide.result, 0);
    // The length 8 is given because a plain C string would end at the first zero byte. Detection
    // merely warns with 95, yet the result is 1, since these bytes are no XML document.
    Parsed odd(std::string("\x00\x00\x00\x01<a/>", 8));
    EXPECT_TRUE(odd.s.hasMessage(MT_WARNING, 95));
    EXPECT_EQ(odd.result, 1);
    // The letter a is written as a hex escape because, right behind the escape for zero, a plain a
    // would be read as one more hex digit.
    Parsed ucs4(std::string("\x00\x00\x00<\x00\x00\x00\x61", 8));
    EXPECT_TRUE(ucs4.s.hasMessage(MT_ERROR, 69));  // no converter for it
    EXPECT_EQ(ucs4.s.messages.back().arg1, "ISO-10646-UCS-4");
}

TEST(TreeBuilder, LimitsAreWrittenBackAfterEveryParse)
{
    {
        Parsed p;
        // Without a limit handler the values 10 do not last: after the parse the three limits read
        // kUnlimited.
        for (int k = 0; k < 3; ++k)
            p.s.setLiveLimit(k, 10);
        p.run("<a><b/><c/></a>");
        ASSERT_EQ(p.result, 0);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(p.s.getLiveLimit(k), kUnlimited) << k;
    }
    // The elements a, b and c take limit 0 from 100 to 97. The second document breaks at its last
    // end tag, after the same three elements, and must leave the same numbers, so the write-back
    // also happens when the parse fails.
    for (const char* doc : {"<a><b/><c/></a>", "<a><b/><c/></x>"}) {
        Parsed p;
        p.s.setLimitHandlerPresent(1);
        p.s.setLiveLimit(0, 100);
        p.s.setLiveLimit(1, 50);
        p.s.setLiveLimit(2, 20);
        p.run(doc);
        EXPECT_EQ(p.s.getLiveLimit(0), 97u) << doc;
        EXPECT_EQ(p.s.getLiveLimit(1), 50u) << doc;
        EXPECT_FALSE(p.s.isParseRunning());
    }
}

TEST(TreeBuilder, ExternalEntitiesComeThroughTheSituation)
{
    // Three entities with different fates: e has a system identifier alone, pub a public one as
    // well, and gone has no resource behind it.
    const std::string dtd = "<!DOCTYPE a [<!ENTITY e SYSTEM 'e.ent'><!ENTITY pub PUBLIC '-//x' 'pub.ent'>"
                            "<!ENTITY gone SYSTEM 'gone.ent'>]>";
    {
        Parsed p;
        p.s.resources["file:///docs/e.ent"] = "<b>in entity</b>";
        p.s.resources["file:///docs/pub.ent"] = "<c/>";
        p.run(dtd + "<a>&e;&pub;&gone;</a>");
        ASSERT_EQ(p.result, 0) << (p.s.messages.empty() ? "" : p.s.messages[0].arg2);
        EXPECT_EQ(p.copy(), "start a|start b|text in entity|/b|start c|/c|/a|");
        Element* b = toE(p.doc()->children.item(0));
        // b knows the entity's URI as its base, while its module uses the lists of the main
        // module.
        EXPECT_EQ(b->module->baseURI, "file:///docs/e.ent");
        EXPECT_EQ(&b->module->lists(), p.t->module(0));
        // gone is asked for too, but adds no content, no message and no failure.
        ASSERT_EQ(p.s.requests.size(), 3u);
        EXPECT_EQ(p.s.requests[0].uri, "file:///docs/e.ent");
        EXPECT_EQ(p.s.requests[1].publicId, "-//x");
        EXPECT_TRUE(p.s.messages.empty());
    }
    {
        // Without option 0x2 an entity with a public identifier is skipped;
        // with 0x80 every entity is.
        Parsed p;
        p.s.clearFlag(SITUATION_READ_PUBLIC_ENTITIES);
        p.s.resources["file:///docs/e.ent"] = "<b/>";
        p.s.resources["file:///docs/pub.ent"] = "<c/>";
        p.run(dtd + "<a>&e;&pub;</a>");
        EXPECT_EQ(p.copy(), "start a|start b|/b|/a|");
        Parsed q;
        q.s.setFlag(SITUATION_NO_ENTITIES);
        q.run(dtd + "<a>&e;</a>");
        EXPECT_EQ(q.copy(), "start a|/a|");
        // The refusal comes before the situation is asked, so not even a request is recorded.
        EXPECT_TRUE(q.s.requests.empty());
    }
}

TEST(TreeBuilder, ChildrenGetExactBlocksAlsoWhenTheParseFails)
{
    // Every daddy's children sit in a block of exactly their number, in
    // order, their indexes their places; the daddies still open when the
    // parse fails (a, d) keep the children they had, and the entity's
    // children come in between.
    for (const bool wellFormed : {true, false}) {
        Parsed p;
        p.s.resources["file:///docs/e.ent"] = "<x/>u<y/>";
        // The failing variant puts a lone < behind this, so the error comes with a and d still
        // open. The texts t and u stay apart because x stands between them.
        const std::string body = "<a><b>x</b><c/>t&e;<d><e/>";
        p.run("<!DOCTYPE a [<!ENTITY e SYSTEM 'e.ent'>]>" + body + (wellFormed ? "</d></a>" : "<"));
        EXPECT_EQ(p.result, wellFormed ? 0 : 1);
        EXPECT_EQ(p.copy(), "start a|start b|text x|/b|start c|/c|text t|start x|/x|text u|start y|/y|start d|start e|/e|/d|/a|");
        // The walk reports a vertex on the way in and on the way out; the test for entering checks
        // a daddy once.
        walkSubtree(&p.t->getRoot(), WALK_NO_NAMESPACES, false, [&](Vertex* v, bool entering) {
            if (entering && v->isDaddy()) {
                const ChildList& children = toD(v)->children;
                // No spare room: for a's seven children a list grown by doubling would have room
                // for eight.
                EXPECT_EQ(children.allocated(), children.count());
                for (int i = 0; i < children.count(); ++i) {
                    EXPECT_EQ(children.item(i)->index, static_cast<std::uint32_t>(i));
                    EXPECT_EQ(children.item(i)->parent, v);
                }
            }
            return 0;
        });
    }
}

TEST(TreeBuilder, VerticesKnowTheModuleTheyWereBuiltIn)
{
    // Text, comments and processing instructions at the top of an entity
    // belong to the entity although their parent does not; attributes and
    // vertices inside the entity's elements go with their parent.
    Parsed p;
    // The comment c0 stands between t0 and t1, so the two texts cannot join. a gets six children:
    // t0 and c0 from the document, then t1, c, the instruction and b from the entity.
    p.s.resources["file:///docs/e.ent"] = "t1<!--c--><?p d?><b k='v'>t2</b>";
    p.run("<!DOCTYPE a [<!ENTITY e SYSTEM 'e.ent'>]><a n='1'>t0<!--c0-->&e;</a>");
    ASSERT_EQ(p.result, 0);
    Element* a = p.doc();
    const SubtreeInfo* main = p.t->module(0);
    ASSERT_EQ(a->children.count(), 6);
    Element* b = toE(a->children.item(5));
    const SubtreeInfo* entity = b->module;
    ASSERT_NE(entity, main);
    EXPECT_EQ(entity->baseURI, "file:///docs/e.ent");
    const struct {
        Vertex* vertex;
        const SubtreeInfo* module;
    } cases[] = {
        {a, main}, {a->atts.item(0), main}, {a->children.item(0), main}, {a->children.item(1), main},
        {a->children.item(2), entity}, {a->children.item(3), entity}, {a->children.item(4), entity},
        {b, entity}, {b->atts.item(0), entity}, {b->children.item(0), entity},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.vertex->getModule(), c.module) << c.vertex->kind() << " at " << c.vertex->index;
    EXPECT_EQ(a->children.item(2)->kind(), static_cast<std::uint32_t>(VT_TEXT));
    EXPECT_EQ(toText(a->children.item(2))->textStr(), "t1");
}

TEST(TreeBuilder, ErrorsInsideEntitiesAndNestingBeyondTheLimit)
{
    Parsed bad;
    // The entity ends with b still open. The message names the entity, not doc.xml, and is the
    // only one: the outer parse fails with it but does not report again.
    bad.s.resources["file:///docs/e.ent"] = "<b>";
    bad.run("<!DOCTYPE a [<!ENTITY e SYSTEM 'e.ent'>]><a>&e;</a>");
    EXPECT_EQ(bad.result, 1);
    ASSERT_EQ(bad.s.messages.size(), 1u);
    EXPECT_EQ(bad.s.messages[0].code, 2);
    EXPECT_EQ(bad.s.messages[0].file, "file:///docs/e.ent");

    // Entity k refers to entity k + 1, 70 deep.
    Parsed deep;
    std::string decls;
    for (int k = 0; k < 70; ++k)
        decls += "<!ENTITY e" + std::to_string(k) + " SYSTEM 'e" + std::to_string(k) + ".ent'>";
    // e69 refers to e70, which is not declared, but the depth limit is reached first.
    for (int k = 0; k < 70; ++k)
        deep.s.resources["file:///docs/e" + std::to_string(k) + ".ent"] = "<x>&e" + std::to_string(k + 1) + ";</x>";
    deep.run("<!DOCTYPE a [" + decls + "]><a>&e0;</a>");
    EXPECT_EQ(deep.result, 1);
    ASSERT_FALSE(deep.s.messages.empty());
    EXPECT_EQ(deep.s.messages[0].code, 2);
    // 21 is the parser's number for a failure in handling an external entity. The requests stop at
    // exactly kMaxEntityDepth, so the entity that goes too deep is refused before it is asked for.
    EXPECT_EQ(deep.s.messages[0].arg1, "21");
    EXPECT_EQ(deep.s.requests.size(), static_cast<std::size_t>(TreeBuilder::kMaxEntityDepth));
}

TEST(TreeBuilder, EntityContentInheritsXmlSpace)
{
    Parsed p;
    p.s.resources["file:///docs/e.ent"] = "<b><c xml:space='default'/></b>";
    p.run("<!DOCTYPE a [<!ENTITY e SYSTEM 'e.ent'>]><a xml:space='preserve'>&e;</a>");
    ASSERT_EQ(p.result, 0);
    Element* b = toE(p.doc()->children.item(0));
    // preserve is set outside the entity and has to reach b inside it; c then sets it back for
    // itself.
    EXPECT_EQ(p.doc()->preserveSpace(), 1u);
    EXPECT_EQ(b->preserveSpace(), 1u);
    EXPECT_EQ(toE(b->children.item(0))->preserveSpace(), 0u);
}

namespace {

// Fails at a chosen read and otherwise hands out its input four bytes at a time.
class FailingLine : public MemoryDataLine {
public:
    FailingLine(std::string input, int failAt) : MemoryDataLine("broken.xml", std::move(input), 4), failAt_(failAt) {}
    int get(Situation& s, char* buffer, int size) override
    {
        // Compared before the base class reads, so with 0 not one byte arrives.
        if (reads == failAt_)
            return -1;
        return MemoryDataLine::get(s, buffer, size);
    }

private:
    int failAt_;
};

}  // namespace

TEST(TreeBuilder, ReadFailureReportsTheDataLine)
{
    // 0 fails before the encoding can be detected, the others later. The report is the single
    // message 63 with the data line's name, not a parse error about a document that ends early.
    for (int failAt : {0, 3, 9}) {
        RecordingSituation s;
        Tree t(Str("broken.xml"), 0);
        FailingLine line(std::string("<a>") + std::string(40000, 'x') + "</a>", failAt);
        TreeBuilder builder(s);
        EXPECT_EQ(builder.parseDataLine(s, &t, &line, nullptr), 1) << failAt;
        ASSERT_EQ(s.messages.size(), 1u);
        EXPECT_EQ(s.messages[0].code, 63);
        EXPECT_EQ(s.messages[0].arg1, "broken.xml");
    }
}

TEST(TreeBuilder, ConverterFaultsAreInputThatCannotBeConverted)
{
    const std::string doc = "<?xml version='1.0' encoding='X-FAKE'?><a>t</a>";
    struct Case {
        const char* name;
        std::string bytes;
        bool greedy, stuck;
    } cases[] = {
        {"illegal byte", "<?xml version='1.0' encoding='X-FAKE'?><a>\xF0</a>", false, false},
        {"partial character at the end", "<?xml version='1.0' encoding='X-FAKE'?><a/>\xC0", false, false},
        {"takes more than given", doc, true, false},
        {"output full without progress", doc, false, true},
    };
    // The illegal byte makes convert answer 3. The lone 0xC0 makes it answer 1 with no input to
    // come, so the wait for the rest has to end as an error. The last two admit no fault: greedy
    // answers 0 and stuck 2, and the builder must notice for itself.
    for (const Case& c : cases) {
        Parsed p;
        FakeEncoding fake;
        fake.greedy = c.greedy;
        fake.stuck = c.stuck;
        fake.registerOn(p.s);
        p.run(c.bytes);
        EXPECT_EQ(p.result, 1) << c.name;
        ASSERT_EQ(p.s.messages.size(), 1u) << c.name;
        EXPECT_EQ(p.s.messages[0].code, 3) << c.name;
        // Like 69 this names the encoding, but here a converter was found and the conversion
        // failed.
        EXPECT_EQ(p.s.messages[0].arg1, "X-FAKE") << c.name;
        EXPECT_EQ(fake.closes, fake.opens) << c.name;
        // stuck would answer 2 for ever; the bound shows that the builder gives up after a few
        // calls without progress.
        EXPECT_LT(fake.converts, 10) << c.name;
    }
    Parsed p;
    FakeEncoding fake;
    fake.throwing = true;
    fake.registerOn(p.s);
    // The exception passes through parseDataLine to the caller; on the way the converter is closed
    // and the parse marked as over.
    EXPECT_THROW(p.run(doc), std::runtime_error);
    EXPECT_EQ(fake.closes, 1);
    EXPECT_FALSE(p.s.isParseRunning());
}

TEST(TreeBuilder, ACharacterCutByTheBlockEndWaitsForTheNextReads)
{
    // The three-byte character straddles the end of the first 16384-byte
    // block and the rest arrives one byte per read: the converter takes
    // nothing until the character is whole.
    std::string doc = "<?xml version='1.0' encoding='X-FAKE'?><a>";
    // Padding brings the document to 16383 bytes, so 0xE0 is the last byte of the first block and
    // the two 0x01 bytes open the next.
    doc += std::string(16383 - doc.size(), 'x');
    doc += "\xE0\x01\x01</a>";
    Parsed p;
    FakeEncoding fake;
    fake.registerOn(p.s);
    p.run(doc, 1);
    ASSERT_EQ(p.result, 0) << (p.s.messages.empty() ? "" : p.s.messages[0].arg1);
    // U+00EA takes two bytes in UTF-8, though three in the input.
    EXPECT_EQ(p.value().substr(p.value().size() - 2), "\xC3\xAA");
}

TEST(TreeBuilder, UnknownEncodingWithoutHandlerIs69)
{
    Parsed p("<?xml version='1.0' encoding='X-NONE'?><a/>");
    EXPECT_EQ(p.result, 1);
    // No handler is registered, so the search for a converter fails and the code is 69, not the 3
    // of a failed conversion.
    ASSERT_EQ(p.s.messages.size(), 1u);
    EXPECT_EQ(p.s.messages[0].code, 69);
    EXPECT_EQ(p.s.messages[0].arg1, "X-NONE");
}

TEST(TreeBuilder, ManyAttributesBuildInLinearTime)
{
    std::string doc = "<a";
    // 100000 different names on one element. Nothing is timed: comparing each attribute with those
    // before it would take some 5 billion steps and show as a very long run.
    for (int i = 0; i < 100000; ++i)
        doc += " a" + std::to_string(i) + "='" + std::to_string(i) + "'";
    doc += "/>";
    Parsed p(doc);
    ASSERT_EQ(p.result, 0);
    EXPECT_EQ(p.doc()->atts.count(), 100000);
    EXPECT_EQ(text(p.doc()->atts.att(99999)->textStr()), "99999");
}

// Texts are gathered from many parser events (entity references, reads of a
// few bytes) in one buffer that later texts reuse: each text keeps exactly
// its own bytes, after a long one (past the size the buffer keeps) and
// around short ones.
TEST(TreeBuilder, TextsFromManyPiecesKeepExactlyTheirBytes)
{
    std::string longText;
    // Seven bytes in the document become three in the text: 140000 bytes are read and 60000 kept.
    for (int i = 0; i < 20000; ++i)
        longText += "x&amp;y";
    std::string expectedLong;
    for (int i = 0; i < 20000; ++i)
        expectedLong += "x&y";
    // The order matters: bytes left over from the long text would show in a<b or c, and the second
    // long text needs the room again after short ones.
    const std::string doc = "<d><p>" + longText + "</p><p>a&lt;b</p><p>c</p><p>" + longText + "z</p><p/><p>&#65;</p></d>";
    const std::string expected[] = {expectedLong, "a<b", "c", expectedLong + "z", "", "A"};
    for (const int chunk : {1 << 30, 7}) {
        Parsed p(doc, chunk);
        ASSERT_EQ(p.result, 0) << chunk;
        ASSERT_EQ(p.doc()->children.count(), 6) << chunk;
        for (int i = 0; i < 6; ++i) {
            const Daddy* para = toD(p.doc()->children.item(i));
            // An empty paragraph may have no child to ask, so it stands for the empty string
            // without a look at item 0.
            const std::string got = para->children.count() ? text(toText(para->children.item(0))->textStr()) : "";
            EXPECT_EQ(got, expected[i]) << "paragraph " << i << ", reads of " << chunk;
            // A second child would mean that the pieces were not joined.
            EXPECT_LE(para->children.count(), 1) << "paragraph " << i;
        }
    }
}

TEST(TreeBuilder, UnparsedEntitiesAreRecordedAbsolute)
{
    Parsed p("<!DOCTYPE a [<!NOTATION png SYSTEM 'png'><!ENTITY pic SYSTEM 'img/pic.png' NDATA png>]><a/>");
    ASSERT_EQ(p.result, 0);
    ASSERT_NE(p.t->getUnparsedEntityURI(Str("pic")), nullptr);
    // The declaration alone is enough, as the document does not refer to pic. The relative
    // img/pic.png is resolved against kBase.
    EXPECT_EQ(*p.t->getUnparsedEntityURI(Str("pic")), "file:///docs/img/pic.png");
}

// id() reads the ID attributes that the DTD declares: the element found
// for a value is named with its n attribute, "-" for none.
TEST(TreeBuilder, IdAttributesFromTheDtd)
{
    struct Case {
        const char* what;
        const char* dtd;
        const char* body;
        const char* id;
        const char* expected;
    };
    // With both k and j declared as ID, looking for b finds nothing because j, the second, is left
    // aside. Where k is declared twice, the CDATA declaration comes first and the later ID has no
    // effect. A default counts like a written value: e without k is found under z.
    const Case cases[] = {
        {"declared ID", "<!ATTLIST e k ID #IMPLIED>", "<e k='a' n='1'/><e k='b' n='2'/>", "b", "2"},
        {"first element of a repeated value", "<!ATTLIST e k ID #IMPLIED>", "<e k='a' n='1'/><e k='a' n='2'/>", "a", "1"},
        {"CDATA is no ID", "<!ATTLIST e k CDATA #IMPLIED>", "<e k='a' n='1'/>", "a", "-"},
        {"the first declaration binds", "<!ATTLIST e k CDATA #IMPLIED><!ATTLIST e k ID #IMPLIED>", "<e k='a' n='1'/>",
         "a", "-"},
        {"one ID attribute per type: the first", "<!ATTLIST e k ID #IMPLIED j ID #IMPLIED>", "<e k='a' j='b' n='1'/>",
         "b", "-"},
        {"other element types keep theirs", "<!ATTLIST e k ID #IMPLIED>", "<f k='a' n='1'/><e k='a' n='2'/>", "a", "2"},
        {"the value normalised", "<!ATTLIST e k ID #REQUIRED>", "<e k='  a ' n='1'/>", "a", "1"},
        {"prefixed names as written", "<!ATTLIST p:e p:k ID #IMPLIED>", "<p:e xmlns:p='urn:p' p:k='a' n='1'/>", "a",
         "1"},
        {"through a parameter entity", "<!ENTITY % d '<!ATTLIST e k ID #IMPLIED>'>%d;", "<e k='a' n='1'/>", "a", "1"},
        {"a defaulted value", "<!ATTLIST e k ID 'z'>", "<e n='1'/>", "z", "1"},
        {"an empty token finds nothing", "<!ATTLIST e k ID #IMPLIED>", "<e k='' n='1'/>", "", "-"},
        {"no DTD", "", "<e k='a' n='1'/>", "a", "-"},
    };
    DOMProviderStandard dom;
    // Answers "-" for no element but "?" for an element without a filled n, so a wrong find is not
    // taken for none.
    auto found = [&](Parsed& p, const char* id) -> std::string {
        const NodeHandle h = dom.getNodeWithID(reinterpret_cast<NodeHandle>(&p.t->getRoot()), id);
        if (!h)
            return "-";
        const Element* e = reinterpret_cast<const Element*>(h);
        for (int i = 0; i < e->atts.count(); ++i)
            if (text(e->atts.att(i)->textStr()).size() && p.t->idToStr(e->atts.att(i)->name.local) == "n")
                return text(e->atts.att(i)->textStr());
        return "?";
    };
    for (const Case& c : cases) {
        // Even the case without declarations has a DOCTYPE, with an empty internal subset.
        Parsed p(std::string("<!DOCTYPE r [") + c.dtd + "]><r>" + c.body + "</r>");
        ASSERT_EQ(p.result, 0) << c.what;
        EXPECT_EQ(found(p, c.id), c.expected) << c.what;
    }
    // Declarations of the external subset arrive through another builder.
    Parsed p;
    // The declaration is read from another resource and still has to reach the tree of the main
    // document for e to be found.
    p.s.resources["file:///docs/r.dtd"] = "<!ATTLIST e k ID #IMPLIED>";
    p.run("<!DOCTYPE r SYSTEM 'r.dtd'><r><e k='a' n='1'/></r>");
    ASSERT_EQ(p.result, 0);
    EXPECT_EQ(found(p, "a"), "1");
}

TEST(TreeBuilder, XmlStylesheetReferencesUnderOption100)
{
    // code is the first message expected and arg its first argument. The syntax errors share 106
    // and are told apart by their text.
    struct Case {
        const char* pi;
        int code;  // 0: accepted
        const char* arg;
    } cases[] = {
        {"<?xml-stylesheet type='text/xsl' href='s.xsl'?>", 0, ""},
        {"<?xml-stylesheet href='a.xsl' href='b.xsl'?>", 77, "href"},
        {"<?xml-stylesheet href=''?>", 75, "href"},
        {"<?xml-stylesheet type='text/xsl'?>", 75, "href"},
        {"<?xml-stylesheet href='#frag'?>", 102, ""},
        {"<?xml-stylesheet href 'a'?>", 106, "missing '='"},
        {"<?xml-stylesheet href=a?>", 106, "missing start delimiter"},
        {"<?xml-stylesheet href='a?>", 106, "missing end delimiter"},
        {"<?xml-stylesheet href='a\"?>", 106, "mismatched start and end delimiters"},
        {"<?xml-stylesheet href='a'type='b'?>", 106, "whitespace required after an argument"},
    };
    for (const Case& c : cases) {
        Parsed p;
        p.s.setFlag(SITUATION_COLLECT_PI);
        p.run(std::string(c.pi) + "<a/>");
        if (c.code == 0) {
            EXPECT_EQ(p.result, 0) << c.pi;
            // Acceptance records the href in the situation and still keeps the instruction as an
            // ordinary vertex of the tree.
            ASSERT_EQ(p.s.info.size(), 1u);
            EXPECT_EQ(p.s.info[0].first, 0);
            EXPECT_EQ(p.s.info[0].second, "s.xsl");
            EXPECT_EQ(p.s.piLines().count(), 1);
            EXPECT_EQ(p.t->getRoot().children.item(0)->kind(), VT_PI);
        } else {
            EXPECT_EQ(p.result, 1) << c.pi;
            ASSERT_FALSE(p.s.messages.empty()) << c.pi;
            EXPECT_EQ(p.s.messages[0].code, c.code) << c.pi;
            EXPECT_EQ(p.s.messages[0].arg1, c.arg) << c.pi;
        }
    }
    // Inside the document element the same kind of instruction is an error, although its href is
    // well formed.
    Parsed late;
    late.s.setFlag(SITUATION_COLLECT_PI);
    late.run("<a><?xml-stylesheet href='s.xsl'?></a>");
    EXPECT_TRUE(late.s.hasMessage(MT_ERROR, 106));
    EXPECT_EQ(late.s.messages[0].arg1, "xml-stylesheet PI not in prolog.");
    // Without the flag the content is not checked: a reference that begins with # brings 102 above
    // and passes here.
    Parsed off("<?xml-stylesheet href='#x'?><a/>");
    EXPECT_EQ(off.result, 0);
}

TEST(TreeBuilder, StylesheetRules)
{
    const std::string xsl = kXsltNamespace;
    // The source mixes what must go, such as the comment, the instruction and the blanks used as
    // layout, with blanks that must stay, those inside xsl:text.
    Parsed p("<xsl:stylesheet xmlns:xsl='" + xsl + "' version='1.0'>\n  <!--c--><?pi x?>\n"
             "  <xsl:template match='/'>  <out>  <i>t</i>  </out>  <xsl:text>  </xsl:text></xsl:template>\n"
             "  <top xmlns='urn:foreign'><x/></top>\n</xsl:stylesheet>",
             1 << 30, 1);
    ASSERT_EQ(p.result, 0) << (p.s.messages.empty() ? "" : std::to_string(p.s.messages[0].code));
    Element* sheet = p.doc();
    EXPECT_EQ(sheet->type, 0x6002u | VT_FORWARDS_SET_FLAG);  // version 1.0: forwards-compatible off
    EXPECT_EQ(static_cast<XSLElement*>(sheet)->op, XSL_STYLESHEET);
    EXPECT_EQ(sheet->atts.att(0)->code, XSLA_VERSION);
    EXPECT_EQ(sheet->forwardsCompatible(), 0);
    ASSERT_EQ(sheet->children.count(), 2);  // comments, PIs and blank text are gone
    XSLElement* tmpl = static_cast<XSLElement*>(toE(sheet->children.item(0)));
    EXPECT_EQ(tmpl->op, XSL_TEMPLATE);
    ASSERT_EQ(tmpl->children.count(), 2);
    Element* out = toE(tmpl->children.item(0));
    EXPECT_EQ(out->children.count(), 1);
    XSLElement* keep = static_cast<XSLElement*>(toE(tmpl->children.item(1)));
    EXPECT_EQ(keep->op, XSL_TEXT);
    EXPECT_EQ(keep->children.count(), 1);  // xsl:text keeps its blanks
    Element* top = toE(sheet->children.item(1));
    // A top-level element outside the XSLT namespace is foreign, and its child x is too. out is
    // also outside that namespace, but stands in a template and does not get the flag.
    EXPECT_TRUE(top->type & VT_FOREIGN_FLAG);
    EXPECT_TRUE(toE(top->children.item(0))->type & VT_FOREIGN_FLAG);
    EXPECT_FALSE(out->type & VT_FOREIGN_FLAG);
    EXPECT_GT(p.t->whitespaceStripped, 1u);
}

TEST(TreeBuilder, UnknownInstructionsAndForwardsCompatibility)
{
    const std::string ns = std::string("xmlns:xsl='") + kXsltNamespace + "'";
    // With version 1.0 an unknown name in the XSLT namespace is error 7; with 2.0 below, the same
    // name is let through as XSL_FORWARD.
    Parsed unknown("<xsl:stylesheet " + ns + " version='1.0'><xsl:foo/></xsl:stylesheet>", 1 << 30, 1);
    EXPECT_EQ(unknown.result, 1);
    ASSERT_EQ(unknown.s.messages.size(), 1u);
    EXPECT_EQ(unknown.s.messages[0].code, 7);

    Parsed forwards("<xsl:stylesheet " + ns + " version='2.0'><xsl:template><xsl:foo a='1'/></xsl:template></xsl:stylesheet>",
                    1 << 30, 1);
    ASSERT_EQ(forwards.result, 0);
    Element* tmpl = toE(forwards.doc()->children.item(0));
    XSLElement* foo = static_cast<XSLElement*>(toE(tmpl->children.item(0)));
    EXPECT_EQ(foo->op, XSL_FORWARD);
    EXPECT_EQ(foo->atts.count(), 0);  // a forwards-compatible unknown element keeps no attributes
    EXPECT_EQ(tmpl->forwardsCompatible(), 1);  // inherited from the stylesheet element
    EXPECT_EQ(forwards.doc()->forwardsCompatible(), 1);

    // A literal result element gives its version as xsl:version; 1.1 switches to
    // forwards-compatible mode, so xsl:foo passes. The prefix is used ahead of its declaration in
    // the tag, which XML allows.
    Parsed literal("<out xsl:version='1.1' " + ns + "><xsl:foo/></out>", 1 << 30, 1);
    EXPECT_EQ(literal.result, 0);
}

TEST(TreeBuilder, VariableWithSelectMustBeEmpty)
{
    const std::string ns = std::string("xmlns:xsl='") + kXsltNamespace + "'";
    // A plain element, one with an attribute and an XSLT instruction all clash with select. The
    // error comes once, with the element's local name as its argument.
    for (const char* content : {"<e/>", "<e a='1'/>", "<xsl:value-of select='1'/>"}) {
        Parsed p("<xsl:stylesheet " + ns + " version='1.0'><xsl:variable name='v' select='1'>" + content +
                     "</xsl:variable></xsl:stylesheet>",
                 1 << 30, 1);
        EXPECT_EQ(p.result, 1) << content;
        ASSERT_EQ(p.s.messages.size(), 1u) << content;
        EXPECT_EQ(p.s.messages[0].code, 26);
        EXPECT_EQ(p.s.messages[0].arg1, "variable");
    }
    // The counterpart: content without select and select without content are both accepted.
    Parsed ok("<xsl:stylesheet " + ns + " version='1.0'><xsl:variable name='v'><e a='1'/></xsl:variable>"
              "<xsl:variable name='w' select='1'/></xsl:stylesheet>",
              1 << 30, 1);
    EXPECT_EQ(ok.result, 0);
}

TEST(TreeBuilder, NamespaceWarnings)
{
    // Binding the prefix xsl to this older URI is a warning and the parse still succeeds; it gets
    // 83 in place of the 84 that urn:other brings.
    Parsed old("<a xmlns:xsl='http://www.w3.org/XSL/Transform/1.0'/>");
    EXPECT_EQ(old.result, 0);
    EXPECT_TRUE(old.s.hasMessage(MT_WARNING, 83));
    EXPECT_FALSE(old.s.hasMessage(MT_WARNING, 84));
    Parsed other("<a xmlns:xsl='urn:other'/>");
    EXPECT_TRUE(other.s.hasMessage(MT_WARNING, 84));
    EXPECT_EQ(other.s.messages[0].arg1, "urn:other");
}

TEST(TreeBuilder, LeaksNothingWhenAllocationsFail)
{
    // The result is not looked at, since a run may end in a failed parse or an exception; what
    // counts is that the memory is given back either way.
    forEveryFailingAllocation([] {
        RecordingSituation s;
        Tree t(Str("a.xml"), 0);
        MemoryDataLine line("a.xml", "<a xmlns:p='urn:p' p:x='1'>text<b/><!--c--></a>");
        TreeBuilder builder(s);
        builder.parseDataLine(s, &t, &line, nullptr);
    });
}

TEST(TreeBuilder, AHookThatFailsSilentlyStillStopsTheParse)
{
    struct Refusing : TreeHooks {
        // Refuses without sending a message, so the return value 1 is the builder's only sign.
        int checkElement(Situation&, XSLElement&) override { return 1; }
    } hooks;
    RecordingSituation s;
    Tree t(Str(kBase), 1);
    // The hooks must be set before the parse; declared ahead of t, they also outlive the tree.
    t.setHooks(hooks);
    MemoryDataLine line("doc.xsl", std::string("<xsl:stylesheet xmlns:xsl='") + kXsltNamespace +
                                       "' version='1.0'><xsl:template/></xsl:stylesheet>");
    TreeBuilder builder(s);
    EXPECT_EQ(builder.parseDataLine(s, &t, &line, nullptr), 1);
    ASSERT_EQ(s.messages.size(), 1u);
    // The hook reported nothing, so this message comes from the builder's side: a failed parse
    // does not end without a report.
    EXPECT_EQ(s.messages[0].code, 1);
    // The stylesheet element begun before the refusal stays under the root.
    EXPECT_EQ(t.getRoot().children.count(), 1);
}

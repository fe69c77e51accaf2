// XPath over host nodes: one document built both as an own tree and as a
// fake host DOM served through the situation's DOM handler table answers
// alike over both; CDATA sections and IDs, which only hosts have, apart.
#include <string>
#include <vector>

#include "engine/output/domhandler.h"
#include "tests/engine/output/fake_dom.h"
#include "tests/engine/tree/tree_fixture.h"
#include "tests/engine/xpath/xpath_fixture.h"

namespace {

using namespace fakedom;

// Builds the same document into an own tree and a fake host DOM. The host
// elements list their namespace nodes as own trees do: their own
// declarations first, then the inherited ones, the XML namespace last.
class TwinBuilder {
public:
    // The document node goes to the bottom of open, and a scope holding just the xml binding goes
    // to the bottom of scopes, so the first start already finds a parent to attach to and a scope
    // to inherit from.
    TwinBuilder(Tree& tree, Situation& situation, FakeDOM& dom) : m(tree, situation), dom(dom)
    {
        open.push_back(dom.make(DOM_DOCUMENT));
        scopes.push_back({{"xml", kXmlNamespace}});
    }
    // The first entry stays the document node as long as start and end calls balance, so this is
    // still valid after finish. One end too many would pop the document itself and leave the next
    // call without a parent.
    FakeNode* document() const { return open.front(); }

    // Call this before the start of the element that carries the declaration: the binding waits in
    // declared until the next start takes it.
    TwinBuilder& ns(const char* prefix, const char* uri)
    {
        m.ns(prefix, uri);
        declared.push_back({prefix, uri});
        return *this;
    }
    // Joins the waiting declarations with the parent's scope to get the host element's namespace
    // nodes. For p:r, declared holds p and the inherited scope holds xml, giving p, xml; each x
    // declares nothing and inherits the same two in that order, which is what namespace::* is
    // later expected to list.
    TwinBuilder& start(const char* qname, const char* uri = "")
    {
        m.start(qname, uri);
        FakeNode* e = dom.child(open.back(), dom.make(DOM_ELEMENT, qname, uri));
        std::vector<std::pair<std::string, std::string>> scope = declared;
        for (const auto& inherited : scopes.back()) {
            // A prefix declared again on this element replaces the inherited binding. Without this
            // check the host element would list two namespace nodes for one prefix.
            bool hidden = false;
            for (const auto& own : declared)
                hidden = hidden || own.first == inherited.first;
            if (!hidden)
                scope.push_back(inherited);
        }
        for (const auto& binding : scope)
            dom.ns(e, binding.first, binding.second);
        // Emptied so that the next element does not take these as its own declarations; it still
        // sees them through the scope pushed below.
        declared.clear();
        scopes.push_back(scope);
        open.push_back(e);
        return *this;
    }
    // The attribute lands on the innermost open element in the host DOM, so this belongs right
    // after the start of its owner and before any child is started.
    TwinBuilder& att(const char* qname, const char* value, const char* uri = "")
    {
        m.att(qname, value, uri);
        dom.attribute(open.back(), qname, value, uri);
        return *this;
    }
    TwinBuilder& text(const char* value)
    {
        m.text(value);
        dom.child(open.back(), dom.make(DOM_TEXT, "", "", value));
        return *this;
    }
    TwinBuilder& comment(const char* value)
    {
        m.comment(value);
        dom.child(open.back(), dom.make(DOM_COMMENT, "", "", value));
        return *this;
    }
    // The target travels as the node's name and the data as its value, with an empty namespace, so
    // name() and string() on the host node can answer as they do on the own one.
    TwinBuilder& pi(const char* target, const char* data)
    {
        m.pi(target, data);
        dom.child(open.back(), dom.make(DOM_PI, target, "", data));
        return *this;
    }
    // Pops open and scopes together; the two stacks must stay the same height, or later siblings
    // would inherit the bindings of a closed element.
    TwinBuilder& end()
    {
        m.end();
        open.pop_back();
        scopes.pop_back();
        return *this;
    }
    // Needed for the own tree alone: the host nodes are linked to their parents as they are made.
    void finish() { m.finish(); }

private:
    TreeMaker m;
    FakeDOM& dom;
    // Path from the document to the innermost open element. The pointers are borrowed from the
    // fake DOM, which keeps the nodes after the builder is gone.
    std::vector<FakeNode*> open;
    // The bindings in scope at the node of the same index in open, each list ordered nearest
    // declaration first.
    std::vector<std::vector<std::pair<std::string, std::string>>> scopes;
    // Prefix and URI pairs given to ns since the last start.
    std::vector<std::pair<std::string, std::string>> declared;
};

// <p:r xmlns:p="urn:p" xml:lang="en-US" a="1" p:b="2">
//   <x id="1">a</x><x>b</x><x xml:lang="de">c</x>
//   <!--note--><?tg data?><?other more?>
//   <p:y><z/></p:y>
// </p:r>
class HostNodesTest : public XPathTest {
protected:
    // Fills both trees in one pass, so they cannot drift apart, then registers the host side with
    // the situation. The builder is local and keeps no nodes of its own, so the document pointer
    // is copied out before it goes.
    HostNodesTest()
    {
        // Handler functions without captures, such as the ID lookup in the last test, reach the
        // DOM through this global, so it is set before anything can call them.
        current = &dom;
        TwinBuilder b(tree, situation, dom);
        b.ns("p", "urn:p").start("p:r", "urn:p");
        b.att("xml:lang", "en-US", kXmlNamespace).att("a", "1").att("p:b", "2", "urn:p");
        b.start("x").att("id", "1").text("a").end();
        b.start("x").text("b").end();
        b.start("x").att("xml:lang", "de", kXmlNamespace).text("c").end();
        b.comment("note").pi("tg", "data").pi("other", "more");
        b.start("p:y", "urn:p").start("z").end().end();
        b.end().finish();
        hostDocument = b.document();
        // Expressions resolve prefixes through the owner and not through the document, so p has to
        // be bound here as well for p:y to parse.
        owner.bind("p", "urn:p");
        // The table is handed over by its address and is a member of the fixture, so it stays in
        // place for the whole test; the CDATA test replaces one of its entries after this call.
        EXPECT_EQ(situation.setDOMHandler(&table, &dom), 0);
    }
    // Clears the global before the members are destroyed, so it never points at a dead DOM.
    ~HostNodesTest() override { current = nullptr; }

    NodeHandle ownRoot() { return reinterpret_cast<NodeHandle>(&tree.getRoot()); }
    // The path {0} picks the first child of the root, the element p:r, which matches children[0]
    // on the host side.
    NodeHandle ownR() { return reinterpret_cast<NodeHandle>(childAt(tree, {0})); }
    // Encodes with the mask bit in force at the moment of the call. A test that changes the mask
    // bit must ask for its handles again afterwards, as one encoded earlier still has the old
    // layout.
    NodeHandle host(const FakeNode* n)
    {
        return encodeExternalNode(value(n), static_cast<std::uint32_t>(situation.getTQPMaskBit()));
    }
    NodeHandle hostRoot() { return host(hostDocument); }
    NodeHandle hostR() { return host(hostDocument->children[0]); }

    // Each case at the host element r and at the own one.
    void expectBoth(const EvalCase* cases, std::size_t n)
    {
        // Both runs are held to one expected text, order included, so a pass also proves the two
        // trees agree with each other. The label tells which side failed.
        for (std::size_t i = 0; i < n; ++i) {
            EXPECT_EQ(evalAt(cases[i].text, hostR()), cases[i].expected) << "host: " << cases[i].text;
            EXPECT_EQ(evalAt(cases[i].text, ownR()), cases[i].expected) << "own: " << cases[i].text;
        }
    }

    Tree tree{Str("twin.xml"), 0};
    FakeDOM dom;
    DOMHandler table = plainTable();
    // Borrowed from dom; the tests reach the host nodes by walking its children.
    FakeNode* hostDocument = nullptr;
};

// Bit 0 is what tells the two kinds of handle apart: set for an encoded host node, clear for a
// plain pointer to an own node. Evaluating "." then shows that an encoded handle still leads back
// to its element.
TEST_F(HostNodesTest, HandlesCarryBitZero)
{
    EXPECT_EQ(hostR() & 1, 1u);
    EXPECT_EQ(ownR() & 1, 0u);
    EXPECT_EQ(evalAt(".", hostR()), "[p:r]");
}

TEST_F(HostNodesTest, NodeTests)
{
    // A name without a prefix means no namespace, so y, self::r and @b find nothing although p:y,
    // p:r and p:b share their local names; the reverse holds for p:y/p:z, as z is in no namespace.
    // text() is empty because r has no text directly below it, and * leaves out the comment and
    // the processing instructions that node() includes.
    const EvalCase cases[] = {
        {"x", "[x(a) x(b) x(c)]"},
        {"p:y", "[p:y]"},
        {"y", "[]"},
        {"p:*", "[p:y]"},
        {"*", "[x(a) x(b) x(c) p:y]"},
        {"self::p:r", "[p:r]"},
        {"self::r", "[]"},
        {"self::*", "[p:r]"},
        {"p:y/z", "[z]"},
        {"p:y/p:z", "[]"},
        {"node()", "[x(a) x(b) x(c) comment pi:tg pi:other p:y]"},
        {"x/text()", "[text:a text:b text:c]"},
        {"text()", "[]"},
        {"comment()", "[comment]"},
        {"processing-instruction()", "[pi:tg pi:other]"},
        {"processing-instruction('other')", "[pi:other]"},
        {"processing-instruction('none')", "[]"},
        {"@*", "[@xml:lang=en-US @a=1 @p:b=2]"},
        {"@a", "[@a=1]"},
        {"@p:b", "[@p:b=2]"},
        {"@b", "[]"},
        {"@p:*", "[@p:b=2]"},
        {"@xml:lang", "[@xml:lang=en-US]"},
        {"@node()", "[@xml:lang=en-US @a=1 @p:b=2]"},
        {"@text()", "[]"},
        {"namespace::*", "[ns:p ns:xml]"},
        {"namespace::p", "[ns:p]"},
        {"namespace::node()[2]", "[ns:xml]"},
        {"p:y/z/namespace::*", "[ns:p ns:xml]"},
        {"x[3]/@*", "[@xml:lang=de]"},
    };
    expectBoth(cases, std::size(cases));
}

TEST_F(HostNodesTest, AxesForwardsAndBackwardsWithPositions)
{
    // On the reverse axes positions count away from the context node, while results are still
    // listed in document order: p:y/preceding-sibling::* gives x(a) x(b) x(c), yet [1] on it is
    // x(c) and x[last()] is x(a). The count of 12 is r, three x with a text each, the comment, two
    // processing instructions, p:y and z. A parenthesised union is put in document order before
    // its predicate, so among @a, text:c and z the second is text:c. @a/self::a is empty because a
    // name test on self asks for an element.
    const EvalCase cases[] = {
        {"x[2]/following-sibling::node()", "[x(c) comment pi:tg pi:other p:y]"},
        {"x[2]/following-sibling::*[2]", "[p:y]"},
        {"x[2]/following-sibling::node()[last()]", "[p:y]"},
        {"p:y/preceding-sibling::*", "[x(a) x(b) x(c)]"},
        {"p:y/preceding-sibling::*[1]", "[x(c)]"},
        {"p:y/preceding-sibling::node()[1]", "[pi:other]"},
        {"p:y/preceding-sibling::x[last()]", "[x(a)]"},
        {"x[1]/preceding-sibling::node()", "[]"},
        {"p:y/following-sibling::node()", "[]"},
        {"p:y/z/ancestor::*", "[p:r p:y]"},
        {"p:y/z/ancestor::node()", "[/ p:r p:y]"},
        {"p:y/z/ancestor::node()[1]", "[p:y]"},
        {"p:y/z/ancestor::node()[last()]", "[/]"},
        {"p:y/z/ancestor-or-self::*[1]", "[z]"},
        {"p:y/z/preceding::*", "[x(a) x(b) x(c)]"},
        {"p:y/z/preceding::node()[1]", "[pi:other]"},
        {"p:y/z/preceding::text()[2]", "[text:b]"},
        {"x[1]/following::*", "[x(b) x(c) p:y z]"},
        {"x[1]/following::node()[3]", "[x(c)]"},
        {"x[1]/text()/following::text()", "[text:b text:c]"},
        {"descendant::*", "[x(a) x(b) x(c) p:y z]"},
        {"descendant::node()[last()]", "[z]"},
        {"descendant::text()[2]", "[text:b]"},
        {"descendant-or-self::node()[1]", "[p:r]"},
        {"count(descendant-or-self::node())", "12"},
        {"//z", "[z]"},
        {"//x[2]", "[x(b)]"},
        {"(//text())[last()]", "[text:c]"},
        {"/", "[/]"},
        {"/p:r", "[p:r]"},
        {"/*/p:y", "[p:y]"},
        {"..", "[/]"},
        {"../..", "[]"},
        {"p:y/z/parent::p:y", "[p:y]"},
        {"x[1]/@id/..", "[x(a)]"},
        {"@a/parent::*", "[p:r]"},
        {"@a/ancestor::node()", "[/ p:r]"},
        {"@a/self::a", "[]"},
        {"@a/self::node()", "[@a=1]"},
        {"@a/following-sibling::node()", "[]"},
        {"@a/preceding-sibling::node()", "[]"},
        // The following axis of an attribute starts at its element's first child.
        {"@a/following::*", "[x(a) x(b) x(c) p:y z]"},
        {"x[1]/@id/following::*", "[x(b) x(c) p:y z]"},
        {"x[3]/@xml:lang/preceding::*", "[x(a) x(b)]"},
        {"namespace::p/parent::*", "[p:r]"},
        {"namespace::p/following::node()", "[x(a) text:a x(b) text:b x(c) text:c comment pi:tg pi:other p:y z]"},
        {"p:y | x[1]", "[x(a) p:y]"},
        {"(p:y/z | x[3]/text() | @a)[2]", "[text:c]"},
        {"x[. = 'b']/following-sibling::x", "[x(c)]"},
        {"x[@id = 1]", "[x(a)]"},
    };
    expectBoth(cases, std::size(cases));
    // The document node has no parent, so its parent step gives an empty set and not an error.
    EXPECT_EQ(evalAt("..", hostRoot()), "[]");
    EXPECT_EQ(evalAt("self::node()", hostRoot()), "[/]");
}

// Steps from many nodes at once; the nodes in document order are / r x(a)
// text:a x(b) text:b x(c) text:c comment pi:tg pi:other p:y z.
TEST_F(HostNodesTest, StepsFromManyNodes)
{
    // Each node may be reached from several context nodes but must come out once and in document
    // order, while predicates count anew per context node. In //x/following-sibling::node()[2],
    // x(a) yields x(c), x(b) yields the comment and x(c) yields pi:tg. In
    // //text()/preceding::node()[1], text:a has nothing before it, and text:b and text:c yield the
    // text before them, because their own parents are ancestors and not on the axis. The three
    // ancestors counted are the document, r and p:y.
    const EvalCase cases[] = {
        {"//node()/following::node()/following::node()", "[x(c) text:c comment pi:tg pi:other p:y z]"},
        {"//node()/preceding::node()/preceding::node()", "[x(a) text:a x(b) text:b x(c) text:c comment pi:tg]"},
        {"//text()/preceding::node()[1]", "[text:a text:b]"},
        {"//*/preceding-sibling::node()/following-sibling::*", "[x(b) x(c) p:y]"},
        {"//@*/preceding::node()", "[x(a) text:a x(b) text:b]"},
        {"//@*/following::*", "[x(a) x(b) x(c) p:y z]"},
        {"count(//*/ancestor::node())", "3"},
        {"//z/ancestor-or-self::node()/preceding-sibling::node()", "[x(a) x(b) x(c) comment pi:tg pi:other]"},
        {"//x/following-sibling::node()[2]", "[x(c) comment pi:tg]"},
        {"//node()/preceding::*[last()]", "[x(a)]"},
        {"//x//text()", "[text:a text:b text:c]"},
        {"count(//node()//node())", "11"},
    };
    expectBoth(cases, std::size(cases));
}

TEST_F(HostNodesTest, NameStringCountAndLangFunctions)
{
    // Functions given a set of several nodes use the first in document order, hence tg for the two
    // processing instructions, and an empty set gives an empty string. The sum is @id 1, @a 1 and
    // @p:b 2, as en-US is not a number and fails the comparison. Six elements with two namespace
    // nodes each make 12. lang ignores case and accepts a prefix just where a hyphen follows in
    // the value, so en matches en-US but e and en- do not; the nearest xml:lang wins, which makes
    // x(c) German.
    const EvalCase cases[] = {
        {"name()", "'p:r'"},
        {"local-name()", "'r'"},
        {"namespace-uri()", "'urn:p'"},
        {"name(@p:b)", "'p:b'"},
        {"local-name(@p:b)", "'b'"},
        {"namespace-uri(@p:b)", "'urn:p'"},
        {"namespace-uri(@a)", "''"},
        {"local-name(@xml:lang)", "'lang'"},
        {"namespace-uri(@xml:lang)", "'http://www.w3.org/XML/1998/namespace'"},
        {"name(namespace::p)", "'p'"},
        {"local-name(namespace::p)", "'p'"},
        {"namespace-uri(namespace::p)", "''"},
        {"name(processing-instruction())", "'tg'"},
        {"local-name(processing-instruction()[2])", "'other'"},
        {"name(comment())", "''"},
        {"name(x/text())", "''"},
        {"name(/)", "''"},
        {"local-name(p:y)", "'y'"},
        {"name(p:y/z)", "'z'"},
        {"namespace-uri(p:y/z)", "''"},
        {"name(nothing)", "''"},
        {"string()", "'abc'"},
        {"string(/)", "'abc'"},
        {"string(x[2])", "'b'"},
        {"string(@p:b)", "'2'"},
        {"string(comment())", "'note'"},
        {"string(processing-instruction('other'))", "'more'"},
        {"string(namespace::p)", "'urn:p'"},
        {"string(p:y)", "''"},
        {"number(@a) + @p:b", "3"},
        {"sum(//@id | @*[. > 0])", "4"},
        {"count(//node())", "12"},
        {"count(//@*)", "5"},
        {"count(//*/namespace::*)", "12"},
        {"count(x[lang('de')])", "1"},
        {"lang('en')", "?true"},
        {"lang('EN')", "?true"},
        {"lang('en-us')", "?true"},
        {"lang('en-US')", "?true"},
        {"lang('e')", "?false"},
        {"lang('en-')", "?false"},
        {"lang('en-US-x')", "?false"},
        {"lang('')", "?false"},
        {"x[lang('en')]", "[x(a) x(b)]"},
        {"x[lang('de')]", "[x(c)]"},
        {"x[3]/text()[lang('de')]", "[text:c]"},
        {"x[3]/@*[lang('de')]", "[@xml:lang=de]"},
        {"x[lang('de-CH')]", "[]"},
        {"boolean(p:y/z[lang('en')])", "?true"},
    };
    expectBoth(cases, std::size(cases));
    // xml:lang is looked for on the node and its ancestors, and the document node has neither, so
    // the language declared on its child does not count.
    EXPECT_EQ(evalAt("lang('en')", hostRoot()), "?false");
}

TEST_F(HostNodesTest, PatternsMatchHostNodes)
{
    // Matching runs from the document node over the whole tree, so the expected lists also hold
    // nodes outside r's children, such as r itself and the attributes of x. An unprefixed node()
    // or * stands for the child axis: it matches no attribute and not the document node, which
    // just "/" matches.
    const EvalCase cases[] = {
        {"/", "[/]"},
        {"/p:r", "[p:r]"},
        {"/r", "[]"},
        {"x", "[x(a) x(b) x(c)]"},
        {"p:r/x[2]", "[x(b)]"},
        {"x[last()]", "[x(c)]"},
        {"x[@id]", "[x(a)]"},
        {"x[lang('de')]", "[x(c)]"},
        {"p:y/z", "[z]"},
        {"p:r//z", "[z]"},
        {"//z | x[1]", "[x(a) z]"},
        {"p:*", "[p:r p:y]"},
        {"*", "[p:r x(a) x(b) x(c) p:y z]"},
        {"@p:b", "[@p:b=2]"},
        {"@*", "[@xml:lang=en-US @a=1 @p:b=2 @id=1 @xml:lang=de]"},
        {"x/@*", "[@id=1 @xml:lang=de]"},
        {"text()", "[text:a text:b text:c]"},
        {"x[2]/text()", "[text:b]"},
        {"comment()", "[comment]"},
        {"processing-instruction()", "[pi:tg pi:other]"},
        {"processing-instruction('other')", "[pi:other]"},
        {"node()", "[p:r x(a) text:a x(b) text:b x(c) text:c comment pi:tg pi:other p:y z]"},
    };
    for (const EvalCase& c : cases) {
        EXPECT_EQ(matching(c.text, hostRoot()), c.expected) << "host: " << c.text;
        EXPECT_EQ(matching(c.text, ownRoot()), c.expected) << "own: " << c.text;
    }
}

}  // namespace

namespace {

// With option bit 0 set, every name and value borrowed from the host is
// handed back exactly once.
TEST_F(HostNodesTest, BorrowedNamesAndValuesAreReleased)
{
    // Set before the first evaluation, so that no name or value is borrowed while releasing is
    // still off.
    situation.setTQPOptions(1);
    const char* const expressions[] = {
        "name()",          "local-name(@*[3])",      "namespace-uri(p:y)", "name(namespace::*[1])",
        "string()",        "string(@*)",             "//p:*",              "@p:*",
        "x[lang('de')]",   "lang('en-US-x')",        "//*[@xml:lang]",     "processing-instruction('other')",
        "string(comment())", "namespace::p",         "//z/ancestor::p:r",  "count(//node()[self::x])",
    };
    // Searching backwards from position 0 can succeed just at the very start, so this checks that
    // the answer is not an error text. The answers themselves are tested elsewhere; here each
    // expression has to run through to borrow what it needs.
    for (const char* text : expressions)
        EXPECT_NE(evalAt(text, hostR()).rfind("error", 0), 0u) << text;
    // Pattern matching is run as well, so its borrowings enter the same counts as those of
    // evaluation.
    EXPECT_EQ(matching("p:r/x[@id = 1] | processing-instruction('tg') | @p:b", hostRoot()),
              "[@p:b=2 x(a) pi:tg]");
    // Without these two checks the equalities below would also pass as 0 == 0 if the host had
    // never been asked.
    EXPECT_GT(dom.gotNames, 0);
    EXPECT_GT(dom.gotValues, 0);
    // A forgotten release would leave the freed count below the other, a repeated one would push
    // it above.
    EXPECT_EQ(dom.freedNames, dom.gotNames);
    EXPECT_EQ(dom.freedValues, dom.gotValues);
}

// The client's node values travel with their bit 0 moved to the mask bit;
// host nodes are 16-byte aligned, so a mask bit below 4 loses nothing.
TEST_F(HostNodesTest, AnswersAlikeWithAnotherMaskBit)
{
    // An assertion that stops the test, since every handle below is encoded with the new bit. Bit
    // 3 is the highest that 16-byte alignment leaves free.
    ASSERT_EQ(situation.setTQPMaskBit(3), 0);
    EXPECT_EQ(hostR() & 1, 1u);
    const EvalCase cases[] = {
        {"p:y/z/preceding::node()[1]", "[pi:other]"},
        {"x[2]/following-sibling::*[2]", "[p:y]"},
        {"@*[last()]/../x[lang('de')]", "[x(c)]"},
        {"name(namespace::*[2])", "'xml'"},
        {"local-name(@p:b)", "'b'"},
        {"string(/)", "'abc'"},
    };
    // Own handles do not use the mask bit, so the own tree serves as the unchanged reference here.
    expectBoth(cases, std::size(cases));
    EXPECT_EQ(matching("p:y/z | x[3]/@*", hostRoot()), "[@xml:lang=de z]");
}

}  // namespace

namespace {

// What only a host DOM has: CDATA section nodes, and documents that find
// elements by ID.
TEST_F(HostNodesTest, CDataSectionsAndIDsOfTheHost)
{
    // The way down is r, its last child p:y, and that one's first child z.
    FakeNode* z = hostDocument->children[0]->children.back()->children[0];
    // Added to the host side alone. From here on the two trees differ, so the cases below run at
    // the host element and not through expectBoth.
    dom.child(z, dom.make(DOM_CDATA, "", "", "<q>"));
    // Goes through the nodes of the DOM in stored order and returns the first element with a
    // matching id attribute. The root check keeps an element of another document, or a detached
    // one, from answering for this document. 0 means that no element has the ID.
    table.getNodeWithID = [](std::uintptr_t document, const char* id) -> std::uintptr_t {
        for (const auto& n : current->nodes)
            for (const FakeNode* a : n->attributes)
                if (a->name == "id" && a->value == id && rootOf(n.get()) == node(document))
                    return value(n.get());
        return 0;
    };
    // A CDATA section counts as a text node: text() selects it, it makes the fourth text of the
    // document, and it adds to the string values of z, p:y and r. id splits its argument at
    // whitespace, so in '2 1 1' the 2 finds nothing and the repeated 1 still gives x(a) once;
    // given a node set, it takes the IDs from the nodes' string values.
    const EvalCase cases[] = {
        {"p:y/z/text()", "[cdata:<q>]"},
        {"p:y/z/node()[1]/self::text()", "[cdata:<q>]"},
        {"p:y/z/self::text()", "[]"},
        {"(//text())[last()]", "[cdata:<q>]"},
        {"count(//text())", "4"},
        {"string(p:y)", "'<q>'"},
        {"string()", "'abc<q>'"},
        {"p:y/z[. = '<q>']", "[z]"},
        {"id('1')", "[x(a)]"},
        {"id('2 1 1')", "[x(a)]"},
        {"id(x/@id)", "[x(a)]"},
        {"id('none')", "[]"},
        {"id('1')/following-sibling::x", "[x(b) x(c)]"},
    };
    for (const EvalCase& c : cases)
        EXPECT_EQ(evalAt(c.text, hostR()), c.expected) << c.text;
    // The own tree has an attribute named id with the value 1 too, but no IDs, so the same call
    // finds nothing.
    EXPECT_EQ(evalAt("id('1')", ownR()), "[]");
    EXPECT_EQ(matching("text()", hostRoot()), "[text:a text:b text:c cdata:<q>]");
    EXPECT_EQ(matching("z/text()", hostRoot()), "[cdata:<q>]");
}

}  // namespace

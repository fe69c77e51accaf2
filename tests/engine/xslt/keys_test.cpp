// Tests of keys: single and multi-valued lookups, combined declarations,
// several documents, shared answers kept in document order, lazy building
// with its errors, and the guard against a key asked for while it is built.
#include <memory>
#include <string>
#include <vector>

#include "engine/xslt/keys.h"
#include "engine/xslt/sortdef.h"
#include "tests/engine/xslt/checks_fixture.h"
#include "tests/engine/xslt/document_fixture.h"

namespace {

EQName keyName(const char* local, const char* uri = "", const char* prefix = "")
{
    EQName n;
    n.prefix = prefix;
    n.uri = uri;
    n.local = local;
    return n;
}

// <doc>: items with ids, tags and numbers; a nested item; empty and missing tags.
const char kItems[] =
    "<doc>"
    "<item id='a' n='3'><tag>x</tag><tag>y</tag></item>"
    "<item id='b' n='1'><tag>y</tag></item>"
    "<item id='c' n='2'><tag>x</tag><tag>x</tag></item>"
    "<group><item id='d' n='5'><tag>z</tag><item id='e' n='4'><tag>x</tag></item></item></group>"
    "<item id='f'><tag/></item>"
    "<item id='g'/>"
    "<other id='h' v='x'/>"
    "</doc>";

class KeysTest : public DocumentTest {
protected:
    KeysTest() { doc = root(parse(kItems)); }

    void declare(const char* name, const char* match, const char* use)
    {
        keys.addKey(situation, keyName(name), compile(match, 1), compile(use));
    }
    // The nodes of key(name, value) over document, or "error CODE ARG".
    std::string lookup(const char* name, const char* value, NodeHandle document = 0)
    {
        situation.messages.clear();
        CList* list = nullptr;
        if (keys.getSharedNodes(situation, keyName(name), document ? document : doc, Str(value), list))
            return lastError();
        Context nodes(list, 0, 0);
        return describe(nodes);
    }

    NodeHandle doc = 0;
    KeySet keys;
};

TEST_F(KeysTest, LookupsAnswerInDocumentOrderEachNodeOnce)
{
    declare("id", "item", "@id");
    declare("tag", "item", "tag");
    declare("n", "item", "number(@n)");
    declare("const", "item", "'all'");
    declare("att", "@v", ".");
    declare("root", "/", "'top'");
    struct Case {
        const char* key;
        const char* value;
        const char* expected;
    } cases[] = {
        {"id", "b", "item#b"},
        {"id", "e", "item#e"},
        {"id", "zz", ""},
        {"tag", "x", "item#a item#c item#e"},  // c has two x tags: once
        {"tag", "y", "item#a item#b"},
        {"tag", "z", "item#d"},
        {"tag", "", "item#f"},  // an empty tag gives the empty value; no tag gives none
        {"n", "4", "item#e"},
        {"n", "NaN", "item#f item#g"},
        {"n", "4.0", ""},  // values are texts
        {"const", "all", "item#a item#b item#c item#d item#e item#f item#g"},
        {"att", "x", "v"},
        {"root", "top", "node"},
        {"nothing", "x", "error 37 nothing"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lookup(c.key, c.value), c.expected) << c.key << " " << c.value;
}

TEST_F(KeysTest, DeclarationsOfOneNameCombine)
{
    keys.addKey(situation, keyName("k", "urn:k", "p"), compile("item", 1), compile("tag"));
    keys.addKey(situation, keyName("k", "urn:k", "q"), compile("other|item[@id='e']", 1), compile("@v|tag"));
    keys.addKey(situation, keyName("k", "urn:other"), compile("group", 1), compile("'x'"));
    EXPECT_EQ(keys.count(), 2);
    CList* list = nullptr;
    ASSERT_EQ(keys.getSharedNodes(situation, keyName("k", "urn:k", "other"), doc, Str("x"), list), 0);
    Context nodes(list, 0, 0);
    EXPECT_EQ(describe(nodes), "item#a item#c item#e other#h");  // e matches both: once
    CList* group = nullptr;
    ASSERT_EQ(keys.getSharedNodes(situation, keyName("k", "urn:other"), doc, Str("x"), group), 0);
    Context groups(group, 0, 0);
    EXPECT_EQ(describe(groups), "group");
}

// Match patterns by name: attributes and elements of the tested names only,
// whatever the steps before the name and the predicates.
TEST_F(KeysTest, MatchPatternsSelectByName)
{
    declare("n", "@n|group/item/item", "string(.)");
    EXPECT_EQ(lookup("n", "3"), "n");
    EXPECT_EQ(lookup("n", "x"), "item#e");  // the item in group's item d
    EXPECT_EQ(lookup("n", "zx"), "");      // d itself is group's child
    declare("deep", "doc//item[tag = 'x']", "@id");
    EXPECT_EQ(lookup("deep", "e"), "item#e");
    EXPECT_EQ(lookup("deep", "b"), "");
}

TEST_F(KeysTest, EveryDocumentHasItsOwnList)
{
    declare("id", "item|entry", "@id");
    const NodeHandle second = root(parse("<list><entry id='a'/><entry id='b'/><item id='a'/></list>", "second.xml"));
    EXPECT_EQ(lookup("id", "a", second), "entry#a item#a");
    EXPECT_EQ(lookup("id", "a"), "item#a");
    EXPECT_EQ(lookup("id", "b", second), "entry#b");
}

TEST_F(KeysTest, SeveralValuesMergeInDocumentOrder)
{
    declare("tag", "item", "tag");
    CList *x = nullptr, *y = nullptr;
    ASSERT_EQ(keys.getSharedNodes(situation, keyName("tag"), doc, Str("x"), x), 0);
    ASSERT_EQ(keys.getSharedNodes(situation, keyName("tag"), doc, Str("y"), y), 0);
    Context first(x, 0, 0), second(y, 0, 0);
    std::unique_ptr<Context> merged(first.merge(situation, second));
    EXPECT_EQ(describe(*merged), "item#a item#b item#c item#e");
    // The shared answers are untouched by the merge.
    EXPECT_EQ(lookup("tag", "x"), "item#a item#c item#e");
    EXPECT_EQ(lookup("tag", "y"), "item#a item#b");

    // Appending answers to a context.
    Context out(0);
    ASSERT_EQ(keys.getNodes(situation, keyName("tag"), doc, Str("z"), out), 0);
    ASSERT_EQ(keys.getNodes(situation, keyName("tag"), doc, Str("y"), out), 0);
    EXPECT_EQ(describe(out), "item#d item#a item#b");
}

TEST_F(KeysTest, ManyEqualValuesStayInDocumentOrder)
{
    std::string text = "<r>";
    for (int i = 0; i < 40; ++i)
        text += "<e id='" + std::to_string(i) + "' v='" + (i % 3 ? "same" : std::to_string(i % 7)) + "'/>";
    text += "</r>";
    const NodeHandle r = root(parse(text, "many.xml"));
    declare("v", "e", "@v");
    CList* list = nullptr;
    ASSERT_EQ(keys.getSharedNodes(situation, keyName("v"), r, Str("same"), list), 0);
    Context nodes(list, 0, 0);
    ASSERT_EQ(nodes.getSize(), 26);
    std::string expected;
    for (int i = 0; i < 40; ++i)
        if (i % 3)
            expected += (expected.empty() ? "e#" : " e#") + std::to_string(i);
    EXPECT_EQ(describe(nodes), expected);
}

// A lookup answers the list that every lookup of that value shares; sorting
// a context over it sorts a copy, and the next lookup is in document order.
TEST_F(KeysTest, SharedAnswersAreReadOnly)
{
    declare("tag", "item", "tag");
    CList *first = nullptr, *again = nullptr;
    ASSERT_EQ(keys.getSharedNodes(situation, keyName("tag"), doc, Str("x"), first), 0);
    ASSERT_EQ(keys.getSharedNodes(situation, keyName("tag"), doc, Str("x"), again), 0);
    EXPECT_EQ(first, again);
    Context held(again, 0, 0);

    Sheet sh(sheet("<xsl:template match='/'><xsl:for-each select='x'>"
                   "<xsl:sort select='@n' data-type='number' order='descending'/></xsl:for-each></xsl:template>"));
    ASSERT_EQ(sh.error(), "");
    Context instruction(doc);
    instruction.append(doc);
    SortDefList defs;
    ASSERT_EQ(makeSortDefs(*sh.at({0, 0, 0}), situation, defs, instruction, 0), 0);
    Context forEach(first, doc, 0);
    ASSERT_EQ(forEach.getList()->sort(situation, nullptr, forEach, &defs), 0);
    EXPECT_EQ(describe(forEach), "item#e item#a item#c");
    EXPECT_EQ(lookup("tag", "x"), "item#a item#c item#e");
    EXPECT_EQ(describe(held), "item#a item#c item#e");

    // The XPath sort into document order copies a shared list too, whether
    // it reverses the list or sorts it.
    for (std::vector<int> order : {std::vector<int>{2, 0}, std::vector<int>{1, 2, 0}}) {
        Context shuffled(0);
        for (int i : order)
            shuffled.append(held[i]);
        const std::string before = describe(shuffled);
        std::unique_ptr<Context> view(shuffled.copy());
        ASSERT_EQ(sortNodeSet(situation, *view), 0);
        EXPECT_EQ(describe(*view), order.size() == 2 ? "item#a item#e" : "item#a item#c item#e");
        EXPECT_EQ(describe(shuffled), before);
    }
}

TEST_F(KeysTest, ListsAreBuiltWhenFirstAskedForAndFailThatCall)
{
    declare("bad", "item", "$missing");
    declare("fine", "item", "@id");
    declare("badMatch", "item[$nothing]", "@id");
    EXPECT_TRUE(situation.messages.empty());
    EXPECT_EQ(lookup("fine", "c"), "item#c");
    EXPECT_TRUE(situation.messages.empty());  // the bad keys were not built
    EXPECT_EQ(lookup("bad", "c"), "error 46 missing");
    EXPECT_EQ(lookup("bad", "c"), "error 46 missing");  // no half-built list stays
    EXPECT_EQ(lookup("badMatch", "c"), "error 46 nothing");
    EXPECT_EQ(keys.makeKeysForDoc(situation, doc), 1);
    const NodeHandle second = root(parse("<list><item id='c'/></list>", "second.xml"));
    EXPECT_EQ(lookup("fine", "c", second), "item#c");
}

// An owner whose global variables are key lookups: $k is key('k', 'x'), as
// a key's use reaches key() again through a global evaluated on demand.
class KeyLookupOwner : public NamespaceOwner {
public:
    KeySet* keys = nullptr;
    NodeHandle document = 0;
    int lookups = 0;

    Expression* find(const QName&) override { return nullptr; }
    int resolveGlobal(Situation& situation, const QName& name) override
    {
        ++lookups;
        const Str* local = dictionary().find(name.local);
        CList* out = nullptr;
        const int failed = keys->getSharedNodes(situation, keyName(*local), document, Str("x"), out, 1);
        if (out && out->release())
            delete out;
        return failed;
    }
};

TEST_F(KeysTest, AKeyAskedForWhileItIsBuiltFailsWithoutRecursing)
{
    KeyLookupOwner lookupOwner;
    lookupOwner.keys = &keys;
    lookupOwner.document = doc;
    auto compileAt = [&](const char* text, int pattern) {
        expressions.push_back(std::make_unique<Expression>(&lookupOwner, EX_NONE));
        EXPECT_EQ(expressions.back()->parse(situation, Str(text), pattern), 0);
        return expressions.back().get();
    };
    keys.addKey(situation, keyName("self"), compileAt("item", 1), compileAt("$self", 0));
    keys.addKey(situation, keyName("k1"), compileAt("item", 1), compileAt("$k2", 0));
    keys.addKey(situation, keyName("k2"), compileAt("item", 1), compileAt("$k1", 0));
    for (int round = 0; round < 2; ++round)
        for (const char* name : {"self", "k1", "k2"}) {
            situation.messages.clear();
            CList* out = nullptr;
            EXPECT_EQ(keys.getSharedNodes(situation, keyName(name), doc, Str("x"), out, 1), 1) << name;
            ASSERT_EQ(situation.messages.size(), 1u) << name;
            EXPECT_EQ(situation.messages[0].code, 112) << name;
            EXPECT_EQ(situation.messages[0].arg1, name);
        }
    // Each build stopped at its first node, and nothing stayed marked as being built.
    EXPECT_EQ(lookupOwner.lookups, 10);
}

}  // namespace

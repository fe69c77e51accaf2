// Node lists and contexts: positions, merge in document order, the hybrid
// sort (order checks, fallback on hostile input) and xsl:sort keys with
// their collation locales.
#include <algorithm>
#include <clocale>
#include <map>
#include <memory>
#include <random>

#include <gtest/gtest.h>

#include "engine/tree/clist.h"
#include "engine/tree/domprovider.h"
#include "tests/support/recording_situation.h"
#include "tree_fixture.h"

namespace {

// A list of ints that counts comparisons and swaps.
class IntList : public SList<void*> {
public:
    // Each int is stored in the pointer slot itself by a cast, so nothing is allocated and the
    // pointers must never be followed. The value method reverses the cast.
    explicit IntList(const std::vector<int>& values)
    {
        for (int v : values)
            append(reinterpret_cast<void*>(static_cast<std::intptr_t>(v)));
    }
    int value(int i) const { return static_cast<int>(reinterpret_cast<std::intptr_t>(items()[i])); }
    // The arguments are positions in the list, not values, so the result depends on what the swaps
    // so far have put there. It is -1, 0 or 1.
    int compare(int i, int j, void*) override
    {
        ++compares;
        return value(i) < value(j) ? -1 : value(i) > value(j);
    }
    void swap(int i, int j) override
    {
        ++swaps;
        SList<void*>::swap(i, j);
    }
    std::vector<int> values() const
    {
        std::vector<int> out;
        for (int i = 0; i < count(); ++i)
            out.push_back(value(i));
        return out;
    }
    long compares = 0, swaps = 0;
};

// Keys by handle; each definition reads its own column of texts.
class TableSort : public SortDefinitions {
public:
    // A text of 1 compares keys as strings and 0 as numbers. An ascending of 0 reverses the order
    // for that level alone.
    struct Def {
        int text;
        int ascending;
        const char* lang;
    };
    std::vector<Def> defs;
    std::map<NodeHandle, std::vector<std::string>> keys;
    // Levels count from 0, so -1 matches none and no evaluation fails.
    int failAtLevel = -1;

    int count() const override { return static_cast<int>(defs.size()); }
    int isText(int level) const override { return defs[static_cast<std::size_t>(level)].text; }
    int isAscending(int level) const override { return defs[static_cast<std::size_t>(level)].ascending; }
    const char* language(int level) const override { return defs[static_cast<std::size_t>(level)].lang; }
    // The node is whichever one the context currently stands on, and the key is appended to out.
    // Each node sorted with this class needs an entry in keys with one string per level, as the
    // index is not checked.
    int evaluateKey(Situation& s, Element*, int level, Context& context, DStr& out, int* noSelect) override
    {
        if (level == failAtLevel) {
            s.reportMessage(MT_ERROR, 1, Str(), Str());
            return 1;
        }
        out += keys[context.current()][static_cast<std::size_t>(level)].c_str();
        *noSelect = 0;
        return 0;
    }
};

// The handles are the addresses of nodes inside t, so they are valid only as long as the Doc
// lives. A test must keep it until its last comparison.
struct Doc {
    RecordingSituation s;
    Tree t{Str("d.xml"), 0};
    std::vector<NodeHandle> nodes;  // the children of the document element, in order
    explicit Doc(int n)
    {
        TreeMaker m(t, s);
        m.start("r");
        for (int i = 0; i < n; ++i)
            m.start("e").end();
        m.end();
        // The path {0, i} means child i of the tree's first child, the element r.
        for (int i = 0; i < n; ++i)
            nodes.push_back(reinterpret_cast<NodeHandle>(childAt(t, {0, i})));
    }
};

}  // namespace

TEST(SortRange, SortsEveryShapeAndChecksOrderFirst)
{
    // The fixed seed gives the same values in every run, so a failure can be repeated.
    std::mt19937 random(7);
    for (int n : {1, 2, 10, 11, 12, 100, 1000}) {
        for (int shape = 0; shape < 4; ++shape) {
            std::vector<int> v(static_cast<std::size_t>(n));
            // Shape 0 is ascending, 1 is descending, 2 repeats 0, 1, 2 and 3 draws from 0 to 49.
            // For n = 1000 the last two contain many equal values.
            for (int i = 0; i < n; ++i)
                v[static_cast<std::size_t>(i)] = shape == 0 ? i : shape == 1 ? n - i : shape == 2 ? i % 3 : static_cast<int>(random() % 50);
            IntList list(v);
            sortRange(list, 0, n - 1, nullptr);
            std::sort(v.begin(), v.end());
            EXPECT_EQ(list.values(), v) << n << " " << shape;
        }
    }
    std::vector<int> sorted(5000);
    for (int i = 0; i < 5000; ++i)
        sorted[static_cast<std::size_t>(i)] = i;
    IntList inOrder(sorted);
    sortRange(inOrder, 0, 4999, nullptr);
    // 5000 items have 4999 neighbouring pairs. Exactly that many comparisons and no swap mean that
    // one pass found the list in order and nothing else ran.
    EXPECT_EQ(inOrder.compares, 4999);
    EXPECT_EQ(inOrder.swaps, 0);
}

TEST(SortRange, HostileInputStaysNearNLogN)
{
    // The median-of-three killer sequence drives a plain quicksort quadratic.
    const int n = 1 << 15;
    std::vector<int> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n / 2; ++i) {
        // With n = 32768 the list begins 1, 16385, 16386, 2, 3, 16387. Small and large halves are
        // interleaved, and each value from 1 to n occurs once.
        v[static_cast<std::size_t>(2 * i)] = (i % 2 == 0) ? i + 1 : n / 2 + i + 1;
        v[static_cast<std::size_t>(2 * i + 1)] = (i % 2 == 0) ? n / 2 + i + 1 : i + 1;
    }
    IntList list(v);
    sortRange(list, 0, n - 1, nullptr);
    std::sort(v.begin(), v.end());
    EXPECT_EQ(list.values(), v);
    // 15 is the base-2 logarithm of n, so the limit is 40 * 32768 * 15 = 19660800 comparisons. A
    // quadratic sort would need on the order of n * n / 2, about 537 million.
    EXPECT_LT(list.compares, 40L * n * 15);
}

TEST(Context, PositionsAndNext)
{
    Context c(0, 0);
    EXPECT_TRUE(c.isEmpty());
    EXPECT_EQ(c.next(), 0u);
    // Setting the null handle leaves the context without a position. The appends that follow must
    // still make the first node, 8, the current one.
    c.set(0);
    EXPECT_EQ(c.getPosition(), -1);
    c.append(8);
    c.append(16);
    EXPECT_EQ(c.current(), 8u);
    EXPECT_EQ(c.next(), 16u);
    // Stepping past the last node gives 0 and drops the position to -1, but the list stays, so
    // reset can return to the first node.
    EXPECT_EQ(c.next(), 0u);
    EXPECT_EQ(c.getPosition(), -1);
    EXPECT_TRUE(c.isFinished());
    c.reset();
    EXPECT_EQ(c.current(), 8u);
    EXPECT_TRUE(c.contains(16));
    std::unique_ptr<Context> shared(c.copy());
    EXPECT_EQ(shared->getList(), c.getList());
    // The copy shares the list, so clearing c may only let go of it. The copy must still see its
    // two nodes.
    c.clear();
    EXPECT_TRUE(c.isEmpty());
    EXPECT_EQ(shared->getSize(), 2);
    // A virtual position reports place 4 of 10 for a single node without a list of ten behind it.
    c.setVirtualPosition(24, 4, 10);
    EXPECT_EQ(c.getPosition(), 4);
    EXPECT_EQ(c.getSize(), 10);
    c.removeLast();
    EXPECT_TRUE(c.isFinished());
}

TEST(Context, MergeKeepsDocumentOrderAndTakesEachNodeOnce)
{
    Doc d(3);
    Context x(0, 0), y(0, 0);
    x.append(d.nodes[0]);
    x.append(d.nodes[2]);
    y.append(d.nodes[1]);
    y.append(d.nodes[2]);
    // x holds nodes 0 and 2, y holds 1 and 2. Node 2 is in both but must come out once, giving 0,
    // 1, 2. Both inputs are left empty, and the caller owns the new context.
    std::unique_ptr<Context> m(x.merge(d.s, y));
    ASSERT_EQ(m->getSize(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ((*m)[i], d.nodes[static_cast<std::size_t>(i)]);
    EXPECT_TRUE(x.isEmpty());
    EXPECT_TRUE(y.isEmpty());
}

TEST(CList, SortWithoutDefinitionsIsDocumentOrderAndDuplicatesGo)
{
    Doc d(30);
    Context c(0, 0);
    // The list starts with 60 entries in reverse order, each node twice in a row.
    for (int i = 29; i >= 0; --i) {
        c.append(d.nodes[static_cast<std::size_t>(i)]);
        c.append(d.nodes[static_cast<std::size_t>(i)]);
    }
    ASSERT_EQ(c.getList()->sort(d.s, nullptr, c, nullptr), 0);
    // Duplicates are removed after the sort, when equal nodes are neighbours, which takes the size
    // from 60 to 30.
    c.getList()->removeDuplicates();
    ASSERT_EQ(c.getSize(), 30);
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(c[i], d.nodes[static_cast<std::size_t>(i)]);
}

TEST(CList, SortByKeys)
{
    // Entry i of expected is the node that must end up at position i. Keys b, a, b, a give 1, 3,
    // 0, 2: the two a nodes first, then the two b nodes, each pair in document order. In the byte
    // comparison "B" (0x42) comes before "a" (0x61), and both come before the byte 0xC3. In the
    // last case node 1 has the largest third key but stays last, because "b" already places it.
    struct Case {
        const char* name;
        std::vector<TableSort::Def> defs;
        std::vector<std::vector<std::string>> keys;  // per node in document order
        std::vector<int> expected;                   // node indexes after the sort
    } cases[] = {
        {"text ascending, ties keep document order",
         {{1, 1, "en"}},
         {{"b"}, {"a"}, {"b"}, {"a"}},
         {1, 3, 0, 2}},
        {"text compares bytes, not letters",
         {{1, 1, "en"}},
         {{"a"}, {"B"}, {"\xC3\xA9"}},
         {1, 0, 2}},
        {"numbers ascending put NaN first",
         {{0, 1, "en"}},
         {{"10"}, {"x"}, {" 2 "}, {"-1.5"}},
         {1, 3, 2, 0}},
        {"numbers descending put NaN last",
         {{0, 0, "en"}},
         {{"10"}, {"x"}, {"2"}},
         {0, 2, 1}},
        {"second key orders ties of the first",
         {{1, 1, "en"}, {0, 1, "en"}},
         {{"a", "3"}, {"b", "1"}, {"a", "1"}, {"a", "1"}},
         {2, 3, 0, 1}},
        {"third key never reorders items apart on the first",
         {{1, 1, "en"}, {1, 1, "en"}, {1, 0, "en"}},
         {{"a", "x", "1"}, {"b", "x", "9"}, {"a", "x", "2"}},
         {2, 0, 1}},
    };
    for (const Case& c : cases) {
        const int n = static_cast<int>(c.keys.size());
        Doc d(n);
        TableSort defs;
        defs.defs = c.defs;
        Context ctx(0, 0);
        for (int i = 0; i < n; ++i) {
            defs.keys[d.nodes[static_cast<std::size_t>(i)]] = c.keys[static_cast<std::size_t>(i)];
            ctx.append(d.nodes[static_cast<std::size_t>(i)]);
        }
        ASSERT_EQ(ctx.getList()->sort(d.s, nullptr, ctx, &defs), 0) << c.name;
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(ctx[i], d.nodes[static_cast<std::size_t>(c.expected[static_cast<std::size_t>(i)])]) << c.name << " " << i;
        // Calling setlocale with a null pointer only asks for the current setting. A program
        // starts in "C", so any other answer would mean that the sort had not put its collation
        // locale back.
        EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C") << c.name;
    }
}

TEST(CList, WithoutSelectTheKeyIsTheStringValue)
{
    RecordingSituation s;
    Tree t(Str("d.xml"), 0);
    TreeMaker m(t, s);
    m.start("r").start("e").text("b").end().start("e").text("a").end().end();
    // Here the callback writes no key and sets the flag, so the sort has to take the text of each
    // element. With "b" and "a" the two nodes change places.
    struct NoSelect : TableSort {
        int evaluateKey(Situation&, Element*, int, Context&, DStr&, int* noSelect) override
        {
            *noSelect = 1;
            return 0;
        }
    } defs;
    defs.defs.push_back({1, 1, "en"});
    Context ctx(0, 0);
    ctx.append(reinterpret_cast<NodeHandle>(childAt(t, {0, 0})));
    ctx.append(reinterpret_cast<NodeHandle>(childAt(t, {0, 1})));
    ASSERT_EQ(ctx.getList()->sort(s, nullptr, ctx, &defs), 0);
    EXPECT_EQ(ctx[0], reinterpret_cast<NodeHandle>(childAt(t, {0, 1})));
}

TEST(CList, UnknownLanguageWarnsOncePerDefinitionAndFailedKeysStop)
{
    Doc d(3);
    TableSort defs;
    defs.defs.push_back({1, 1, "xx-nowhere"});
    defs.defs.push_back({1, 1, "C"});
    Context ctx(0, 0);
    for (int i = 0; i < 3; ++i) {
        // The first key is "k" for all three nodes, so the second decides: "3", "2", "1" puts node
        // 2 first. The unknown language on the first level must not stop the sort from reaching
        // the second.
        defs.keys[d.nodes[static_cast<std::size_t>(i)]] = {"k", std::to_string(3 - i)};
        ctx.append(d.nodes[static_cast<std::size_t>(i)]);
    }
    ASSERT_EQ(ctx.getList()->sort(d.s, nullptr, ctx, &defs), 0);
    // Three nodes are compared with this definition, yet the warning may appear only once.
    EXPECT_EQ(d.s.count(MT_WARNING, 93), 1);
    EXPECT_EQ(d.s.messages[0].arg1, "xx-nowhere");
    EXPECT_EQ(ctx[0], d.nodes[2]);
    EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");

    // Failing at level 1 lets the first key work and stops the sort part way. It must return 1 and
    // still leave the collation locale at "C".
    defs.failAtLevel = 1;
    EXPECT_EQ(ctx.getList()->sort(d.s, nullptr, ctx, &defs), 1);
    EXPECT_STREQ(std::setlocale(LC_COLLATE, nullptr), "C");
}

// A list that several contexts share is copied before one of them sorts or
// changes it; the others keep what they saw.
TEST(CList, SharedListsAreCopiedBeforeTheyChange)
{
    Doc d(4);
    Context a(0, 0);
    // The order 2, 0, 3, 1 is not document order, so a sort that touched the shared list would
    // show up in a.
    for (int i : {2, 0, 3, 1})
        a.append(d.nodes[static_cast<std::size_t>(i)]);
    std::unique_ptr<Context> b(a.copy());
    ASSERT_EQ(b->getList(), a.getList());
    EXPECT_TRUE(a.getList()->isShared());

    // The sort is called on the shared list but is also given the context, and it is that context
    // which receives the sorted copy. Afterwards a is the only holder of the old list, so it no
    // longer counts as shared.
    ASSERT_EQ(b->getList()->sort(d.s, nullptr, *b, nullptr), 0);
    EXPECT_NE(b->getList(), a.getList());
    EXPECT_FALSE(a.getList()->isShared());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ((*b)[i], d.nodes[static_cast<std::size_t>(i)]);
    EXPECT_EQ(a[0], d.nodes[2]);

    // Three new contexts share the list of a, and each changes it in a different way. The size of
    // a must remain 4 after each change.
    std::unique_ptr<Context> c(a.copy()), e(a.copy()), f(a.copy());
    c->append(d.nodes[0]);
    EXPECT_EQ(a.getSize(), 4);
    EXPECT_EQ(c->getSize(), 5);
    e->removeLast();
    EXPECT_EQ(a.getSize(), 4);
    EXPECT_EQ(e->getSize(), 3);
    f->set(d.nodes[1]);
    EXPECT_EQ(a.getSize(), 4);
    // Node 1 is already in the list, but set still adds an entry for it, so 4 becomes 5.
    EXPECT_EQ(f->getSize(), 5);

    // Sorting by keys takes the copy too.
    std::unique_ptr<Context> g(a.copy());
    TableSort defs;
    defs.defs.push_back({0, 1, "en"});
    // The nodes get the keys 4, 3, 2, 1, so an ascending number sort puts node 3 first, while a
    // keeps node 2 first and node 1 last.
    for (int i = 0; i < 4; ++i)
        defs.keys[d.nodes[static_cast<std::size_t>(i)]] = {std::to_string(4 - i)};
    ASSERT_EQ(g->getList()->sort(d.s, nullptr, *g, &defs), 0);
    EXPECT_EQ((*g)[0], d.nodes[3]);
    EXPECT_EQ(a[0], d.nodes[2]);
    EXPECT_EQ(a[3], d.nodes[1]);
}

// Expanded names: the NCName and QName checks, qualified-name texts and the
// lookups of the named lists.
#include "engine/base/names.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_memory.h"

namespace {

// Checks names as texts, as prefix/local/uri triples and as keys of the list classes. The first
// test feeds UTF-8 byte strings to the NCName and QName checks, the second builds qualified texts
// and looks at the defaults of QName, and the rest append to the lists and look entries up again.
// Lookups answer -1 or null for a missing key, and which of several equal entries is found depends
// on the list.
class NamesTest : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_EQ(TestMemory::liveBlocks(), 0) << "leaked blocks"; }
    TestMemory memory;
};

TEST_F(NamesTest, NameChecks)
{
    // A QName is an NCName or two of them joined by a single colon, so a row with ncname true has
    // qname true as well. One literal is written in two pieces, "\xC2\xB7" "a", because a hex
    // escape would otherwise take the following a as another digit.
    struct Case {
        const char* text;
        bool ncname, qname;
    } cases[] = {
        {"xsl:template", false, true},
        {"_a.b-c", true, true},
        {"a", true, true},
        {"1a", false, false},
        {"-a", false, false},
        {"a:b", false, true},
        {":a", false, false},
        {"a:", false, false},
        {"a:b:c", false, false},
        {"", false, false},
        {"a b", false, false},
        {"\xC3\xA9t\xC3\xA9", true, true},         // letters beyond ASCII
        {"a\xC2\xB7", true, true},                 // extender after the first character
        {"\xC2\xB7" "a", false, false},            // but not first
        {"a\xCC\x80", true, true},                 // combining character
        {"x\xD9\xA0", true, true},                 // Arabic-Indic digit
        {"\xE4\xB8\x80", true, true},              // ideograph U+4E00
        {"\xC2\xAA", false, false},                // U+00AA is no letter here
        {"\xF0\x9F\x98\x80", false, false},        // beyond U+FFFF
        {"a\x80", false, false},                   // stray continuation byte
        {"a\xE4\xB8", false, false},               // sequence cut short by the end
        {"\xE4:b", false, false},                  // a colon byte inside a sequence
        {"\xE4:\x80", false, false},               // a colon byte is never a continuation byte
        {"p:\xE4\xB8\x80", false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isValidNCName(c.text), c.ncname) << c.text;
        EXPECT_EQ(isValidQName(c.text), c.qname) << c.text;
    }
    // 300 bytes for the local part and 100 + 1 + 300 = 401 for the prefixed name show that such
    // lengths are not cut off or refused.
    std::string longName(300, 'n');
    EXPECT_TRUE(isValidNCName(longName.c_str()));
    std::string longPrefix = std::string(100, 'p') + ":" + longName;
    EXPECT_TRUE(isValidQName(longPrefix.c_str()));
    EXPECT_FALSE(isValidNCName(nullptr));
    EXPECT_FALSE(isValidQName(nullptr));
}

TEST_F(NamesTest, QualifiedNames)
{
    EQName name;
    name.local = "template";
    Str out;
    name.getQualifiedName(out);
    EXPECT_TRUE(out == "template");
    // The second call replaces the text left in out by the first; an empty prefix had produced no
    // colon.
    name.prefix = "xsl";
    name.getQualifiedName(out);
    EXPECT_TRUE(out == "xsl:template");
    EQName copy(name);
    // The reference makes the next line a self-assignment, which must leave the name intact.
    EQName& alias = copy;
    copy = alias;
    EXPECT_TRUE(copy.prefix == "xsl");
    QName q;
    EXPECT_EQ(q.prefix, kNoNameId);
    EXPECT_EQ(q.uri, 0xFFFFFFFEu);
    EXPECT_EQ(q.local, kNoNameId);
}

TEST_F(NamesTest, ListLookups)
{
    EQNameStrList params;
    EQName a;
    a.uri = "urn:x";
    a.local = "p";
    a.prefix = "one";
    params.append(a, Str("first"));
    EQName b = a;
    b.prefix = "two";  // the prefix does not count
    params.append(b, Str("second"));
    EQName other = a;
    other.uri = "urn:y";
    // Both entries match on uri and local, and the search answers the earlier one: index 0 with
    // value "first".
    EXPECT_EQ(params.findIndex(b), 0);
    EXPECT_TRUE(params.find(b)->value == "first");
    EXPECT_EQ(params.find(other), nullptr);
    EXPECT_EQ(params.findIndex(other), -1);

    StrStrList pairs;
    pairs.append(Str("k"), Str("v1"));
    pairs.append(Str("k"), Str("v2"));
    EXPECT_TRUE(*pairs.find(Str("k")) == "v1");
    EXPECT_EQ(pairs.find(Str("K")), nullptr);

    NamespaceStack stack;
    // An unknown prefix counts as hidden.
    EXPECT_EQ(stack.isHidden(Str("p")), 1u);
    stack.append(Str("p"), Str("urn:a"), 1);
    stack.append(Str("q"), Str("urn:q"), 1);
    stack.append(Str("p"), Str("urn:b"), 0);
    // The stack is searched from the newest entry, so p is found at 2 and not at 0, and the 0
    // stored with it outweighs the 1 of the older p.
    EXPECT_EQ(stack.findIndex(Str("p")), 2);
    EXPECT_EQ(stack.isHidden(Str("p")), 0u);
    EXPECT_EQ(stack.isHidden(Str("q")), 1u);
    EXPECT_EQ(stack.findIndex(Str("")), -1);

    QNameList qnames;
    QName x, y;
    x.uri = 5;
    x.local = 7;
    y = x;
    // Differs from x in the prefix alone, which the comparison leaves out; changing local below
    // does break the match.
    y.prefix = 9;
    qnames.append(&x);
    EXPECT_EQ(qnames.findIndex(y), 0);
    y.local = 8;
    EXPECT_EQ(qnames.findIndex(y), -1);

    UriList uris;
    // The second 3 is dropped, so the list is 3, 4 and the uri 4 sits at index 1.
    uris.appendUnique(3);
    uris.appendUnique(4);
    uris.appendUnique(3);
    EXPECT_EQ(uris.count(), 2);
    EXPECT_EQ(uris.findIndex(4), 1);
    EXPECT_EQ(uris.findIndex(5), -1);
}

TEST_F(NamesTest, FailedAppendsOfPairsLeakNothing)
{
    forEveryFailingAllocation([] {
        StrStrList pairs;
        NamespaceStack stack;
        for (int i = 0; i < 10; ++i) {
            // An append needs memory for the key, the value and the list, so it can fail with one
            // half of a pair already made. That half must be released, or TearDown finds it.
            pairs.append(Str("a key long enough for a heap buffer"), Str(i));
            stack.append(Str("p"), Str("urn:a namespace name past thirty-two bytes"), 0);
        }
    });
}

}  // namespace

// URI resolution: the splitting of a reference, the merge of relative paths
// with the base's directory, and whole references against bases.
#include "engine/base/uri.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/recording_situation.h"
#include "tests/support/test_memory.h"

namespace {

// Checks URI splitting and resolution against tables of exact strings, from the single steps up to
// whole references. The fixture's resolve runs makeAbsoluteURI with the fixture's situation and
// hands back the result, while the other tests call splitURI, cutAtSeparatorFromEnd and
// joinRelativePath directly. Results leave Str through text, which copies by length, so a zero
// byte inside a result would show up as a mismatch.
std::string text(const Str& s) { return std::string(static_cast<const char*>(s), static_cast<std::size_t>(s.length())); }

class UriTest : public ::testing::Test {
protected:
    // Null is passed on as it stands for either argument, because a missing reference and a
    // missing base are cases of their own.
    std::string resolve(const char* uri, const char* base)
    {
        Str result;
        makeAbsoluteURI(situation, uri, base, result);
        return text(result);
    }
    TestMemory memory;
    RecordingSituation situation;
};

TEST_F(UriTest, ReferencesAgainstBases)
{
    struct Case {
        const char* uri;
        const char* base;
        const char* expected;
    } cases[] = {
        {"b.xml", "file:///dir/a.xml", "file:///dir/b.xml"},
        {"../b.xml", "file://h/x/y/a.xml", "file://h/x/b.xml"},
        {"./b.xml", "file://h/x/y/a.xml", "file://h/x/y/b.xml"},
        {"b.xml", "~XSL", "b.xml"},
        {"file://h/b.xml", "~XML", "file://h/b.xml"},
        {"file://h/b.xml", nullptr, "file://h/b.xml"},
        {"C:\\dir\\b.xml", nullptr, "C:\\dir\\b.xml"},  // scheme "C", separators as written
        {"", "file://h/a.xml?q#f", "file://h/a.xml"},
        {nullptr, "file://h/a.xml?q#f", "file://h/a.xml"},
        {"b.xml?x#y", "file://h/a.xml", "file://h/b.xml?x#y"},
        {"b.xml", "file://h/a.xml?q#f", "file://h/b.xml"},  // the base's query never carries over
        {"urn:x", nullptr, "urn:x"},
        {"urn:x", "file://h/a.xml", "urn:/x"},
        {"b.xml", "C:\\dir\\a.xml", "C:/dir/b.xml"},
        {"../../b.xml", "a.xml", "../../b.xml"},
        {"/abs/b.xml", "http://h/x/a.xml", "http://h/abs/b.xml"},
        {"//other/b.xml", "http://h/x/a.xml", "http://other/b.xml"},
        {"http://k/b.xml", "file:///dir/a.xml", "http://k/b.xml"},
        {"#frag", "http://h/x/a.xml", "http://h/x/#frag"},
        {"a/./b/../c.xml", "http://h/x/", "http://h/x/a/c.xml"},
        {"sub/.", "http://h/x/a.xml", "http://h/x/sub/"},
        {"file:", nullptr, "file://"},
        {nullptr, nullptr, ""},
        // The root is never removed and a ".." above it is dropped.
        {"../x.xml", "file://h/a.xml", "file://h/x.xml"},
        {"../../x.xml", "file://h/a.xml", "file://h/x.xml"},
        {"../../../x.xml", "file:///d/a.xml", "file:///x.xml"},
        {"a/../../x.xml", "http://h/", "http://h/x.xml"},
        // After "//" the path gets its own leading "/".
        {"b.xml", "http://h", "http://h/b.xml"},
        {"b.xml", "file:a.xml", "file:///b.xml"},
        {"x/b.xml", "file:a.xml", "file:///x/b.xml"},
        // A path without a leading separator keeps the ".." it cannot remove.
        {"../b.xml", "dir/a.xml", "b.xml"},
        {"../../b.xml", "dir/a.xml", "../b.xml"},
        {"../b.xml", "zz:d/a.xml", "zz:b.xml"},
    };
    // Null prints as "(null)" so that a failing row can be told from the one with an empty
    // reference.
    for (const Case& c : cases)
        EXPECT_EQ(resolve(c.uri, c.base), c.expected)
            << (c.uri ? c.uri : "(null)") << " against " << (c.base ? c.base : "(null)");
}

TEST_F(UriTest, SplitIntoFiveParts)
{
    struct Case {
        // The colon in "h:80" comes after the one that ended the scheme, so it stays in the
        // authority. A "?" behind the first "#" is plain fragment text.
        const char* text;
        const char *scheme, *authority, *path, *query, *fragment;
    } cases[] = {
        {"http://h:80/p/q.xml?a=1#top", "http", "h:80", "/p/q.xml", "a=1", "top"},
        {"file:///d/a.xml", "file", "", "/d/a.xml", "", ""},
        {"http://h?q", "http", "h", "", "q", ""},
        {"http://h#f", "http", "h", "", "", "f"},
        {"http://h", "http", "h", "", "", ""},
        {"\\\\srv\\share\\a.xml", "", "srv", "\\share\\a.xml", "", ""},
        {"a.xml#f?g", "", "", "a.xml", "", "f?g"},
        {"a.xml?q:r", "a.xml?q", "", "r", "", ""},  // the scheme ends at the first colon anywhere
        {"", "", "", "", "", ""},
    };
    for (const Case& c : cases) {
        URIParts parts;
        parts.path = "stale";
        splitURI(c.text, parts);
        EXPECT_EQ(text(parts.scheme), c.scheme) << c.text;
        EXPECT_EQ(text(parts.authority), c.authority) << c.text;
        EXPECT_EQ(text(parts.path), c.path) << c.text;
        EXPECT_EQ(text(parts.query), c.query) << c.text;
        EXPECT_EQ(text(parts.fragment), c.fragment) << c.text;
    }
}

TEST_F(UriTest, CutAtSeparatorFromEnd)
{
    Str t("a/b\\c/d");
    // Counted from the end, the second separator is the backslash; it is kept and "c/d" goes. Both
    // slash kinds count.
    EXPECT_EQ(cutAtSeparatorFromEnd(t, 2), 1);
    EXPECT_EQ(text(t), "a/b\\");
    // The trailing separator is itself the first from the end, so nothing is removed and a
    // repeated call with 1 changes nothing.
    EXPECT_EQ(cutAtSeparatorFromEnd(t, 1), 1);
    EXPECT_EQ(text(t), "a/b\\");
    // Only two separators are left, so the count cannot be met: the answer is 0 and the text is
    // emptied.
    EXPECT_EQ(cutAtSeparatorFromEnd(t, 3), 0);
    EXPECT_EQ(text(t), "");
}

TEST_F(UriTest, JoinRelativePath)
{
    struct Case {
        // In "x//../y" the ".." removes the empty segment and not "x". A final "." or ".." names a
        // directory, so the result ends in "/".
        const char *path, *basePath, *expected;
    } cases[] = {
        {"b.xml", "/d/a.xml", "/d/b.xml"},
        {"b.xml", "a.xml", "b.xml"},
        {"..\\b.xml", "\\d\\e\\a.xml", "/d/b.xml"},
        {"x//../y", "", "x/y"},  // an empty segment is a segment
        {"..", "/d/e/a", "/d/"},
        {".", "/d/a", "/d/"},
        {"", "/d/a", "/d/"},
    };
    for (const Case& c : cases) {
        // The same Str carries the reference in and the merged path out, so each row needs a fresh
        // one.
        Str path(c.path);
        joinRelativePath(path, Str(c.basePath));
        EXPECT_EQ(text(path), c.expected) << c.path << " in " << c.basePath;
    }
}

}  // namespace

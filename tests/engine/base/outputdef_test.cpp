// xsl:output settings: the precedence rule, yes/no checks, method names and
// method defaults, and deep copies.
#include "engine/base/outputdef.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/recording_situation.h"
#include "tests/support/test_memory.h"

namespace {

// Drives an OutputDefinition by setting string and name items with a precedence, then reads back
// the stored value, its precedence and the messages the call produced. Smaller precedence numbers
// win, ties go to the later value with a warning, and two negative levels stand for method
// defaults and forced values. The method is stored as a name and turned into a code when asked
// for, and it selects the defaults that fill unset items. Messages collect in a
// RecordingSituation, so tests clear it or use a new one where they count.
std::string text(const Str& s) { return std::string(static_cast<const char*>(s), static_cast<std::size_t>(s.length())); }

// Takes the prefix first and the uri last; leaving the uri out gives a name in no namespace.
EQName name(const char* prefix, const char* local, const char* uri = "")
{
    EQName n;
    n.prefix = prefix;
    n.local = local;
    n.uri = uri;
    return n;
}

class OutputDefinitionTest : public ::testing::Test {
protected:
    // item() answers null for an unknown code, so this helper and the next one accept known codes
    // only.
    std::string value(int code) const { return text(def.item(code)->value); }
    int precedence(int code) const { return def.item(code)->precedence; }
    // Declared first, so it is constructed before s and def and destroyed after them; their memory
    // comes and goes while it exists.
    TestMemory memory;
    RecordingSituation s;
    OutputDefinition def;
};

TEST_F(OutputDefinitionTest, PrecedenceRule)
{
    // The steps build on one another: each starts from the value and precedence the previous one
    // left, so their order cannot be changed.
    struct Step {
        const char* value;
        int precedence;
        const char* expected;
        int expectedPrecedence;
        bool warning;
    } steps[] = {
        {"a", 2, "a", 2, false},    // unset: taken
        {"b", -1, "a", 2, false},   // a method default fills only unset settings
        {"c", 3, "a", 2, false},    // a greater number loses
        {"d", 1, "d", 1, false},    // a smaller number wins
        {"e", 1, "e", 1, true},     // a tie: the later wins, with warning 85
        {"f", 2, "e", 1, false},    // the precedence moved to 1 with "d"
        {"g", -2, "g", -2, false},  // forced replaces anything
        {"h", 0, "g", -2, false},   // and loses to nothing but another forced value
        {"i", -2, "i", -2, false},
    };
    for (const Step& st : steps) {
        s.messages.clear();
        // The answer is 0 even when the new value loses; losing to a stronger setting is not an
        // error.
        EXPECT_EQ(def.setStringItem(s, XSLA_MEDIA_TYPE, Str(st.value), st.precedence), 0);
        EXPECT_EQ(value(XSLA_MEDIA_TYPE), st.expected) << st.value;
        EXPECT_EQ(precedence(XSLA_MEDIA_TYPE), st.expectedPrecedence) << st.value;
        EXPECT_EQ(s.count(MT_WARNING, 85), st.warning ? 1 : 0) << st.value;
    }
    s.messages.clear();
    // Two values at precedence 0 tie: "yes" replaces "no", and the one warning names the setting.
    // As a warning it leaves the error code at 0.
    def.setStringItem(s, XSLA_INDENT, Str("no"), 0);
    def.setStringItem(s, XSLA_INDENT, Str("yes"), 0);
    ASSERT_EQ(s.messages.size(), 1u);
    EXPECT_EQ(s.messages[0].arg1, "indent");
    EXPECT_EQ(value(XSLA_INDENT), "yes");
    EXPECT_EQ(s.getError(), 0u);
}

TEST_F(OutputDefinitionTest, YesNoSettingsAreCheckedBeforePrecedence)
{
    // Yes/no settings take exactly "yes" or "no" in lower case, so "Yes" and the empty text fail,
    // while version and doctype accept either text given here.
    struct Case {
        int code;
        const char* value;
        int answer;
    } cases[] = {
        {XSLA_INDENT, "Yes", 1},      {XSLA_INDENT, "yes", 0},      {XSLA_STANDALONE, "no", 0},
        {XSLA_STANDALONE, "true", 1}, {XSLA_OMIT_XML_DECLARATION, "", 1},
        {XSLA_VERSION, "anything", 0}, {XSLA_DOCTYPE_SYSTEM, "", 0},
    };
    for (const Case& c : cases) {
        OutputDefinition d;
        // Gives the setting a known value, so that a rejected one can be seen to leave "no" in
        // place.
        d.setStringItem(s, c.code, Str("no"), 0);
        RecordingSituation fresh;
        // Precedence 9 would lose; a bad value still fails.
        EXPECT_EQ(d.setStringItem(fresh, c.code, Str(c.value), c.answer ? 9 : 0), c.answer) << c.value;
        EXPECT_EQ(fresh.count(MT_ERROR, 54), c.answer) << c.value;
        if (c.answer) {
            EXPECT_EQ(text(d.item(c.code)->value), "no");
            EXPECT_EQ(fresh.getError(), 54u);
        }
    }
    RecordingSituation fresh;
    def.setStringItem(fresh, XSLA_STANDALONE, Str("maybe"), 0);
    EXPECT_EQ(fresh.messages.at(0).arg1, "standalone");
}

TEST_F(OutputDefinitionTest, MethodNames)
{
    // Method names match exactly, case included, and only without a namespace. Anything else
    // becomes xml with warning 107, whose argument is the qualified name: local name html in urn:p
    // is reported as "p:html".
    struct Case {
        EQName method;
        int expected;
        const char* warning;  // argument of warning 107, null for none
    } cases[] = {
        {name("", "xml"), OUTPUT_XML, nullptr},       {name("", "html"), OUTPUT_HTML, nullptr},
        {name("", "text"), OUTPUT_TEXT, nullptr},     {name("", "xhtml"), OUTPUT_XHTML, nullptr},
        {name("", "HTML"), OUTPUT_XML, "HTML"},       {name("", "pdf"), OUTPUT_XML, "pdf"},
        {name("p", "html", "urn:p"), OUTPUT_XML, "p:html"},
    };
    for (const Case& c : cases) {
        RecordingSituation fresh;
        OutputDefinition d;
        // With no method set the answer is OUTPUT_UNKNOWN, and it adds no message, since the
        // checks below count them.
        EXPECT_EQ(d.getMethod(fresh), OUTPUT_UNKNOWN);
        d.setNameItem(fresh, XSLA_METHOD, c.method, 0);
        EXPECT_EQ(d.getMethod(fresh), c.expected);
        if (c.warning) {
            // ASSERT rather than EXPECT, because the next line reads messages[0] and must not run
            // on an empty list.
            ASSERT_EQ(fresh.count(MT_WARNING, 107), 1);
            EXPECT_EQ(fresh.messages[0].arg1, c.warning);
        } else {
            EXPECT_TRUE(fresh.messages.empty());
        }
    }
    // The method follows the precedence rule: a tie warns, a greater number loses.
    def.setNameItem(s, XSLA_METHOD, name("", "html"), 1);
    // Precedence 2 loses to 1, so html stays; the later call at 1 ties with it and brings in text
    // along with warning 85.
    def.setNameItem(s, XSLA_METHOD, name("", "text"), 2);
    EXPECT_EQ(def.getMethod(s), OUTPUT_HTML);
    def.setNameItem(s, XSLA_METHOD, name("", "text"), 1);
    EXPECT_EQ(def.getMethod(s), OUTPUT_TEXT);
    ASSERT_EQ(s.count(MT_WARNING, 85), 1);
    EXPECT_EQ(s.messages.back().arg1, "method");
}

TEST_F(OutputDefinitionTest, MethodDefaults)
{
    struct Case {
        const char* method;  // null: undetermined
        const char *version, *indent, *mediaType, *omit;
    } cases[] = {
        {"xml", "1.0", "no", "text/xml", "no"},     {"html", "4.0", "yes", "text/html", "yes"},
        {"text", "", "no", "text/plain", "yes"},    {"xhtml", "1.0", "yes", "text/html", "yes"},
        {nullptr, "", "", "", ""},
    };
    for (const Case& c : cases) {
        RecordingSituation fresh;
        OutputDefinition d;
        // A null method leaves the definition undetermined; applying defaults then fills the
        // encoding and none of the other four items checked here.
        if (c.method)
            d.setNameItem(fresh, XSLA_METHOD, name("", c.method), 0);
        d.applyMethodDefaults(fresh);
        EXPECT_EQ(text(d.item(XSLA_ENCODING)->value), "UTF-8");
        EXPECT_EQ(text(d.item(XSLA_VERSION)->value), c.version);
        EXPECT_EQ(text(d.item(XSLA_INDENT)->value), c.indent);
        EXPECT_EQ(text(d.item(XSLA_MEDIA_TYPE)->value), c.mediaType);
        EXPECT_EQ(text(d.item(XSLA_OMIT_XML_DECLARATION)->value), c.omit);
        // Defaults are stored at their own level, so a filled-in value can be told from one that
        // was set.
        EXPECT_EQ(d.item(XSLA_ENCODING)->precedence, OUTPUT_DEFAULT);
    }
    // Set values survive the defaults.
    def.setNameItem(s, XSLA_METHOD, name("", "html"), 0);
    def.setStringItem(s, XSLA_OMIT_XML_DECLARATION, Str("no"), 0);
    def.setStringItem(s, XSLA_ENCODING, Str("ISO-8859-1"), 0);
    def.applyMethodDefaults(s);
    EXPECT_EQ(value(XSLA_OMIT_XML_DECLARATION), "no");
    EXPECT_EQ(value(XSLA_ENCODING), "ISO-8859-1");
    EXPECT_EQ(value(XSLA_VERSION), "4.0");
    EXPECT_TRUE(s.messages.empty());
    // A prefixed method warns here too and gets the xml defaults.
    RecordingSituation fresh;
    OutputDefinition d;
    d.setNameItem(fresh, XSLA_METHOD, name("x", "fo", "urn:x"), 0);
    d.applyMethodDefaults(fresh);
    EXPECT_EQ(fresh.count(MT_WARNING, 107), 1);
    EXPECT_EQ(text(d.item(XSLA_MEDIA_TYPE)->value), "text/xml");
}

TEST_F(OutputDefinitionTest, CdataNamesKeepDuplicatesAndCopiesAreDeep)
{
    // These names accumulate instead of competing by precedence, so the repeated "pre" is kept and
    // the count is 3.
    def.setNameItem(s, XSLA_CDATA_SECTION_ELEMENTS, name("", "pre"), 0);
    def.setNameItem(s, XSLA_CDATA_SECTION_ELEMENTS, name("", "pre"), 0);
    def.setNameItem(s, XSLA_CDATA_SECTION_ELEMENTS, name("h", "code", "urn:h"), 0);
    def.setStringItem(s, XSLA_DOCTYPE_PUBLIC, Str("-//X//Y"), 4);
    EXPECT_EQ(def.cdataElements().count(), 3);
    EXPECT_EQ(def.item(99), nullptr);
    // An unknown code is ignored and still answers 0.
    EXPECT_EQ(def.setStringItem(s, 99, Str("x"), 0), 0);

    OutputDefinition copy(def);
    copy.setNameItem(s, XSLA_CDATA_SECTION_ELEMENTS, name("", "script"), 0);
    // Precedence 0 beats the copied 4, so the copy takes the new text; def must keep its own.
    copy.setStringItem(s, XSLA_DOCTYPE_PUBLIC, Str("-//Z"), 0);
    EXPECT_EQ(def.cdataElements().count(), 3);
    EXPECT_EQ(value(XSLA_DOCTYPE_PUBLIC), "-//X//Y");
    ASSERT_EQ(copy.cdataElements().count(), 4);
    // Different pointers with equal contents: the copy has made its own name objects, which lets
    // either definition be destroyed first.
    EXPECT_NE(copy.cdataElements()[2], def.cdataElements()[2]);
    EXPECT_EQ(text(copy.cdataElements()[2]->uri), "urn:h");

    OutputDefinition assigned;
    // Gives the target a name of its own. After the assignment the count is 4, not 5, so the old
    // list is replaced and not extended.
    assigned.setNameItem(s, XSLA_CDATA_SECTION_ELEMENTS, name("", "old"), 0);
    assigned = copy;
    OutputDefinition& alias = assigned;
    // A self-assignment through a reference: the names must not be freed before they have been
    // copied.
    assigned = alias;
    EXPECT_EQ(assigned.cdataElements().count(), 4);
    EXPECT_EQ(text(assigned.item(XSLA_DOCTYPE_PUBLIC)->value), "-//Z");
    EXPECT_EQ(assigned.item(XSLA_DOCTYPE_PUBLIC)->precedence, 0);
}

TEST_F(OutputDefinitionTest, CopyIsExceptionNeutral)
{
    // The source is filled before any allocation is made to fail, so the failures fall inside the
    // copying and assigning below.
    for (int i = 0; i < 6; ++i)
        def.setNameItem(s, XSLA_CDATA_SECTION_ELEMENTS, name("p", "element-with-a-long-name", "urn:long-namespace-uri"), 0);
    def.setStringItem(s, XSLA_DOCTYPE_SYSTEM, Str("http://example.org/some/long/doctype/system/id.dtd"), 0);
    forEveryFailingAllocation([&] {
        OutputDefinition copy(def);
        OutputDefinition assigned;
        // Makes the target non-empty, so a failure can also strike an assignment that has old
        // contents to deal with.
        assigned.setNameItem(s, XSLA_CDATA_SECTION_ELEMENTS, name("", "x"), 0);
        assigned = copy;
        EXPECT_EQ(assigned.cdataElements().count(), 6);
    });
}

}  // namespace

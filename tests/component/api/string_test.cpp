// The library's string objects through the registered procedures and the
// client side: conversions, sizes, copies, comparison, appending, escaping,
// the factory cache and the road through another string implementation.
#include "component/api/stringclient.h"
#include "component/api/utfconv.h"
#include "tests/support/foreign_strings.h"
#include "host_fixture.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace MOK_T_NMT;

using Bytes = std::vector<unsigned char>;
using Units = std::vector<char16_t>;

// Wraps the client's string calls so that a test can build a string from raw bytes or units and
// compare the result as a whole vector. unitsOf and bytesOf read through getWString and
// getCString, which may put a converted string in place of the one the wrapper holds. A test that
// cares about the original container or selector has to look at it before calling them.
class Strings : public HostTest {
protected:
    static CKYRString utf8(const Bytes& b, KYR_CharSelector sel = KYR_CHARSEL_UTF8)
    {
        // A null text pointer would make a string with selector 0, which differs from an empty
        // text, so an empty vector is passed as the address of a static zero with size 0.
        static const unsigned char none = 0;  // an empty vector may have no data
        return newStringUTF8(reinterpret_cast<const char*>(b.empty() ? &none : b.data()), b.size(), sel);
    }
    static CKYRString utf8(const char* text, KYR_CharSelector sel = KYR_CHARSEL_UTF8)
    {
        return newStringUTF8(text, std::strlen(text), sel);
    }
    static CKYRString utf16(const Units& u, KYR_CharSelector sel = KYR_CHARSEL_UTF16)
    {
        static const char16_t none = 0;
        // The size parameter counts bytes for UTF-16 too: the two units of a surrogate pair are
        // passed as 4.
        return newStringUTF16(u.empty() ? &none : u.data(), u.size() * 2, sel);
    }
    static Units unitsOf(CKYRString& s)
    {
        const char16_t* w = s.getWString();
        Units out;
        // getSize answers bytes, so a size of 4 means two units. A null pointer ends the loop at
        // once and gives an empty vector.
        for (std::uint64_t i = 0; w && i < s.getSize(KYR_CHARSEL_UTF16) / 2; ++i)
            out.push_back(w[i]);
        return out;
    }
    static Bytes bytesOf(CKYRString& s)
    {
        const char* c = s.getCString();
        // Null text and empty text both come back as an empty vector here; tests that must tell
        // them apart check getCString or the selector directly.
        return c ? Bytes(c, c + s.getSize(KYR_CHARSEL_UTF8)) : Bytes();
    }
};

struct Utf8Case {
    const char* name;
    Bytes bytes;
    Units units;  // expected UTF-16 text
};

// Selector UTF-16 is asked for at creation, so the factory's own conversion is under test and not
// the later one behind getWString.
TEST_F(Strings, Utf8BecomesUtf16)
{
    // Worked values: C3 A9 gives (3 << 6) | 0x29 = 0xE9. F0 9F 98 80 is U+1F600; less 0x10000 that
    // leaves 0xF600, whose upper ten bits give D800 + 3D = D83D and lower ten DC00 + 200 = DE00.
    // F8 88 80 80 80 carries 8 << 18 = 0x200000, above 0x10FFFF, so just the 0x61 before it
    // remains.
    const Utf8Case cases[] = {
        {"ascii", {0x61, 0x62}, {0x61, 0x62}},
        {"two bytes", {0xC3, 0xA9}, {0xE9}},
        {"three bytes", {0xE2, 0x82, 0xAC}, {0x20AC}},
        {"four bytes give a surrogate pair", {0xF0, 0x9F, 0x98, 0x80}, {0xD83D, 0xDE00}},
        {"stray continuation byte stands for itself", {0x61, 0x80, 0x62}, {0x61, 0x80, 0x62}},
        {"FE and FF stand for themselves", {0xFE, 0xFF}, {0xFE, 0xFF}},
        {"five-byte value beyond U+10FFFF gives nothing", {0x61, 0xF8, 0x88, 0x80, 0x80, 0x80}, {0x61}},
        {"empty", {}, {}},
    };
    for (const auto& c : cases) {
        CKYRString s = utf8(c.bytes, KYR_CHARSEL_UTF16);
        EXPECT_EQ(s.getCharSelector(), KYR_CHARSEL_UTF16) << c.name;
        // Checked before unitsOf, since the expected size is in bytes: the surrogate pair must
        // answer 4, the empty text 0.
        EXPECT_EQ(s.getSize(KYR_CHARSEL_UTF16), c.units.size() * 2) << c.name;
        EXPECT_EQ(unitsOf(s), c.units) << c.name;
    }
}

TEST_F(Strings, MalformedUtf8IsRefusedWithoutReadingPastTheSize)
{
    // The error depends on the selector asked for: keeping the text in UTF-8 reports an incomplete
    // sequence with code 2, while converting it to UTF-16 reports malformed text with code 6.
    const ErrorText incomplete{"KYR: malformed UTF-8, incomplete multibyte sequence", "KYR", 2};
    const ErrorText malformed{"KYR: tried to convert malformed UTF-8", "KYR", 6};
    struct Case {
        const char* name;
        Bytes bytes;
        std::uint64_t size;
        KYR_CharSelector selector;
        ErrorText error;
    };
    // The size is a field of its own because it may be smaller than the buffer. C3 A9 is a
    // complete letter, but with size 1 the lead byte stands alone and must fail. In C3 41 the
    // second byte has its high bit clear and so cannot continue a sequence.
    const Case cases[] = {
        {"sequence cut by the size (UTF-8)", {0x61, 0xE2, 0x82}, 3, KYR_CHARSEL_UTF8, incomplete},
        {"following byte without high bit (UTF-8)", {0xC3, 0x41}, 2, KYR_CHARSEL_UTF8, incomplete},
        {"sequence cut by the size (UTF-16)", {0x61, 0xE2, 0x82}, 3, KYR_CHARSEL_UTF16, malformed},
        {"bytes beyond the size are not read", {0xC3, 0xA9}, 1, KYR_CHARSEL_UTF16, malformed},
        {"following byte without high bit (UTF-16)", {0xE2, 0x41, 0x41}, 3, KYR_CHARSEL_UTF16, malformed},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(thrownBy([&] { newStringUTF8(reinterpret_cast<const char*>(c.bytes.data()), c.size, c.selector); }),
                  c.error)
            << c.name;
    }
    // The counter on its own: a sequence whose bytes lie beyond the size fails
    // even though the buffer goes on.
    const char text[] = "\xC3\xA9";
    EXPECT_EQ(thrownBy([&] { countUtf16Units(text, 1); }), malformed);
    // With kUpToZero the same buffer is read to its terminator, so both bytes count and make one
    // unit.
    EXPECT_EQ(countUtf16Units(text, kUpToZero), 1u);
}

TEST_F(Strings, Utf16BecomesUtf8)
{
    struct Case {
        const char* name;
        Units units;
        Bytes bytes;
    };
    // A surrogate without its partner is written as a three-byte sequence of its own: D83D splits
    // into D, 20 and 3D, giving ED A0 BD. In D83D D83D DE00 the first unit is therefore written
    // alone and the other two become one four-byte sequence. A high surrogate at the very end
    // writes nothing, so 41 D83D leaves one byte.
    const Case cases[] = {
        {"ascii", {0x41}, {0x41}},
        {"two bytes", {0xE9}, {0xC3, 0xA9}},
        {"surrogate pair", {0xD83D, 0xDE00}, {0xF0, 0x9F, 0x98, 0x80}},
        {"high surrogate before a plain unit", {0xD83D, 0x41}, {0xED, 0xA0, 0xBD, 0x41}},
        {"high surrogate before a pair", {0xD83D, 0xD83D, 0xDE00}, {0xED, 0xA0, 0xBD, 0xF0, 0x9F, 0x98, 0x80}},
        {"high surrogate ending the text", {0x41, 0xD83D}, {0x41}},
        {"lone low surrogate", {0xDE00}, {0xED, 0xB8, 0x80}},
    };
    for (const auto& c : cases) {
        CKYRString s = utf16(c.units, KYR_CHARSEL_UTF8);
        EXPECT_EQ(s.getCharSelector(), KYR_CHARSEL_UTF8) << c.name;
        EXPECT_EQ(bytesOf(s), c.bytes) << c.name;
        // The same text kept in UTF-16 must report the UTF-8 size that the conversion produced,
        // including the dropped final surrogate, where two units answer 1 byte. A buffer sized
        // from getSize depends on this agreement.
        CKYRString same = utf16(c.units);
        EXPECT_EQ(same.getSize(KYR_CHARSEL_UTF8), c.bytes.size()) << c.name;
    }
    // An odd byte size takes the whole units only.
    const char16_t ab[] = {u'a', u'b'};
    // Three bytes hold one unit and half of the next; the half is dropped, which leaves 2 bytes.
    CKYRString odd = newStringUTF16(ab, 3, KYR_CHARSEL_UTF16);
    EXPECT_EQ(odd.getSize(KYR_CHARSEL_UTF16), 2u);
}

TEST_F(Strings, ConverterStopsAtTheRoomItIsGiven)
{
    // In UTF-8 this text takes 1 + 2 + 1 = 4 bytes, not counting the zero byte.
    const char16_t text[] = {u'a', 0xE9, u'b', 0};
    char buffer[8];
    // The filler shows which bytes the converter left alone.
    std::memset(buffer, 'x', sizeof buffer);
    // The room is in bytes. After the a one byte is left, too little for the two of the next
    // letter, so the converter stops at a whole character and uses the free byte for the
    // terminator.
    EXPECT_EQ(convertUtf16ToUtf8(text, kUpToZero, buffer, 2), 1u);  // é does not fit after a
    EXPECT_EQ(buffer[0], 'a');
    EXPECT_EQ(buffer[1], 0);
    // The text fills the room exactly, so the result is not terminated; a caller that needs a
    // terminator has to allow one byte more than the count.
    EXPECT_EQ(convertUtf16ToUtf8(text, kUpToZero, buffer, 4), 4u);  // no room for the zero byte
    EXPECT_EQ(buffer[4], 'x');
    // A null buffer with no room measures: the answer is the full byte count without the
    // terminator.
    EXPECT_EQ(convertUtf16ToUtf8(text, kUpToZero, nullptr, 0), 4u);
}

TEST_F(Strings, SelectorsAndNullText)
{
    // Null text is settled before the other arguments matter: size 5 and selector 7 raise no error
    // here, although 7 is refused below when there is text.
    CKYRString none = newStringUTF8(nullptr, 5, 7);
    EXPECT_EQ(none.getCharSelector(), 0u);
    EXPECT_EQ(none.getSize(KYR_CHARSEL_UTF8), 0u);
    EXPECT_EQ(none.getCString(), nullptr);
    EXPECT_EQ(none.getWString(), nullptr);
    CKYRString none16 = newStringUTF16(nullptr, 4, 9);
    EXPECT_EQ(none16.getCharSelector(), 0u);

    const ErrorText bad{"KYR: bad character selector parameter", "KYR", 2};
    // Selector 0 is what a string without text answers, yet it cannot be asked for when text is
    // given.
    EXPECT_EQ(thrownBy([] { utf8("abc", 7); }), bad);
    EXPECT_EQ(thrownBy([] { utf16({u'a'}, 0); }), bad);
    CKYRString s = utf8("abc");
    // getSize has its own error for an unknown selector, with code 6 where creation answers 2.
    EXPECT_EQ(thrownBy([&] { s.getSize(3); }), (ErrorText{"KYR: Bogus KYR_CharSelector", "KYR", 6}));
}

TEST_F(Strings, SizesCopiesAndTextPointers)
{
    // This letter takes two bytes in either encoding, so both sizes are 2; the UTF-16 one would be
    // 1 if it counted units.
    CKYRString e = utf8(Bytes{0xC3, 0xA9});
    EXPECT_EQ(e.getSize(KYR_CHARSEL_UTF8), 2u);
    EXPECT_EQ(e.getSize(KYR_CHARSEL_UTF16), 2u);
    // The registered procedures are called directly because the wrapper converts by swapping
    // containers. These calls show what one string object answers by itself.
    auto copy16 = reinterpret_cast<KYRStringCopyUTF16Proc>(
        StandInBrokerLookup(KYR_STRING_INTERFACE, "copyUTF16", "KYRString_copyUTF16Meth"));
    auto copy8 = reinterpret_cast<KYRStringCopyUTF8Proc>(
        StandInBrokerLookup(KYR_STRING_INTERFACE, "copyUTF8", "KYRString_copyUTF8Meth"));
    auto wstr = reinterpret_cast<KYRStringWStrProc>(StandInBrokerLookup(KYR_STRING_INTERFACE, "w_str", "KYRString_w_strMeth"));
    auto cstr = reinterpret_cast<KYRStringCStrProc>(StandInBrokerLookup(KYR_STRING_INTERFACE, "c_str", "KYRString_c_strMeth"));

    // A filler value that differs from the expected unit and from zero, so both a missing copy and
    // an added terminator would show.
    char16_t units[4] = {0x7777, 0x7777, 0x7777, 0x7777};
    std::uint64_t count = 99;
    // Room and count are in bytes. With room for 1 the copy takes the first byte of the unit and
    // reports 1, without an error.
    EXPECT_EQ(copy16(&count, e.container(), units, 1), nullptr);  // cuts the unit
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(copy16(&count, e.container(), units, 8), nullptr);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(units[0], 0xE9);
    EXPECT_EQ(units[1], 0x7777);  // no terminator written
    // Set to a real address first, so the null afterwards proves that the call wrote it. A UTF-8
    // string has no UTF-16 pointer to give, and reports that as null and not as an error.
    const char16_t* w = units;
    EXPECT_EQ(wstr(&w, e.container()), nullptr);
    EXPECT_EQ(w, nullptr);

    CKYRString pair = utf16({0xD83D, 0xDE00});
    EXPECT_EQ(pair.getSize(KYR_CHARSEL_UTF8), 4u);
    const char* c = "x";
    EXPECT_EQ(cstr(&c, pair.container()), nullptr);
    EXPECT_EQ(c, nullptr);
    char bytes[8] = {};
    // The copy converts the pair but cuts at the room given, leaving three bytes of a four-byte
    // sequence. convertUtf16ToUtf8 behaves differently and stops before a character that does not
    // fit.
    EXPECT_EQ(copy8(&count, pair.container(), bytes, 3), nullptr);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(Bytes(bytes, bytes + 3), (Bytes{0xF0, 0x9F, 0x98}));

    CKYRString none = newStringUTF8(nullptr, 0, 1);
    // count still holds 3 from the copy above, so 0 shows that it is written for a string without
    // text too.
    EXPECT_EQ(copy8(&count, none.container(), bytes, 8), nullptr);
    EXPECT_EQ(count, 0u);
}

TEST_F(Strings, GetCStringOfUtf16MakesANewUtf8Container)
{
    CKYRString s = utf16({u'h', 0xE9});
    // A bare pointer that adds no reference, so the wrapper's swap can drop the last one. Holding
    // a second wrapper here would keep the old string alive and change the reference check below.
    MOKContainer before = s.container();
    const char* text = s.getCString();
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "h\xC3\xA9");
    EXPECT_NE(s.container(), before);
    EXPECT_EQ(s.getCharSelector(), KYR_CHARSEL_UTF8);
    EXPECT_EQ(broker->containerRefs(before), -1);  // the old string is released

    // The opposite direction: getWString inside unitsOf replaces the UTF-8 string, which is why
    // the selector is read after it.
    CKYRString back = utf8("ok");
    EXPECT_EQ(unitsOf(back), (Units{u'o', u'k'}));
    EXPECT_EQ(back.getCharSelector(), KYR_CHARSEL_UTF16);
}

TEST_F(Strings, ComparisonAcrossSelectors)
{
    struct Case {
        const char* name;
        CKYRString a;
        CKYRString b;
        bool equal;
    };
    // Equality is about the text, so the selectors may differ. The last two rows set empty text
    // against null text: both have size 0 and still count as different, whichever side the null
    // text is on.
    Case cases[] = {
        {"same UTF-8 text", utf8("abc"), utf8("abc"), true},
        {"UTF-8 and UTF-16 of one text", utf8("ab\xC3\xA9"), utf16({u'a', u'b', 0xE9}), true},
        {"UTF-16 and UTF-8 of one text", utf16({u'a', u'b', 0xE9}), utf8("ab\xC3\xA9"), true},
        {"different texts", utf8("abc"), utf16({u'a', u'b', u'd'}), false},
        {"different lengths", utf8("ab"), utf8("abc"), false},
        {"two empty strings", utf8(""), utf16({}), true},
        {"selector 0 on the right", utf8(""), newStringUTF8(nullptr, 0, 1), false},
        {"selector 0 on the left", newStringUTF8(nullptr, 0, 1), utf16({}), false},
    };
    // The registered inequality has the same signature as the equality, so the one procedure type
    // serves here.
    auto notEquals = reinterpret_cast<KYRStringEqualsProc>(
        StandInBrokerLookup(KYR_STRING_INTERFACE, "operatorNotEquals", "KYRString_operatorNotEqualsMeth"));
    for (auto& c : cases) {
        EXPECT_EQ(c.a.equals(c.b), c.equal) << c.name;
        // Starts at a value that is neither 0 nor 'T', so an answer left unwritten fails whichever
        // result is expected.
        char answer = 1;
        EXPECT_EQ(notEquals(&answer, c.a.container(), c.b.container()), nullptr);
        EXPECT_EQ(answer, c.equal ? 0 : 'T') << c.name;
    }
}

// A string of this library's class whose UTF-16 size is odd, as another
// implementation of the class might answer.
class OddString : public KYRString {
public:
    void getCharSelector(KYR_CharSelector* out) const override { *out = KYR_CHARSEL_UTF16; }
    // Three bytes are one unit and a half. The selector is ignored, so the UTF-8 size is 3 as
    // well.
    void getSize(std::uint64_t* out, KYR_CharSelector) const override { *out = 3; }
    void copyUTF8(std::uint64_t* count, char*, std::uint64_t) const override { *count = 0; }
    // Writes 3 bytes whatever room is passed, so the caller's buffer must hold at least that many;
    // the count is in bytes like the size.
    void copyUTF16(std::uint64_t* count, char16_t* buffer, std::uint64_t) const override
    {
        std::memcpy(static_cast<void*>(buffer), u"xy", 3);
        *count = 3;
    }
    void c_str(const char** out) const override { *out = nullptr; }
    void w_str(const char16_t** out) const override { *out = nullptr; }
};

TEST_F(Strings, NewFromAppend)
{
    // Selector 0 means that the caller leaves the choice to the front string; the UTF-16 back is
    // converted to match, its two units becoming 63 C3 A9.
    CKYRString ab = CKYRString::fromAppend(utf8("ab"), utf16({u'c', 0xE9}), 0);
    EXPECT_EQ(ab.getCharSelector(), KYR_CHARSEL_UTF8);  // the front's selector
    EXPECT_EQ(bytesOf(ab), (Bytes{'a', 'b', 'c', 0xC3, 0xA9}));

    CKYRString wide = CKYRString::fromAppend(utf8("a\xC3\xA9"), utf8("z"), KYR_CHARSEL_UTF16);
    EXPECT_EQ(wide.getCharSelector(), KYR_CHARSEL_UTF16);
    EXPECT_EQ(unitsOf(wide), (Units{u'a', 0xE9, u'z'}));

    // Taken while ab and wide are still alive, so their blocks are part of the base count and just
    // a block left by the empty append would change it.
    std::uint64_t blocks = broker->leaks().blocks;
    CKYRString empty = CKYRString::fromAppend(utf8(""), utf16({}), 0);
    EXPECT_FALSE(empty);  // a total of 0: no container and no error
    EXPECT_EQ(broker->leaks().blocks, blocks);

    // The back goes after the front's byte count cut down to an even number.
    OddString odd;
    // The container is made around the local object under the library's class and interface names,
    // so the append treats it as one of its own strings. odd is declared before front and is
    // therefore destroyed after the wrapper that holds it.
    NameAtom cls(KYR_STRING_CLASS);
    NameAtom iface(KYR_STRING_INTERFACE);
    MOKContainer raw = nullptr;
    checkHostError(host::newFullContainer(&raw, &odd, cls.atom(), nullptr, iface.atom()));
    CKYRString front = CKYRString::adopt(raw);
    // The front answers 3 bytes, cut down to 2, so the z is written at byte 2 over the stray half
    // of y. The result is two whole units, x and z.
    CKYRString joined = CKYRString::fromAppend(front, utf16({u'z'}), KYR_CHARSEL_UTF16);
    EXPECT_EQ(unitsOf(joined), (Units{u'x', u'z'}));

    // Called as a registered procedure so that null containers can be passed and the error read
    // from the return value.
    auto append = reinterpret_cast<KYRNewStringFromAppendProc>(
        StandInBrokerLookup(KYR_NEW_STRING_INTERFACE, "NewFromAppend", "KYRNewString_NewFromAppend"));
    CKYRString none = newStringUTF8(nullptr, 0, 1);
    MOKContainer out = nullptr;
    EXPECT_EQ(takeError(append(&out, nullptr, ab.container(), 0)),
              (ErrorText{"KYRString::NewFromAppend bad front", "KYR", 2}));
    EXPECT_EQ(takeError(append(&out, ab.container(), nullptr, 0)),
              (ErrorText{"KYRString::NewFromAppend bad back", "KYR", 2}));
    // With selector 0 the choice falls to the front, and a front without text has no selector to
    // lend; this is an error of its own and not a bad front.
    EXPECT_EQ(takeError(append(&out, none.container(), ab.container(), 0)),
              (ErrorText{"KYRString::NewFromAppend bad fSel", "KYR", 2}));
}

TEST_F(Strings, ConvertToPCDATA)
{
    struct Case {
        const char* name;
        CKYRString input;
        const char* escaped;
    };
    // The text is escaped unit by unit in UTF-16, so one four-byte character gives two references.
    // Other non-ASCII units are padded to four digits, as in &#x00E9;, while line feed and
    // carriage return have the short forms &#xA; and &#xD;. Tab passes unchanged.
    Case cases[] = {
        {"markup and a non-ASCII letter", utf8("a<\xC3\xA9"), "a&lt;&#x00E9;"},
        {"each half of a pair on its own", utf8("\xF0\x9F\x98\x80"), "&#xD83D;&#xDE00;"},
        {"every escaped character", utf16({u'\n', u'\r', u'"', u'&', u'\'', u'<', u'>', u'\t'}),
         "&#xA;&#xD;&quot;&amp;&apos;&lt;&gt;\t"},
        {"upper-case digits", utf16({0xABCD}), "&#xABCD;"},
        {"empty", utf8(""), ""},
    };
    auto convert = reinterpret_cast<KYRNewStringToPCDATAProc>(
        StandInBrokerLookup(KYR_NEW_STRING_INTERFACE, "A_ConvertToPCDATA", "KYRNewString_A_ConvertToPCDATA"));
    for (auto& c : cases) {
        MOKContainer out = nullptr;
        // The input comes first and the output second, the reverse of NewFromAppend. The test
        // stops on an error because out would hold nothing to adopt.
        ASSERT_EQ(convert(c.input.container(), &out), nullptr) << c.name;
        CKYRString result = CKYRString::adopt(out);
        EXPECT_EQ(result.getCharSelector(), KYR_CHARSEL_UTF8);
        EXPECT_STREQ(result.getCString(), c.escaped) << c.name;
    }
    MOKContainer out = nullptr;
    CKYRString s = utf8("x");
    CKYRString none = newStringUTF8(nullptr, 0, 1);
    // Three separate refusals: no place for the result, no input container, and an input container
    // whose string has no text.
    EXPECT_EQ(takeError(convert(s.container(), nullptr)), (ErrorText{"KYR: bad output parameter pointer", "KYR", 2}));
    EXPECT_EQ(takeError(convert(nullptr, &out)), (ErrorText{"KYR: bad input string parameter", "KYR", 2}));
    EXPECT_EQ(takeError(convert(none.container(), &out)), (ErrorText{"KYR: source string bogus.", "KYR", 2}));
}

TEST_F(Strings, ObsoleteProceduresAlwaysFail)
{
    struct Case {
        const char* iface;
        const char* method;
        const char* proc;
        const char* message;
    };
    // These rows stay in the tables, so a lookup by name still finds a procedure to call, and the
    // caller gets an error instead of a missing entry.
    const Case cases[] = {
        {KYR_NEW_STRING_INTERFACE, "ConvertToPCDATA", "KYRNewString_ConvertToPCDATA",
         "KYR: Not implemented: Obsolete KYRString::ConvertToPCDATA"},
        {KYR_STRING_INTERFACE, "setStringUTF16", "KYRString_setStringUTF16Meth",
         "KYR: Not implemented: Obsolete KYRString::setString UTF-16"},
        {KYR_STRING_INTERFACE, "setStringUTF8", "KYRString_setStringUTF8Meth",
         "KYR: Not implemented: Obsolete KYRString::setString UTF-8"},
    };
    for (const auto& c : cases) {
        // One type without parameters covers the different procedures, as the test needs nothing
        // but the error they return.
        auto proc = reinterpret_cast<MOKError (*)()>(StandInBrokerLookup(c.iface, c.method, c.proc));
        ASSERT_NE(proc, nullptr) << c.method;
        EXPECT_EQ(takeError(proc()), (ErrorText{c.message, "OZM", 0}));
    }
    // The full table sizes, with the obsolete rows counted in.
    EXPECT_EQ(broker->registeredCount(KYR_NEW_STRING_INTERFACE), 5u);
    EXPECT_EQ(broker->registeredCount(KYR_STRING_INTERFACE), 10u);
}

TEST_F(Strings, RegistrationAnswersOneOnlyWhenBothTablesAreAccepted)
{
    unregisterStringInterfaces();
    EXPECT_EQ(broker->registeredCount(KYR_STRING_INTERFACE), 0u);
    // Refusing one row of the string interface makes the whole call answer 0, yet the factory
    // table keeps its five rows: a failure in one table does not undo the other.
    broker->refuseRegistration("KYRString_w_strMeth");
    EXPECT_EQ(registerStringInterfaces(), 0);
    EXPECT_EQ(broker->registeredCount(KYR_NEW_STRING_INTERFACE), 5u);
    broker->clearFaults();
    broker->refuseRegistration("KYRNewString_NewUTF16");
    EXPECT_EQ(registerStringInterfaces(), 0);
    broker->clearFaults();
    // No unregister call comes between the attempts, so a partly failed registration can simply be
    // tried again. It also leaves both interfaces in place at the end of the test.
    EXPECT_EQ(registerStringInterfaces(), 1);
}

TEST_F(Strings, FactoryTableIsFetchedAgainOnlyWhenTheCounterMoves)
{
    // The first call fills the cache, so the lookups counted from here on belong to the later
    // calls.
    ASSERT_NE(getStringFactory(), nullptr);
    std::uint64_t lookups = broker->lookups();
    EXPECT_NE(getStringFactory(), nullptr);
    EXPECT_EQ(broker->lookups(), lookups);  // no lookup while the counter stands

    // Unregistering an unrelated name is enough to move the counter, since it does not tell
    // interfaces apart. The factory is looked up again although its own table has not changed.
    broker->unregisterInterface("ZSomeOtherInterface");
    EXPECT_NE(getStringFactory(), nullptr);
    EXPECT_GT(broker->lookups(), lookups);

    unregisterStringInterfaces();
    // Without a factory the client answers null and a false string object, so callers have to test
    // the result and cannot rely on an exception.
    EXPECT_EQ(getStringFactory(), nullptr);  // the kit's throw is caught
    EXPECT_FALSE(hasStringFactory());
    EXPECT_FALSE(newStringUTF8("x"));
    ASSERT_EQ(registerStringInterfaces(), 1);
    EXPECT_TRUE(hasStringFactory());
    // The helper and the free function must agree on the table after it has been registered anew.
    EXPECT_EQ(stringHelper().factory(), getStringFactory());
}

TEST_F(Strings, AForeignImplementationServesTheSameCalls)
{
    // The library's own tables have to go first so that the foreign factory is the one found.
    unregisterStringInterfaces();
    // made() is a running total, so the checks below compare with its value at the start.
    std::size_t made = kyr::test::ForeignStrings::made();
    {
        // Declared first in the block, so the strings after it are released while their
        // implementation still exists.
        kyr::test::ForeignStrings foreign;
        CKYRString s = utf8("abc");
        ASSERT_TRUE(s);
        EXPECT_EQ(kyr::test::ForeignStrings::made(), made + 1);
        EXPECT_STREQ(s.getCString(), "abc");
        CKYRString w = utf8("xy", KYR_CHARSEL_UTF16);
        EXPECT_EQ(unitsOf(w), (Units{u'x', u'y'}));
        CKYRString n = utf8("pq");
        EXPECT_EQ(unitsOf(n), (Units{u'p', u'q'}));  // converted through the foreign factory
        EXPECT_TRUE(CKYRString::fromAppend(s, w, 0).equals(utf8("abcxy")));
        // s, w, n, the UTF-16 form of n and the joined string make five. The check is a lower
        // bound because the comparison text, and whatever else the calls create, adds to the
        // total.
        EXPECT_GE(kyr::test::ForeignStrings::made(), made + 5);
    }
    EXPECT_EQ(kyr::test::ForeignStrings::alive(), 0u);
    ASSERT_EQ(registerStringInterfaces(), 1);
}

TEST_F(Strings, StringsReleasedAfterTheClientStoppedAreFreed)
{
    // release() takes the container out of the wrapper, so no wrapper destructor runs once the
    // client has stopped.
    MOKContainer raw = utf8("late").release();
    unregisterStringInterfaces();
    stopBrokerClient();
    // Goes straight to the host after both the tables and the client are gone. The block count of
    // 0 shows that freeing a string depends on neither.
    host::containerRelease(raw);
    EXPECT_EQ(broker->leaks().blocks, 0u);
    // Starts the client and its tables again, which puts back the state in which the test began.
    ASSERT_EQ(startBrokerClient(&kyr::host::StandInBroker::lookup), 1);
    ASSERT_EQ(registerStringInterfaces(), 1);
}

}  // namespace

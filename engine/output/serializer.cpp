// The serialiser: escaping tables built at compile time, one per mode and
// method, the buffered write road, and the markup writers of each method.
#include "engine/output/serializer.h"

#include <cstring>

#include "engine/base/dataline.h"
#include "engine/base/situation.h"

// Per byte: whether it is copied as it stands, and otherwise its
// replacement. Length kAmpBrace marks the html attribute ampersand, kept
// before "{" and written "&amp;" otherwise.
struct EscapeTable {
    // The longest replacement used here, "&quot;", takes six bytes, so with its length byte an
    // entry still fits in eight.
    struct Entry {
        std::uint8_t length;
        char text[7];
    };
    // Holds 1 exactly where the escape entry has length 0. Being only 0 or 1, the flags can be
    // joined with a bitwise and, which write() does for four bytes at a time.
    std::uint8_t plain[256];
    Entry escape[256];
};

namespace {

using Escape = EscapeTable::Entry;
// Cannot be mistaken for a real length, since a replacement has at most seven bytes.
constexpr std::uint8_t kAmpBrace = 0xFF;

// The values index kTables, so a new one needs its row there at the same position; T_COUNT stays
// last because it sizes the array.
enum TableIndex { T_RAW, T_URI_XML, T_ATTR_XML, T_ATTR_HTML, T_TEXT, T_URI, T_HTML_ATTR, T_COUNT };

// Runs while the tables are built at compile time, so a replacement longer than seven bytes stops
// the build instead of overrunning the entry.
constexpr Escape text(const char* s)
{
    Escape e{};
    int n = 0;
    while (s[n]) {
        e.text[n] = s[n];
        ++n;
    }
    e.length = static_cast<std::uint8_t>(n);
    return e;
}

// Expects a byte from 0 to 255 and gives two lower-case hex digits: a space (0x20) becomes "%20",
// byte 0xE9 becomes "%e9".
constexpr Escape percent(int byte)
{
    const char* hex = "0123456789abcdef";
    Escape e{};
    e.text[0] = '%';
    e.text[1] = hex[byte >> 4];
    e.text[2] = hex[byte & 15];
    e.length = 3;
    return e;
}

// Call it only for tab, line feed or carriage return; whatever is not one of the first two comes
// out as "&#13;". References are used because an XML parser turns such characters, when literal in
// an attribute value, into spaces.
constexpr Escape charRef(int c)
{
    return c == '\t' ? text("&#9;") : c == '\n' ? text("&#10;") : text("&#13;");
}

// Fills one row by asking, for each byte, what the given mode replaces it with; an entry left
// zeroed means the byte is copied. Single quotes are left alone in every mode, which is why the
// attribute writers below must quote with double quotes.
constexpr EscapeTable makeTable(TableIndex which)
{
    EscapeTable t{};
    for (int b = 0; b < 256; ++b) {
        Escape e{};
        bool isSpace = b == '\t' || b == '\n' || b == '\r';
        switch (which) {
        case T_RAW:
            break;
        case T_URI_XML:
        case T_URI:
            // UTF-8 sequences are escaped byte by byte, so C3 A9 becomes "%c3%a9". The percent
            // sign itself stays plain, so a URI that already has %-escapes is not escaped twice.
            if (isSpace || b == ' ' || b == '"' || b >= 0x80)
                e = percent(b);
            else if (b == '&')
                e = text("&amp;");
            else if (b == '<')
                e = text("&lt;");
            else if (b == '>' && which == T_URI)
                e = text("&gt;");
            break;
        case T_ATTR_XML:
        case T_ATTR_HTML:
            if (isSpace)
                e = charRef(b);
            else if (b == '"')
                e = text("&quot;");
            else if (b == '&')
                e = text("&amp;");
            else if (b == '<')
                e = text("&lt;");
            else if (b == '>' && which == T_ATTR_HTML)
                e = text("&gt;");
            break;
        case T_TEXT:
            // Escaping ">" as well keeps "]]>" from appearing in character data, where XML forbids
            // it.
            if (b == '&')
                e = text("&amp;");
            else if (b == '<')
                e = text("&lt;");
            else if (b == '>')
                e = text("&gt;");
            break;
        case T_HTML_ATTR:
            // Here "<" and ">" stay as they are, unlike in the other two attribute modes, and the
            // ampersand is left for write() to settle because it depends on the next byte.
            if (isSpace)
                e = charRef(b);
            else if (b == '"')
                e = text("&quot;");
            else if (b == '&')
                e.length = kAmpBrace;
            break;
        case T_COUNT:
            break;
        }
        t.escape[b] = e;
        // The marker kAmpBrace is not zero either, so the html ampersand counts as not plain and
        // ends a run.
        t.plain[b] = e.length == 0;
    }
    return t;
}

// The rows must follow the order of TableIndex, since initialise() picks them by those values.
constexpr EscapeTable kTables[T_COUNT] = {
    makeTable(T_RAW),       makeTable(T_URI_XML), makeTable(T_ATTR_XML),  makeTable(T_ATTR_HTML),
    makeTable(T_TEXT),      makeTable(T_URI),     makeTable(T_HTML_ATTR),
};

// Classes of the names on the html lists; a name may be on several.
enum HtmlClass : unsigned {
    HTML_EMPTY = 1,      // area base basefont br col frame hr img input isindex link meta param
    HTML_URI = 2,        // action archive background cite classid codebase data href longdesc profile src usemap
    HTML_BOOLEAN = 4,    // checked compact declare defer disabled ismap multiple nohref noresize noshade nowrap readonly selected
    HTML_UNESCAPED = 8,  // script style
    HTML_INLINE = 16,    // img span
};

// The name is in lower case and the length must be exact: htmlClasses() lower-cases its input and
// compares lengths before bytes.
struct HtmlName {
    const char* name;
    int length;
    unsigned classes;
};

// In alphabetical order, so that the names of one first letter stand together.
constexpr HtmlName kHtmlNames[] = {
    {"action", 6, HTML_URI},
    {"archive", 7, HTML_URI},
    {"area", 4, HTML_EMPTY},
    {"background", 10, HTML_URI},
    {"base", 4, HTML_EMPTY},
    {"basefont", 8, HTML_EMPTY},
    {"br", 2, HTML_EMPTY},
    {"checked", 7, HTML_BOOLEAN},
    {"cite", 4, HTML_URI},
    {"classid", 7, HTML_URI},
    {"codebase", 8, HTML_URI},
    {"col", 3, HTML_EMPTY},
    {"compact", 7, HTML_BOOLEAN},
    {"data", 4, HTML_URI},
    {"declare", 7, HTML_BOOLEAN},
    {"defer", 5, HTML_BOOLEAN},
    {"disabled", 8, HTML_BOOLEAN},
    {"frame", 5, HTML_EMPTY},
    {"hr", 2, HTML_EMPTY},
    {"href", 4, HTML_URI},
    {"img", 3, HTML_EMPTY | HTML_INLINE},
    {"input", 5, HTML_EMPTY},
    {"isindex", 7, HTML_EMPTY},
    {"ismap", 5, HTML_BOOLEAN},
    {"link", 4, HTML_EMPTY},
    {"longdesc", 8, HTML_URI},
    {"meta", 4, HTML_EMPTY},
    {"multiple", 8, HTML_BOOLEAN},
    {"nohref", 6, HTML_BOOLEAN},
    {"noresize", 8, HTML_BOOLEAN},
    {"noshade", 7, HTML_BOOLEAN},
    {"nowrap", 6, HTML_BOOLEAN},
    {"param", 5, HTML_EMPTY},
    {"profile", 7, HTML_URI},
    {"readonly", 8, HTML_BOOLEAN},
    {"script", 6, HTML_UNESCAPED},
    {"selected", 8, HTML_BOOLEAN},
    {"span", 4, HTML_INLINE},
    {"src", 3, HTML_URI},
    {"style", 5, HTML_UNESCAPED},
    {"usemap", 6, HTML_URI},
};
constexpr int kHtmlNameCount = sizeof(kHtmlNames) / sizeof(kHtmlNames[0]);
// The length of "background". A longer name added to the list needs a larger value here, or
// htmlClasses() rejects it before searching.
constexpr int kLongestHtmlName = 10;

// kHtmlNames index of the first name of each letter a-z, and one past the end.
struct LetterIndex {
    // Names of letter k run from first[k] up to, but not including, first[k + 1]. For "b" that is
    // 3 to 7, background to br; a letter without names, such as "e", has two equal bounds and so
    // an empty range.
    int first[27];
};

// Walks the list once alongside the alphabet. A name standing after its letter has passed stops
// the walk there, so the last bound falls short of the list's size.
constexpr LetterIndex makeLetterIndex()
{
    LetterIndex index{};
    int i = 0;
    for (int letter = 0; letter < 26; ++letter) {
        index.first[letter] = i;
        while (i < kHtmlNameCount && kHtmlNames[i].name[0] == 'a' + letter)
            ++i;
    }
    index.first[26] = i;
    return index;
}

constexpr LetterIndex kLetters = makeLetterIndex();
// Proves only that the first letters ascend, which is all the search relies on; the order within
// one letter does not matter to it.
static_assert(kLetters.first[26] == kHtmlNameCount, "html names must be sorted");

// The classes of a local part, ASCII case ignored: lower-cased into a small
// buffer, then compared with the names of its first letter.
unsigned htmlClasses(const Str& local)
{
    int n = local.length();
    // Also keeps the copy below within its buffer and makes sure there is a first character to
    // look up.
    if (n == 0 || n > kLongestHtmlName)
        return 0;
    const char* p = static_cast<char*>(local);
    char lower[kLongestHtmlName];
    for (int i = 0; i < n; ++i) {
        char c = p[i];
        // Only A to Z are folded, independent of the locale; bytes of multi-byte characters pass
        // unchanged and match nothing.
        lower[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    }
    // A name starting with an underscore or a non-ASCII byte would otherwise index outside the
    // letter table.
    if (lower[0] < 'a' || lower[0] > 'z')
        return 0;
    int letter = lower[0] - 'a';
    // For "IMG" this tries only the four names starting with "i", and the length check rules out
    // all but img before any bytes are compared.
    for (int i = kLetters.first[letter]; i < kLetters.first[letter + 1]; ++i)
        if (kHtmlNames[i].length == n && std::memcmp(kHtmlNames[i].name, lower, static_cast<std::size_t>(n)) == 0)
            return kHtmlNames[i].classes;
    return 0;
}

const char kSpaces[] = "                                                                ";
constexpr int kSpaceRun = sizeof(kSpaces) - 1;

// Names on the element lists have no prefix.
unsigned elementClasses(const EQName& name) { return name.prefix.length() ? 0 : htmlClasses(name.local); }

// A missing setting counts as no, and so does any value other than exactly "yes".
bool isYes(const OutputSetting* setting) { return setting && setting->value == "yes"; }

// An absent setting reads as an empty text, so callers need no null check. The result is a
// reference into the definition, or to the shared empty Str, and must not be kept after the
// setting changes.
const Str& settingText(const OutputDefinition& definition, int code)
{
    static const Str none;
    const OutputSetting* setting = definition.item(code);
    return setting ? setting->value : none;
}

}  // namespace

// Judges the local part alone; a caller for whom a prefixed script or style is a different element
// has to test the prefix itself.
bool isHtmlUnescapedElement(const Str& local) { return (htmlClasses(local) & HTML_UNESCAPED) != 0; }

OutputSerializer::OutputSerializer(DataLine& line, OutputDefinition& definition)
    : line_(line), definition_(definition)
{
}

// Selects everything that depends on the method, above all the table for each escape mode, so it
// has to come before any escaped write: write() copies bytes unescaped for a mode without a table.
// An unknown method is treated as xml.
void OutputSerializer::initialise(Situation& situation, int method)
{
    method_ = method == OUTPUT_UNKNOWN ? OUTPUT_XML : method;
    indent_ = isYes(definition_.item(XSLA_INDENT));
    margin_ = situation.getMargin();
    indentUnit_ = situation.getIndent();
    // This value is not usable as a width, since every level would then ask spaces() for billions
    // of blanks; two spaces per level replace it.
    if (indentUnit_ == 0xFFFFFFFFu)
        indentUnit_ = 2;
    bool html = method_ == OUTPUT_HTML || method_ == OUTPUT_XHTML;
    tables_[ESCAPE_RAW] = &kTables[T_RAW];
    // The two URI tables differ only in ">", which the html methods write as "&gt;"; the attribute
    // tables on the next line differ in the same way.
    tables_[ESCAPE_NS_URI] = &kTables[html ? T_URI : T_URI_XML];
    tables_[ESCAPE_ATTRIBUTE] = &kTables[html ? T_ATTR_HTML : T_ATTR_XML];
    tables_[ESCAPE_TEXT] = &kTables[T_TEXT];
    tables_[ESCAPE_URI] = &kTables[T_URI];
    tables_[ESCAPE_HTML_ATTRIBUTE] = &kTables[T_HTML_ATTR];
}

// Empties the buffer into the data line. A refusal sets failed_, which the other write methods
// test first, so one error ends all further output.
int OutputSerializer::save(Situation& situation)
{
    if (buffered_ == 0)
        return 0;
    if (line_.save(situation, buffer_, buffered_) != 0) {
        // The bytes stay in the buffer; nothing is written after a refusal.
        failed_ = 1;
        // If the data line has already reported an error, a second message is not added on top of
        // it.
        if (!situation.isError())
            situation.reportMessage(MT_ERROR, 64, Str(), Str());
        return 1;
    }
    buffered_ = 0;
    return 0;
}

// Needed once the last event is written, because appendSlow() saves only when the buffer has
// passed kFlushAt and a shorter tail would stay behind.
int OutputSerializer::flush(Situation& situation)
{
    if (failed_)
        return 1;
    return save(situation);
}

// Copies in pieces as large as the room left, so a text longer than the whole buffer works too. A
// length of zero or less writes nothing.
int OutputSerializer::appendSlow(Situation& situation, const char* bytes, int length)
{
    if (failed_)
        return 1;
    while (length > 0) {
        // The loop advances only because kFlushAt lies below the buffer size: a piece that fills
        // the buffer is saved in the same turn, leaving room for the next.
        int room = kBufferSize - buffered_;
        int n = length < room ? length : room;
        std::memcpy(buffer_ + buffered_, bytes, static_cast<std::size_t>(n));
        buffered_ += n;
        bytes += n;
        length -= n;
        if (buffered_ > kFlushAt && save(situation))
            return 1;
    }
    return 0;
}

// Splits the input into runs of plain bytes, each appended in one go, and single bytes replaced
// from the table. In text mode "a<b" leads to three appends: "a", "&lt;" and "b".
int OutputSerializer::write(Situation& situation, const char* bytes, int length, int mode)
{
    if (failed_)
        return 1;
    // A mode out of range or without a table falls back to copying, and is tested before it is
    // used as an index.
    if (mode == ESCAPE_RAW || mode < 0 || mode > ESCAPE_HTML_ATTRIBUTE || !tables_[mode])
        return append(situation, bytes, length);
    const EscapeTable& table = *tables_[mode];
    // Byte by byte: every byte that needs an escape is ASCII, and the
    // %-escape of a sequence is that of its bytes, so a cut or malformed
    // sequence needs no care and nothing is read past length.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
    const unsigned char* end = p + length;
    while (p < end) {
        const unsigned char* run = p;
        // Tests four bytes per step while at least four remain; the loop after it finishes the
        // tail and finds the exact byte that stopped the run.
        while (end - p >= 4 && table.plain[p[0]] & table.plain[p[1]] & table.plain[p[2]] & table.plain[p[3]])
            p += 4;
        while (p < end && table.plain[*p])
            ++p;
        if (p > run && append(situation, reinterpret_cast<const char*>(run), static_cast<int>(p - run)))
            return 1;
        if (p == end)
            break;
        const Escape& e = table.escape[*p];
        int failedNow;
        // In "&{x}" the ampersand is kept and in "a&b" it becomes "&amp;". As the last byte it is
        // escaped too, without looking past the end.
        if (e.length == kAmpBrace)
            failedNow = (p + 1 < end && p[1] == '{') ? append(situation, "&", 1) : append(situation, "&amp;", 5);
        else
            failedNow = append(situation, e.text, e.length);
        if (failedNow)
            return 1;
        ++p;
    }
    return 0;
}

// An empty text never has its character pointer asked for, but an earlier failure is still
// returned.
int OutputSerializer::write(Situation& situation, const Str& text, int mode)
{
    int n = text.length();
    return n ? write(situation, static_cast<char*>(text), n, mode) : (failed_ ? 1 : 0);
}

// A null text is written as an empty one.
int OutputSerializer::writeChars(Situation& situation, const char* text, int mode)
{
    return write(situation, text, text ? static_cast<int>(std::strlen(text)) : 0, mode);
}

// Character content clears afterMarkup_, so the next tag follows it directly: a line break put in
// beside text would become part of the content. An empty text leaves the flag alone, as nothing
// stands between the tags.
int OutputSerializer::writeText(Situation& situation, const char* bytes, int length, int mode)
{
    if (length > 0)
        afterMarkup_ = 0;
    return write(situation, bytes, length, mode);
}

// The count has 64 bits because depth times indent unit can exceed 32.
int OutputSerializer::spaces(Situation& situation, std::uint64_t count)
{
    while (count > 0) {
        int n = count < kSpaceRun ? static_cast<int>(count) : kSpaceRun;
        if (append(situation, kSpaces, n))
            return 1;
        count -= static_cast<std::uint64_t>(n);
    }
    return 0;
}

// Starts a new line only when indenting is on and markup, not text, came last. With margin 0, unit
// 2 and depth 3 it writes a line feed and six spaces. When it has nothing to write it returns
// failed_, so callers still learn of an earlier failure.
int OutputSerializer::indentation(Situation& situation)
{
    if (!indent_ || !afterMarkup_)
        return failed_;
    if (append(situation, "\n", 1) || spaces(situation, margin_))
        return 1;
    // A negative depth turned into an unsigned number would ask for a vast run of spaces, so it
    // counts as zero.
    std::uint64_t depth = depth_ > 0 ? static_cast<std::uint64_t>(depth_) : 0;
    return spaces(situation, depth * indentUnit_);
}

// Names go out unescaped; the colon is written only when there is a prefix.
int OutputSerializer::writeQName(Situation& situation, const EQName& name)
{
    if (name.prefix.length() && (write(situation, name.prefix, ESCAPE_RAW) || append(situation, ":", 1)))
        return 1;
    return write(situation, name.local, ESCAPE_RAW);
}

int OutputSerializer::writeProlog(Situation& situation)
{
    bool omit = isYes(definition_.item(XSLA_OMIT_XML_DECLARATION));
    if (omit) {
        // The margin normally comes with the line feed of indentation(); the first line has none
        // before it, so its margin is written here.
        if (isYes(definition_.item(XSLA_INDENT)))
            return spaces(situation, margin_);
        return 0;
    }
    // The declaration is built in a Str only once per output.
    DStr data;
    // Version and encoding are written even when their settings are empty, so both should be
    // filled in before this runs. Standalone is added only when it has a value.
    data += "version=\"";
    data += settingText(definition_, XSLA_VERSION);
    data += "\" encoding=\"";
    data += settingText(definition_, XSLA_ENCODING);
    data += "\"";
    const Str& standalone = settingText(definition_, XSLA_STANDALONE);
    if (standalone.length()) {
        data += " standalone=\"";
        data += standalone;
        data += "\"";
    }
    // Going through writePI() gives the declaration the same treatment as other markup: nothing
    // for the text method, and a following element on its own line when indenting.
    return writePI(situation, Str("xml"), data);
}

int OutputSerializer::writeDoctype(Situation& situation, const EQName& root, const Str& publicId,
                                   const Str& systemId)
{
    if (method_ == OUTPUT_TEXT)
        return 0;
    if (indentation(situation) || append(situation, "<!DOCTYPE ", 10))
        return 1;
    // For html the name is always "html", whatever the root is called, and a public identifier may
    // stand without a system one.
    if (method_ == OUTPUT_HTML) {
        if (append(situation, "html", 4))
            return 1;
        if (publicId.length() && (append(situation, " PUBLIC \"", 9) || write(situation, publicId, ESCAPE_RAW) ||
                                  append(situation, "\"", 1)))
            return 1;
        if (systemId.length()) {
            // The keyword is needed only without a public identifier; after one, the system
            // identifier follows directly in its own quotes.
            if (!publicId.length() && append(situation, " SYSTEM", 7))
                return 1;
            if (append(situation, " \"", 2) || write(situation, systemId, ESCAPE_NS_URI) || append(situation, "\"", 1))
                return 1;
        }
    } else {
        if (writeQName(situation, root))
            return 1;
        // XML does not allow a public identifier alone, so without a system identifier the public
        // one is dropped and only the root name is written.
        if (systemId.length()) {
            if (publicId.length()) {
                if (append(situation, " PUBLIC \"", 9) || write(situation, publicId, ESCAPE_RAW) ||
                    append(situation, "\"", 1))
                    return 1;
            } else if (append(situation, " SYSTEM", 7)) {
                return 1;
            }
            if (append(situation, " \"", 2) || write(situation, systemId, ESCAPE_NS_URI) || append(situation, "\"", 1))
                return 1;
        }
    }
    // When indenting, the line break is left to the next call of indentation(), which the flag set
    // below makes possible; writing it here as well would give an empty line.
    if (indent_ ? append(situation, ">", 1) : append(situation, ">\n", 2))
        return 1;
    afterMarkup_ = 1;
    return 0;
}

// Writes the tag, then the bindings from index first upwards, which are this element's own, then
// the attributes. With empty set it also closes the element and leaves depth_ unchanged, so the
// matching writeEndTag() must be told that the element is already closed.
int OutputSerializer::writeStartTag(Situation& situation, const EQName& name, const NamespaceStack& stack,
                                    int first, const EQNameStr* const* attributes, int attributeCount, int empty)
{
    if (method_ == OUTPUT_TEXT)
        return failed_;
    bool html = method_ == OUTPUT_HTML || method_ == OUTPUT_XHTML;
    unsigned classes = html ? elementClasses(name) : 0;
    bool inlineElement = classes & HTML_INLINE;
    // No line break goes before img and span in the html methods, since a browser would show it as
    // a space.
    if (!inlineElement && indentation(situation))
        return 1;
    if (append(situation, "<", 1) || writeQName(situation, name))
        return 1;

    // The default namespace in force above this element's own bindings.
    int count = stack.count();
    if (first < 0)
        first = 0;
    // True when no default namespace is in force outside this element, in which case undeclaring
    // it would be redundant. The search runs from the nearest outer binding outwards and stops at
    // the first one without a prefix.
    bool inheritedEmpty = true;
    static const Str emptyPrefix;
    if (first > 0 && !stack.isHidden(emptyPrefix)) {
        for (int i = first - 1; i >= 0; --i) {
            const NamespaceStackObj* b = stack[i];
            if (b->prefix.length() == 0) {
                inheritedEmpty = b->uri.length() == 0;
                break;
            }
        }
    }

    bool declaredDefault = false;
    for (int i = count - 1; i >= first; --i) {
        const NamespaceStackObj* b = stack[i];
        if (b->hidden)
            continue;
        bool defaultBinding = b->prefix.length() == 0;
        // An empty default declaration is written only to undo an outer one. A child in no
        // namespace under a parent with default namespace "u" gets it; a root element does not.
        if (defaultBinding && b->uri.length() == 0 && (!defaultDeclared_ || inheritedEmpty))
            continue;
        if (append(situation, " xmlns", 6))
            return 1;
        if (!defaultBinding && (append(situation, ":", 1) || write(situation, b->prefix, ESCAPE_RAW)))
            return 1;
        // Never %-escaped: that would change the namespace name.
        if (append(situation, "=\"", 2) || write(situation, b->uri, ESCAPE_ATTRIBUTE) || append(situation, "\"", 1))
            return 1;
        if (defaultBinding) {
            defaultDeclared_ = 1;
            declaredDefault = true;
        }
    }

    bool plainElementName = name.prefix.length() == 0;
    for (int i = 0; i < attributeCount; ++i) {
        const EQName& att = attributes[i]->name;
        const Str& value = attributes[i]->value;
        bool unprefixed = att.prefix.length() == 0;
        // The default namespace has just been written under this name, and a tag with the same
        // attribute twice is not well-formed.
        if (declaredDefault && unprefixed && att.local == "xmlns")
            continue;
        if (append(situation, " ", 1) || writeQName(situation, att))
            return 1;
        unsigned attClasses = html ? htmlClasses(att.local) : 0;
        // Html writes boolean attributes as the bare name, already out at this point, so the value
        // is dropped whatever it is. Xhtml must remain XML and goes on to write it.
        if (method_ == OUTPUT_HTML && unprefixed && (attClasses & HTML_BOOLEAN))
            continue;
        int mode = ESCAPE_ATTRIBUTE;
        // The html rules apply to elements without a prefix only; others keep plain attribute
        // escaping. In xhtml, attributes that hold no URI keep it as well.
        if (html && plainElementName) {
            if (attClasses & HTML_URI)
                mode = ESCAPE_URI;
            else if (method_ == OUTPUT_HTML)
                mode = ESCAPE_HTML_ATTRIBUTE;
        }
        if (append(situation, "=\"", 2) || write(situation, value, mode) || append(situation, "\"", 1))
            return 1;
    }

    afterMarkup_ = 1;
    if (empty) {
        if (html) {
            // An empty br ends with ">" in html and " />" in xhtml. An element not on the empty
            // list, such as p, gets a full end tag, because html parsers do not take "/>" as
            // closing it.
            if (classes & HTML_EMPTY) {
                if (method_ == OUTPUT_HTML ? append(situation, ">", 1) : append(situation, " />", 3))
                    return 1;
            } else if (append(situation, "></", 3) || writeQName(situation, name) || append(situation, ">", 1)) {
                return 1;
            }
            // Keeps the markup after an empty img or span on the same line, as was done in front
            // of it.
            if (inlineElement)
                afterMarkup_ = 0;
            return 0;
        }
        return append(situation, "/>", 2);
    }
    if (append(situation, ">", 1))
        return 1;
    // Raised only for an element left open; writeEndTag() lowers it again, so the two calls must
    // pair up.
    ++depth_;
    return 0;
}

int OutputSerializer::writeEndTag(Situation& situation, const EQName& name, int alreadyClosed)
{
    if (method_ == OUTPUT_TEXT || alreadyClosed)
        return failed_;
    // Lowered before indenting, so that the end tag lines up with its start tag rather than with
    // the children.
    --depth_;
    if (indentation(situation) || append(situation, "</", 2) || writeQName(situation, name) ||
        append(situation, ">", 1))
        return 1;
    bool html = method_ == OUTPUT_HTML || method_ == OUTPUT_XHTML;
    // After the end of an html span no line break may be added either, so the flag is cleared
    // there.
    afterMarkup_ = !(html && (elementClasses(name) & HTML_INLINE));
    return 0;
}

int OutputSerializer::writeComment(Situation& situation, const Str& text)
{
    if (method_ == OUTPUT_TEXT)
        return failed_;
    if (indentation(situation) || append(situation, "<!--", 4))
        return 1;
    int n = text.length();
    const char* p = n ? static_cast<char*>(text) : "";
    // Every hyphen followed by a hyphen becomes "- ", so "--" never appears.
    int start = 0;
    // Steps one byte at a time even after a match, so runs of hyphens are split throughout: "a--b"
    // becomes "a- -b" and "---" becomes "- - -".
    for (int i = 0; i + 1 < n; ++i) {
        if (p[i] == '-' && p[i + 1] == '-') {
            if (append(situation, p + start, i - start) || append(situation, "- ", 2))
                return 1;
            start = i + 1;
        }
    }
    if (append(situation, p + start, n - start))
        return 1;
    // A hyphen at the very end would join the closing delimiter and form "--" with it, so a space
    // goes between.
    if (n && p[n - 1] == '-' && append(situation, " ", 1))
        return 1;
    if (append(situation, "-->", 3))
        return 1;
    afterMarkup_ = 1;
    return 0;
}

// The text method has no sections and writes the characters as they are; for the other methods an
// empty text produces no section at all.
int OutputSerializer::writeCDATA(Situation& situation, const Str& text)
{
    if (method_ == OUTPUT_TEXT)
        return write(situation, text, ESCAPE_RAW);
    int n = text.length();
    if (n == 0)
        return failed_;
    const char* p = static_cast<char*>(text);
    if (indentation(situation) || append(situation, "<![CDATA[", 9))
        return 1;
    int start = 0;
    for (int i = 0; i + 2 < n; ++i) {
        // The terminator cannot be escaped inside a section, so it is divided between two: the
        // first ends after "]]" and the second begins with ">". A parser reading both gets the
        // original three characters back.
        if (p[i] == ']' && p[i + 1] == ']' && p[i + 2] == '>') {
            if (append(situation, p + start, i - start) || append(situation, "]]]]><![CDATA[>", 15))
                return 1;
            start = i + 3;
            // Together with the loop's own step this moves past all three characters of the
            // terminator.
            i += 2;
        }
    }
    if (append(situation, p + start, n - start) || append(situation, "]]>", 3))
        return 1;
    afterMarkup_ = 1;
    return 0;
}

int OutputSerializer::writePI(Situation& situation, const Str& target, const Str& data)
{
    if (method_ == OUTPUT_TEXT)
        return failed_;
    if (indentation(situation) || append(situation, "<?", 2) || write(situation, target, ESCAPE_RAW) ||
        append(situation, " ", 1) || write(situation, data, ESCAPE_RAW))
        return 1;
    // Html instructions end with a plain ">". The target xml is excepted, so that a declaration
    // sent here by writeProlog() keeps its "?>".
    bool shortEnd = method_ == OUTPUT_HTML && !(target == "xml");
    if (shortEnd ? append(situation, ">", 1) : append(situation, "?>", 2))
        return 1;
    afterMarkup_ = 1;
    return 0;
}

// Does not depend on the indent setting; the margin after the line feed puts whatever follows the
// output at the same left edge.
int OutputSerializer::writeFinalNewline(Situation& situation)
{
    if (method_ == OUTPUT_TEXT)
        return failed_;
    if (append(situation, "\n", 1))
        return 1;
    return spaces(situation, margin_);
}

// Result comparison for the XSLT conformance runner: results read into small
// trees through the project's namespace parser, then compared node by node.
#include "tests/host/tools/result_compare.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "host/tools/xmlload.h"
#include "xmlparser/xmlparse.h"

namespace {

// A character that can't occur in an XML name. The parser puts it between the URI, local name and
// prefix of a name, and namespacesInScope uses it as a key for the default namespace that no
// prefix can equal.
constexpr char kSeparator = '`';
constexpr char kXsltNamespace[] = "http://www.w3.org/1999/XSL/Transform";
// Read as an external entity, a result may hold several top elements or bare text beside them, and
// may have an encoding of its own. The system identifier must match the one onExternalEntity
// checks.
constexpr char kWrapper[] =
    "<!DOCTYPE kyr-result [<!ENTITY kyr-body SYSTEM 'kyr-body'>]><kyr-result>&kyr-body;</kyr-result>";
// Included and imported modules followed at most this deep.
constexpr int kMaxModuleDepth = 32;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool onlySpace(const std::string& s)
{
    return std::all_of(s.begin(), s.end(), isSpace);
}

// A short quotation for messages, on one line.
std::string quote(const std::string& s)
{
    constexpr std::size_t room = 60;
    std::string out = "\"";
    for (std::size_t i = 0; i < s.size() && i < room; ++i)
        out += s[i] == '\n' ? "\\n" : s[i] == '\r' ? "\\r" : s[i] == '\t' ? "\\t" : std::string(1, s[i]);
    return out + (s.size() > room ? "...\"" : "\"");
}

// The index just past the end of the markup construct starting at `at`
// (a declaration's quotes and internal subset respected), or npos.
std::size_t markupEnd(const std::string& s, std::size_t at)
{
    // Inside an internal subset brackets is 1, so the > that ends an entity declaration there
    // doesn't count, nor does a > inside quotes. After the ] it is 0 again and the next > ends the
    // construct. The opening quote is remembered because the other kind may occur within it.
    char quoteChar = 0;
    int brackets = 0;
    for (std::size_t i = at; i < s.size(); ++i) {
        char c = s[i];
        if (quoteChar) {
            if (c == quoteChar)
                quoteChar = 0;
        } else if (c == '"' || c == '\'') {
            quoteChar = c;
        } else if (c == '[') {
            ++brackets;
        } else if (c == ']') {
            --brackets;
        } else if (c == '>' && brackets <= 0) {
            return i + 1;
        }
    }
    return std::string::npos;
}

// The value of a pseudo-attribute of an XML declaration, or empty.
std::string pseudoAttribute(const std::string& declaration, const char* name)
{
    std::size_t at = declaration.find(name);
    if (at == std::string::npos)
        return std::string();
    // Takes the next quoted value, in either kind of quote: version="1.0" encoding='UTF-8' gives
    // UTF-8 for encoding. The closing quote must be the same character as the opening one.
    at = declaration.find_first_of("\"'", at);
    if (at == std::string::npos)
        return std::string();
    std::size_t end = declaration.find(declaration[at], at + 1);
    return end == std::string::npos ? std::string() : declaration.substr(at + 1, end - at - 1);
}

// How a result is read: as a document of its own (it has a document type
// declaration) or as the content of an entity (any other result).
struct Layout {
    bool document = false;
    std::string doctype;  // folded
    std::string body;     // the entity's text, its declaration made a text declaration
};

Layout layoutOf(const std::string& bytes)
{
    Layout layout;
    // A UTF-8 byte order mark is stepped over for the checks but kept at the front of body.
    std::size_t start = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    std::size_t afterDeclaration = start;
    std::string textDeclaration;
    // The white space test keeps a processing instruction such as xml-stylesheet from being taken
    // for the declaration. The length test before it guards the index.
    if (bytes.compare(start, 5, "<?xml") == 0 && start + 5 < bytes.size() && isSpace(bytes[start + 5])) {
        std::size_t end = bytes.find("?>", start);
        if (end != std::string::npos) {
            afterDeclaration = end + 2;
            std::string encoding = pseudoAttribute(bytes.substr(start, end - start), "encoding");
            // An external entity may begin with a text declaration, which needs an encoding and
            // doesn't allow standalone. So the declaration is rebuilt from its encoding alone, or
            // dropped when it names none.
            if (!encoding.empty())
                textDeclaration = "<?xml version=\"1.0\" encoding=\"" + encoding + "\"?>";
        }
    }
    // A document type declaration may follow white space, comments and processing instructions.
    for (std::size_t i = afterDeclaration; i < bytes.size();) {
        if (isSpace(bytes[i])) {
            ++i;
        } else if (bytes.compare(i, 4, "<!--") == 0) {
            std::size_t end = bytes.find("-->", i + 4);
            i = end == std::string::npos ? bytes.size() : end + 3;
        } else if (bytes.compare(i, 2, "<?") == 0) {
            std::size_t end = bytes.find("?>", i + 2);
            i = end == std::string::npos ? bytes.size() : end + 2;
        } else {
            if (bytes.compare(i, 9, "<!DOCTYPE") == 0) {
                std::size_t end = markupEnd(bytes, i);
                layout.document = true;
                // When no end is found, npos serves as the length and takes the rest of the text.
                layout.doctype = foldWhiteSpace(bytes.substr(i, end == std::string::npos ? end : end - i));
            }
            break;
        }
    }
    if (!layout.document)
        layout.body = bytes.substr(0, start) + textDeclaration + bytes.substr(afterDeclaration);
    return layout;
}

// Builds a ResultDocument from the parser's callbacks. Namespace bindings are
// tracked here: the element callback gives a prefix, not a URI.
class Reader {
public:
    // Keeps references, so out and layout must outlive it. The flags aren't reset, so a Reader
    // serves one read.
    Reader(ResultDocument& out, const Layout& layout) : out_(out), layout_(layout) {}

    bool read(const std::string& text, std::string& error)
    {
        XML_ParserHandle parser = XML_CreateNamespaceParser(nullptr, kSeparator);
        if (!parser) {
            error = "cannot create a parser";
            return false;
        }
        XML_SetNameTriplets(parser, 1);
        XML_SetParameterEntityMode(parser, XML_ParameterEntityMode::never);
        XML_SetClientData(parser, this);
        XML_SetElementCallbacks(parser, onStart, onEnd);
        XML_SetCharacterDataCallback(parser, onCharacters);
        XML_SetCommentCallback(parser, onComment);
        XML_SetProcessingInstructionCallback(parser, onPi);
        XML_SetNamespaceDeclCallbacks(parser, onNamespaceStart, onNamespaceEnd);
        XML_SetExternalEntityCallback(parser, onExternalEntity);
        out_ = ResultDocument();
        out_.doctype = layout_.doctype;
        bool ok = feed(parser, text) && !failed_;
        XML_DestroyParser(parser);
        if (!ok) {
            error = error_.empty() ? "not well-formed" : error_;
            return false;
        }
        // Waits until the tree is complete, because whether white space is layout depends on
        // siblings that may come later.
        tidy(out_.children);
        return true;
    }

private:
    struct Binding {
        bool isDefault;
        std::string prefix;
        std::string uri;  // empty: undeclared
    };

    bool feed(XML_ParserHandle parser, const std::string& text)
    {
        if (XML_ParseChunk(parser, text.data(), static_cast<std::int32_t>(text.size()), 1) ==
            XML_ParseStatus::success)
            return true;
        // Keeps the first error. When the body fails, the child parser's message, with its
        // position in the body, is set first and the outer parser's error about the entity doesn't
        // replace it.
        if (error_.empty()) {
            XML_ErrorCode code = XML_GetLastError(parser);
            error_ = std::to_string(XML_GetLineNumber(parser)) + ":" + std::to_string(XML_GetColumnNumber(parser)) +
                     ": error " + std::to_string(static_cast<int>(code)) + ": " + XML_GetErrorText(code);
        }
        return false;
    }

    std::vector<ResultNode>& siblings() { return open_.empty() ? out_.children : open_.back()->children; }

    // The element's or attribute's name as {uri}local.
    std::string elementName(const char* prefix, const char* local) const
    {
        // Searches from the innermost binding outwards. A name without a prefix looks for default
        // bindings, one with a prefix for that prefix. With p bound to urn:1 outside and urn:2
        // inside, p:x becomes {urn:2}x. An undeclared default matches too and gives the bare local
        // name, instead of falling through to an outer default.
        std::string p = prefix ? prefix : "";
        for (auto b = bindings_.rbegin(); b != bindings_.rend(); ++b)
            if (prefix ? (!b->isDefault && b->prefix == p) : b->isDefault)
                return b->uri.empty() ? std::string(local) : "{" + b->uri + "}" + local;
        return local;
    }
    static std::string attributeName(const char* joined)
    {
        // With URI urn:a, local name two and prefix p joined by the separator, the result is
        // {urn:a}two. The prefix is dropped, so results that differ only in it compare equal. A
        // name without a separator has no namespace, as the default one doesn't apply to
        // attributes.
        const char* first = std::strchr(joined, kSeparator);
        if (!first)
            return joined;
        const char* second = std::strchr(first + 1, kSeparator);
        std::string local = second ? std::string(first + 1, second) : std::string(first + 1);
        return "{" + std::string(joined, first) + "}" + local;
    }
    std::vector<std::string> namespacesInScope() const
    {
        // Innermost first, so seen holds the prefixes already settled: a shadowed outer binding
        // adds nothing, and an undeclared one blocks those outside it. The set sorts the URIs and
        // merges duplicates, so two prefixes for one URI count once and lists can be compared
        // directly.
        std::set<std::string> seen, uris;
        for (auto b = bindings_.rbegin(); b != bindings_.rend(); ++b) {
            std::string key = b->isDefault ? std::string(1, kSeparator) : b->prefix;
            if (seen.insert(key).second && !b->uri.empty())
                uris.insert(b->uri);
        }
        return std::vector<std::string>(uris.begin(), uris.end());
    }

    void start(const char* prefix, const char* local, const char** attributes)
    {
        if (!layout_.document && !wrapperSeen_) {
            wrapperSeen_ = true;  // the wrapper element: its content is the result
            return;
        }
        std::vector<ResultNode>& list = siblings();
        list.emplace_back();
        ResultNode& node = list.back();
        node.kind = ResultNode::element;
        node.name = elementName(prefix, local);
        for (const char** a = attributes; a && *a; a += 2)
            node.attributes.emplace_back(attributeName(a[0]), a[1]);
        // The order of attributes in the text has no meaning, and compareNodes pairs them by
        // index.
        std::sort(node.attributes.begin(), node.attributes.end());
        // Relies on this element's own declarations being in bindings_ already, so the parser has
        // to announce them before the element starts.
        node.namespaces = namespacesInScope();
        // The pointer aims into a vector. It stays valid because new nodes are added only to the
        // innermost open element's list, so a list doesn't grow while one of its elements is open.
        open_.push_back(&node);
    }
    void end()
    {
        // Empty at the wrapper's end, as start doesn't push the wrapper.
        if (!open_.empty())
            open_.pop_back();
    }
    void characters(const char* text, std::int32_t length)
    {
        // Outside a document's top element there is no text to keep. Within the wrapper open_ can
        // be empty too, but there the text is the result's own top level.
        if (open_.empty() && !wrapperSeen_)
            return;
        std::vector<ResultNode>& list = siblings();
        // The parser may deliver one run of text in several pieces. They are joined into one node,
        // so that the split doesn't show in the comparison.
        if (list.empty() || list.back().kind != ResultNode::text) {
            list.emplace_back();
            list.back().kind = ResultNode::text;
        }
        list.back().value.append(text, static_cast<std::size_t>(length));
    }
    void leaf(ResultNode::Kind kind, const char* name, const char* value)
    {
        std::vector<ResultNode>& list = siblings();
        list.emplace_back();
        list.back().kind = kind;
        list.back().name = name ? name : "";
        list.back().value = value ? value : "";
    }

    // White space alone beside an element, comment or processing instruction
    // is layout: it goes.
    static void tidy(std::vector<ResultNode>& list)
    {
        // Line breaks around a child element go, but an element that holds one space and nothing
        // else keeps it, because its list has no other kind of node. Text with other characters
        // stays whole, its outer spaces included.
        bool mixed = std::any_of(list.begin(), list.end(),
                                 [](const ResultNode& n) { return n.kind != ResultNode::text; });
        if (mixed)
            list.erase(std::remove_if(list.begin(), list.end(),
                                      [](const ResultNode& n) {
                                          return n.kind == ResultNode::text && onlySpace(n.value);
                                      }),
                       list.end());
        for (ResultNode& n : list)
            tidy(n.children);
    }

    static Reader& self(void* arg) { return *static_cast<Reader*>(arg); }
    static void onStart(void* arg, const XML_Char* prefix, const XML_Char* local, const XML_Char** attributes)
    {
        self(arg).start(prefix, local, attributes);
    }
    static void onEnd(void* arg, const XML_Char*, const XML_Char*) { self(arg).end(); }
    static void onCharacters(void* arg, const XML_Char* text, std::int32_t length)
    {
        self(arg).characters(text, length);
    }
    static void onComment(void* arg, const XML_Char* text) { self(arg).leaf(ResultNode::comment, nullptr, text); }
    static void onPi(void* arg, const XML_Char* target, const XML_Char* data)
    {
        self(arg).leaf(ResultNode::pi, target, data);
    }
    static void onNamespaceStart(void* arg, const XML_Char* prefix, const XML_Char* uri)
    {
        self(arg).bindings_.push_back({prefix == nullptr, prefix ? prefix : "", uri ? uri : ""});
    }
    static void onNamespaceEnd(void* arg, const XML_Char* prefix)
    {
        auto& bindings = self(arg).bindings_;
        for (auto b = bindings.rbegin(); b != bindings.rend(); ++b)
            if (prefix ? (!b->isDefault && b->prefix == prefix) : b->isDefault) {
                // b is a reverse iterator, and next(b).base() is the forward iterator to the same
                // element. One binding is removed, the innermost, so an outer one of the same
                // prefix counts again.
                bindings.erase(std::next(b).base());
                return;
            }
    }
    // The wrapper's one entity is the result's body; a document's entities
    // are skipped.
    static std::int32_t onExternalEntity(XML_ParserHandle parser, const XML_Char* context, const XML_Char*,
                                         const XML_Char* systemId, const XML_Char*)
    {
        Reader& r = self(XML_GetClientData(parser));
        if (r.layout_.document)
            return 1;
        // Another entity is refused, and so is a second request for the body, which stops a body
        // that refers to itself. The answer 0 reports failure to the parser.
        if (!systemId || std::strcmp(systemId, "kyr-body") != 0 || r.bodyRead_)
            return 0;
        r.bodyRead_ = true;
        // No callbacks are set on the child. It has to take them and the client data over from
        // parser for the body's nodes to reach this Reader.
        XML_ParserHandle child = XML_CreateEntityParser(parser, context, nullptr);
        if (!child)
            return 0;
        bool ok = r.feed(child, r.layout_.body);
        XML_DestroyParser(child);
        if (!ok)
            r.failed_ = true;
        return ok ? 1 : 0;
    }

    ResultDocument& out_;
    const Layout& layout_;
    std::vector<ResultNode*> open_;  // elements started and not ended, innermost last
    std::vector<Binding> bindings_;
    bool wrapperSeen_ = false;
    bool bodyRead_ = false;
    bool failed_ = false;
    std::string error_;
};

std::string kindName(ResultNode::Kind kind)
{
    // Indexed by the enumerator's value, so the order must be that of ResultNode::Kind.
    static const char* const names[] = {"element", "text", "comment", "processing instruction"};
    return names[kind];
}

std::string describe(const ResultNode& n)
{
    switch (n.kind) {
    case ResultNode::element:
        return "element " + n.name;
    case ResultNode::text:
        return "text " + quote(n.value);
    case ResultNode::comment:
        return "comment " + quote(n.value);
    default:
        return "processing instruction " + n.name;
    }
}

std::string joined(const std::vector<std::string>& items)
{
    std::string out;
    for (const std::string& s : items)
        out += (out.empty() ? "" : " ") + s;
    return out.empty() ? "(none)" : out;
}

// URIs of the names on the ancestor-or-self chain of the nodes compared (the
// same on both sides, since names compare first).
using NameUris = std::vector<std::string>;

std::string compareLists(const std::vector<ResultNode>& expected, const std::vector<ResultNode>& actual,
                         const std::string& path, NameUris& used);

// The namespaces in scope without those that a name on the chain uses: how
// the serialiser declares those (a default namespace or a prefix, which the
// children then inherit) is its own choice.
std::vector<std::string> unusedNamespaces(const std::vector<std::string>& inScope, const NameUris& used)
{
    std::vector<std::string> out;
    for (const std::string& uri : inScope)
        if (std::find(used.begin(), used.end(), uri) == used.end())
            out.push_back(uri);
    return out;
}

std::string uriOf(const std::string& name)
{
    // For {urn:a}two the closing brace is at 6, so 5 characters from 1 give urn:a. A name without
    // a namespace gives an empty string, which matches no entry of a namespace list.
    return name.size() > 1 && name[0] == '{' ? name.substr(1, name.find('}') - 1) : std::string();
}

std::string compareNodes(const ResultNode& e, const ResultNode& a, const std::string& path, NameUris& used)
{
    if (e.kind != a.kind || e.name != a.name)
        return path + ": expected " + describe(e) + ", found " + describe(a);
    if (e.value != a.value)
        return path + ": expected " + kindName(e.kind) + " " + quote(e.value) + ", found " + quote(a.value);
    if (e.kind != ResultNode::element)
        return std::string();
    // The loop runs to the longer list, so both length tests must come before the values are read.
    for (std::size_t i = 0; i < std::max(e.attributes.size(), a.attributes.size()); ++i) {
        if (i >= e.attributes.size())
            return path + ": unexpected attribute " + a.attributes[i].first;
        if (i >= a.attributes.size() || e.attributes[i].first != a.attributes[i].first)
            return path + ": missing attribute " + e.attributes[i].first;
        if (e.attributes[i].second != a.attributes[i].second)
            return path + ": attribute " + e.attributes[i].first + " expected " + quote(e.attributes[i].second) +
                   ", found " + quote(a.attributes[i].second);
    }
    // The children see this element's names added to used, and the cut back to mark keeps them
    // from the next sibling. A return between the two would leave them behind.
    const std::size_t mark = used.size();
    used.push_back(uriOf(e.name));
    for (const auto& attribute : e.attributes)
        used.push_back(uriOf(attribute.first));
    // If the element's name uses urn:a, an expected scope of urn:a and urn:x and an actual one of
    // urn:x both leave urn:x and count as equal. The message still lists the full scopes.
    std::vector<std::string> expectedUnused = unusedNamespaces(e.namespaces, used);
    std::vector<std::string> actualUnused = unusedNamespaces(a.namespaces, used);
    std::string difference;
    if (expectedUnused != actualUnused)
        difference = path + ": namespaces in scope expected " + joined(e.namespaces) + ", found " + joined(a.namespaces);
    else
        difference = compareLists(e.children, a.children, path, used);
    used.resize(mark);
    return difference;
}

std::string compareLists(const std::vector<ResultNode>& expected, const std::vector<ResultNode>& actual,
                         const std::string& path, NameUris& used)
{
    for (std::size_t i = 0; i < std::max(expected.size(), actual.size()); ++i) {
        // Positions start at 1 and count nodes of each kind, so a text that is the second child of
        // doc is at /1:doc/2.
        std::string here = path + "/" + std::to_string(i + 1);
        if (i < expected.size() && expected[i].kind == ResultNode::element)
            here += ":" + expected[i].name;
        if (i >= expected.size())
            return here + ": unexpected " + describe(actual[i]);
        if (i >= actual.size())
            return here + ": missing " + describe(expected[i]);
        std::string difference = compareNodes(expected[i], actual[i], here, used);
        if (!difference.empty())
            return difference;
    }
    return std::string();
}

// Folded white space, and for html none between a tag's end and the next
// tag, and the document type's name in upper case (HTML or html may be written).
std::string foldResult(const std::string& text, bool html)
{
    std::string folded = foldWhiteSpace(text);
    if (!html)
        return folded;
    // The name takes up characters 10 to 13. The next one must be a space or >, so that a longer
    // name starting with html is left alone.
    if (folded.compare(0, 14, "<!DOCTYPE html") == 0 && folded.size() > 14 && (folded[14] == ' ' || folded[14] == '>'))
        folded.replace(10, 4, "HTML");
    std::string out;
    out.reserve(folded.size());
    // Folding has left single spaces, so one neighbour on each side is enough to decide: a space
    // between > and < goes, one beside text stays.
    for (std::size_t i = 0; i < folded.size(); ++i)
        if (!(folded[i] == ' ' && i > 0 && folded[i - 1] == '>' && i + 1 < folded.size() && folded[i + 1] == '<'))
            out += folded[i];
    return out;
}

std::string compareText(const std::string& expected, const std::string& actual, bool html = false)
{
    std::string e = foldResult(expected, html), a = foldResult(actual, html);
    if (e == a)
        return std::string();
    // If one text is the beginning of the other, at is the shorter one's length. from goes back 20
    // characters for context, so with at 50 the quotes start at 30, and with at 5 they start at 0.
    std::size_t at = std::mismatch(e.begin(), e.end(), a.begin(), a.end()).first - e.begin();
    std::size_t from = at > 20 ? at - 20 : 0;
    return "text differs at character " + std::to_string(at) + ": expected " + quote(e.substr(from, 60)) +
           ", found " + quote(a.substr(from, 60));
}

// The method of the last xsl:output of the module and its includes, else of
// its imports (later imports first); empty when none names one.
std::string outputMethod(const std::string& path, std::set<std::string>& seen, int depth)
{
    std::string content;
    // The path enters seen before the file is read, so a module that includes or imports itself,
    // directly or through others, ends here with an empty method. It also means that a module
    // counts at its first mention only.
    if (depth > kMaxModuleDepth || !seen.insert(path).second || !XmlFileParser::readFile(path, content))
        return std::string();
    ResultDocument module;
    std::string error;
    if (!readXmlResult(content, module, error))
        return std::string();
    const std::string xsl = std::string("{") + kXsltNamespace + "}";
    std::string method;
    std::vector<std::string> imports;
    for (const ResultNode& top : module.children) {
        if (top.kind != ResultNode::element || (top.name != xsl + "stylesheet" && top.name != xsl + "transform"))
            continue;
        for (const ResultNode& n : top.children) {
            if (n.kind != ResultNode::element)
                continue;
            auto att = [&n](const char* name) {
                for (const auto& a : n.attributes)
                    if (a.first == name)
                        return a.second;
                return std::string();
            };
            // Document order decides: a later output, or an include that names a method, replaces
            // an earlier one. The included module is searched in place, so html here followed by
            // an include with text gives text.
            if (n.name == xsl + "output" && !att("method").empty())
                method = att("method");
            else if (n.name == xsl + "include") {
                std::string included = outputMethod(XmlFileParser::resolve(path.c_str(), att("href").c_str()), seen,
                                                     depth + 1);
                if (!included.empty())
                    method = included;
            } else if (n.name == xsl + "import")
                imports.push_back(att("href"));
        }
    }
    // Imports have lower precedence, so they are searched only if nothing was found above, from
    // the last back to the first, until one names a method.
    for (auto i = imports.rbegin(); method.empty() && i != imports.rend(); ++i)
        method = outputMethod(XmlFileParser::resolve(path.c_str(), i->c_str()), seen, depth + 1);
    return method;
}

}  // namespace

std::string foldWhiteSpace(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    bool space = false;
    for (char c : text) {
        if (isSpace(c)) {
            space = true;
            continue;
        }
        // A space is written only when another character follows it and something stands before
        // it, so both ends are trimmed and a run inside becomes one space.
        if (space && !out.empty())
            out += ' ';
        space = false;
        out += c;
    }
    return out;
}

bool readXmlResult(const std::string& bytes, ResultDocument& out, std::string& error)
{
    Layout layout = layoutOf(bytes);
    Reader reader(out, layout);
    return reader.read(layout.document ? bytes : std::string(kWrapper), error);
}

std::string compareResults(ResultKind kind, const std::string& expected, const std::string& actual)
{
    if (kind != ResultKind::xml)
        return compareText(expected, actual, kind == ResultKind::html);
    ResultDocument e, a;
    std::string error;
    // An expected result that can't be read as XML may still match as text, and the reason is
    // added when it doesn't. An actual result that can't be read is itself a difference once the
    // expected one could be.
    if (!readXmlResult(expected, e, error)) {
        std::string difference = compareText(expected, actual);
        return difference.empty() ? difference : difference + " (expected result read as text: " + error + ")";
    }
    if (!readXmlResult(actual, a, error))
        return "result is not well-formed: " + error;
    if (e.doctype != a.doctype)
        return "document type expected " + quote(e.doctype) + ", found " + quote(a.doctype);
    NameUris used;
    return compareLists(e.children, a.children, "", used);
}

ResultKind resultKindOf(const std::string& stylesheetPath, const std::string& expected)
{
    std::set<std::string> seen;
    std::string method = outputMethod(stylesheetPath, seen, 0);
    if (method == "html")
        return ResultKind::html;
    if (method == "text")
        return ResultKind::text;
    if (!method.empty())
        return ResultKind::xml;
    // No method is named, so the XSLT default applies: html if the result begins with an html
    // element in upper or lower case, else xml. Only white space is skipped, so a result that
    // starts with a declaration counts as xml.
    std::size_t at = 0;
    while (at < expected.size() && isSpace(expected[at]))
        ++at;
    if (expected.size() >= at + 5 && expected[at] == '<') {
        std::string name = expected.substr(at + 1, 4);
        // Setting bit 0x20 makes ASCII letters lower case: H, 0x48, becomes h, 0x68. The character
        // after the name then tells html from a longer name; at the end of the text > stands in
        // for it.
        std::transform(name.begin(), name.end(), name.begin(), [](char c) { return static_cast<char>(c | 0x20); });
        char after = expected.size() > at + 5 ? expected[at + 5] : '>';
        if (name == "html" && (isSpace(after) || after == '>' || after == '/'))
            return ResultKind::html;
    }
    return ResultKind::xml;
}

// The engine-code map, the message texts and their formatter, location
// blocks and the construction of errors from engine messages.
#include "component/api/messages.h"

#include "component/api/hostmemory.h"
#include "component/api/messagetexts.h"
#include "engine/tree/vertex.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <limits>

namespace MOK_T_NMT {

namespace {
// Indexed by KYRDomain, so both must keep the same order; a new domain needs an entry at the same
// position in each.
const char* const kDomains[] = {KYR_DOMAIN_KYR,        KYR_DOMAIN_PARSER,     KYR_DOMAIN_DOM,
                                KYR_DOMAIN_SYSTEM,     KYR_DOMAIN_TRANSCODER, KYR_DOMAIN_FATAL_ERROR_HACK,
                                KYR_DOMAIN_XPATH,      KYR_DOMAIN_XSLT};

// A row with engineCode 0 ends the scan in mapEngineError.
struct MapRow {
    std::uint32_t engineCode;
    std::int32_t hostCode;  // -1: the default rule
    std::int32_t domain;    // -1 with it
};

// Engine codes 1 to 112 in order, then the end row. Spans of engine codes map
// to host codes at a fixed distance; codes in no span take the default rule.
constexpr std::uint32_t kLastEngineCode = 112;
// Both ends are inclusive. The host code is hostOfFirst plus the distance of the engine code from
// first.
struct MapSpan {
    std::uint32_t first, last;
    std::int32_t hostOfFirst;
    std::int32_t domain;
};
// For example, engine code 85 lies in the span 79 to 101, which starts at host code 77, so it maps
// to 77 + 6 = 83. Codes 5 to 62 are in no span and keep the default rule.
constexpr MapSpan kSpans[] = {
    {4, 4, 25, KYRDOMAIN_SYSTEM},      {63, 63, 31, KYRDOMAIN_SYSTEM},   {64, 64, 114, KYRDOMAIN_SYSTEM},
    {77, 77, 104, KYRDOMAIN_XSLT},     {78, 78, 109, KYRDOMAIN_XSLT},    {79, 101, 77, KYRDOMAIN_XSLT},
    {102, 102, 108, KYRDOMAIN_XSLT},   {103, 103, 105, KYRDOMAIN_XSLT},  {104, 104, 110, KYRDOMAIN_XSLT},
    {105, 107, 101, KYRDOMAIN_XSLT},   {108, 108, 106, KYRDOMAIN_XSLT},  {109, 109, 111, KYRDOMAIN_XSLT},
    // The XPath token limit, template nesting depth and a key used while it
    // is built: rows of their own that no other engine code reaches.
    {110, 110, 100, KYRDOMAIN_XSLT},   {111, 111, 63, KYRDOMAIN_XSLT},   {112, 112, 64, KYRDOMAIN_XSLT},
};

// The default rows must be written first, since the spans then overwrite their part of them. The
// row for a code is at index code - 1, and the one extra element holds the end row.
constexpr std::array<MapRow, kLastEngineCode + 1> buildMap()
{
    std::array<MapRow, kLastEngineCode + 1> rows{};
    for (std::uint32_t code = 1; code <= kLastEngineCode; ++code)
        rows[code - 1] = {code, -1, -1};
    for (const MapSpan& s : kSpans)
        for (std::uint32_t code = s.first; code <= s.last; ++code)
            rows[code - 1] = {code, s.hostOfFirst + std::int32_t(code - s.first), s.domain};
    rows[kLastEngineCode] = {0, -1, -1};
    return rows;
}
// Built at compile time, so a span that reaches past the array does not compile.
constexpr auto kCodeMap = buildMap();

// A null first argument equals nothing, so callers may pass a null domain; the second must not be
// null.
bool same(const char* a, const char* b) { return a && std::strcmp(a, b) == 0; }
bool present(const char* text) { return text && *text; }
}  // namespace

const char* domainName(std::int32_t index)
{
    // The -1 of an unmapped row, like any other index out of range, gives an empty name.
    return index >= 0 && index < std::int32_t(std::size(kDomains)) ? kDomains[index] : "";
}

// Looks for a mapped row first. A code without one keeps its number in the XSLT domain, as 70
// stays 70; engine code 2 instead takes its host code from the first argument.
MappedError mapEngineError(int type, std::uint32_t engineCode, const char* firstArgument)
{
    for (const MapRow* row = kCodeMap.data(); row->engineCode; ++row)
        if (row->engineCode == engineCode && row->hostCode != -1)
            return {type, row->hostCode, row->domain};
    if (engineCode != 2)
        return {type, std::int32_t(engineCode), KYRDOMAIN_XSLT};
    // The parser's code in decimal; anything else, or a code too large for a
    // host code, is a generic XSLT error.
    constexpr std::int32_t kLargest = std::numeric_limits<std::int32_t>::max() - 1000;
    // With "46" the value goes 4, then 46, and the result is host code 1046 in the parser domain.
    std::int32_t value = 0;
    const char* p = firstArgument;
    if (!present(p))
        return {type, 1, KYRDOMAIN_XSLT};
    for (; *p; ++p) {
        // The test comes before the multiplication, so value never passes kLargest and adding 1000
        // cannot overflow. "2147482647" is the largest number accepted; one more gives the generic
        // code 1, as do a sign or a space.
        if (*p < '0' || *p > '9' || value > (kLargest - (*p - '0')) / 10)
            return {type, 1, KYRDOMAIN_XSLT};
        value = value * 10 + (*p - '0');
    }
    return {type, 1000 + value, KYRDOMAIN_PARSER};
}

// Copies the template character by character and puts each argument between the braces already
// there: "Cannot open {0}" with "a.xml" gives "Cannot open {a.xml}". The closing brace is not
// handled specially; it is copied as the next ordinary character.
CKYRString formatMessage(KYR_CharSelector selector, const char* templateText, const char* a0, const char* a1,
                         const char* a2, const char* a3)
{
    const char* args[4] = {a0, a1, a2, a3};
    HostBuffer text;
    if (!templateText) {
        text.append("no message");
    } else if (!a0 && !a1 && !a2 && !a3) {
        // With no arguments each placeholder would keep its digit anyway, so the template is
        // copied whole.
        text.append(templateText);
    } else {
        for (const char* p = templateText; *p; ++p) {
            if (*p != '{') {
                text.append(*p);
                continue;
            }
            // Written before the next character is known, so a brace at the very end of the
            // template is kept. The break then stops p from stepping past the terminator.
            text.append('{');
            char next = p[1];
            if (!next)
                break;
            ++p;
            // The character after a brace is copied as it is and skipped, even if it is another
            // brace: in "{{0}" the second brace opens no placeholder and the 0 stays.
            if (next < '0' || next > '3') {
                text.append(next);
                continue;
            }
            const char* arg = args[next - '0'];
            if (!present(arg)) {
                text.append(next);
            } else if (!std::strchr(arg, '{')) {
                text.append(arg);
            } else {
                // A "{" is closed when a "}" follows it anywhere in the argument.
                const char* lastClose = std::strrchr(arg, '}');
                // For "a{b" there is no closing brace, so the result is "a{{}b". In "{x}{" only
                // the last brace comes after the final "}", giving "{x}{{}".
                for (const char* q = arg; *q; ++q) {
                    text.append(*q);
                    if (*q == '{' && (!lastClose || lastClose < q))
                        text.append("{}");
                }
            }
        }
    }
    // Tested only after the text is built; an unsupported selector drops the text and gives a null
    // string.
    if (selector != KYR_CHARSEL_UTF8 && selector != KYR_CHARSEL_UTF16)
        return CKYRString();
    return newStringUTF8(text.data(), text.size(), selector);
}

// Picks the template table by domain and fills in up to two arguments. A null or unlisted domain
// falls through to transformer message 1, with the transformer flag set.
MessageText makeMessageText(const char* domain, std::int32_t code, const char* first, const char* second)
{
    if (same(domain, KYR_DOMAIN_XSLT))
        return {formatMessage(KYR_CHARSEL_UTF8, transformerMessageTemplate(code), first, second), true};
    // Parser texts take no arguments; first and second are ignored here.
    if (same(domain, KYR_DOMAIN_PARSER))
        return {newStringUTF8(parserMessageTemplate(code)), false};
    if (same(domain, KYR_DOMAIN_XPATH))
        return {formatMessage(KYR_CHARSEL_UTF8, xpathMessageTemplate(code), first, second), false};
    if (same(domain, KYR_DOMAIN_SYSTEM))
        return {formatMessage(KYR_CHARSEL_UTF8, systemMessageTemplate(code), first, second), false};
    // Code 2 carries its own text in the first argument; other codes of this domain share one
    // fixed sentence.
    if (same(domain, KYR_DOMAIN_KYR))
        return {newStringUTF8(code == 2 ? (first ? first : "") : "Unexpected KYR Error."), false};
    if (same(domain, KYR_DOMAIN_TRANSCODER))
        return {newStringUTF8("Trancoder reported an error"), false};
    if (same(domain, KYR_DOMAIN_DOM)) {
        HostBuffer text;
        text.append("DOM Error: ");
        if (first)
            text.append(first);
        return {newStringUTF8(text.data(), text.size(), KYR_CHARSEL_UTF8), false};
    }
    return {newStringUTF8(transformerMessageTemplate(1)), true};
}

char* duplicateString(const char* text)
{
    if (!text)
        return nullptr;
    // The count includes the terminator. The copy comes from host memory because
    // releaseErrorLocation gives the names back through memFree.
    std::size_t n = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(host::memAlloc(n));
    if (copy)
        std::memcpy(copy, text, n);
    return copy;
}

void releaseErrorLocation(void* block)
{
    if (!block)
        return;
    auto* location = static_cast<KYRErrorLocation*>(block);
    // The names are read only when the recorded size matches this structure; for any other size
    // just the block itself is freed.
    if (location->size == sizeof(KYRErrorLocation)) {
        host::memFree(location->secondName);
        host::memFree(location->firstName);
    }
    host::memFree(block);
}

namespace {
// A filled location block, or null when the host has no memory for it.
KYRErrorLocation* newLocation(const char* firstName, const char* secondName, std::uint32_t line,
                              std::uint32_t column)
{
    auto* location = static_cast<KYRErrorLocation*>(host::memAlloc(sizeof(KYRErrorLocation)));
    if (!location)
        return nullptr;
    *location = KYRErrorLocation{sizeof(KYRErrorLocation), line, column, {0, 0, 0, 0}, nullptr, nullptr};
    // A name that could not be copied stays null, and the block is still used, so low memory costs
    // the error a name but not its line and column.
    location->firstName = duplicateString(firstName);
    location->secondName = duplicateString(secondName);
    return location;
}

void makeLocatedError(const char* component, std::int32_t code, CKYRString& message, const char* firstName,
                      const char* secondName, std::uint32_t line, std::uint32_t column, CMOKError& out)
{
    const char* text = message.getCString();
    KYRErrorLocation* location = newLocation(firstName, secondName, line, column);
    // Without a location block no release procedure is given either, and the error is made from
    // text, component and code alone.
    MOKError made = host::newError(text ? text : "", component, code, location,
                                   location ? releaseErrorLocation : nullptr);
    if (!made) {
        // No error object took over the block, so it is released here before the throw.
        releaseErrorLocation(location);
        throwOutOfMemory();
    }
    out = CMOKError::adopt(made);
}
}  // namespace

void makeParserOrSystemError(bool parser, std::int32_t code, CKYRString& message, const char* firstName,
                             const char* secondName, std::uint32_t line, std::uint32_t column, CMOKError& out)
{
    makeLocatedError(parser ? KYR_DOMAIN_PARSER : KYR_DOMAIN_SYSTEM, code, message, firstName, secondName, line,
                     column, out);
}

void makeTransformerError(CMOKError& out, std::int32_t code, CKYRString& message, const char* firstName,
                          const char* secondName, std::uint32_t line, std::uint32_t column)
{
    makeLocatedError(KYR_DOMAIN_XSLT, code, message, firstName, secondName, line, column, out);
}

namespace KYR_ExceptionsUtil {

// Wraps an error of another component as a system error: the component selects the system code,
// and the component, code and message fill {0}, {1} and {2} of that code's template.
void ConvertAnyErrorToSystemError(CMOKError& out, const CMOKError& error, const char* firstName,
                                  const char* secondName, KYR_CharSelector selector, std::uint32_t line,
                                  std::uint32_t column)
{
    NameAtom component = error.getComponent();
    const char* name = component.text() ? component.text() : "";
    if (same(name, KYR_DOMAIN_PARSER) || same(name, KYR_DOMAIN_SYSTEM)) {
        out = error;
        return;
    }
    struct ByComponent {
        const char* component;
        std::int32_t code;
    };
    static const ByComponent codes[] = {{KYR_DOMAIN_TRANSCODER, 110}, {KYR_DOMAIN_KYR, 111}, {"MOK", 112},
                                        {KYR_DOMAIN_DOM, 115},        {KYR_DOMAIN_XPATH, 116},
                                        {KYR_DOMAIN_XSLT, 117}};
    // Kept for a component not in the table, including an empty one.
    std::int32_t code = 113;
    for (const ByComponent& c : codes)
        if (same(name, c.component))
            code = c.code;

    // Sixteen bytes hold any 32-bit number: "-2147483648" and its terminator take 12.
    char id[16];
    std::snprintf(id, sizeof id, "%d", static_cast<int>(error.getID()));
    const char* message = error.handle() ? error.getMessage() : "Invalid CMOKError";
    // formatMessage leaves the bare digit for an empty argument, so an empty name or message is
    // replaced by a readable word.
    const char* a0 = *name ? name : "Unspecified";
    const char* a2 = *message ? message : "No message";

    const char* templateText = systemMessageRow(code);
    if (!templateText)
        throwNewError("KYR_ExceptionsUtil::ConvertAnyErrorToSystemError, system error message lookup failed!", "KYR",
                      7);
    std::size_t total = std::strlen(templateText) + std::strlen(a0) + std::strlen(id) + std::strlen(a2);
    // Twice the summed lengths, but at least 80 bytes: a sum of 59 gives 118, a sum of 30 gives
    // 80. The template and its terminator therefore always fit.
    HostBlock work(total * 2 < 80 ? 80 : total * 2);
    std::memcpy(work.bytes(), templateText, std::strlen(templateText) + 1);
    CKYRString text = formatMessage(selector, work.bytes(), a0, id, a2);
    // formatMessage reads the template from this block, so it can be freed only after the call.
    freeHostBlock(work);

    // Built in a local first, so out keeps its old error if a step here throws.
    CMOKError made = CMOKError::adopt(nullptr);
    makeParserOrSystemError(false, code, text, firstName, secondName, line, column, made);
    if (!made.handle())
        throwNewError("KYR_ExceptionsUtil::ConvertAnyErrorToSystemError(), failed to convert exception!", "KYR", 7);
    out = made;
}

}  // namespace KYR_ExceptionsUtil

namespace {
bool isPlaceholder(const char* name)
{
    return same(name, "~XML") || same(name, "~XSL") || same(name, "~OUTPUT");
}

// "(no node info)", or "node:" with the vertex's kind and its description.
void describeNode(const Vertex* vertex, HostBuffer& out)
{
    // A message without a current vertex still gets a text, so the node name in a transformer
    // error is not empty.
    if (!vertex) {
        out.append("(no node info)");
        return;
    }
    static const char* const kinds[] = {"",     "root",    "element",  "attribute",
                                        "text", "processing instruction", "comment", "namespace"};
    // The kind is the index into the table: kind 2 with the description "item" gives "node:element
    // 'item'". A kind beyond the table leaves the word out.
    std::uint32_t kind = vertex->kind();
    DStr description;
    vertex->describe(description, 1);
    out.append("node:");
    out.append(kind < std::size(kinds) ? kinds[kind] : "");
    out.append(" '");
    out.append(static_cast<char*>(description), static_cast<std::size_t>(description.length()));
    out.append('\'');
}
}  // namespace

void constructKyrErrorObjForDomain(CMOKError& out, const char* domain, std::int32_t code, CKYRString& message,
                                   const ErrorPlace& place)
{
    const char* file = place.fileName ? place.fileName : "";
    // The file goes into just one of the two names: "~XSL" becomes the first and leaves the second
    // empty, while "doc.xml" becomes the second and leaves the first empty.
    const char* firstName = isPlaceholder(file) ? file : "";
    const char* secondName = isPlaceholder(file) ? "" : file;
    if (same(domain, KYR_DOMAIN_PARSER) || same(domain, KYR_DOMAIN_SYSTEM)) {
        makeParserOrSystemError(same(domain, KYR_DOMAIN_PARSER), code, message, firstName, secondName, place.line,
                                place.column, out);
    } else if (same(domain, KYR_DOMAIN_XSLT)) {
        // A transformer error uses its names differently: the document's name comes first and the
        // node description second. A placeholder name is not passed on here, so the first name is
        // then empty.
        HostBuffer node;
        describeNode(place.vertex, node);
        makeTransformerError(out, code, message, secondName, node.data(), place.line, place.column);
    } else if (same(domain, KYR_DOMAIN_KYR) || same(domain, KYR_DOMAIN_XPATH) || same(domain, KYR_DOMAIN_DOM)) {
        // Errors of these domains are made without a location block, so the place is lost unless a
        // DOM error is converted below, which puts it into the resulting system error.
        const char* text = message.getCString();
        CMOKError plain(text ? text : "", domain, code);
        if (same(domain, KYR_DOMAIN_DOM) && !place.keepDOMErrors)
            KYR_ExceptionsUtil::ConvertAnyErrorToSystemError(out, plain, firstName, secondName, KYR_CHARSEL_UTF8,
                                                             place.line, place.column);
        else
            out = plain;
    } else {
        // Also reached for a null domain and for the transcoder domain. The complaint is stored in
        // out rather than thrown, so the caller still receives an error object.
        out = CMOKError("KYRSituation::constructKyrErrorObjForDomain: invalid domain arg", "KYR", 1);
    }
}

}  // namespace MOK_T_NMT

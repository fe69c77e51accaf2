// The XPath core function library over evaluated arguments: node-set,
// string, boolean and number functions; string positions count UTF-8
// characters. current() is here; the other XSLT functions go to the owner's
// XSLT function host.
#include <cmath>
#include <cstring>

#include "engine/base/ctext.h"
#include "engine/base/holder.h"
#include "engine/base/utf8.h"
#include "engine/tree/domprovider.h"
#include "engine/tree/tree.h"
#include "engine/tree/vertex.h"
#include "engine/xpath/expression.h"
#include "engine/xpath/owner.h"

namespace {

// Runs XPath function calls whose arguments are already evaluated and writes the value into the
// caller's result expression. Control enters at callFunction, which answers current() itself,
// hands kinds above EXF_ROUND to the owner's function host and passes the rest to coreFunction.
// There the argument count is checked against a table before a switch on the kind reads any
// argument. The helpers above them translate between character positions, which XPath counts, and
// byte offsets, which the strings use, and look up node names and languages. A return of 1 means
// an error was reported, 0 that the call went through.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// An empty Str yields "", so loops that stop at the zero byte need no null check.
const char* textOf(const Str& s) { return s.length() ? static_cast<const char*>(s) : ""; }

// Byte offset of character index n of s (the length when n is at or past the end).
int byteOffset(const char* s, int length, int n)
{
    if (n <= 0)
        return 0;
    // A null answer is taken as running past the end. In "aéb", which has 4 bytes, index 2 gives
    // offset 3 because é takes two bytes.
    const char* p = utf8SkipChars(s, n);
    return p ? static_cast<int>(p - s) : length;
}

// Character index of the first occurrence of pattern in text, -1 when absent
// (an empty pattern is found at 0).
int utf8Find(const Str& text, const Str& pattern)
{
    int n = text.length(), m = pattern.length();
    if (m == 0)
        return 0;
    const char* t = textOf(text);
    const char* p = textOf(pattern);
    // The search runs over bytes, and the bound i + m <= n keeps memcmp inside the text. In
    // well-formed UTF-8 a whole character can only match at a character boundary, so no decoding
    // is needed here.
    for (int i = 0; i + m <= n; ++i)
        if (t[i] == p[0] && std::memcmp(t + i, p, static_cast<std::size_t>(m)) == 0) {
            // Callers work in character positions, so the byte offset is converted by stepping
            // from the start: "b" in "éb" is found at byte 2 and reported as 1.
            int count = 0;
            for (const char* c = t; c < t + i; ++count)
                c += static_cast<unsigned char>(*c) < 0x80 ? 1 : utf8StepLength(c);
            return count;
        }
    return -1;
}

// The bytes of characters first..last inclusive of text (last -1: to the
// end), a span of text's own bytes; a negative first counts as 0.
struct TextSpan {
    // Points into the source text and is not zero-terminated at n, so the span must be used while
    // that text is still alive.
    const char* bytes;
    int n;
};
// For "héllo" with first 1 and last 2, from is byte 1 and to is the offset of character 3, byte 4,
// which gives the three bytes of "él".
TextSpan utf8Substring(const Str& text, long long first, long long last)
{
    if (first < 0)
        first = 0;
    const char* s = textOf(text);
    int length = text.length();
    // Tested before the narrowing to int below, which would otherwise turn a huge first into a
    // wrong index. A last of -1 is exempt from the order test because it means the end.
    if (first > 0x7FFFFFFF || (last != -1 && last < first))
        return {s, 0};
    int from = byteOffset(s, length, static_cast<int>(first));
    int to = length;
    // When last + 1 does not fit an int, to stays at the full length.
    if (last != -1 && last + 1 <= 0x7FFFFFFF)
        to = byteOffset(s, length, static_cast<int>(last + 1));
    if (from >= to)
        return {s, 0};
    return {s + from, to - from};
}

// The names of a node: local part, namespace URI or qualified name.
enum NamePart { NAME_LOCAL, NAME_URI, NAME_QUALIFIED };

void nodeName(DOMProvider& provider, NodeHandle node, NamePart part, Str& out)
{
    out.empty();
    // Handles 0 and 1 stand for no node here and leave the name empty.
    if (node <= 1)
        return;
    // A handle with its low bit clear is a Vertex pointer, so the names come straight from its
    // tree's dictionary. Handles with the bit set must go through the provider.
    if ((node & 1) == 0) {
        const Vertex* v = reinterpret_cast<const Vertex*>(node);
        const QName& name = v->getName();
        if (part == NAME_LOCAL)
            out = v->tree->idToStr(name.local);
        else if (part == NAME_URI)
            out = v->tree->idToStr(name.uri);
        else
            v->tree->qnameToStr(name, out);
        return;
    }
    char* text = part == NAME_LOCAL ? provider.getNodeNameLocal(node)
                 : part == NAME_URI ? provider.getNodeNameURI(node)
                                    : provider.getNodeName(node);
    if (text)
        out = text;
    // The text is given back only after out has been assigned from it.
    provider.freeName(node, text);
}

// The xml:lang value that applies at node, found on it or its nearest
// ancestor; false when none carries one.
bool findLanguage(DOMProvider& provider, NodeHandle node, Str& out)
{
    // The walk starts at the node itself and skips whatever is not an element, so a text or
    // attribute node takes the language of the elements above it.
    for (NodeHandle h = node; h > 1; h = provider.getParent(h)) {
        if (provider.getNodeType(h) != DOM_ELEMENT)
            continue;
        int count = provider.getAttributeCount(h);
        for (int i = 0; i < count; ++i) {
            NodeHandle a = provider.getAttributeNo(h, i);
            Str uri, local;
            nodeName(provider, a, NAME_URI, uri);
            nodeName(provider, a, NAME_LOCAL, local);
            if (!(local == "lang") || !(uri == kXmlNamespace))
                continue;
            const char* value = provider.getNodeValue(a);
            // The nearest xml:lang ends the search even when its value is empty, so an empty inner
            // declaration hides an outer one.
            out = value ? value : "";
            provider.freeValue(a, value);
            return true;
        }
    }
    return false;
}

}  // namespace

int Expression::callFunction(Situation& situation, Expression& result, PList<Expression*>& arguments,
                             Context& context)
{
    // Must come before the range test below, since EXF_CURRENT is also above EXF_ROUND and would
    // go to the host.
    if (kind == EXF_CURRENT) {
        // Any number of arguments; the context's node stands in when the
        // context has no XSLT current node.
        NodeHandle node = context.getCurrentNode();
        if (!node)
            node = context.current();
        Holder<Context> nodes(new Context(context.getCurrentNode()));
        // With neither a current node nor a context node the result is an empty node set, not an
        // error.
        if (node)
            nodes->set(node);
        result.setNodeSet(nodes.release());
        return 0;
    }
    // Relies on the enum order: the core functions are the unbroken run from EXF_LAST to
    // EXF_ROUND. Without an owner, or with an owner that has no host, the call is reported as
    // unsupported under its table name.
    if (kind > EXF_ROUND) {
        if (XsltFunctionHost* host = owner ? owner->xsltFunctions(situation) : nullptr)
            return host->callXsltFunction(situation, *this, result, arguments, context);
        Str name(kFunctionTable[kind - EXF_LAST].name);
        return report(situation, XE_FUNCTION_UNSUPPORTED, name);
    }
    return coreFunction(situation, result, arguments, context);
}

// The kind must lie between EXF_LAST and EXF_ROUND, because it indexes the count table directly. A
// new core function needs its row at the matching place there as well as a case in the switch.
int Expression::coreFunction(Situation& situation, Expression& result, PList<Expression*>& arguments,
                             Context& context)
{
    // Argument counts: the least and the most (-1: any number).
    static const signed char kCounts[27][2] = {
        {0, 0}, {0, 0}, {1, 1}, {1, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {2, -1}, {2, 2}, {2, 2}, {2, 2}, {2, 2}, {2, 3},
        {0, 1}, {0, 1}, {3, 3}, {1, 1}, {1, 1}, {0, 0}, {0, 0}, {1, 1}, {0, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1},
    };
    const int n = arguments.count();
    // EXF_SUBSTRING is 39, so it reads row 13, {2, 3}: two or three arguments. Once this check has
    // passed, the cases can index their required arguments freely.
    const signed char* counts = kCounts[kind - EXF_LAST];
    if (n < counts[0] || (counts[1] >= 0 && n > counts[1]))
        return report(situation, XE_ARGUMENT_COUNT);
    auto arg = [&](int i) -> Expression& { return *arguments[i]; };
    DOMProvider& provider = domProviderOf(situation);

    // The string of argument i, or of the context node when there is none:
    // a string argument's own text, else the text made in scratch.
    auto stringArg = [&](int i, TextScratch& scratch) -> const Str& {
        if (i < n)
            return arg(i).textValue(situation, scratch);
        // The returned reference may point into scratch, and asking scratch for text again empties
        // it. A case that holds two strings at once therefore needs two scratches.
        DStr& text = scratch.text();
        NodeHandle node = context.current();
        if (node)
            provider.appendStringValue(node, text);
        return text;
    };
    auto numberArg = [&](int i) {
        Number number;
        arg(i).toNumber(situation, number);
        return static_cast<double>(number);
    };

    switch (kind) {
    case EXF_LAST:
        result.setNumber(context.getSize());
        return 0;
    case EXF_POSITION:
        // The context counts positions from 0, XPath from 1.
        result.setNumber(context.getPosition() + 1);
        return 0;
    case EXF_COUNT:
        // getNodeSet gives null for a value of another type, so the type is tested before the set
        // is used.
        if (arg(0).type != VT_NODESET)
            return report(situation, XE_ARGUMENT_TYPE);
        result.setNumber(arg(0).getNodeSet()->getSize());
        return 0;
    case EXF_ID: {
        NodeHandle node = context.current();
        NodeHandle document = node > 1 ? provider.getOwnerDocument(node) : 0;
        // When the provider names no owner document, the node itself is taken as the document to
        // search.
        if (document <= 1)
            document = node;
        Holder<Context> found(new Context(context.getCurrentNode()));
        DStr ids;
        if (arg(0).type == VT_NODESET) {
            const Context& nodes = *arg(0).getNodeSet();
            for (int i = 0; i < nodes.getSize(); ++i) {
                provider.appendStringValue(nodes[i], ids);
                // The space keeps the last ID of one node from fusing with the first of the next:
                // "a b" and "c" become "a b c ".
                ids += ' ';
            }
        } else {
            arg(0).appendString(situation, ids);
        }
        Str all(ids), token;
        const char* cursor = textOf(all);
        while (document > 1 && nextToken(cursor, token)) {
            NodeHandle h = provider.getNodeWithID(document, textOf(token));
            if (h > 1)
                found->append(h);
        }
        // Tokens come in text order and may repeat, so the nodes found are sorted into document
        // order and freed of duplicates before they become a node set.
        if (sortNodeSet(situation, *found))
            return 1;
        result.setNodeSet(found.release());
        return 0;
    }
    case EXF_LOCAL_NAME:
    case EXF_NAMESPACE_URI:
    case EXF_NAME: {
        NodeHandle node = context.current();
        if (n) {
            if (arg(0).type != VT_NODESET)
                return report(situation, XE_ARGUMENT_TYPE);
            node = arg(0).getNodeSet()->current();
        }
        Str name;
        nodeName(provider, node, kind == EXF_LOCAL_NAME ? NAME_LOCAL : kind == EXF_NAMESPACE_URI ? NAME_URI : NAME_QUALIFIED,
                 name);
        result.setString(name);
        return 0;
    }
    case EXF_STRING: {
        TextScratch scratch;
        result.setString(stringArg(0, scratch));
        return 0;
    }
    case EXF_CONCAT: {
        DStr joined;
        for (int i = 0; i < n; ++i)
            arg(i).appendString(situation, joined);
        result.setString(joined);
        return 0;
    }
    case EXF_STARTS_WITH:
    case EXF_CONTAINS:
    case EXF_SUBSTRING_BEFORE:
    case EXF_SUBSTRING_AFTER: {
        TextScratch sText, tText;
        const Str& s = stringArg(0, sText);
        const Str& t = stringArg(1, tText);
        int at = utf8Find(s, t);
        if (kind == EXF_STARTS_WITH) {
            result.setBoolean(at == 0);
        } else if (kind == EXF_CONTAINS) {
            result.setBoolean(at != -1);
        } else {
            // An absent pattern leaves this span at zero bytes, and the result is the empty
            // string.
            TextSpan part{nullptr, 0};
            // A match at 0 must not get here: at - 1 would be -1, which utf8Substring reads as "to
            // the end", giving the whole string instead of none.
            if (kind == EXF_SUBSTRING_BEFORE && at > 0)
                part = utf8Substring(s, 0, at - 1);
            else if (kind == EXF_SUBSTRING_AFTER && at >= 0)
                part = utf8Substring(s, at + utf8StrLength(textOf(t)), -1);
            result.setStringBytes(part.bytes, part.n);
        }
        return 0;
    }
    case EXF_SUBSTRING: {
        // The numbers are converted before the string.
        double x = numberArg(1) - 1.0;
        // The 0.0 is never used as a length, since the two-argument form is caught by n == 2
        // below.
        double l = n == 3 ? numberArg(2) : 0.0;
        TextScratch sText;
        TextSpan part{nullptr, 0};
        const Str& s = stringArg(0, sText);
        if (!std::isfinite(x)) {
            result.setStringBytes(part.bytes, part.n);
            return 0;
        }
        long long first = Number(x).toInt();
        if (n == 2 || (std::isinf(l) && l > 0)) {
            part = utf8Substring(s, first, -1);
        } else if (!(l > 0)) {
            // l <= 0 or NaN: nothing.
        } else {
            // With "12345", start 2 and length 3, first is 1 and last is 3, giving "234". With
            // start 0, first is -1 and last is 1; the negative first is clamped, giving "12".
            long long last = first + Number(l).toInt() - 1;
            // Start -1 with length 2 gives first -2 and last -1. Without the test for last >= 0,
            // that -1 would be read as "to the end" and return the whole string.
            if (last >= 0 && last >= first)
                part = utf8Substring(s, first, last);
        }
        result.setStringBytes(part.bytes, part.n);
        return 0;
    }
    case EXF_STRING_LENGTH: {
        TextScratch sText;
        result.setNumber(utf8StrLength(textOf(stringArg(0, sText))));
        return 0;
    }
    case EXF_NORMALIZE_SPACE: {
        TextScratch sText;
        const Str& s = stringArg(0, sText);
        const char* p = textOf(s);
        int length = s.length();
        // Text that is already normal (single spaces between words) is its own result.
        bool normal = length == 0 || (!isSpace(p[0]) && !isSpace(p[length - 1]));
        // A tab or line break fails the test even when it stands alone, because it has to become a
        // space. Working on bytes is enough, since the bytes of a multi-byte character never equal
        // a whitespace character.
        for (int i = 1; normal && i < length; ++i)
            normal = !isSpace(p[i]) || (p[i] == ' ' && !isSpace(p[i - 1]));
        if (normal) {
            result.setStringBytes(p, length);
            return 0;
        }
        DStr out;
        bool pending = false;
        for (int i = 0; i < length; ++i) {
            if (isSpace(p[i])) {
                // A space is only owed once something has been written, which drops leading
                // whitespace. Trailing whitespace vanishes because no later character pays the
                // debt: " a \n b " becomes "a b".
                pending = out.length() > 0;
                continue;
            }
            if (pending)
                out += ' ';
            pending = false;
            out += p[i];
        }
        result.setString(out);
        return 0;
    }
    case EXF_TRANSLATE: {
        TextScratch sText, fromText, toScratch;
        const Str& s = stringArg(0, sText);
        const Str& from = stringArg(1, fromText);
        const Str& to = stringArg(2, toScratch);
        // Code points of from and byte spans of to's characters, decoded once.
        List<int> fromChars(4);
        for (const char* p = textOf(from); *p; p += utf8StepLength(p))
            fromChars.append(utf8CharCode(p));
        List<int> toStarts(4);
        const char* toText = textOf(to);
        for (const char* p = toText; *p; p += utf8StepLength(p))
            toStarts.append(static_cast<int>(p - toText));
        // The closing offset gives the last character an end as well: "xy" yields 0, 1, 2, so
        // character i spans entries i to i + 1.
        toStarts.append(to.length());
        DStr out;
        for (const char* p = textOf(s); *p;) {
            int step = utf8StepLength(p);
            int c = utf8CharCode(p);
            int index = -1;
            // The search stops at the first hit, so when a character is repeated in from, its
            // first place decides the replacement.
            for (int i = 0; i < fromChars.count() && index < 0; ++i)
                if (fromChars[i] == c)
                    index = i;
            // Characters missing from from are copied, and those without a partner in to are
            // dropped. Translating "--aaa--" from "abc-" to "ABC" gives '-' index 3, but toStarts
            // has only 4 entries, so the result is "AAA".
            if (index < 0)
                out.appendBytes(p, step);
            else if (index + 1 < toStarts.count())
                out.appendBytes(toText + toStarts[index], toStarts[index + 1] - toStarts[index]);
            p += step;
        }
        result.setString(out);
        return 0;
    }
    case EXF_BOOLEAN:
        result.setBoolean(arg(0).toBoolean());
        return 0;
    case EXF_NOT:
        result.setBoolean(!arg(0).toBoolean());
        return 0;
    case EXF_TRUE:
        result.setBoolean(1);
        return 0;
    case EXF_FALSE:
        result.setBoolean(0);
        return 0;
    case EXF_LANG: {
        TextScratch wantedText;
        Str value;
        const Str& wanted = stringArg(0, wantedText);
        bool match = false;
        if (findLanguage(provider, context.current(), value)) {
            int k = wanted.length();
            const char* v = textOf(value);
            const char* w = textOf(wanted);
            if (value.length() >= k) {
                match = true;
                for (int i = 0; i < k && match; ++i)
                    match = asciiLower(v[i]) == asciiLower(w[i]);
                // The wanted language must cover the whole value or end at a '-': "en" matches
                // "en" and "EN-us" but not "eng". The length test comes first, so v[k] is read
                // only when the value is longer.
                match = match && (value.length() == k || v[k] == '-');
            }
        }
        result.setBoolean(match);
        return 0;
    }
    case EXF_NUMBER: {
        Number number;
        if (n) {
            arg(0).toNumber(situation, number);
        } else {
            TextScratch sText;
            number.setFromString(stringArg(0, sText));
        }
        result.setNumber(number);
        return 0;
    }
    case EXF_SUM: {
        if (arg(0).type != VT_NODESET)
            return report(situation, XE_ARGUMENT_TYPE);
        const Context& nodes = *arg(0).getNodeSet();
        double total = 0;
        DStr text;
        for (int i = 0; i < nodes.getSize(); ++i) {
            // appendStringValue adds to the text, so the previous node's digits have to be cleared
            // first.
            text.empty();
            provider.appendStringValue(nodes[i], text);
            Number value;
            value.setFromString(text);
            // Once one value is NaN the sum can only be NaN, so the remaining nodes are not read.
            // An empty node set sums to 0.
            if (value.isNaN()) {
                total = value;
                break;
            }
            total += value;
        }
        result.setNumber(total);
        return 0;
    }
    case EXF_FLOOR:
        result.setNumber(std::floor(numberArg(0)));
        return 0;
    case EXF_CEILING:
        result.setNumber(std::ceil(numberArg(0)));
        return 0;
    case EXF_ROUND:
        // XPath rounds ties towards positive infinity, so -2.5 becomes -2, whereas std::round
        // would give -3.
        result.setNumber(roundHalfUp(numberArg(0)));
        return 0;
    default:
        return 0;
    }
}

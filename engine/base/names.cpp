// Name checks, qualified-name texts and the lookups of the named lists.
#include "engine/base/names.h"

#include <cstring>

#include "engine/base/charclass.h"
#include "engine/base/utf8.h"

// Joins and checks names and searches the named lists by linear scan. The validators cut a text at
// its first colon and pass each piece to one range check that walks it character by character. The
// append methods that take names or texts wrap them in a new record, which appendOwned deletes if
// the list cannot take it. Lookups run from the front, so the first duplicate wins, except in
// NamespaceStack, which searches from the back so that the newest binding of a prefix hides older
// ones.
void EQName::getQualifiedName(Str& out) const
{
    if (prefix.length() == 0) {
        out = local;
        return;
    }
    DStr joined(prefix);
    joined += ':';
    joined += local;
    out = joined;
}

namespace {

// Whether the bytes [s, end) form an NCName. A sequence that runs past end
// or whose continuation bytes are not of the form 10xxxxxx fails, so that no
// ':' byte can hide inside a character.
bool isNCNameRange(const char* s, const char* end)
{
    // Rejecting an empty range here is what makes ":a" and "a:" fail as qualified names.
    if (s == end)
        return false;
    bool first = true;
    while (s < end) {
        int step = utf8StepLength(s);
        // This test comes before the loop below, which would otherwise read past the end of the
        // range.
        if (s + step > end)
            return false;
        for (int i = 1; i < step; ++i)
            if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80)
                return false;
        int c = utf8CharCode(s);
        bool ok = c == '_' || isXMLLetter(c);
        // These characters are allowed only after the first, so "a1" passes and "1a" fails.
        if (!first)
            ok = ok || c == '-' || c == '.' || isXMLDigit(c) || isXMLCombiningChar(c) || isXMLExtender(c);
        if (!ok)
            return false;
        first = false;
        s += step;
    }
    return true;
}

}  // namespace

bool isValidNCName(const char* text)
{
    return text && isNCNameRange(text, text + std::strlen(text));
}

bool isValidQName(const char* text)
{
    if (!text)
        return false;
    const char* end = text + std::strlen(text);
    const char* colon = std::strchr(text, ':');
    if (!colon)
        return isNCNameRange(text, end);
    // A second colon stays in the local part and fails there: "a:b:c" is checked as "a" and "b:c".
    return isNCNameRange(text, colon) && isNCNameRange(colon + 1, end);
}

int QNameList::findIndex(const QName& name) const
{
    for (int i = 0; i < count(); ++i) {
        const QName* q = (*this)[i];
        if (q->uri == name.uri && q->local == name.local)
            return i;
    }
    return -1;
}

void EQNameStrList::append(const EQName& name, const Str& value)
{
    // Duplicates are not checked, so a second value under an equal name is stored but find keeps
    // answering the first.
    appendOwned(new EQNameStr(name, value));
}

int EQNameStrList::findIndex(const EQName& name) const
{
    for (int i = 0; i < count(); ++i) {
        const EQName& n = (*this)[i]->name;
        // The prefix is ignored: two names with different prefixes match when URI and local part
        // agree.
        if (n.uri.compare(name.uri) == 0 && n.local.compare(name.local) == 0)
            return i;
    }
    return -1;
}

EQNameStr* EQNameStrList::find(const EQName& name) const
{
    int i = findIndex(name);
    return i < 0 ? nullptr : (*this)[i];
}

void StrStrList::append(const Str& key, const Str& value)
{
    appendOwned(new StrStr(key, value));
}

Str* StrStrList::find(const Str& key) const
{
    // The answer points into the stored record, so it stays valid while the list's block grows and
    // lets the caller change the value.
    for (int i = 0; i < count(); ++i)
        if ((*this)[i]->key.compare(key) == 0)
            return &(*this)[i]->value;
    return nullptr;
}

void NamespaceStack::append(const Str& prefix, const Str& uri, std::uint32_t hidden)
{
    appendOwned(new NamespaceStackObj(prefix, uri, hidden));
}

int NamespaceStack::findIndex(const Str& prefix) const
{
    // The text of prefix once; each binding's prefix is a plain Str, whose
    // length is its buffer's.
    const int n = prefix.length();
    const char* text = n ? static_cast<char*>(prefix) : "";
    // With p bound first to A and then to B, the search answers index 1, the binding to B.
    for (int i = count() - 1; i >= 0; --i) {
        const Str& p = (*this)[i]->prefix;
        if (p.bufferLength() == n &&
            (n == 0 || std::memcmp(static_cast<char*>(p), text, static_cast<std::size_t>(n)) == 0))
            return i;
    }
    return -1;
}

std::uint32_t NamespaceStack::isHidden(const Str& prefix) const
{
    int i = findIndex(prefix);
    // A prefix with no binding counts as hidden.
    return i < 0 ? 1 : (*this)[i]->hidden;
}

void UriList::appendUnique(unsigned int id)
{
    // Order of first appearance is kept: adding 5, 7, 5 leaves 5, 7.
    if (findIndex(id) < 0)
        append(id);
}

int UriList::findIndex(unsigned int id) const
{
    for (int i = 0; i < count(); ++i)
        if ((*this)[i] == id)
            return i;
    return -1;
}

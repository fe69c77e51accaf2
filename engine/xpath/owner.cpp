// The stand-alone expression owner: prefix bindings over its own dictionary.
#include "engine/xpath/owner.h"

#include <cstring>

#include "engine/base/holder.h"
#include "engine/base/situation.h"
#include "engine/tree/tree.h"
#include "engine/tree/vertex.h"
#include "engine/xpath/expression.h"

HashTable& ElementOwner::dictionary() { return element_.getDictionary(); }

int ElementOwner::resolveQName(Situation& situation, QName& out, const Str& name)
{
    return element_.resolveQName(situation, out, name, 0);
}

void ElementOwner::report(Situation& situation, int type, int code, const Str& arg1, const Str& arg2)
{
    element_.report(situation, type, code, arg1, arg2);
}

// The dictionary is built on the arena, so arena_ must stay declared before dictionary_. Binding
// "xml" needs the dictionary and the list, hence in the body.
NamespaceOwner::NamespaceOwner() : arena_(4096, true), dictionary_(arena_, 4, true), bindings_(2)
{
    bind("xml", kXmlNamespace);
}

void NamespaceOwner::bind(const char* prefix, const char* uri)
{
    // Both strings are interned so that prefixes compare as ids. Replacing the URI in place keeps
    // one entry per prefix, and the search order in resolveQName then does not matter.
    NameId p = dictionary_.insertBytes(prefix, static_cast<int>(std::strlen(prefix)));
    NameId u = dictionary_.insertBytes(uri, static_cast<int>(std::strlen(uri)));
    for (int i = 0; i < bindings_.count(); ++i)
        if (bindings_[i].prefix == p) {
            bindings_[i].uri = u;
            return;
        }
    bindings_.append({p, u});
}

int NamespaceOwner::resolveQName(Situation& situation, QName& out, const Str& name)
{
    int n = name.length();
    const char* text = n ? static_cast<const char*>(name) : "";
    const char* colon = static_cast<const char*>(std::memchr(text, ':', static_cast<std::size_t>(n)));
    const char* local = text;
    // A name without a colon keeps this value, so it ends up in no namespace.
    NameId uri = kNoNameId;
    out.prefix = kNoNameId;
    if (colon) {
        int prefixLength = static_cast<int>(colon - text);
        // The prefix is interned even if it turns out to be unbound, since the search and the
        // situation's fallback both work on its id.
        out.prefix = dictionary_.insertBytes(text, prefixLength);
        local = colon + 1;
        // "xmlns" skips the lookup: "xmlns:a" resolves without an error and with no namespace URI.
        if (!(prefixLength == 5 && std::memcmp(text, "xmlns", 5) == 0)) {
            bool found = false;
            for (int i = 0; i < bindings_.count() && !found; ++i)
                if (bindings_[i].prefix == out.prefix) {
                    uri = bindings_[i].uri;
                    found = true;
                }
            if (!found) {
                // The situation gets a chance to supply the URI before the prefix counts as an
                // error; an id still unset afterwards means it did not.
                situation.resolveUnboundPrefix(out.prefix, &uri);
                if (uri == kNoNameId) {
                    Str prefix;
                    prefix.assignBytes(text, prefixLength);
                    report(situation, 0, 24, prefix, Str());
                    return 1;
                }
            }
        }
    }
    // In "a:b:c" local points at b and the length is 3; the colon found there is the second one.
    // This runs after the prefix lookup, so an unbound prefix is reported first.
    int localLength = static_cast<int>(text + n - local);
    if (std::memchr(local, ':', static_cast<std::size_t>(localLength))) {
        report(situation, 0, 25, name, Str());
        return 1;
    }
    // The URI and local name are set only on success; after an error out may already hold a new
    // prefix.
    out.uri = uri;
    out.local = dictionary_.insertBytes(local, localLength);
    return 0;
}

void NamespaceOwner::report(Situation& situation, int type, int code, const Str& arg1, const Str& arg2)
{
    situation.setCurrentFile(Str("XPath query"));
    situation.setCurrentLine(0);
    situation.setCurrentColumn(0);
    situation.reportMessage(type, code, arg1, arg2);
}

NamespaceOwner::~NamespaceOwner()
{
    // The values are deleted in the body, while the dictionary and arena members still exist.
    for (int i = 0; i < variables_.count(); ++i)
        delete variables_[i].value;
}

int NamespaceOwner::bindVariable(Situation& situation, const char* name, Expression* value)
{
    // Held from the start, so a name error below still frees the value that the caller handed
    // over.
    Holder<Expression> held(value);
    QName q;
    if (resolveQName(situation, q, Str(name)))
        return 1;
    // The prefix takes no part: p:x and q:x name the same variable when both prefixes have the
    // same URI.
    for (int i = 0; i < variables_.count(); ++i)
        if (variables_[i].name.uri == q.uri && variables_[i].name.local == q.local) {
            delete variables_[i].value;
            variables_[i].value = held.release();
            return 0;
        }
    variables_.append({q, held.get()});
    // Released only after the append, so that a failing append leaves the value with the holder.
    held.release();
    return 0;
}

// The list keeps ownership of the answer, and a later bindVariable of the same name deletes it.
Expression* NamespaceOwner::find(const QName& name)
{
    for (int i = 0; i < variables_.count(); ++i)
        if (variables_[i].name.uri == name.uri && variables_[i].name.local == name.local)
            return variables_[i].value;
    return nullptr;
}

// The owner of a compiled expression: the element whose namespaces resolve
// the expression's prefixes, whose tree's dictionary holds its names and at
// which its errors are reported; and NamespaceOwner, a stand-alone owner with
// its own dictionary and prefix bindings for queries outside a stylesheet.
#pragma once

#include <cstdint>

#include "engine/base/arena.h"
#include "engine/base/hashtable.h"
#include "engine/base/list.h"
#include "engine/base/names.h"
#include "engine/base/str.h"

class Situation;

class ExpressionOwner {
public:
    virtual ~ExpressionOwner() = default;

    // The dictionary in which the expression's names are interned.
    virtual HashTable& dictionary() = 0;
    // Resolves prefix:local (or local alone) without the default namespace:
    // an unprefixed name has no namespace URI. 0, or 1 after error 24 (an
    // unbound prefix) or 25 (a second colon) was reported at the owner.
    virtual int resolveQName(Situation& situation, QName& out, const Str& name) = 0;
    // Reports a message placed at the owner.
    virtual void report(Situation& situation, int type, int code, const Str& arg1, const Str& arg2) = 0;
};

// Owns an arena and a dictionary; prefixes are bound with bind. The prefix
// "xml" is bound to the XML namespace from the start. Messages are placed at
// "XPath query", line 0, column 0.
class NamespaceOwner : public Allocated, public ExpressionOwner {
public:
    NamespaceOwner();
    NamespaceOwner(const NamespaceOwner&) = delete;
    NamespaceOwner& operator=(const NamespaceOwner&) = delete;

    // Binds prefix (not empty) to uri; a later binding of a prefix replaces
    // the earlier one.
    void bind(const char* prefix, const char* uri);

    HashTable& dictionary() override { return dictionary_; }
    int resolveQName(Situation& situation, QName& out, const Str& name) override;
    void report(Situation& situation, int type, int code, const Str& arg1, const Str& arg2) override;

private:
    struct Binding {
        NameId prefix;
        NameId uri;
    };
    QuenArena arena_;
    HashTable dictionary_;
    List<Binding> bindings_;
};

// Expanded names: QName (three dictionary ids of a tree) and EQName (three
// strings, for names outside a tree), the NCName and QName checks, and the
// small named lists of names, namespace bindings and string pairs.
#pragma once

#include <cstdint>

#include "engine/base/list.h"
#include "engine/base/str.h"

// An id of a tree's name dictionary; kNoNameId marks an unset part (no
// prefix, no namespace) and names the empty text.
using NameId = std::uint32_t;
constexpr NameId kNoNameId = 0xFFFFFFFE;

struct QName : Allocated {
    NameId prefix = kNoNameId;
    NameId uri = kNoNameId;
    NameId local = kNoNameId;
};

struct EQName : Allocated {
    Str prefix;
    Str uri;
    Str local;

    // prefix:local, or local alone when the prefix is empty.
    void getQualifiedName(Str& out) const;
};

// Whether text (UTF-8) is a non-empty NCName: '_' or a Letter first, then
// Letters, Digits, '.', '-', '_', CombiningChars and Extenders of XML 1.0
// (characters beyond U+FFFF are no name characters).
bool isValidNCName(const char* text);
// An NCName, or two NCNames joined by the first ':'.
bool isValidQName(const char* text);

// The owner deletes the names of these two.
class EQNameList : public PList<EQName*> {};
class SpaceNameList : public PList<EQName*> {};

class QNameList : public PList<QName*> {
public:
    // First name with the same uri and local ids (prefix ignored), or -1.
    int findIndex(const QName& name) const;
};

struct EQNameStr : Allocated {
    EQNameStr(const EQName& n, const Str& v) : name(n), value(v) {}
    EQName name;
    Str value;
};

// Holds copies that it made; deletes them when destroyed.
class EQNameStrList : public PList<EQNameStr*> {
public:
    ~EQNameStrList() override { freeAll(); }
    void append(const EQName& name, const Str& value);
    // First pair whose name has the same uri and local texts, or null / -1.
    EQNameStr* find(const EQName& name) const;
    int findIndex(const EQName& name) const;
};

struct StrStr : Allocated {
    StrStr(const Str& k, const Str& v) : key(k), value(v) {}
    Str key;
    Str value;
};

class StrStrList : public PList<StrStr*> {
public:
    ~StrStrList() override { freeAll(); }
    void append(const Str& key, const Str& value);
    // The value of the first pair with this key, or null.
    Str* find(const Str& key) const;
};

struct NamespaceStackObj : Allocated {
    NamespaceStackObj(const Str& p, const Str& u, std::uint32_t h) : prefix(p), uri(u), hidden(h) {}
    Str prefix;
    Str uri;
    std::uint32_t hidden;
};

class NamespaceStack : public PList<NamespaceStackObj*> {
public:
    ~NamespaceStack() override { freeAll(); }
    void append(const Str& prefix, const Str& uri, std::uint32_t hidden);
    // Index of the innermost (last) binding of prefix, or -1.
    int findIndex(const Str& prefix) const;
    // Hidden flag of the innermost binding; 1 for an unbound prefix.
    std::uint32_t isHidden(const Str& prefix) const;
};

// NameIds of namespace URIs.
class UriList : public List<unsigned int> {
public:
    void appendUnique(unsigned int id);
    int findIndex(unsigned int id) const;
};

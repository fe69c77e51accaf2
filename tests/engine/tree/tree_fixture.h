// Builds trees for the tree tests through the tree's own building
// operations, in the order the tree builder uses them: bindings into the
// prefix scope, the element appended, its namespaces attached, attributes
// appended, text joined, and at the end the element's end steps.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "engine/base/situation.h"
#include "engine/tree/tree.h"

class TreeMaker {
public:
    // Declares the xml prefix first, as the tree builder does.
    TreeMaker(Tree& tree, Situation& situation) : t(tree), s(situation)
    {
        counts.push_back(0);
        ns("xml", kXmlNamespace);
    }

    // A binding for the next element (prefix "" is the default namespace).
    TreeMaker& ns(const char* prefix, const char* uri, std::uint32_t hidden = 0)
    {
        NameId p = *prefix ? t.cstrToId(prefix) : kNoNameId;
        NmSpace* n = new (t.getArena()) NmSpace(t, p, t.cstrToId(uri), hidden, 0);
        t.currentPrefixScope().appendBinding(n);
        ++counts.back();
        return *this;
    }
    // An element "p:local" or "local" in namespace uri ("" none).
    TreeMaker& start(const char* qname, const char* uri = "")
    {
        QName name = makeName(qname, uri);
        Element* e = new (t.getArena()) Element(t, name);
        e->line = ++line;
        t.appendVertex(s, e);
        t.attachNamespaces(s, *e, counts.back());
        counts.push_back(0);
        return *this;
    }
    TreeMaker& att(const char* qname, const char* value, const char* uri = "", int code = 49)
    {
        Attribute* a = new (t.getArena()) StylesheetAttribute(t, makeName(qname, uri), value, static_cast<int>(std::strlen(value)), code);
        t.appendVertex(s, a);
        return *this;
    }
    TreeMaker& text(const char* bytes)
    {
        t.appendText(s, bytes, static_cast<int>(std::strlen(bytes)));
        return *this;
    }
    TreeMaker& comment(const char* text)
    {
        t.appendVertex(s, new (t.getArena()) Comment(t, Str(text)));
        return *this;
    }
    TreeMaker& pi(const char* target, const char* data)
    {
        t.appendVertex(s, new (t.getArena()) ProcInstr(t, t.cstrToId(target), Str(data)));
        return *this;
    }
    TreeMaker& end()
    {
        counts.pop_back();
        t.flushPendingText();
        Element* e = toE(t.getCurrentParent());
        t.processStylesheetElement(s, e, nullptr);
        for (int i = counts.back(); i > 0; --i)
            t.currentPrefixScope().removeLastBinding();
        counts.back() = 0;
        return *this;
    }
    TreeMaker& finish()
    {
        t.flushPendingText();
        return *this;
    }

    QName makeName(const char* qname, const char* uri)
    {
        QName name;
        const char* colon = std::strchr(qname, ':');
        if (colon) {
            name.prefix = t.bytesToId(qname, static_cast<int>(colon - qname));
            name.local = t.cstrToId(colon + 1);
        } else {
            name.local = t.cstrToId(qname);
        }
        if (*uri)
            name.uri = t.cstrToId(uri);
        return name;
    }

    Tree& t;
    Situation& s;
    std::vector<int> counts;
    std::uint32_t line = 0;
};

// Vertex by path of child indexes from the root.
inline Vertex* childAt(Tree& t, std::initializer_list<int> path)
{
    Vertex* v = &t.getRoot();
    for (int i : path)
        v = toD(v)->children.item(i);
    return v;
}

inline std::string text(const Str& s) { return std::string(static_cast<const char*>(s), static_cast<std::size_t>(s.length())); }

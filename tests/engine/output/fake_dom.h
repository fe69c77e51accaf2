// A fake host DOM served through a DOMHandler table of plain callbacks, shared
// by the tests of the external provider and of XPath over host nodes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/output/domhandler.h"

// A host DOM node; its address is the client's node value.
struct FakeNode {
    int type = DOM_ELEMENT;
    std::string name, uri, value;
    FakeNode* parent = nullptr;
    std::vector<FakeNode*> children, attributes, namespaces;
};

struct FakeDOM {
    std::vector<std::unique_ptr<FakeNode>> nodes;
    int freedNames = 0, freedValues = 0, freedNamespaces = 0;
    int gotNames = 0, gotValues = 0;  // names and non-null values handed out
    std::vector<std::uintptr_t> userDataSeen;

    FakeNode* make(int type, const std::string& name = "", const std::string& uri = "", const std::string& value = "")
    {
        nodes.push_back(std::make_unique<FakeNode>());
        FakeNode* n = nodes.back().get();
        n->type = type;
        n->name = name;
        n->uri = uri;
        n->value = value;
        return n;
    }
    FakeNode* child(FakeNode* parent, FakeNode* c)
    {
        c->parent = parent;
        parent->children.push_back(c);
        return c;
    }
    FakeNode* attribute(FakeNode* owner, const std::string& name, const std::string& value, const std::string& uri = "")
    {
        FakeNode* a = make(DOM_ATTRIBUTE, name, uri, value);
        a->parent = owner;
        owner->attributes.push_back(a);
        return a;
    }
    void ns(FakeNode* owner, const std::string& prefix, const std::string& uri)
    {
        FakeNode* n = make(DOM_NAMESPACE, prefix, "", uri);
        n->parent = owner;
        owner->namespaces.push_back(n);
    }
};

namespace fakedom {

inline FakeNode* node(std::uintptr_t h) { return reinterpret_cast<FakeNode*>(h); }
inline std::uintptr_t value(const FakeNode* n) { return reinterpret_cast<std::uintptr_t>(n); }
inline char* text(const std::string& s) { return const_cast<char*>(s.c_str()); }
inline std::uintptr_t at(const std::vector<FakeNode*>& list, int i)
{
    return i >= 0 && i < static_cast<int>(list.size()) ? value(list[static_cast<std::size_t>(i)]) : 0;
}

// The list of its parent that holds n: children, attributes or namespaces.
inline const std::vector<FakeNode*>* siblingsOf(const FakeNode* n)
{
    if (!n->parent)
        return nullptr;
    if (n->type == DOM_ATTRIBUTE)
        return &n->parent->attributes;
    if (n->type == DOM_NAMESPACE)
        return &n->parent->namespaces;
    return &n->parent->children;
}
inline int indexIn(const std::vector<FakeNode*>& list, const FakeNode* n)
{
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i] == n)
            return static_cast<int>(i);
    return -1;
}
// The neighbour of n at step in its own list, when n is a child (attrNS
// false) or an attribute or namespace node (attrNS true).
inline std::uintptr_t neighbour(std::uintptr_t h, int step, bool attrNS)
{
    FakeNode* n = node(h);
    bool isAttrNS = n->type == DOM_ATTRIBUTE || n->type == DOM_NAMESPACE;
    const std::vector<FakeNode*>* list = siblingsOf(n);
    if (!list || isAttrNS != attrNS)
        return 0;
    return at(*list, indexIn(*list, n) + step);
}

// Document order: the ranks from the root down, namespace nodes, then
// attributes, then children of each element.
inline std::vector<int> orderKey(const FakeNode* n)
{
    std::vector<int> key;
    for (; n->parent; n = n->parent) {
        const FakeNode* p = n->parent;
        int rank = indexIn(*siblingsOf(n), n);
        if (n->type == DOM_ATTRIBUTE)
            rank += static_cast<int>(p->namespaces.size());
        else if (n->type != DOM_NAMESPACE)
            rank += static_cast<int>(p->namespaces.size() + p->attributes.size());
        key.insert(key.begin(), rank);
    }
    return key;
}

inline FakeNode* rootOf(FakeNode* n)
{
    while (n->parent)
        n = n->parent;
    return n;
}

inline FakeDOM* current = nullptr;

// A table of plain callbacks over the fake DOM in `current`.
inline DOMHandler plainTable()
{
    DOMHandler t{};
    t.getNodeType = [](std::uintptr_t n) { return node(n)->type; };
    t.getNodeName = [](std::uintptr_t n) {
        ++current->gotNames;
        return text(node(n)->name);
    };
    t.getNodeNameURI = [](std::uintptr_t n) {
        ++current->gotNames;
        return text(node(n)->uri);
    };
    t.getNodeNameLocal = [](std::uintptr_t n) {
        ++current->gotNames;
        const std::string& q = node(n)->name;
        std::size_t colon = q.find(':');
        return text(q) + (colon == std::string::npos ? 0 : colon + 1);
    };
    t.getNodeValue = [](std::uintptr_t n) {
        FakeNode* f = node(n);
        if (f->type == DOM_ELEMENT || f->type == DOM_DOCUMENT)
            return static_cast<char*>(nullptr);
        ++current->gotValues;
        return text(f->value);
    };
    t.getNextSibling = [](std::uintptr_t n) { return neighbour(n, 1, false); };
    t.getPreviousSibling = [](std::uintptr_t n) { return neighbour(n, -1, false); };
    t.getNextAttrNS = [](std::uintptr_t n) { return neighbour(n, 1, true); };
    t.getPreviousAttrNS = [](std::uintptr_t n) { return neighbour(n, -1, true); };
    t.getChildCount = [](std::uintptr_t n) { return static_cast<int>(node(n)->children.size()); };
    t.getAttributeCount = [](std::uintptr_t n) { return static_cast<int>(node(n)->attributes.size()); };
    t.getNamespaceCount = [](std::uintptr_t n) { return static_cast<int>(node(n)->namespaces.size()); };
    t.getChildNo = [](std::uintptr_t n, int i) { return at(node(n)->children, i); };
    t.getAttributeNo = [](std::uintptr_t n, int i) { return at(node(n)->attributes, i); };
    t.getNamespaceNo = [](std::uintptr_t n, int i) { return at(node(n)->namespaces, i); };
    t.getParent = [](std::uintptr_t n) { return value(node(n)->parent); };
    t.getOwnerDocument = [](std::uintptr_t n) { return value(rootOf(node(n))); };
    t.compareNodes = [](std::uintptr_t a, std::uintptr_t b) {
        std::vector<int> ka = orderKey(node(a)), kb = orderKey(node(b));
        return ka < kb ? -1 : kb < ka ? 1 : 0;
    };
    t.freeNSNode = [](std::uintptr_t) { ++current->freedNamespaces; };
    t.freeValue = [](std::uintptr_t, char*) { ++current->freedValues; };
    t.freeName = [](char*) { ++current->freedNames; };
    return t;
}

// The document <p:r xmlns:p="urn:p" a="1" p:b="2">t<!--c--><?pi d?><e/></p:r>
// with the XML namespace node listed on the element, innermost first.
inline FakeNode* sampleDocument(FakeDOM& dom)
{
    FakeNode* doc = dom.make(DOM_DOCUMENT);
    FakeNode* r = dom.child(doc, dom.make(DOM_ELEMENT, "p:r", "urn:p"));
    dom.ns(r, "p", "urn:p");
    dom.ns(r, "xml", "http://www.w3.org/XML/1998/namespace");
    dom.attribute(r, "a", "1");
    dom.attribute(r, "p:b", "2<", "urn:p");
    dom.child(r, dom.make(DOM_TEXT, "", "", "t&"));
    dom.child(r, dom.make(DOM_COMMENT, "", "", "c"));
    dom.child(r, dom.make(DOM_PI, "pi", "", "d"));
    dom.child(r, dom.make(DOM_ELEMENT, "e"));
    return doc;
}

}  // namespace fakedom

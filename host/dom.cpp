// The stand-in host DOM component: its document model, containers, factory and
// object procedures, the navigation record and the leak check.
#include "host/dom.h"
#include "host/domnodes.h"

#include "component/dom/names.h"
#include "kyr/strings.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>

namespace kyr::host {

using MOK_T_NMT::DOMClass;
using MOK_T_NMT::domClassNames;

namespace {
// Reached by current() and by destroyRef, which gets no object pointer from the broker. The newest
// StandInDOM takes it over.
StandInDOM* currentDOM = nullptr;
const char* const kXmlnsURI = "http://www.w3.org/2000/xmlns/";
const char* const kXmlURI = "http://www.w3.org/XML/1998/namespace";


}  // namespace

std::string DOMLeakReport::describe() const
{
    std::string s = std::to_string(documents) + " documents, " + std::to_string(containers) + " containers";
    for (const std::string& m : misuse)
        s += "; " + m;
    return s;
}

StandInDOM* StandInDOM::current() { return currentDOM; }

StandInDOM::StandInDOM(StandInBroker& broker) : broker_(broker)
{
    // Both vectors are filled in the order of the class values, so the numeric DOMClass is the
    // index of its atoms. makeContainer relies on that; skipping a class here would shift the
    // atoms of those after it.
    for (std::size_t c = 0; c < MOK_T_NMT::kDOMClassCount; ++c) {
        const auto& names = domClassNames(static_cast<DOMClass>(c));
        classAtoms_.push_back(broker_.newAtom(names.className));
        interfaceAtoms_.push_back(broker_.newAtom(names.objectInterface));
    }
    resetRegistry();
    // Set before the interfaces are registered, so current() already answers this object from the
    // first registration on.
    currentDOM = this;
    registerInterfaces();
}

StandInDOM::~StandInDOM()
{
    if (registered_)
        unregisterInterfaces();
    for (MOKStringAtom a : classAtoms_)
        broker_.deleteAtom(a);
    for (MOKStringAtom a : interfaceAtoms_)
        broker_.deleteAtom(a);
    // A later StandInDOM may have become current meanwhile, and its pointer must survive this
    // destructor.
    if (currentDOM == this)
        currentDOM = nullptr;
}

// ---- the document model

namespace {
bool isNamespaceDecl(const StandInDOM::Node* a);
// Splits at the first colon, as prefixPart does: "a:b" gives "b" here and "a" there, while "b"
// gives "b" here and an empty prefix there.
std::string localPart(const std::string& qname)
{
    std::size_t colon = qname.find(':');
    return colon == std::string::npos ? qname : qname.substr(colon + 1);
}
std::string prefixPart(const std::string& qname)
{
    std::size_t colon = qname.find(':');
    return colon == std::string::npos ? std::string() : qname.substr(0, colon);
}
}  // namespace

// The document owns the node through doc.nodes, so a node taken out of the tree still exists until
// its document goes. The new node has no parent yet; the caller links it. Entry in liveNodes_ is
// what makes its handle valid for node().
StandInDOM::Node* StandInDOM::newNode(Document& doc, std::uint32_t type)
{
    doc.nodes.push_back(std::make_unique<Node>());
    Node* n = doc.nodes.back().get();
    n->type = type;
    n->doc = &doc;
    liveNodes_.insert(n);
    doc.dirty = true;
    return n;
}

// Moves a child that already has a parent, so a node is in one children list at a time; appending
// to the same parent again puts it last. Attributes and namespace nodes are not linked this way:
// they have a parent but sit in lists of their own.
void StandInDOM::append(Node* parent, Node* child)
{
    if (child->parent) {
        auto& sib = child->parent->children;
        sib.erase(std::remove(sib.begin(), sib.end(), child), sib.end());
    }
    child->parent = parent;
    parent->children.push_back(child);
    parent->doc->dirty = true;
}

// A node handle is the node's address with the lowest bit set. For a node at 0x5000, handle 0x5001
// finds it, while 0x5000 and 0 give null. The address is looked up in liveNodes_ before anything
// reads through it, so the handle of a freed node can be passed in.
StandInDOM::Node* StandInDOM::node(KYRDOMNode handle) const
{
    auto* n = reinterpret_cast<Node*>(handle & ~KYRDOMNode(1));
    return (handle & 1) && liveNodes_.count(n) ? n : nullptr;
}

// Gives document order by a walk from the root: a node, its namespace nodes, its attributes, then
// its children. A document whose element has one namespace node, two attributes and a text gets 0
// for the root, 1, 2, 3 and 4, and 5 for the text. Nodes not reachable from the root keep their
// old number.
void StandInDOM::renumber(Document& doc)
{
    std::uint64_t next = 0;
    std::function<void(Node*)> walk = [&](Node* n) {
        n->order = next++;
        for (Node* ns : n->nsNodes)
            ns->order = next++;
        for (Node* a : n->attributes)
            a->order = next++;
        for (Node* c : n->children)
            walk(c);
    };
    walk(doc.root);
    doc.dirty = false;
}

// Builds the in-scope namespace nodes of an element on first use and keeps them on it, so repeated
// calls answer the same nodes. They belong to the document like other nodes.
const std::vector<StandInDOM::Node*>& StandInDOM::namespaces(Node* e)
{
    if (e->nsBuilt)
        return e->nsNodes;
    std::map<std::string, std::string> scope;  // prefix to URI, nearest declaration wins
    std::vector<Node*> chain;
    for (Node* a = e; a && a->type == MOK_T_NMT::kDOMElement; a = a->parent)
        chain.push_back(a);
    // The chain runs from the element outwards, so it is read backwards: outer declarations are
    // stored first and inner ones overwrite them. With xmlns:a="u1" on the parent and xmlns:a="u2"
    // on the element, a ends as u2.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        Node* a = *it;
        // A name in use counts as a declaration too, because a built tree may have prefixed names
        // without xmlns attributes. A name with neither prefix nor URI says nothing about the
        // scope and is left out.
        if (!a->uri.empty() || a->name.find(':') != std::string::npos)
            scope[prefixPart(a->name)] = a->uri;
        for (Node* at : a->attributes)
            if (isNamespaceDecl(at))
                scope[at->name == "xmlns" ? std::string() : at->local] = at->value;
            else if (!at->uri.empty())
                scope[prefixPart(at->name)] = at->uri;
    }
    // Stored after the walk so that no declaration in the tree can rebind xml.
    scope["xml"] = kXmlURI;
    for (const auto& [prefix, uri] : scope) {
        if (uri.empty())
            continue;  // an undeclared default namespace
        Node* ns = newNode(*e->doc, MOK_T_NMT::kDOMXPathNamespace);
        ns->name = ns->local = prefix;
        ns->value = uri;
        ns->parent = e;
        e->nsNodes.push_back(ns);
    }
    e->nsBuilt = true;
    e->doc->dirty = true;
    return e->nsNodes;
}

namespace {
bool isNamespaceDecl(const StandInDOM::Node* a)
{
    return a->uri == kXmlnsURI || a->name == "xmlns" || a->name.rfind("xmlns:", 0) == 0;
}
}  // namespace

// ---- containers

namespace {
// The broker calls this when it destroys a container. A container can outlive the DOM object; its
// document bookkeeping is gone then, and just the Ref is left to free.
void destroyRef(void* instance)
{
    auto* ref = static_cast<StandInDOM::Ref*>(instance);
    if (currentDOM)
        currentDOM->dropRef(ref);
    else
        delete ref;
}

// Text, CDATA and comments share one class. Types not listed fall back to the plain Node class,
// which a bare container also uses.
DOMClass classOf(std::uint32_t type)
{
    switch (type) {
    case MOK_T_NMT::kDOMElement: return DOMClass::Element;
    case MOK_T_NMT::kDOMAttribute: return DOMClass::Attr;
    case MOK_T_NMT::kDOMText:
    case MOK_T_NMT::kDOMCDATASection:
    case MOK_T_NMT::kDOMComment: return DOMClass::AllCharData;
    case MOK_T_NMT::kDOMDocument: return DOMClass::Document;
    case MOK_T_NMT::kDOMProcessingInstruction: return DOMClass::ProcessingInstruction;
    case MOK_T_NMT::kDOMXPathNamespace: return DOMClass::XPathNamespace;
    case MOK_T_NMT::kDOMDocumentFragment: return DOMClass::DocFragment;
    case MOK_T_NMT::kDOMEntityReference: return DOMClass::RefEntity;
    default: return DOMClass::Node;
    }
}
}  // namespace

MOKContainer StandInDOM::makeContainer(Node* n, bool bare)
{
    return makeContainer(n, bare ? DOMClass::Node : classOf(n->type));
}

// Each container gets a Ref of its own, even for a node that already has one, and counts once on
// the node's document. Answers null when the broker refuses.
MOKContainer StandInDOM::makeContainer(Node* n, DOMClass cls)
{
    auto c = static_cast<std::size_t>(cls);
    auto* ref = new Ref{n};
    MOKContainer out = nullptr;
    // On failure the Ref is in neither liveRefs_ nor the document's count, so it is deleted
    // directly; dropRef would report it as misuse. The broker's error is released because the
    // caller learns of the failure from the null alone.
    if (MOKError e = broker_.newFullContainer(&out, ref, classAtoms_[c], destroyRef, interfaceAtoms_[c])) {
        broker_.releaseError(e);
        delete ref;
        return nullptr;
    }
    liveRefs_.insert(ref);
    ++n->doc->refs;
    return out;
}

// Containers on any node keep the whole document alive. With two of them, the first drop leaves
// refs at 1 and returns; the second reaches 0 and frees the document with its nodes.
void StandInDOM::dropRef(Ref* ref)
{
    if (!liveRefs_.erase(ref)) {
        misuse("destroy of an unknown container instance");
        return;
    }
    Document* doc = ref->node->doc;
    delete ref;
    if (--doc->refs > 0)
        return;
    // The handles must be withdrawn while doc->nodes still exists; erasing the document destroys
    // the nodes, and node() would otherwise accept their old addresses.
    for (const auto& n : doc->nodes)
        liveNodes_.erase(n.get());
    documents_.erase(doc);
}

MOKContainer StandInDOM::containerFor(KYRDOMNode handle, bool bare)
{
    Node* n = node(handle);
    return n ? makeContainer(n, bare) : nullptr;
}

StandInDOM::Node* StandInDOM::nodeIn(MOKContainer container) const
{
    void* instance = nullptr;
    if (!container)
        return nullptr;
    if (MOKError e = broker_.getInstance(&instance, container)) {
        broker_.releaseError(e);
        return nullptr;
    }
    auto* ref = static_cast<Ref*>(instance);
    // The container may come from another component, so its instance is looked up among the live
    // Refs before it is read as one.
    return liveRefs_.count(ref) ? ref->node : nullptr;
}

KYRDOMNode StandInDOM::nodeOf(MOKContainer container) const { return handleOf(nodeIn(container)); }

MOKError StandInDOM::answerContainer(MOKContainer* out, Node* n, bool bare)
{
    if (!out)
        return fail("null result pointer");
    *out = n ? makeContainer(n, bare) : nullptr;
    // A null node is a valid answer: the result is null and so is the error. It is an error only
    // when a node was there but got no container.
    return n && !*out ? fail("container creation failed") : nullptr;
}

// Reads through the string interface registered with the broker, not through a known string
// layout. On failure out keeps its old value and the caller owns the error; a null text reads as
// empty.
MOKError StandInDOM::readText(MOKContainer string, std::string& out)
{
    auto cstr = reinterpret_cast<KYRStringCStrProc>(broker_.find(KYR_STRING_INTERFACE, "c_str", "KYRString_c_strMeth"));
    if (!cstr)
        return fail("no string interface");
    const char* text = nullptr;
    if (MOKError e = cstr(&text, string))
        return e;
    out = text ? text : "";
    return nullptr;
}

// Counts the call before looking for an injected fault, so failing calls show up in calls() too.
// Null means go on; otherwise the error carries the component name stored in failing_ for that
// procedure.
MOKError StandInDOM::enter(const char* procName)
{
    ++calls_[procName];
    auto it = failing_.find(procName);
    if (it == failing_.end())
        return nullptr;
    return broker_.newError((std::string("stand-in DOM: ") + procName + " failed").c_str(), it->second.c_str(), 1,
                            nullptr, nullptr);
}

MOKError StandInDOM::fail(const char* message)
{
    return broker_.newError((std::string("stand-in DOM: ") + message).c_str(), "KYRDOM", 2, nullptr, nullptr);
}

std::uint64_t StandInDOM::calls(const std::string& procName) const
{
    auto it = calls_.find(procName);
    return it == calls_.end() ? 0 : it->second;
}

// ---- building and reading for tests and programs

StandInDOM::Document* StandInDOM::adopt(std::unique_ptr<Document> doc)
{
    Document* d = doc.get();
    // The raw pointer is taken beforehand because doc is empty after the move; it serves as key,
    // and dropRef erases by it.
    documents_[d] = std::move(doc);
    return d;
}

// The returned container holds the document's first reference. Nodes and handles do not count, so
// releasing it while no other container exists frees the document and ends its handles.
MOKContainer StandInDOM::newDocument()
{
    Document* d = adopt(std::make_unique<Document>());
    d->root = newNode(*d, MOK_T_NMT::kDOMDocument);
    d->root->name = "#document";
    MOKContainer c = makeContainer(d->root, false);
    if (!c)
        documents_.erase(d);
    return c;
}

KYRDOMNode StandInDOM::appendElement(KYRDOMNode parent, const std::string& uri, const std::string& qname)
{
    Node* p = node(parent);
    if (!p)
        return 0;
    Node* e = newNode(*p->doc, MOK_T_NMT::kDOMElement);
    e->name = qname;
    e->local = localPart(qname);
    e->uri = uri;
    append(p, e);
    return handleOf(e);
}

// An attribute is matched by its full qualified name, not by URI and local part. A match is
// changed in place and keeps its position and handle; a new one goes last.
void StandInDOM::setAttribute(KYRDOMNode element, const std::string& uri, const std::string& qname,
                              const std::string& value)
{
    Node* e = node(element);
    if (!e)
        return;
    for (Node* a : e->attributes)
        if (a->name == qname) {
            a->value = value;
            a->uri = uri;
            return;
        }
    Node* a = newNode(*e->doc, MOK_T_NMT::kDOMAttribute);
    a->name = qname;
    a->local = localPart(qname);
    a->uri = uri;
    a->value = value;
    a->parent = e;
    e->attributes.push_back(a);
}

KYRDOMNode StandInDOM::appendText(KYRDOMNode parent, const std::string& text)
{
    Node* p = node(parent);
    if (!p)
        return 0;
    Node* t = newNode(*p->doc, MOK_T_NMT::kDOMText);
    t->name = "#text";
    t->value = text;
    append(p, t);
    return handleOf(t);
}

// Made as a text node and then retyped, which the comment and processing instruction variants do
// as well. For an unknown parent appendText gives 0, node(0) is null, and 0 is returned.
KYRDOMNode StandInDOM::appendCDATA(KYRDOMNode parent, const std::string& text)
{
    KYRDOMNode h = appendText(parent, text);
    if (Node* t = node(h)) {
        t->type = MOK_T_NMT::kDOMCDATASection;
        t->name = "#cdata-section";
    }
    return h;
}

KYRDOMNode StandInDOM::appendComment(KYRDOMNode parent, const std::string& text)
{
    KYRDOMNode h = appendText(parent, text);
    if (Node* t = node(h)) {
        t->type = MOK_T_NMT::kDOMComment;
        t->name = "#comment";
    }
    return h;
}

KYRDOMNode StandInDOM::appendPI(KYRDOMNode parent, const std::string& target, const std::string& data)
{
    KYRDOMNode h = appendText(parent, data);
    if (Node* t = node(h)) {
        t->type = MOK_T_NMT::kDOMProcessingInstruction;
        t->name = t->local = target;
    }
    return h;
}

void StandInDOM::setID(KYRDOMNode element, const std::string& id)
{
    if (Node* e = node(element))
        e->id = id;
}

KYRDOMNode StandInDOM::documentOf(KYRDOMNode handle) const
{
    Node* n = node(handle);
    return n ? handleOf(n->doc->root) : 0;
}

KYRDOMNode StandInDOM::documentElement(KYRDOMNode document) const
{
    Node* d = node(document);
    if (!d)
        return 0;
    for (Node* c : d->children)
        if (c->type == MOK_T_NMT::kDOMElement)
            return handleOf(c);
    return 0;
}

std::uint32_t StandInDOM::typeOf(KYRDOMNode handle) const
{
    Node* n = node(handle);
    return n ? n->type : 0;
}

// Counts the containers on the whole document, not those on this node.
int StandInDOM::documentRefs(KYRDOMNode handle) const
{
    Node* n = node(handle);
    return n ? n->doc->refs : 0;
}

namespace {
// Attribute values need more care than text: a parser turns a raw newline or tab there into a
// space, so they are written as character references. A raw carriage return would become a newline
// in either place, so it is escaped in both.
void escape(std::string& out, const std::string& text, bool attribute)
{
    for (char ch : text) {
        switch (ch) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"':
            out += attribute ? "&quot;" : "\"";
            break;
        case '\n': out += attribute ? "&#10;" : "\n"; break;
        case '\t': out += attribute ? "&#9;" : "\t"; break;
        case '\r': out += "&#13;"; break;
        default: out += ch;
        }
    }
}

using Scope = std::map<std::string, std::string>;  // prefix to URI

// A comment's text that XML can hold: no "--" and no "-" at its end.
std::string commentText(const std::string& text)
{
    std::string out;
    for (char ch : text) {
        // Looks at the output, not the input, so runs work as well: "a--b" becomes "a- -b", and
        // "---" becomes "- - -" plus the closing space added below.
        if (ch == '-' && !out.empty() && out.back() == '-')
            out += ' ';
        out += ch;
    }
    if (!out.empty() && out.back() == '-')
        out += ' ';
    return out;
}

// Declares prefix as uri on the element being written unless the scope has it already.
void fixUp(std::string& out, Scope& scope, const std::string& prefix, const std::string& uri)
{
    auto it = scope.find(prefix);
    // Nothing is written for xml, which is bound by definition, for a prefix that already has this
    // URI, or for an unbound prefix without a URI. A prefix bound to another URI is declared again
    // and overrides the outer one.
    if (prefix == "xml" || (it != scope.end() && it->second == uri) || (it == scope.end() && uri.empty()))
        return;
    scope[prefix] = uri;
    out += prefix.empty() ? " xmlns=\"" : " xmlns:" + prefix + "=\"";
    escape(out, uri, true);
    out += '"';
}

// The scope is passed by value: what an element declares reaches its descendants but not its
// siblings, which must declare the prefix again.
void write(std::string& out, const StandInDOM::Node* n, Scope scope)
{
    switch (n->type) {
    case MOK_T_NMT::kDOMDocument:
        for (const StandInDOM::Node* c : n->children)
            write(out, c, scope);
        break;
    case MOK_T_NMT::kDOMElement: {
        out += '<' + n->name;
        // The declarations the attributes make, then those the names need.
        for (const StandInDOM::Node* a : n->attributes) {
            const bool decl = a->name == "xmlns" || a->name.rfind("xmlns:", 0) == 0;
            // The six characters cut off are "xmlns:", so "xmlns:a" declares a. Recording these
            // first keeps fixUp from declaring the same prefix and URI a second time on this
            // element.
            if (decl)
                scope[a->name == "xmlns" ? std::string() : a->name.substr(6)] = a->value;
            out += ' ' + a->name + "=\"";
            escape(out, a->value, true);
            out += '"';
        }
        // Prefixed names are declared where the attributes do not; the default
        // namespace of a built result lives in its xmlns attributes alone.
        if (const std::size_t colon = n->name.find(':'); colon != std::string::npos)
            fixUp(out, scope, n->name.substr(0, colon), n->uri);
        // Runs while the start tag is still open, since fixUp appends further attributes to it.
        // Names with the prefix xmlns are themselves declarations and are passed over.
        for (const StandInDOM::Node* a : n->attributes) {
            const std::size_t c = a->name.find(':');
            if (c != std::string::npos && a->name.compare(0, c, "xmlns") != 0)
                fixUp(out, scope, a->name.substr(0, c), a->uri);
        }
        if (n->children.empty()) {
            out += "/>";
            break;
        }
        out += '>';
        for (const StandInDOM::Node* c : n->children)
            write(out, c, scope);
        out += "</" + n->name + '>';
        break;
    }
    case MOK_T_NMT::kDOMText: escape(out, n->value, false); break;
    case MOK_T_NMT::kDOMCDATASection: out += "<![CDATA[" + n->value + "]]>"; break;
    case MOK_T_NMT::kDOMComment: out += "<!--" + commentText(n->value) + "-->"; break;
    case MOK_T_NMT::kDOMProcessingInstruction:
        out += "<?" + n->name + (n->value.empty() ? "" : " " + n->value) + "?>";
        break;
    case MOK_T_NMT::kDOMAttribute: escape(out, n->value, true); break;
    default: break;
    }
}
}  // namespace

// Starts with an empty scope, so a subtree written alone declares the prefixes its names use even
// if an ancestor has them. An unknown handle gives an empty string.
std::string StandInDOM::serialize(KYRDOMNode handle) const
{
    std::string out;
    if (const Node* n = node(handle))
        write(out, n, {});
    return out;
}

DOMLeakReport StandInDOM::leaks() const
{
    DOMLeakReport r;
    r.documents = documents_.size();
    // Counts instances whose destroy procedure has not reached dropRef yet, so a container still
    // referenced anywhere shows up here.
    r.containers = liveRefs_.size();
    r.misuse = misuse_;
    return r;
}

void StandInDOM::clearFaults()
{
    failing_.clear();
    nodeHandleAnswer_.reset();
    resetRegistry();
}

}  // namespace kyr::host

// The DOM result builder: its set-up from the result pointer, the nine
// callbacks, and the namespace declaration attributes of a new element.
#include "component/dom/domresultbuilder.h"

#include "component/api/messages.h"
#include "component/api/omokhashtable.h"
#include "component/api/stringclient.h"
#include "component/broker/client.h"
#include "component/broker/error.h"

#include <cstring>
#include <string>

namespace MOK_T_NMT {

namespace {
// Turns the SAX-style events of a run into host DOM nodes, with a DOMResultBuilder as the state
// behind the user data pointer. Namespace declarations arrive before their element and gather in
// the pending table; startElement moves that table to the head of the scope list, makes the
// element and descends into it, and endElement undoes both steps. The current node is the place
// where the next child goes. setUpDOMResultTarget must run first, since the callbacks throw while
// the document or current node is empty.
const char* const kXmlnsURI = "http://www.w3.org/2000/xmlns/";
const char* const kNotStarted = "Document not started in KYRDOM_SAXHandlerStartDocument";

// URI copies live in host memory, like every block of the library.
char* copyOf(const char* text)
{
    char* copy = duplicateString(text);
    if (!copy)
        throwOutOfMemory();
    return copy;
}
void freeCopy(void* copy) { host::memFree(copy); }

// Frees the URI copies a table holds, then the table.
void deleteTable(OMOKHashtable* table)
{
    // The values are raw copies made by store, so each slot is emptied and its copy freed before
    // the table itself goes.
    if (!table)
        return;
    for (std::uint32_t slot = 0; slot < table->capacity(); ++slot)
        freeCopy(table->removeAt(slot));
    delete table;
}


// Stores a copy of uri (or null) under prefix, freeing the copy it replaces.
void store(OMOKHashtable& table, const char* prefix, const char* uri)
{
    char* copy = uri ? copyOf(uri) : nullptr;
    try {
        // put hands back the value it replaces, which is freed here. If put throws, the new copy
        // belongs to nobody yet and the handler below frees it.
        freeCopy(table.put(prefix, copy));
    } catch (...) {
        freeCopy(copy);
        throw;
    }
}

DOMResultBuilder& state(void* userData)
{
    if (!userData)
        throwNewError("NULL user data passed to KYRDOM_SAXHandlerStartDocument", "KYR", 6);
    return *static_cast<DOMResultBuilder*>(userData);
}

// Stricter than state: the callbacks that need an insertion point come through here, so an event
// ahead of the set-up throws instead of reaching an empty node.
DOMResultBuilder& started(void* userData)
{
    DOMResultBuilder& b = state(userData);
    if (b.current.empty())
        throwNewError(kNotStarted, "KYR", 6);
    return b;
}

// The URI of a name's prefix from the innermost scope out; "" without a prefix.
std::string uriOf(const DOMResultBuilder& b, const char* name)
{
    const char* colon = std::strchr(name, ':');
    if (!colon)
        return "";
    // Takes the part before the colon: "svg:rect" gives "svg".
    const std::string prefix(name, colon);
    // A null value marks a prefix whose declaration has ended, so the search passes over it and
    // goes on outwards.
    for (const DOMResultBuilder::Scope* s = b.scopes; s; s = s->next)
        if (const char* uri = static_cast<const char*>(s->table->get(prefix.c_str())))
            return uri;
    return "";
}

// True when an enclosing element declared a default namespace other than none.
bool defaultInScope(const DOMResultBuilder& b)
{
    // Starts behind the head, which holds the new element's own declarations. The nearest
    // declaration decides: with "urn:a" outside and "" nearer in, the answer is false. The scope
    // list must not be empty.
    for (const DOMResultBuilder::Scope* s = b.scopes->next; s; s = s->next)
        if (const char* uri = static_cast<const char*>(s->table->get("")))
            return *uri != 0;
    return false;
}

// Writes the declarations of the innermost scope as attributes, so startElement must have pushed
// that scope already.
void addDeclarations(const DOMResultBuilder& b, CKYRElementDOM& element)
{
    const OMOKHashtable* table = b.scopes->table;
    for (std::uint32_t slot = 0; slot < table->capacity(); ++slot) {
        const char* prefix = nullptr;
        const char* uri = static_cast<const char*>(table->getAt(slot, &prefix));
        // Skips empty slots and also prefixes that endNamespace set to null, which stay in a table
        // when it is used again for a sibling.
        if (!prefix || !uri)
            continue;
        if (!*prefix) {
            // An empty URI undeclares an outer default namespace, which the
            // element would otherwise take when the document is written.
            if (*uri || defaultInScope(b))
                element.setAttribute("xmlns", uri);
        } else if (std::strcmp(prefix, "xml") != 0) {
            // Prefix "svg" becomes the attribute "xmlns:svg". The prefix "xml" is left out because
            // XML binds it without a declaration.
            const std::string qname = std::string("xmlns:") + prefix;
            element.setAttributeNS(kXmlnsURI, qname.c_str(), uri);
        }
    }
}

void startDocument(void* userData, Processor*)
{
    if (state(userData).document.empty())
        throwNewError("Document not ready in KYRDOM_SAXHandlerStartDocument", "KYR", 6);
}

void endDocument(void* userData, Processor*) { state(userData); }

void processingInstruction(void* userData, Processor*, const char*, const char*)
{
    started(userData);  // processing instructions are not part of a DOM result
}

// Runs before the startElement it belongs to, so the pair goes into the pending table and not into
// the current scope.
void startNamespace(void* userData, Processor*, const char* prefix, const char* uri)
{
    DOMResultBuilder& b = state(userData);
    if (prefix)
        store(*b.pending, prefix, uri);
}

// Runs after endElement, which has made the closed element's table pending again; the null
// therefore ends the declaration in the right table.
void endNamespace(void* userData, Processor*, const char* prefix)
{
    DOMResultBuilder& b = state(userData);
    if (prefix)
        store(*b.pending, prefix, nullptr);
}

void startElement(void* userData, Processor*, const char* name, const char** attributes)
{
    DOMResultBuilder& b = state(userData);
    if (b.document.empty())
        throwNewError(kNotStarted, "KYR", 6);
    // The scope is pushed before any name is looked up, so the element and its attributes can use
    // prefixes declared on the element itself.
    auto* scope = new DOMResultBuilder::Scope{b.pending, b.scopes};
    b.scopes = scope;
    b.pending = nullptr;  // the destructor must not free it twice if the next line throws
    b.pending = new OMOKHashtable(4);
    CKYRElementDOM element = b.document.createElementNS(uriOf(b, name).c_str(), name);
    // The array holds name and value in turn and ends at a null name: {"id", "7", null} gives one
    // attribute. A null array means none.
    for (const char** a = attributes; a && a[0]; a += 2) {
        CKYRAttrDOM attr = b.document.createAttributeNS(uriOf(b, a[0]).c_str(), a[0]);
        attr.setValue(a[1] ? a[1] : "");
        element.setAttributeNode(attr);
    }
    addDeclarations(b, element);
    if (b.current.empty())
        throwNewError("KYR: CKYRNodeDOM or subclass is invalid", "KYR", 3);
    b.current.appendChild(element);
    b.current = element;
}

void endElement(void* userData, Processor*, const char*)
{
    DOMResultBuilder& b = started(userData);
    if (DOMResultBuilder::Scope* head = b.scopes) {
        deleteTable(b.pending);
        // The closed element's table becomes pending again, so that the endNamespace calls that
        // follow can clear its entries; the empty table that stood there was freed just before.
        b.pending = head->table;
        b.scopes = head->next;
        delete head;
    }
    CKYRNodeDOM parent;
    // Without a parent the current node stays as it is, so it never becomes empty here.
    if (b.current.getParentNode(parent))
        b.current = parent;
}

// Decides whether text directly under the document may be dropped: nothing, or at most 20
// characters of tab, line feed, carriage return and space. A run of 21 blanks is already refused.
bool ignorableAtTop(const char* text, std::int32_t length)
{
    if (length <= 0)
        return true;
    if (length > 20)
        return false;
    for (std::int32_t i = 0; i < length; ++i)
        if (!std::strchr("\t\n\r ", text[i]) || !text[i])
            return false;
    return true;
}

void characters(void* userData, Processor*, const char* text, std::int32_t length)
{
    DOMResultBuilder& b = started(userData);
    // Two containers can stand for the same node, so the host is asked when the pointers differ.
    // Text here would be a child of the document itself, which DOM does not allow.
    if (b.current.container() == b.document.container() || b.current.operatorEquals(b.document)) {
        if (ignorableAtTop(text, length))
            return;
        CKYRString message = newStringUTF8("Could not write data to output");
        CMOKError error = CMOKError::adopt(nullptr);
        makeParserOrSystemError(false, 114, message, nullptr, nullptr, 0, 0, error);
        throw error;
    }
    b.current.appendChild(b.document.createTextNode(text));
}

void comment(void* userData, Processor*, const char* text)
{
    DOMResultBuilder& b = started(userData);
    b.current.appendChild(b.document.createComment(text));
}
}  // namespace

DOMResultBuilder::DOMResultBuilder() : pending(new OMOKHashtable(4)) {}

DOMResultBuilder::~DOMResultBuilder()
{
    deleteTable(pending);
    while (Scope* s = scopes) {
        scopes = s->next;
        deleteTable(s->table);
        delete s;
    }
}

void setUpDOMResultTarget(KYR_CharSelector selector, MOKContainer resultPointer, DOMResultBuilder& builder)
{
    if (!resultPointer) {
        // Without the host's document factory this document stays empty; nothing throws here, but
        // startDocument then reports that the document is not ready.
        builder.document = CKYRDocumentDOM(selector, nullptr);
        builder.current = builder.document;
        return;
    }
    CKYRNodeDOM node(resultPointer);
    switch (node.getNodeType()) {
    case kDOMElement: {
        CKYRDocumentDOM owner;
        if (!node.getOwnerDocument(owner))
            throwNewError("Cannot get owner document from node.", "KYR", 2);
        builder.document = owner;
        builder.current = node;
        break;
    }
    case kDOMDocument: {
        CKYRDocumentDOM document(resultPointer);
        builder.document = document;
        CKYRElementDOM element;
        // A document can have only one root element, so when it has one the result goes below that
        // root, and otherwise directly into the document.
        if (document.getDocumentElement(element))
            builder.current = element;
        else
            builder.current = document;
        break;
    }
    default:
        throwNewError("Incorrect document element type", "KYR", 2);
    }
}

const SAXHandler kDOMResultBuilder = {
    startDocument, startElement, endElement, startNamespace, endNamespace, comment,
    processingInstruction, characters, endDocument, nullptr, nullptr,
};

}  // namespace MOK_T_NMT

// The DOM name tables. Procedure names follow one rule per table kind, made
// here by the preprocessor: factory functions "KYRNew<Class>DOM_<Method>Func",
// object methods "KYR<Class>DOM_<method>Meth"; the exceptions are spelt out.
#include "component/dom/names.h"

#include <iterator>

namespace MOK_T_NMT {

namespace {
// Holds the constant name tables through which the host's DOM procedures are found, one factory
// table and one method table per class. FUNC and METH spell the procedure names from class and
// method, CLASS joins both tables with the interface names, and domClassNames picks the row for a
// DOMClass. The order of rows is a contract with the enums in names.h, whose values serve as
// positions. FUNC(Node, New) gives "New" with "KYRNewNodeDOM_NewFunc".
#define FUNC(cls, method) {#method, "KYRNew" #cls "DOM_" #method "Func"}
// METH(Node, getNodeType) gives "getNodeType" with "KYRNodeDOM_getNodeTypeMeth". The # operator
// takes the argument as spelt, so upper and lower case must be exactly the host's.
#define METH(cls, method) {#method, "KYR" #cls "DOM_" #method "Meth"}

// Same order as NodeFactory in names.h: GetNodeType is 2 and GetNode is 3.
const ProcName nodeFactory[] = {FUNC(Node, New), FUNC(Node, GetInstance), FUNC(Node, GetNodeType), FUNC(Node, GetNode)};
// Same order as DocumentFactory. The last row is written out because its procedure name has no
// "Func" at the end, which the macro would add.
const ProcName documentFactory[] = {FUNC(Document, New),
                                    FUNC(Document, GetInstance),
                                    FUNC(Document, CreateDocument),
                                    FUNC(Document, SubNew),
                                    FUNC(Document, GetNumberEntityDecl),
                                    FUNC(Document, GetItemEntityDecl),
                                    {"GetDocTypeInfo", "KYRNewDocumentDOM_GetDocTypeInfo"}};
// One class serves character data, CDATA sections, comments and text, so there is one creating
// function per kind in place of a single New. The order is that of AllCharDataFactory, with
// NewText at 3.
const ProcName allCharDataFactory[] = {FUNC(AllCharData, NewCharacterData), FUNC(AllCharData, NewCDATASection),
                                       FUNC(AllCharData, NewComment), FUNC(AllCharData, NewText),
                                       FUNC(AllCharData, GetInstance)};
// This table and the four after it hold New and GetInstance in the order of ClassFactory,
// positions 0 and 1.
const ProcName attrFactory[] = {FUNC(Attr, New), FUNC(Attr, GetInstance)};
const ProcName docFragmentFactory[] = {FUNC(DocFragment, New), FUNC(DocFragment, GetInstance)};
const ProcName elementFactory[] = {FUNC(Element, New), FUNC(Element, GetInstance)};
const ProcName piFactory[] = {FUNC(ProcessingInstruction, New), FUNC(ProcessingInstruction, GetInstance)};
const ProcName refEntityFactory[] = {FUNC(RefEntity, New), FUNC(RefEntity, GetInstance)};
const ProcName xpathNamespaceFactory[] = {FUNC(XPathNamespace, New), FUNC(XPathNamespace, GetInstance)};

// Row n belongs to value n of NodeMethod: operatorEquals is 0, getNodeType 10, appendChild 20 and
// extGetParsedInfo 33. A new method needs its row and its enum value at the same place, or the
// wrappers would call a different procedure through the wrong signature.
const ProcName nodeMethods[] = {
    METH(Node, operatorEquals),     METH(Node, getAttributes),     METH(Node, getChildNodes),
    METH(Node, getClientData),      METH(Node, getFirstChild),     METH(Node, getLastChild),
    METH(Node, getLocalName),       METH(Node, getNamespaceURI),   METH(Node, getNextSibling),
    METH(Node, getNodeName),        METH(Node, getNodeType),       METH(Node, getNodeValue),
    METH(Node, getOwnerDocument),   METH(Node, getParentNode),     METH(Node, getPreviousSibling),
    METH(Node, getPrefix),          METH(Node, hasChildNodes),     METH(Node, setClientData),
    METH(Node, setNodeValue),       METH(Node, setPrefix),         METH(Node, appendChild),
    METH(Node, cloneNode),          METH(Node, insertBefore),      METH(Node, normalize),
    METH(Node, removeChild),        METH(Node, replaceChild),      METH(Node, supports),
    METH(Node, A_setClientData),    METH(Node, isDefaultNamespace), METH(Node, lookupNamespacePrefix),
    METH(Node, lookupNamespaceURI), METH(Node, getNodeHandle),     METH(Node, getNodeMethodsHandle),
    METH(Node, extGetParsedInfo)};
// Follows DocumentMethod, from createAttribute at 0 to setOption at 33. Two rows are written out
// because their procedure names differ from the method names: createComment pairs with
// "createCommentSectionMeth" and createProcessingInstruction with "createPIMeth".
const ProcName documentMethods[] = {
    METH(Document, createAttribute),
    METH(Document, createAttributeNS),
    METH(Document, createCDATASection),
    {"createComment", "KYRDocumentDOM_createCommentSectionMeth"},
    METH(Document, createDocumentFragment),
    METH(Document, createDocumentType),
    METH(Document, createEntity),
    METH(Document, createEntityReference),
    METH(Document, createElement),
    METH(Document, createElementNS),
    METH(Document, createNotation),
    {"createProcessingInstruction", "KYRDocumentDOM_createPIMeth"},
    METH(Document, createTextNode),
    METH(Document, getDocType),
    METH(Document, getDocumentElement),
    METH(Document, getElementByID),
    METH(Document, getElementsByTagName),
    METH(Document, getElementsByTagNameNS),
    METH(Document, getImplementation),
    METH(Document, importNode),
    METH(Document, getEncoding),
    METH(Document, getStandalone),
    METH(Document, getVersion),
    METH(Document, getActualEncoding),
    METH(Document, setActualEncoding),
    METH(Document, setEncoding),
    METH(Document, setStandalone),
    METH(Document, setVersion),
    METH(Document, evaluate),
    METH(Document, evaluateUnprefixed),
    METH(Document, evaluateWithNSProc),
    METH(Document, evaluateCompiledExpression),
    METH(Document, getOption),
    METH(Document, setOption)};
// Follows ElementMethod. Several names differ only in their ending, so rows are easy to swap:
// setAttribute is 10, setAttributeNode 11, setAttributeNodeNS 12 and setAttributeNS 13.
const ProcName elementMethods[] = {
    METH(Element, getAttribute),         METH(Element, getAttributeNode),        METH(Element, getAttributeNodeNS),
    METH(Element, getAttributeNS),       METH(Element, getElementsByTagName),    METH(Element, getElementsByTagNameNS),
    METH(Element, getTagName),           METH(Element, removeAttribute),         METH(Element, removeAttributeNode),
    METH(Element, removeAttributeNS),    METH(Element, setAttribute),            METH(Element, setAttributeNode),
    METH(Element, setAttributeNodeNS),   METH(Element, setAttributeNS)};
// Follows AttrMethod; setValue, which CKYRAttrDOM calls, is at 4.
const ProcName attrMethods[] = {METH(Attr, getName), METH(Attr, getOwnerElement), METH(Attr, getSpecified),
                                METH(Attr, getValue), METH(Attr, setValue)};
// Follows AllCharDataMethod. Methods of one kind of node, such as splitText for text, share the
// table with the rest.
const ProcName allCharDataMethods[] = {
    METH(AllCharData, getData),     METH(AllCharData, getLength),     METH(AllCharData, appendData),
    METH(AllCharData, deleteData),  METH(AllCharData, insertData),    METH(AllCharData, replaceData),
    METH(AllCharData, setData),     METH(AllCharData, substringData), METH(AllCharData, splitText),
    METH(AllCharData, isIgnorableWhitespace)};
const ProcName piMethods[] = {METH(ProcessingInstruction, getData), METH(ProcessingInstruction, getTarget),
                              METH(ProcessingInstruction, setData)};
// A C++ array cannot have zero elements, so a table passed to CLASS needs at least one row; here
// and in the next table that row is "dummy".
const ProcName docFragmentMethods[] = {METH(DocFragment, dummy)};
const ProcName refEntityMethods[] = {METH(RefEntity, dummy)};
const ProcName xpathNamespaceMethods[] = {METH(XPathNamespace, getOwnerElement)};

#undef FUNC
#undef METH

// CLASS(Element, ...) gives "KYRElementDOM", "ZKYRElementDOMInterface" and
// "ZKYRNewElementDOMInterface". The values follow the field order of DOMClassNames. std::size
// needs the arrays themselves, so the counts are taken here, before the tables become plain
// pointers.
#define CLASS(cls, factory, methods)                                                                              \
    {"KYR" #cls "DOM", "ZKYR" #cls "DOMInterface", "ZKYRNew" #cls "DOMInterface", factory, std::size(factory), \
     methods, std::size(methods)}

// In DOMClass order.
const DOMClassNames classes[] = {
    CLASS(Node, nodeFactory, nodeMethods),
    CLASS(Document, documentFactory, documentMethods),
    CLASS(Element, elementFactory, elementMethods),
    CLASS(Attr, attrFactory, attrMethods),
    CLASS(AllCharData, allCharDataFactory, allCharDataMethods),
    CLASS(DocFragment, docFragmentFactory, docFragmentMethods),
    CLASS(ProcessingInstruction, piFactory, piMethods),
    CLASS(RefEntity, refEntityFactory, refEntityMethods),
    CLASS(XPathNamespace, xpathNamespaceFactory, xpathNamespaceMethods),
};
#undef CLASS
// Catches a class added to the table without raising the count, or the reverse. It cannot see two
// rows in the wrong order.
static_assert(std::size(classes) == kDOMClassCount);
// Guards only the lengths. Two swapped rows still pass, so the order has to be compared with the
// enums by hand.
static_assert(std::size(nodeMethods) == 34 && std::size(documentMethods) == 34 && std::size(elementMethods) == 14 &&
              std::size(attrMethods) == 5 && std::size(allCharDataMethods) == 10 && std::size(piMethods) == 3);
}  // namespace

// The enum value is the index, from Node at 0 to XPathNamespace at 8, with no range check. The
// reference stays valid for the whole run because the table is static.
const DOMClassNames& domClassNames(DOMClass c) { return classes[static_cast<std::size_t>(c)]; }

}  // namespace MOK_T_NMT

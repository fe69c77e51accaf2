// The names through which the library finds the host DOM component: for each
// DOM class its class name, its object and factory interfaces, and the
// (method, procedure) name tables in the order the wrappers index them.
#pragma once

#include "kyr/broker.h"

#include <cstddef>

namespace MOK_T_NMT {

using kyr::mok::ProcName;

// Defines the vocabulary shared by the name tables and the wrappers that call through them. A
// DOMClass value selects a DOMClassNames row, and that row leads to the factory and method tables
// of the class. The position enums are plain indexes into those tables, so their order must change
// together with the rows in names.cpp.
enum class DOMClass {
    Node, Document, Element, Attr, AllCharData, DocFragment, ProcessingInstruction, RefEntity, XPathNamespace
};
// Written by hand and not derived from the enum, so a new class must raise it; names.cpp compares
// it with the number of rows.
inline constexpr std::size_t kDOMClassCount = 9;

// Node type codes the host DOM component answers.
enum DOMNodeType {
    // The values are the node type numbers of the W3C DOM, compared directly with what the host
    // answers, so they must not be renumbered. 12, the notation node, has no name here.
    kDOMElement = 1, kDOMAttribute = 2, kDOMText = 3, kDOMCDATASection = 4, kDOMEntityReference = 5,
    kDOMEntity = 6, kDOMProcessingInstruction = 7, kDOMComment = 8, kDOMDocument = 9, kDOMDocumentType = 10,
    kDOMDocumentFragment = 11, kDOMXPathNamespace = 13
};

// A plain aggregate, filled by position in names.cpp: moving a field means moving the values there
// too.
struct DOMClassNames {
    const char* className;         // "KYRElementDOM"
    const char* objectInterface;   // "ZKYRElementDOMInterface"
    const char* factoryInterface;  // "ZKYRNewElementDOMInterface"
    // Pointer to the first row only; the length is known solely through the count that follows.
    // The same holds for the method table.
    const ProcName* factory;
    std::size_t factoryCount;
    const ProcName* methods;
    std::size_t methodCount;
};

const DOMClassNames& domClassNames(DOMClass c);

// Positions in the Node, Document, Element, Attr and AllCharData method tables.
enum NodeMethod {
    // Used by nodeMethod as an index into the host's table, so value n must be row n of the node
    // table: kNodeGetNodeType is 10, the eleventh row.
    kNodeOperatorEquals, kNodeGetAttributes, kNodeGetChildNodes, kNodeGetClientData, kNodeGetFirstChild,
    kNodeGetLastChild, kNodeGetLocalName, kNodeGetNamespaceURI, kNodeGetNextSibling, kNodeGetNodeName,
    kNodeGetNodeType, kNodeGetNodeValue, kNodeGetOwnerDocument, kNodeGetParentNode, kNodeGetPreviousSibling,
    kNodeGetPrefix, kNodeHasChildNodes, kNodeSetClientData, kNodeSetNodeValue, kNodeSetPrefix, kNodeAppendChild,
    kNodeCloneNode, kNodeInsertBefore, kNodeNormalize, kNodeRemoveChild, kNodeReplaceChild, kNodeSupports,
    kNodeASetClientData, kNodeIsDefaultNamespace, kNodeLookupNamespacePrefix, kNodeLookupNamespaceURI,
    kNodeGetNodeHandle, kNodeGetNodeMethodsHandle, kNodeExtGetParsedInfo
};
enum DocumentMethod {
    // Used through classMethod, which needs the Document table attached; kDocCreateElementNS is 9.
    kDocCreateAttribute, kDocCreateAttributeNS, kDocCreateCDATASection, kDocCreateComment,
    kDocCreateDocumentFragment, kDocCreateDocumentType, kDocCreateEntity, kDocCreateEntityReference,
    kDocCreateElement, kDocCreateElementNS, kDocCreateNotation, kDocCreateProcessingInstruction,
    kDocCreateTextNode, kDocGetDocType, kDocGetDocumentElement, kDocGetElementByID, kDocGetElementsByTagName,
    kDocGetElementsByTagNameNS, kDocGetImplementation, kDocImportNode, kDocGetEncoding, kDocGetStandalone,
    kDocGetVersion, kDocGetActualEncoding, kDocSetActualEncoding, kDocSetEncoding, kDocSetStandalone,
    kDocSetVersion, kDocEvaluate, kDocEvaluateUnprefixed, kDocEvaluateWithNSProc, kDocEvaluateCompiledExpression,
    kDocGetOption, kDocSetOption
};
enum ElementMethod {
    // Valid only with the Element table: the same number means another method in another class, as
    // 4 is getElementsByTagName here and setValue for an attribute.
    kElemGetAttribute, kElemGetAttributeNode, kElemGetAttributeNodeNS, kElemGetAttributeNS,
    kElemGetElementsByTagName, kElemGetElementsByTagNameNS, kElemGetTagName, kElemRemoveAttribute,
    kElemRemoveAttributeNode, kElemRemoveAttributeNS, kElemSetAttribute, kElemSetAttributeNode,
    kElemSetAttributeNodeNS, kElemSetAttributeNS
};
enum AttrMethod { kAttrGetName, kAttrGetOwnerElement, kAttrGetSpecified, kAttrGetValue, kAttrSetValue };
enum AllCharDataMethod {
    kCharGetData, kCharGetLength, kCharAppendData, kCharDeleteData, kCharInsertData, kCharReplaceData,
    kCharSetData, kCharSubstringData, kCharSplitText, kCharIsIgnorableWhitespace
};
// Positions in the factory tables.
enum NodeFactory { kNodeNew, kNodeGetInstance, kNodeFactoryGetNodeType, kNodeFactoryGetNode };
// Positions in the full name tables, not in the shorter tables that the helpers fetch:
// CreateDocument is 2 here, while kDocRowCreateDocument in domhelpers.h is 1.
enum DocumentFactory {
    kDocNew, kDocGetInstance, kDocCreateDocument, kDocSubNew, kDocGetNumberEntityDecl, kDocGetItemEntityDecl,
    kDocGetDocTypeInfo
};
// Here too the helpers count differently: NewText is 3 in this list and 0 as kCharRowNewText.
enum AllCharDataFactory { kCharNewCharacterData, kCharNewCDATASection, kCharNewComment, kCharNewText, kCharGetInstance };
enum ClassFactory { kClassNew, kClassGetInstance };

}  // namespace MOK_T_NMT

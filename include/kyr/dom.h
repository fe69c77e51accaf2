/* The host DOM component as the library calls it: the navigation record a node
   hands out, and the signatures of the factory and object procedures the
   library uses. Every procedure answers an error handle, null for success;
   out parameters come first, then the object's container, then the inputs. */
#ifndef KYR_DOM_H
#define KYR_DOM_H

#include "kyr/broker.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Node handles of the host DOM: bit 0 set; 0 and 1 mean no node. */
typedef uintptr_t KYRDOMNode;

#define KYR_DOM_REGISTRY_VERSION 125u
#define KYR_DOM_REGISTRY_PROCS 22

/* The navigation record (200 bytes): instance first to every procedure. */
typedef struct KYRDOMProviderRegistry {
    uint32_t version;
    uint32_t reserved0;
    uint32_t size;
    uint32_t reserved1;
    void* instance;
    MOKProc procs[KYR_DOM_REGISTRY_PROCS];
} KYRDOMProviderRegistry;

/* Positions in procs. */
enum KYRDOMRegistryProc {
    KYRDOM_getNodeType, KYRDOM_getNodeName, KYRDOM_getNodeNameURI, KYRDOM_getNodeNameLocal, KYRDOM_getNodeValue,
    KYRDOM_getNextSibling, KYRDOM_getPreviousSibling, KYRDOM_getNextAttrNS, KYRDOM_getPreviousAttrNS,
    KYRDOM_getChildCount, KYRDOM_getAttributeCount, KYRDOM_getNamespaceCount, KYRDOM_getChildNo,
    KYRDOM_getAttributeNo, KYRDOM_getNamespaceNo, KYRDOM_getParent, KYRDOM_getOwnerDocument, KYRDOM_compareNodes,
    KYRDOM_retrieveDocument, KYRDOM_getNodeWithID, KYRDOM_freeNSNode, KYRDOM_freeValue
};

typedef MOKError (*KYRDOMRegTypeProc)(void* instance, KYRDOMNode node, uint32_t* out);
typedef MOKError (*KYRDOMRegTextProc)(void* instance, KYRDOMNode node, const char** out);
typedef MOKError (*KYRDOMRegNodeProc)(void* instance, KYRDOMNode node, KYRDOMNode* out);
typedef MOKError (*KYRDOMRegCountProc)(void* instance, KYRDOMNode node, uint32_t* out);
typedef MOKError (*KYRDOMRegIndexProc)(void* instance, KYRDOMNode node, uint32_t index, KYRDOMNode* out);
typedef MOKError (*KYRDOMRegCompareProc)(void* instance, KYRDOMNode a, KYRDOMNode b, int32_t* out);
typedef MOKError (*KYRDOMRegRetrieveProc)(void* instance, const char* uri, const char* baseUri, KYRDOMNode* out);
typedef MOKError (*KYRDOMRegIDProc)(void* instance, KYRDOMNode document, const char* id, KYRDOMNode* out);
typedef MOKError (*KYRDOMRegFreeNSProc)(void* instance, KYRDOMNode node);
typedef MOKError (*KYRDOMRegFreeValueProc)(void* instance, KYRDOMNode node, const char* value);

/* Factories. */
typedef MOKError (*KYRDOMGetNodeFunc)(MOKContainer* outNode, MOKContainer container);
typedef MOKError (*KYRDOMGetNodeTypeFunc)(uint32_t* outType, MOKContainer node);
typedef MOKError (*KYRDOMNewFunc)(MOKContainer* out, MOKContainer node, int32_t flag);
typedef MOKError (*KYRDOMCreateDocumentFunc)(MOKContainer* outDocument, uint32_t value, void* pointer);

/* Node methods. Booleans are bytes, 'T' for true. */
typedef MOKError (*KYRDOMNodeGetNodeTypeMeth)(uint32_t* out, MOKContainer node);
typedef MOKError (*KYRDOMNodeGetOwnerDocumentMeth)(char* out, MOKContainer node, MOKContainer* outDocument);
typedef MOKError (*KYRDOMNodeGetParentNodeMeth)(MOKContainer* out, MOKContainer node);
typedef MOKError (*KYRDOMNodeAppendChildMeth)(MOKContainer* outAppended, MOKContainer node, MOKContainer child);
typedef MOKError (*KYRDOMNodeOperatorEqualsMeth)(char* out, MOKContainer node, MOKContainer other);
typedef MOKError (*KYRDOMNodeGetNodeHandleMeth)(KYRDOMNode* out, MOKContainer node);
typedef MOKError (*KYRDOMNodeGetNodeMethodsHandleMeth)(KYRDOMProviderRegistry** out, MOKContainer node);

/* Document methods; texts travel as string containers. */
typedef MOKError (*KYRDOMDocumentGetDocumentElementMeth)(MOKContainer* out, MOKContainer document);
typedef MOKError (*KYRDOMDocumentCreateNSMeth)(MOKContainer* out, MOKContainer document, MOKContainer uri,
                                               MOKContainer qualifiedName);
typedef MOKError (*KYRDOMDocumentCreateTextMeth)(MOKContainer* out, MOKContainer document, MOKContainer text);

/* Element and attribute methods. */
typedef MOKError (*KYRDOMElementSetAttributeNodeMeth)(MOKContainer* outReplaced, MOKContainer element,
                                                      MOKContainer attribute);
typedef MOKError (*KYRDOMElementSetAttributeNSMeth)(MOKContainer element, MOKContainer uri,
                                                    MOKContainer qualifiedName, MOKContainer value);
typedef MOKError (*KYRDOMElementSetAttributeMeth)(MOKContainer element, MOKContainer name, MOKContainer value);
typedef MOKError (*KYRDOMAttrSetValueMeth)(MOKContainer attribute, MOKContainer value);

#ifdef __cplusplus
}
static_assert(sizeof(KYRDOMProviderRegistry) == 200);
#endif

#endif

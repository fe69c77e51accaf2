/* The transformer as a host reaches it: the names of its two interfaces, the
   methods of "ZKYRTransformerInterface" by position, and the procedures of
   both. A client object (stream, error handler, XML output handler) is passed
   as its instance and two procedure tables (kyr/clients.h); strings are
   string containers (kyr/strings.h), read in UTF-8. Every procedure answers an
   error handle, null for success; the ok byte of a transform is 'T' only when
   the run succeeded. */
#ifndef KYR_TRANSFORMERINTERFACE_H
#define KYR_TRANSFORMERINTERFACE_H

#include "kyr/broker.h"
#include "kyr/limits.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KYR_TRANSFORMER_CLASS "KYRTransformer"
#define KYR_TRANSFORMER_INTERFACE "ZKYRTransformerInterface"
#define KYR_NEW_TRANSFORMER_INTERFACE "ZKYRNewTransformerInterface"

/* "ZKYRNewTransformerInterface" NewFunc ("KYRNewTransformer_NewFunc"); the
   query procedures follow it in the same interface. */
typedef MOKError (*KYRNewTransformerProc)(MOKContainer* out, MOKContainer parsingContext);

/* "ZKYRTransformerInterface", in registration order; procedure names are
   "KYRTransformer_" method "Meth". */
enum {
    KYR_TR_GET_INDENT, KYR_TR_GET_MARGIN, KYR_TR_GET_PARSING_CONTEXT, KYR_TR_GET_STYLESHEET_PARAM,
    KYR_TR_GET_TRANSFORM_ERROR_HANDLER, KYR_TR_SET_INDENT, KYR_TR_SET_MARGIN, KYR_TR_SET_STYLESHEET_PARAM,
    KYR_TR_SET_TRANSFORM_ERROR_HANDLER, KYR_TR_TRANSFORM, KYR_TR_TRANSFORM_DOM_WITH_CS,
    KYR_TR_TRANSFORM_DOM_WITH_CS_TO_STREAM, KYR_TR_TRANSFORM_DOM_WITH_STREAM, KYR_TR_TRANSFORM_DOM_WITH_STREAM_TO_STREAM,
    KYR_TR_TRANSFORM_PS_WITH_CS, KYR_TR_TRANSFORM_PS_WITH_PI, KYR_TR_TRANSFORM_PS_WITH_STREAM,
    KYR_TR_TRANSFORM_WITH_CS, KYR_TR_TRANSFORM_WITH_PI, KYR_TR_TRANSFORM_EXT_DOM_WITH_STREAM_TO_STREAM,
    KYR_TR_TRANSFORM_EXT, KYR_TR_TRANSFORM_EXT_DOM_WITH_STREAM_TO_EXT_DOM, KYR_TR_TRANSFORM_EXT_DOM_WITH_CS_TO_STREAM,
    KYR_TR_TRANSFORM_EXT_WITH_CS, KYR_TR_TRANSFORM_EXT_DOM_WITH_CS_TO_EXT_DOM, KYR_TR_GET_LIMIT, KYR_TR_SET_LIMIT,
    KYR_TR_SET_LIMIT_HANDLER, KYR_TR_METHODS
};

/* A client object as three arguments. */
#define KYR_CLIENT_ARGS(name) void *name, const MOKProc *name##Factory, const MOKProc *name##Methods

typedef MOKError (*KYRTRGetIntProc)(int32_t* out, MOKContainer transformer); /* indent, margin */
typedef MOKError (*KYRTRSetIntProc)(MOKContainer transformer, int32_t value);
/* The context's container, not counted for the caller. */
typedef MOKError (*KYRTRGetParsingContextProc)(MOKContainer* out, MOKContainer transformer);
/* found 'T' and the value set (borrowed); found 0 and *value untouched when absent. */
typedef MOKError (*KYRTRGetStylesheetParamProc)(char* found, MOKContainer transformer, MOKContainer key,
                                                MOKContainer* value);
/* The key must be a QName; the value is bound as a string. */
typedef MOKError (*KYRTRSetStylesheetParamProc)(MOKContainer transformer, MOKContainer key, MOKContainer value);
typedef MOKError (*KYRTRGetErrorHandlerProc)(void** out, MOKContainer transformer);
/* A null instance removes the handler. */
typedef MOKError (*KYRTRSetErrorHandlerProc)(MOKContainer transformer, KYR_CLIENT_ARGS(handler));

/* Source and stylesheet stream instances sharing one pair of tables. */
typedef MOKError (*KYRTRTransformProc)(char* ok, MOKContainer transformer, void* source, void* stylesheet,
                                       const MOKProc* factory, const MOKProc* methods, KYR_CLIENT_ARGS(output));
typedef MOKError (*KYRTRTransformDOMWithCSProc)(char* ok, MOKContainer transformer, MOKContainer sourceNode,
                                                MOKContainer compiled, MOKContainer* result);
typedef MOKError (*KYRTRTransformDOMWithCSToStreamProc)(char* ok, MOKContainer transformer, MOKContainer sourceNode,
                                                        MOKContainer compiled, KYR_CLIENT_ARGS(output));
typedef MOKError (*KYRTRTransformDOMWithStreamProc)(char* ok, MOKContainer transformer, MOKContainer sourceNode,
                                                    KYR_CLIENT_ARGS(stylesheet), MOKContainer* result);
typedef MOKError (*KYRTRTransformDOMWithStreamToStreamProc)(char* ok, MOKContainer transformer,
                                                            MOKContainer sourceNode, KYR_CLIENT_ARGS(stylesheet),
                                                            KYR_CLIENT_ARGS(output));
typedef MOKError (*KYRTRTransformPSWithCSProc)(char* ok, MOKContainer transformer, MOKContainer parsed,
                                               MOKContainer compiled, KYR_CLIENT_ARGS(output));
/* Not implemented: always fails, ok untouched. */
typedef MOKError (*KYRTRTransformPSWithPIProc)(char* ok, MOKContainer transformer, MOKContainer parsed,
                                               void* unused);
typedef MOKError (*KYRTRTransformPSWithStreamProc)(char* ok, MOKContainer transformer, MOKContainer parsed,
                                                   KYR_CLIENT_ARGS(stylesheet), KYR_CLIENT_ARGS(output));
typedef MOKError (*KYRTRTransformWithCSProc)(char* ok, MOKContainer transformer, KYR_CLIENT_ARGS(source),
                                             MOKContainer compiled, KYR_CLIENT_ARGS(output));
/* The stylesheet comes from the source's xml-stylesheet references. */
typedef MOKError (*KYRTRTransformWithPIProc)(char* ok, MOKContainer transformer, KYR_CLIENT_ARGS(source),
                                             KYR_CLIENT_ARGS(output));
/* domTable: the DOM handler table of the query interface; startNode: a host
   node value (its mask bit must be clear). */
typedef MOKError (*KYRTRTransformExtDOMWithStreamToStreamProc)(char* ok, MOKContainer transformer,
                                                               const void* domTable, void* userData,
                                                               uintptr_t startNode, KYR_CLIENT_ARGS(stylesheet),
                                                               KYR_CLIENT_ARGS(output));
typedef MOKError (*KYRTRTransformExtProc)(char* ok, MOKContainer transformer, void* source, void* stylesheet,
                                          const MOKProc* factory, const MOKProc* methods, KYR_CLIENT_ARGS(handler));
typedef MOKError (*KYRTRTransformExtDOMWithStreamToExtDOMProc)(char* ok, MOKContainer transformer,
                                                               const void* domTable, void* userData,
                                                               uintptr_t startNode, KYR_CLIENT_ARGS(stylesheet),
                                                               KYR_CLIENT_ARGS(handler));
typedef MOKError (*KYRTRTransformExtDOMWithCSToStreamProc)(char* ok, MOKContainer transformer, const void* domTable,
                                                           void* userData, uintptr_t startNode,
                                                           MOKContainer compiled, void* ignored1, void* ignored2,
                                                           KYR_CLIENT_ARGS(output));
/* The source's own two tables follow the compiled stylesheet. */
typedef MOKError (*KYRTRTransformExtWithCSProc)(char* ok, MOKContainer transformer, void* source,
                                                MOKContainer compiled, const MOKProc* sourceFactory,
                                                const MOKProc* sourceMethods, KYR_CLIENT_ARGS(handler));
typedef MOKError (*KYRTRTransformExtDOMWithCSToExtDOMProc)(char* ok, MOKContainer transformer, const void* domTable,
                                                           void* userData, uintptr_t startNode,
                                                           MOKContainer compiled, void* ignored1, void* ignored2,
                                                           KYR_CLIENT_ARGS(handler));
typedef MOKError (*KYRTRGetLimitProc)(uint64_t* out, MOKContainer transformer, uint32_t kind);
typedef MOKError (*KYRTRSetLimitProc)(MOKContainer transformer, uint32_t kind, uint64_t value);
typedef MOKError (*KYRTRSetLimitHandlerProc)(MOKContainer transformer, KYRLimitHandlerProc proc, void* context,
                                             void* userData);

#ifdef __cplusplus
}
#endif

#endif

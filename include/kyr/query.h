/* The standalone XPath query procedures: "ZKYRNewTransformerInterface"
   carries them after its NewFunc, each named "KYRTransformerExt_" followed by
   the method. Unlike the other procedures they answer integers: 0 for
   success and 1 for failure unless said otherwise. A procedure that delivers
   hands the situation's first warning to the handler's warning procedure and
   an error to its fatalError procedure, and then answers 1. Strings are
   zero-terminated UTF-8; a result string stays valid until the next request
   or query on the same query context. Node values are the host's own, whose
   bit m (the situation's mask bit, 0 unless set) must be clear. */
#ifndef KYR_QUERY_H
#define KYR_QUERY_H

#include "kyr/broker.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void* KYRQuerySituation;  /* a query situation */
typedef void* KYRQueryHandle;     /* a query context on a situation */
typedef void* KYRQueryNodeSet;    /* a result node set, the query context's */
typedef void* KYRQueryExpression; /* a compiled query, the host's until freed */

/* The handler is an error handler object with its two procedure tables
   (kyr/clients.h), or null for none. */
typedef int32_t (*KYRCreateKYRSituationProc)(KYRQuerySituation* out, void* handler, const MOKProc* factory,
                                            const MOKProc* methods);
/* Delivers, then destroys the situation and its handler whatever happens. */
typedef int32_t (*KYRDestroyKYRSituationProc)(KYRQuerySituation situation);
/* table: the DOM handler table of the host's navigation callbacks; it must
   outlive its registration. */
typedef int32_t (*KYRRegisterDOMHandlerProc)(KYRQuerySituation situation, const void* table, void* userData);
typedef int32_t (*KYRUnregisterDOMHandlerProc)(KYRQuerySituation situation);
/* These two answer 0 and report a failure by throwing the library's error
   object across the boundary; its type is not visible to a host, which
   catches it with catch (...). */
typedef int32_t (*KYRSetSituationOptionsProc)(KYRQuerySituation situation, uint32_t options);
typedef int32_t (*KYRSetSituationMaskBitProc)(KYRQuerySituation situation, int32_t bit);
/* The option word; 0 for a null situation. */
typedef uint32_t (*KYRGetSituationOptionsProc)(KYRQuerySituation situation);
typedef int32_t (*KYRCreateQueryContextProc)(KYRQuerySituation situation, KYRQueryHandle* out);
typedef int32_t (*KYRDestroyQueryContextProc)(KYRQueryHandle query);
typedef int32_t (*KYRAddQueryContextVariableBindingProc)(KYRQueryHandle query, const char* name, KYRQueryHandle other);
typedef int32_t (*KYRAddQueryContextVariableNumberProc)(KYRQueryHandle query, const char* name, double value);
typedef int32_t (*KYRAddQueryContextVariableStringProc)(KYRQueryHandle query, const char* name, const char* value);
typedef int32_t (*KYRAddQueryContextVariableBooleanProc)(KYRQueryHandle query, const char* name, uint32_t value);
typedef int32_t (*KYRAddNamespaceDeclarationProc)(KYRQueryHandle query, const char* prefix, const char* uri);
/* position is the node's offset (0 for the first), size the context size. */
typedef int32_t (*KYRQueryProc)(KYRQueryHandle query, const char* text, uintptr_t node, int32_t position,
                                int32_t size);
typedef int32_t (*KYRCompileQueryProc)(KYRQueryHandle query, const char* text);
/* The compiled query of the last CompileQuery, or null. */
typedef KYRQueryExpression (*KYRRetrieveQueryExpressionProc)(KYRQueryHandle query);
typedef int32_t (*KYRFreeQueryExpressionProc)(KYRQueryExpression expression);
typedef int32_t (*KYRQueryWithExpressionProc)(KYRQueryHandle query, KYRQueryExpression expression, uintptr_t node,
                                              int32_t position, int32_t size);
/* Type 1 number, 2 string, 3 boolean, 4 node set, 0 none. */
typedef int32_t (*KYRGetQueryResultTypeProc)(KYRQueryHandle query, uint32_t* out);
typedef int32_t (*KYRGetQueryResultNumberProc)(KYRQueryHandle query, double* out);
typedef int32_t (*KYRGetQueryResultBoolProc)(KYRQueryHandle query, uint32_t* out);
typedef int32_t (*KYRGetQueryResultStringProc)(KYRQueryHandle query, const char** out);
typedef int32_t (*KYRGetQueryResultNodesetProc)(KYRQueryHandle query, KYRQueryNodeSet* out);
/* The size; 0 for a null node set. */
typedef int32_t (*KYRGetQueryNodeListLengthProc)(KYRQueryNodeSet nodes);
/* The node's host value; 0 outside the node set. */
typedef uintptr_t (*KYRGetQueryNodeListItemProc)(KYRQueryHandle query, KYRQueryNodeSet nodes, int32_t index);

#ifdef __cplusplus
}
#endif

#endif

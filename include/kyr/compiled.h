/* Compiled stylesheets and parsed sources as a host reaches them: a
   stylesheet compiled, or a source document parsed, once from a client input
   stream (kyr/clients.h) for a parsing context, then used by any number of
   transforms. Every procedure answers an error handle, null for success. */
#ifndef KYR_COMPILED_H
#define KYR_COMPILED_H

#include "kyr/broker.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KYR_COMPILED_STYLESHEET_CLASS "KYRCompiledStylesheet"
#define KYR_COMPILED_STYLESHEET_INTERFACE "ZKYRCompiledStylesheetInterface"
#define KYR_NEW_COMPILED_STYLESHEET_INTERFACE "ZKYRNewCompiledStylesheetInterface"
#define KYR_PARSED_SOURCE_CLASS "KYRParsedSource"
#define KYR_PARSED_SOURCE_INTERFACE "ZKYRParsedSourceInterface"
#define KYR_NEW_PARSED_SOURCE_INTERFACE "ZKYRNewParsedSourceInterface"

/* "CompileStylesheet" ("KYRNewCompiledStylesheet_CompileStylesheet") and
   "ParseSource" ("KYRNewParsedSource_ParseSource"): *out is the new object,
   or null after a failure. A null birthmark gives an empty one. */
typedef MOKError (*KYRCompileProc)(MOKContainer* out, void* stream, const MOKProc* streamFactory,
                                   const MOKProc* streamMethods, MOKContainer parsingContext, const char* birthmark);

/* Both object interfaces, in registration order; procedure names are
   "KYRCompiledStylesheet_" or "KYRParsedSource_" method "Meth". Lists:
   "info:/xsl/include/href" and "info:/xsl/import/href" of a compiled
   stylesheet, "info:/xml-stylesheet/href" of a parsed source. */
enum { KYR_CO_GET_BIRTHMARK, KYR_CO_GET_PARSING_CONTEXT, KYR_CO_GET_INFO_LIST_ENTRY, KYR_CO_GET_INFO_LIST_LENGTH,
       KYR_CO_METHODS };
/* Birthmark and parsing context: not counted for the caller. */
typedef MOKError (*KYRCOGetContainerProc)(MOKContainer* out, MOKContainer object);
/* found 'T' and a new UTF-8 string the caller owns; found 0 otherwise. */
typedef MOKError (*KYRCOGetInfoListEntryProc)(char* found, MOKContainer object, const char* key, uint32_t index,
                                              MOKContainer* out);
/* 0 for any other key. */
typedef MOKError (*KYRCOGetInfoListLengthProc)(uint32_t* out, MOKContainer object, const char* key);

#ifdef __cplusplus
}
#endif

#endif

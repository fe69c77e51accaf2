/* The parsing context as a host reaches it: the two interface names, the
   procedures of both, and the DTD token callback a client may install.
   Strings are string containers (kyr/strings.h); a client object (resolver,
   error handler, transcoder) is passed as its instance and two procedure
   tables (kyr/clients.h). Every procedure answers an error handle, null for
   success. */
#ifndef KYR_PARSINGCONTEXT_H
#define KYR_PARSINGCONTEXT_H

#include "kyr/broker.h"
#include "kyr/strings.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KYR_PARSING_CONTEXT_CLASS "KYRParsingContext"
#define KYR_PARSING_CONTEXT_INTERFACE "ZKYRParsingContextInterface"
#define KYR_NEW_PARSING_CONTEXT_INTERFACE "ZKYRNewParsingContextInterface"

/* Called for each prolog token of a document (and a few framing calls:
   197 first token of a parse, 198 DOCTYPE closed, 196 the callback is
   replaced or the parse stops after an error it answered). The text is a
   string container or null for an empty text. An error answered stops the
   parse and becomes the job's error. */
typedef MOKError (*KYRDTDTokenProc)(void* first, void* second, uint32_t tokenCode, uint32_t kind,
                                    MOKContainer text);

/* "ZKYRNewParsingContextInterface": NewFunc; a selector of 0 is taken as 1. */
typedef MOKError (*KYRNewParsingContextProc)(MOKContainer* out, KYR_CharSelector selector);

/* "ZKYRParsingContextInterface", in registration order; procedure names are
   "KYRParsingContext_" method "Meth". Instances answered are borrowed. */
enum {
    KYR_PC_GET_CHAR_SELECTOR, KYR_PC_GET_DTD_TOKEN_CALLBACK, KYR_PC_GET_ENTITY_RESOLVER, KYR_PC_GET_ERROR_HANDLER,
    KYR_PC_GET_TRANSCODER, KYR_PC_GET_TRANSCODER_NAME_LIST_ENTRY, KYR_PC_GET_TRANSCODER_NAME_LIST_LENGTH,
    KYR_PC_SET_DTD_TOKEN_CALLBACK, KYR_PC_SET_ENTITY_RESOLVER, KYR_PC_SET_ERROR_HANDLER, KYR_PC_SET_TRANSCODER,
    KYR_PC_METHODS
};
typedef MOKError (*KYRPCGetCharSelectorProc)(KYR_CharSelector* out, MOKContainer context);
typedef MOKError (*KYRPCGetDTDTokenCallbackProc)(void** first, void** second, MOKContainer context);
typedef MOKError (*KYRPCGetInstanceProc)(void** out, MOKContainer context); /* resolver, error handler */
typedef MOKError (*KYRPCGetTranscoderProc)(void** out, MOKContainer context, MOKContainer encoding);
/* found 'T' when index is below the count; the name is not counted for the caller. */
typedef MOKError (*KYRPCGetTranscoderNameListEntryProc)(char* found, MOKContainer context, uint64_t index,
                                                       MOKContainer* name);
typedef MOKError (*KYRPCGetTranscoderNameListLengthProc)(uint64_t* out, MOKContainer context);
typedef MOKError (*KYRPCSetDTDTokenCallbackProc)(MOKContainer context, KYRDTDTokenProc proc, void* first,
                                                 void* second);
/* A null instance removes the resolver; the stream tables (both may be null)
   wrap the streams it answers. */
typedef MOKError (*KYRPCSetEntityResolverProc)(MOKContainer context, void* instance, const MOKProc* factory,
                                               const MOKProc* methods, const MOKProc* streamFactory,
                                               const MOKProc* streamMethods);
typedef MOKError (*KYRPCSetErrorHandlerProc)(MOKContainer context, void* instance, const MOKProc* factory,
                                             const MOKProc* methods);
/* Registered under the name with ASCII letters upper-cased. */
typedef MOKError (*KYRPCSetTranscoderProc)(MOKContainer context, MOKContainer encoding, void* instance,
                                           const MOKProc* factory, const MOKProc* methods);

#ifdef __cplusplus
}
#endif

#endif

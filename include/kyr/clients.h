/* Objects a client implements and hands to the library: binary input and
   output streams, an entity resolver, an error handler, transcoders and an
   XML output handler. Each is passed as its instance, a factory table whose
   first entry is its Delete procedure, and a method table; both tables are
   arrays of procedures ended by a null entry, in the positions below.
   Procedures with a result take its address first, then the object's
   container; every procedure answers an error handle, null for success. */
#ifndef KYR_CLIENTS_H
#define KYR_CLIENTS_H

#include "kyr/broker.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Factory table entry 0. */
typedef void (*KYRClientDeleteProc)(void* instance);

/* Binary input stream, class "KYRBinInputStream", 9 methods; 5 to 8 may be
   null. Identifiers are string containers; an identifier answered stays the
   client's (the library adds a reference of its own). */
enum {
    KYR_IN_SELF_DESTRUCT, KYR_IN_CUR_POS, KYR_IN_IS_POSITIONABLE, KYR_IN_READ_BYTES, KYR_IN_SET_POS,
    KYR_IN_GET_PUBLIC_ID, KYR_IN_GET_SYSTEM_ID, KYR_IN_SET_IDS, KYR_IN_PROGRESS_IN_BYTES, KYR_IN_METHODS
};
typedef MOKError (*KYRBinInputStreamSelfDestructProc)(MOKContainer stream);
typedef MOKError (*KYRBinInputStreamCurPosProc)(uint64_t* out, MOKContainer stream);
typedef MOKError (*KYRBinInputStreamIsPositionableProc)(char* out, MOKContainer stream); /* 'T' when true */
/* Reads at most size bytes; *out must not exceed size. */
typedef MOKError (*KYRBinInputStreamReadBytesProc)(uint32_t* out, MOKContainer stream, void* buffer, uint32_t size);
typedef MOKError (*KYRBinInputStreamSetPosProc)(MOKContainer stream, uint64_t position);
typedef MOKError (*KYRStreamGetIDProc)(MOKContainer* out, MOKContainer stream);
typedef MOKError (*KYRStreamSetIDsProc)(MOKContainer stream, MOKContainer systemId, MOKContainer publicId);
typedef MOKError (*KYRBinInputStreamProgressProc)(uint32_t* out, MOKContainer stream, uint32_t bytes);

/* Binary output stream, class "KYRBinOutputStream", 6 methods; 3 to 5 may be null. */
enum {
    KYR_OUT_SELF_DESTRUCT, KYR_OUT_WRITE, KYR_OUT_CLOSE, KYR_OUT_GET_PUBLIC_ID, KYR_OUT_GET_SYSTEM_ID,
    KYR_OUT_SET_IDS, KYR_OUT_METHODS
};
/* Writes at most count bytes and answers how many it took. */
typedef MOKError (*KYRBinOutputStreamWriteProc)(uint32_t* out, MOKContainer stream, const void* bytes,
                                                uint32_t count);
typedef MOKError (*KYRBinOutputStreamCloseProc)(MOKContainer stream);

/* Entity resolver, class "KYREntityResolver", 1 method. The instance answered
   is a new input stream instance (null: not resolved); the identifiers are
   UTF-8 string containers or null. */
enum { KYR_RESOLVER_RESOLVE, KYR_RESOLVER_METHODS };
typedef MOKError (*KYREntityResolverResolveProc)(void** out, MOKContainer resolver, MOKContainer publicId,
                                                 MOKContainer systemId);

/* Error handler, class "KYRErrorHandler", 4 methods (3 never called); a null
   entry is not called. The error carries a reference for the client. */
enum { KYR_HANDLER_WARNING, KYR_HANDLER_ERROR, KYR_HANDLER_FATAL_ERROR, KYR_HANDLER_RESERVED, KYR_HANDLER_METHODS };
typedef MOKError (*KYRErrorHandlerProc)(MOKContainer handler, MOKError error);

/* Transcoder, class "KYRTranscoder", 6 methods (1 and 4 never called). */
enum {
    KYR_TRANSCODER_QUERY, KYR_TRANSCODER_RESERVED1, KYR_TRANSCODER_OPEN, KYR_TRANSCODER_CLOSE,
    KYR_TRANSCODER_RESERVED4, KYR_TRANSCODER_CONVERT, KYR_TRANSCODER_METHODS
};
typedef MOKError (*KYRTranscoderQueryProc)(char* out, MOKContainer transcoder, uint32_t value);
/* The first argument is always null. */
typedef MOKError (*KYRTranscoderOpenProc)(void* unused, MOKContainer transcoder, uint32_t direction);
typedef MOKError (*KYRTranscoderCloseProc)(MOKContainer transcoder);
/* *produced: output bytes written, at most outputLength. */
typedef MOKError (*KYRTranscoderConvertProc)(uint64_t* out, MOKContainer transcoder, const void* input,
                                             uint32_t inputLength, void* output, uint32_t outputLength,
                                             uint32_t* produced);

/* XML output handler, class "KYRXMLOutputHandler", 9 event methods; texts are
   zero-terminated UTF-8, attributes a null-ended array of name, value pairs. */
enum {
    KYR_XOH_CHARACTERS, KYR_XOH_END_DOCUMENT, KYR_XOH_END_ELEMENT, KYR_XOH_END_NAMESPACE,
    KYR_XOH_PROCESSING_INSTRUCTION, KYR_XOH_START_DOCUMENT, KYR_XOH_START_ELEMENT, KYR_XOH_START_NAMESPACE,
    KYR_XOH_COMMENT, KYR_XOH_METHODS
};
typedef MOKError (*KYRXMLOutputCharactersProc)(MOKContainer handler, const char* text, int64_t length);
typedef MOKError (*KYRXMLOutputEventProc)(MOKContainer handler);
typedef MOKError (*KYRXMLOutputNameProc)(MOKContainer handler, const char* name);
typedef MOKError (*KYRXMLOutputPairProc)(MOKContainer handler, const char* first, const char* second);
typedef MOKError (*KYRXMLOutputStartElementProc)(MOKContainer handler, const char* name, const char** attributes);

/* An input stream implementation registered with the broker, used for
   resolved streams when the resolver gives no stream tables. */
#define KYR_BIN_INPUT_STREAM_INTERFACE "ZKYRBinInputStreamInterface"
#define KYR_NEW_BIN_INPUT_STREAM_INTERFACE "ZKYRNewBinInputStreamInterface"
#define KYR_NEW_BIN_INPUT_STREAM_DELETE "KYRNewBinInputStream_DeleteProc"
/* Method m of the registered interface: procedure "KYRBinInputStream_" m "Meth". */

#ifdef __cplusplus
}
#endif

#endif

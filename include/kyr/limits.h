/* Resource limits of a transformer: the kinds and the client's limit handler. */
#ifndef KYR_LIMITS_H
#define KYR_LIMITS_H

#include "kyr/broker.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 0 start tags, 1 entity references, 2 element depth, 3 template depth,
   4 templates instantiated. A count of 0xFFFFFFFF is unlimited. */
enum { KYR_LIMIT_START_TAGS, KYR_LIMIT_ENTITY_REFERENCES, KYR_LIMIT_ELEMENT_DEPTH, KYR_LIMIT_TEMPLATE_DEPTH,
       KYR_LIMIT_TEMPLATES, KYR_LIMIT_KINDS };
#define KYR_LIMIT_UNLIMITED 0xFFFFFFFFu

/* Asked when a count of the kind has reached 0: null grants *newCount (preset
   to unlimited; 0 stops the run), an error refuses and stops the run. A
   handler is in force only with a non-null context and procedure. */
typedef MOKError (*KYRLimitHandlerProc)(void* context, uint64_t* newCount, void* userData, uint32_t kind);

#ifdef __cplusplus
}
#endif

#endif

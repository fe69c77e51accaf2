/* The three exported functions of the transformation library. */
#ifndef KYR_TRANSFORMER_H
#define KYR_TRANSFORMER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define KYR_EXPORT __attribute__((visibility("default")))
#else
#define KYR_EXPORT
#endif

/* The host broker's lookup: the address of a procedure by interface, method and
   procedure name, or null when it has none. */
typedef void* (*KYR_LookupProc)(const char* interfaceName, const char* methodName, const char* procName);

/* Starts the library (counted); answers 1 on success, 0 on failure. */
KYR_EXPORT int32_t KYR_TransformerInit(KYR_LookupProc lookup, void* unused, int32_t* version);
/* Stops the library when the count falls to zero; always answers 1. */
KYR_EXPORT int32_t KYR_TransformerTerminate(void);
/* The version, without starting the library; each out pointer may be null. */
KYR_EXPORT int32_t KYR_TransformerGetVersion(int32_t* version, const char** text, int32_t* word, const void** record);

#ifdef __cplusplus
}
#endif

#endif

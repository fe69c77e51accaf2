/* String containers as a host and the library share them: the character
   selector, the names of the two string interfaces and the signatures of their
   procedures. Text sizes are in bytes; UTF-16 text is char16_t. */
#ifndef KYR_STRINGS_H
#define KYR_STRINGS_H

#include "kyr/broker.h"

#include <stdint.h>
#include <uchar.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t KYR_CharSelector; /* 1 UTF-8, 2 UTF-16; 0 for a string made from no text */
#define KYR_CHARSEL_NONE 0u
#define KYR_CHARSEL_UTF8 1u
#define KYR_CHARSEL_UTF16 2u

#define KYR_STRING_CLASS "KYRString"
#define KYR_STRING_INTERFACE "ZKYRStringInterface"
#define KYR_NEW_STRING_INTERFACE "ZKYRNewStringInterface"

/* Booleans crossing the broker are bytes: 'T' true, 0 false. */
#define KYR_TRUE 'T'

/* "ZKYRNewStringInterface" */
typedef MOKError (*KYRNewStringUTF16Proc)(MOKContainer* out, const char16_t* text, uint64_t size,
                                          KYR_CharSelector selector);
typedef MOKError (*KYRNewStringUTF8Proc)(MOKContainer* out, const char* text, uint64_t size,
                                         KYR_CharSelector selector);
typedef MOKError (*KYRNewStringObsoleteProc)(void);
typedef MOKError (*KYRNewStringFromAppendProc)(MOKContainer* out, MOKContainer front, MOKContainer back,
                                               KYR_CharSelector selector);
typedef MOKError (*KYRNewStringToPCDATAProc)(MOKContainer input, MOKContainer* out);

/* "ZKYRStringInterface" */
typedef MOKError (*KYRStringEqualsProc)(char* out, MOKContainer string, MOKContainer other);
typedef MOKError (*KYRStringGetCharSelectorProc)(KYR_CharSelector* out, MOKContainer string);
typedef MOKError (*KYRStringGetSizeProc)(uint64_t* out, MOKContainer string, KYR_CharSelector selector);
typedef MOKError (*KYRStringCopyUTF16Proc)(uint64_t* count, MOKContainer string, char16_t* buffer, uint64_t maximum);
typedef MOKError (*KYRStringCopyUTF8Proc)(uint64_t* count, MOKContainer string, char* buffer, uint64_t maximum);
typedef MOKError (*KYRStringCStrProc)(const char** out, MOKContainer string);
typedef MOKError (*KYRStringObsoleteProc)(void);
typedef MOKError (*KYRStringWStrProc)(const char16_t** out, MOKContainer string);

#ifdef __cplusplus
}
#endif

#endif

/* What a host reads from the library's errors: the message domains (an
   error's component) and the location record that "KYRParser", "KYRSystem"
   and "KYRXSLT" errors carry as their information block. */
#ifndef KYR_MESSAGES_H
#define KYR_MESSAGES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KYR_DOMAIN_KYR "KYR"
#define KYR_DOMAIN_PARSER "KYRParser"
#define KYR_DOMAIN_DOM "KYRDOM"
#define KYR_DOMAIN_SYSTEM "KYRSystem"
#define KYR_DOMAIN_TRANSCODER "KYRTranscoder"
#define KYR_DOMAIN_FATAL_ERROR_HACK "KYRFatalErrorHack"
#define KYR_DOMAIN_XPATH "KYRXPath"
#define KYR_DOMAIN_XSLT "KYRXSLT"

/* 32 bytes, little-endian. The names are zero-terminated UTF-8 copies that
   belong to the error, or null. For "KYRParser" and "KYRSystem" errors the
   first name is a placeholder ("~XML", "~XSL", "~OUTPUT") or empty and the
   second the document's name; for "KYRXSLT" errors the first is the document's
   name and the second a description of the current node. */
typedef struct KYRErrorLocation {
    uint32_t size; /* always 32 */
    uint32_t line;
    uint32_t column;
    uint8_t zero[4];
    char* firstName;
    char* secondName;
} KYRErrorLocation;

#ifdef __cplusplus
}

#include <cstddef>
static_assert(sizeof(KYRErrorLocation) == 32 && offsetof(KYRErrorLocation, size) == 0 &&
                  offsetof(KYRErrorLocation, line) == 4 && offsetof(KYRErrorLocation, column) == 8 &&
                  offsetof(KYRErrorLocation, zero) == 12 && offsetof(KYRErrorLocation, firstName) == 16 &&
                  offsetof(KYRErrorLocation, secondName) == 24,
              "KYRErrorLocation has the published layout");
#endif

#endif

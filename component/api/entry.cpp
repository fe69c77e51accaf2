// The library's exported functions.
#include "kyr/transformer.h"

extern "C" {

KYR_EXPORT int32_t KYR_TransformerInit(KYR_LookupProc, void*, int32_t*) { return 0; }

KYR_EXPORT int32_t KYR_TransformerTerminate(void) { return 1; }

KYR_EXPORT int32_t KYR_TransformerGetVersion(int32_t* version, const char** text, int32_t* word, const void** record)
{
    static const unsigned char versionRecord[16] = {2, 0, 0, 0, 0, 0, 0x5A, 0};
    if (version)
        *version = 0x03090000;
    if (text)
        *text = "3.9.0";
    if (word)
        *word = 0;
    if (record)
        *record = versionRecord;
    return 1;
}
}

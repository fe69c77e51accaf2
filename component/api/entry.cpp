// The library's exported functions: counted start-up and shut-down over the
// broker client, and the version.
#include "kyr/transformer.h"

#include "component/api/services.h"
#include "component/broker/client.h"

namespace {
int32_t initCount = 0;
}

extern "C" {

KYR_EXPORT int32_t KYR_TransformerInit(KYR_LookupProc lookup, void*, int32_t* version)
{
    if (initCount > 0) {
        ++initCount;
        return 1;
    }
    if (version)
        *version = 0x03090000;
    if (!MOK_T_NMT::startBrokerClient(lookup))
        return 0;
    MOK_T_NMT::registerServicesInterface();  // its answer is not looked at
    if (!MOK_T_NMT::registerServicesXSLTInterface())
        return 0;
    initCount = 1;
    return 1;
}

KYR_EXPORT int32_t KYR_TransformerTerminate(void)
{
    if (initCount < 1)
        return 1;
    if (--initCount != 0)
        return 1;
    MOK_T_NMT::unregisterServicesXSLTInterface();
    MOK_T_NMT::unregisterServicesInterface();
    MOK_T_NMT::stopBrokerClient();
    return 1;
}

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

// The services interfaces and their helper singleton, which holds the two
// property keys as interned names in its class-name and interface-name slots.
#include "component/api/services.h"

#include "component/api/helpers.h"
#include "component/broker/client.h"
#include "component/broker/holders.h"
#include "component/broker/lazy.h"

#include <iterator>

namespace MOK_T_NMT {

namespace {
// Answers two fixed property keys with constant strings and registers the procedures under two
// interface names. A lookup interns the asked key and compares it with the two names held by the
// shared helper; setting a property is refused.
const char* const kServices = KYR_SERVICES_INTERFACE;
const char* const kServicesXSLT = KYR_SERVICES_XSLT_INTERFACE;

const MOKRegRow servicesRows[] = {
    {"GetProperty", "KYRNewServices_GetProperty", asProc(servicesGetProperty)},
    {"SetProperty", "KYRNewServices_SetProperty", asProc(servicesSetProperty)},
    {"SetHandlerError", "KYRNewServices_SetHandlerError", asProc(servicesSetHandlerError)},
};
}  // namespace

void servicesGetProperty(char* flag, const char* key, const char** value)
{
    if (!flag)
        return;
    *flag = 0;
    // The flag is already 0 here, so a null key or value pointer reads as not found.
    if (!key || !value)
        return;
    try {
        NameAtom name(key);
        MOKHelper& keys = servicesXSLTHelper();
        // Must come before the comparisons, which read the two names this call puts into the
        // helper.
        keys.acquireNames(KYR_PROPERTY_BUILD_VERSION, KYR_PROPERTY_BUILD_DATE);
        if (name.text() == keys.className()->text()) {
            *value = "81.621743";
            *flag = 'T';
        } else if (name.text() == keys.interfaceName()->text()) {
            *value = "2020/06/23-02:37:56";
            *flag = 'T';
        }
    } catch (...) {
        *flag = 0;
    }
}

void servicesSetProperty(char* flag, const char*, const char*)
{
    if (flag)
        *flag = 0;
}

void servicesSetHandlerError(void*) {}

int registerServicesInterface() { return registerProcTable(servicesRows, std::size(servicesRows), kServices); }
void unregisterServicesInterface() { unregisterInterface(kServices); }
// Registers only the first two rows, leaving out SetHandlerError, so the order of servicesRows
// matters.
int registerServicesXSLTInterface() { return registerProcTable(servicesRows, 2, kServicesXSLT); }
void unregisterServicesXSLTInterface() { unregisterInterface(kServicesXSLT); }

}  // namespace MOK_T_NMT

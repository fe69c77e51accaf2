// The library's exported functions: counted start-up and shut-down with every
// registration, the parser's memory suite and the unwinding of a failed
// start-up; the unload step; and the version.
#include "kyr/transformer.h"

#include "component/api/compiledobjects.h"
#include "component/api/hostmemory.h"
#include "component/api/kyrstring.h"
#include "component/api/kyrtransformer.h"
#include "component/api/parsingcontext.h"
#include "component/api/queryprocs.h"
#include "component/api/services.h"
#include "component/broker/client.h"
#include "xmlparser/xmlparse.h"

#include <cstdlib>
#include <iterator>

namespace MOK_T_NMT {

namespace {

int32_t initCount = 0;
// Set when this library registered the string interfaces itself.
int32_t ownsStrings = 0;
bool unloadStepRegistered = false;

// One start-up registration and its unregistering twin, which also removes
// the first table of a half-registered pair.
struct Registration {
    int (*add)();
    void (*remove)();
};
// The transformer's factory interface carries the query procedures.
int registerTransformerAndQueries() { return registerTransformerInterfaces(queryProcedureRows, kQueryProcedureCount); }

// In start-up order; shut-down unregisters them newest first. The last row
// registers the compiled-stylesheet pair, then the parsed-source pair.
const Registration registrations[] = {
    {registerServicesXSLTInterface, unregisterServicesXSLTInterface},
    {registerParsingContextInterfaces, unregisterParsingContextInterfaces},
    {registerTransformerAndQueries, unregisterTransformerInterfaces},
    {registerCompiledObjectInterfaces, unregisterCompiledObjectInterfaces},
};
constexpr std::size_t kRegistrations = std::size(registrations);

// Interfaces of client-implemented objects, never registered here, that
// shut-down removes by name after the parsing context's pair.
const char* const clientInterfaces[] = {
    "ZKYRTranscoderInterface",     "ZKYRNewTranscoderInterface",     "ZKYRErrorHandlerInterface",
    "ZKYRNewErrorHandlerInterface", "ZKYRBinOutputStreamInterface",   "ZKYRNewBinOutputStreamInterface",
    "ZKYRBinInputStreamInterface", "ZKYRNewBinInputStreamInterface",
};

void removeStrings()
{
    if (!ownsStrings)
        return;
    unregisterStringInterfaces();
    ownsStrings = 0;
}

// After a failed step: the first count registrations newest first (the
// failed one included), the string pair when owned, the services interface,
// then the broker client, so that the next start-up starts afresh.
void unwindStartUp(std::size_t count)
{
    for (std::size_t i = count; i-- > 0;)
        registrations[i].remove();
    removeStrings();
    unregisterServicesInterface();
    stopBrokerClient();
}

// Process detach: run by the C runtime at dlclose or exit, before the
// library's static destructors, which were registered earlier at load.
void unloadStep() { resetForUnload(); }

int startUp(KYR_LookupProc lookup, int32_t* version)
{
    if (version)
        *version = 0x03090000;
    if (!startBrokerClient(lookup))
        return 0;
    registerServicesInterface();  // its answer is not looked at
    if (!getHostProc(KYR_STRING_INTERFACE, "copyUTF8", "KYRString_copyUTF8Meth")) {
        ownsStrings = 1;  // also when half registered, so that unwinding removes it
        if (!registerStringInterfaces()) {
            unwindStartUp(0);
            return 0;
        }
    }
    for (std::size_t i = 0; i < kRegistrations; ++i) {
        if (!registrations[i].add()) {
            unwindStartUp(i + 1);
            return 0;
        }
    }
    XML_InstallMemorySuite(&kParserMemorySuite);
    if (!unloadStepRegistered)
        unloadStepRegistered = std::atexit(unloadStep) == 0;
    initCount = 1;
    return 1;
}

void shutDown()
{
    XML_ClearMemorySuite();
    for (std::size_t i = kRegistrations; i-- > 1;)
        registrations[i].remove();
    for (const char* name : clientInterfaces)
        unregisterInterface(name);
    registrations[0].remove();  // the services XSLT interface
    removeStrings();
    unregisterServicesInterface();
    stopBrokerClient();
}

}  // namespace
}  // namespace MOK_T_NMT

extern "C" {

KYR_EXPORT int32_t KYR_TransformerInit(KYR_LookupProc lookup, void*, int32_t* version)
{
    using namespace MOK_T_NMT;
    if (initCount > 0) {
        ++initCount;
        return 1;
    }
    try {
        return startUp(lookup, version);
    } catch (...) {
        return 0;
    }
}

KYR_EXPORT int32_t KYR_TransformerTerminate(void)
{
    using namespace MOK_T_NMT;
    if (initCount < 1)
        return 1;
    if (--initCount != 0)
        return 1;
    shutDown();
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

// The LazyTerminate elements in the order static set-up links them, each at
// the head of the list: cached table lists, stream terminates, the slot of the
// DOM component client's helpers (their own list, filled by that layer), then
// the object helpers and the wrapper helpers. Shut-down walks from the head,
// so it runs in the opposite order.
#include "component/api/helpers.h"

#include "component/api/parsingcontext.h"
#include "kyr/clients.h"
#include "kyr/compiled.h"
#include "kyr/transformerinterface.h"

namespace MOK_T_NMT {

constinit LazyTerminateList domHelperList{nullptr, 0};

namespace {
TDelVTabList<MOKDataStoreTraits> dataStoreTables;
TDelVTabList<MOKSizedDataStoreTraits> sizedDataStoreTables;
TDelVTabList<MOKDataBlockStreamTraits> dataBlockStreamTables;
CMOKSimpleStreamTerminate simpleStreamTerminate;
CMOKRewindableStreamTerminate rewindableStreamTerminate;
CMOKPositionableStreamTerminate positionableStreamTerminate;
DOMHelperSlot domHelperSlotElement;
MOKHelper compiledStylesheetHelperElement(KYR_CO_METHODS);
MOKHelper parsedSourceHelperElement(KYR_CO_METHODS);

class CKYRParsingContextHelper : public MOKHelper {
public:
    CKYRParsingContextHelper() : MOKHelper(KYR_PC_METHODS) {}
};
CKYRParsingContextHelper parsingContextHelperElement;
class CKYRServicesParserHelper : public MOKHelper {
public:
    CKYRServicesParserHelper() : MOKHelper(0) {}
};
CKYRServicesParserHelper servicesParserHelperElement;
class CKYRServicesDOMHelper : public MOKHelper {
public:
    CKYRServicesDOMHelper() : MOKHelper(0) {}
};
CKYRServicesDOMHelper servicesDOMHelperElement;
class CKYRServicesXSLTHelper : public MOKHelper {
public:
    CKYRServicesXSLTHelper() : MOKHelper(0) {}
};
CKYRServicesXSLTHelper servicesXSLTHelperElement;
CKYRStringHelper stringHelperElement;
class CKYRTransformerHelper : public MOKHelper {
public:
    CKYRTransformerHelper() : MOKHelper(KYR_TR_METHODS) {}
};
CKYRTransformerHelper transformerHelperElement;

WKYRHelper inputHelper("KYRBinInputStream", KYR_BIN_INPUT_STREAM_INTERFACE, KYR_IN_METHODS);
WKYRHelper outputHelper("KYRBinOutputStream", "ZKYRBinOutputStreamInterface");
WKYRHelper resolverHelper("KYREntityResolver", "ZKYREntityResolverInterface");
WKYRHelper handlerHelper("KYRErrorHandler", "ZKYRErrorHandlerInterface");
WKYRHelper outputHandlerHelper("KYRXMLOutputHandler", "ZKYRXMLOutputHandlerInterface");

DeferredErrorSlot deferredSlot;
}  // namespace

void DeferredErrorSlot::terminate() { host::errorRelease(takeDeferredError()); }

DOMHelperSlot& domHelperSlot() { return domHelperSlotElement; }
MOKHelper& compiledStylesheetHelper() { return compiledStylesheetHelperElement; }
MOKHelper& parsedSourceHelper() { return parsedSourceHelperElement; }
MOKHelper& parsingContextHelper() { return parsingContextHelperElement; }
MOKHelper& servicesXSLTHelper() { return servicesXSLTHelperElement; }
CKYRStringHelper& stringHelper() { return stringHelperElement; }
WKYRHelper& binInputStreamHelper() { return inputHelper; }
WKYRHelper& binOutputStreamHelper() { return outputHelper; }
WKYRHelper& entityResolverHelper() { return resolverHelper; }
WKYRHelper& errorHandlerHelper() { return handlerHelper; }
WKYRHelper& xmlOutputHandlerHelper() { return outputHandlerHelper; }
MOKHelper& transformerHelper() { return transformerHelperElement; }
DeferredErrorSlot& deferredErrorSlot() { return deferredSlot; }

}  // namespace MOK_T_NMT

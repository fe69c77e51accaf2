// The helper singletons and other LazyTerminate elements of the host layer,
// all defined in helpers.cpp so that they are linked into the list in one
// fixed order, whatever the order in which files are linked.
#pragma once

#include "component/api/clientwrapper.h"
#include "component/api/stringclient.h"
#include "component/broker/lazy.h"

namespace MOK_T_NMT {

// Holds the deferred client-interface error (clientwrapper.h): released at
// shut-down, dropped at unload.
class DeferredErrorSlot : public LazyTerminate {
public:
    void terminate() override;
    void forget() override { handle = nullptr; }
    MOKError handle = nullptr;
};

// The DOM component client's helpers: the list is defined here and filled by
// that layer's static set-up, so that the api needs nothing of it.
extern constinit LazyTerminateList domHelperList;

// The element of the main list that starts, terminates and forgets the DOM
// helpers at their fixed place.
class DOMHelperSlot : public LazyTerminate {
public:
    bool start() override { return startLazyTerminateList(domHelperList); }
    void terminate() override { terminateLazyTerminateList(domHelperList); }
    void forget() override { forgetLazyTerminateList(domHelperList); }
};

DOMHelperSlot& domHelperSlot();
MOKHelper& compiledStylesheetHelper();
MOKHelper& parsedSourceHelper();
MOKHelper& parsingContextHelper();
// Its class-name and interface-name slots hold the two property keys.
MOKHelper& servicesXSLTHelper();
// The class and interface names of transformers, acquired on first use.
MOKHelper& transformerHelper();
DeferredErrorSlot& deferredErrorSlot();

}  // namespace MOK_T_NMT

// The helper singletons of the DOM client: per class the interned names, the
// cached method tables and the cached factory table; all of them take part in
// the broker client's shut-down and unload through the api's list of DOM
// helpers.
#pragma once

#include "component/broker/lazy.h"
#include "component/dom/names.h"

namespace MOK_T_NMT {

class CKYRDOMClassHelper : public MOKHelper {
public:
    // rows: the factory procedures the library calls, at most three; list:
    // the LazyTerminate list the helper joins.
    CKYRDOMClassHelper(DOMClass c, const ProcName* rows, std::size_t rowCount, LazyTerminateList& list);
    // The factory table, fetched again when the unregister count moved; null
    // while the factory interface cannot be had.
    const MOKProc* factoryProcs();
    // The method table of this class for a container; null when it cannot be had.
    MOKVTabGeneric* methodTable(MOKContainer container);
    void terminate() override;
    void forget() override;

private:
    DOMClass class_;
    const ProcName* rows_;
    std::size_t rowCount_;
    MOKProc procs_[3] = {};
    std::uint32_t counter_ = 0;
    bool valid_ = false;
};

CKYRDOMClassHelper& domHelper(DOMClass c);

// Factory positions in the helpers' tables.
enum NodeFactoryRow { kNodeRowNew, kNodeRowGetNodeType, kNodeRowGetNode };
enum CharFactoryRow { kCharRowNewText, kCharRowNewCDATASection, kCharRowNewComment };
enum DocumentFactoryRow { kDocRowNew, kDocRowCreateDocument };
enum ClassFactoryRow { kClassRowNew };

}  // namespace MOK_T_NMT

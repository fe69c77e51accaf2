// KYREXTSituation: the situation of the standalone query procedures. It makes
// its processor at creation and hands the query's errors to the error handler
// the host gave when it created the situation.
#pragma once

#include "component/api/kyrsituation.h"

namespace MOK_T_NMT {

class KYREXTSituation : public KYRSituation {
public:
    // Option 0x200 (query situation) set, no handler, no processor yet.
    KYREXTSituation();
    // Releases nothing of the handler; DestroyKYRSituation deletes it.
    ~KYREXTSituation() override;

    WKYRErrorHandler* runErrorHandler() override { return handler_; }
    void setErrorHandler(WKYRErrorHandler* handler) { handler_ = handler; }

private:
    WKYRErrorHandler* handler_ = nullptr;  // not owned
};

}  // namespace MOK_T_NMT

// Wrappers of client binary streams: WKYRBinInputStream (over a client's
// tables, or over the broker-registered input stream interface) and
// WKYRBinOutputStream. Identifiers are kept locally where the client has no
// procedures for them.
#pragma once

#include "component/api/clientwrapper.h"
#include "component/api/stringclient.h"

namespace MOK_T_NMT {

class WKYRBinInputStream : public WKYRClient<KYR_IN_METHODS> {
public:
    // A null instance throws (empty message, "KYR", 2).
    WKYRBinInputStream(void* instance, const MOKProc* factory, const MOKProc* methods);
    // An instance of the broker-registered "ZKYRBinInputStreamInterface";
    // without a method table: "invalid container".
    explicit WKYRBinInputStream(void* registeredInstance);
    ~WKYRBinInputStream() override = default;

    virtual std::uint64_t curPos();
    virtual bool isPositionable();
    // Throws a deferred error before and after the call, and a count larger
    // than size before anything is written at buffer[size].
    virtual std::uint32_t readBytes(void* buffer, std::uint32_t size);
    virtual void setPos(std::uint64_t position);
    // The client's answer with a reference of the wrapper's own, or the
    // identifier kept locally when the procedure is missing.
    virtual CKYRString getPublicID();
    virtual CKYRString getSystemID();
    virtual void setIDs(const CKYRString& systemId, const CKYRString& publicId);
    // 0 when the procedure is missing.
    virtual std::uint32_t progressInBytes(std::uint32_t bytes);

private:
    CKYRString publicId_;
    CKYRString systemId_;
};

class WKYRBinOutputStream : public WKYRClient<KYR_OUT_METHODS> {
public:
    WKYRBinOutputStream(void* instance, const MOKProc* factory, const MOKProc* methods);
    ~WKYRBinOutputStream() override = default;

    // The bytes the client took (it may answer more than count: callers check).
    // Throws a deferred error before and after the call.
    virtual std::uint32_t write(const void* bytes, std::uint32_t count);
    virtual void close();
    virtual CKYRString getPublicID();
    virtual CKYRString getSystemID();
    virtual void setIDs(const CKYRString& systemId, const CKYRString& publicId);

private:
    CKYRString publicId_;
    CKYRString systemId_;
};

}  // namespace MOK_T_NMT

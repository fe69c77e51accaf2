// The client side of string containers: CKYRString over any string container
// (this library's strings or another component's), the factory table of
// "ZKYRNewStringInterface", and the helper singleton that caches both.
#pragma once

#include "component/broker/holders.h"
#include "component/broker/lazy.h"
#include "kyr/strings.h"

namespace MOK_T_NMT {

class CKYRStringHelper : public MOKHelper {
public:
    CKYRStringHelper() : MOKHelper(8) {}
    void terminate() override;
    void forget() override;
};
CKYRStringHelper& stringHelper();

// Factory positions: NewUTF16, NewUTF8, NewFromAppend, A_ConvertToPCDATA.
enum StringFactoryRow { kFactoryNewUTF16, kFactoryNewUTF8, kFactoryNewFromAppend, kFactoryToPCDATA };
// The factory table, fetched again when the broker's unregister count moved;
// null while "ZKYRNewStringInterface" cannot be had.
const MOKProc* getStringFactory();
// The same, also recorded as the helper's cached factory pointer.
bool hasStringFactory();

class CKYRString {
public:
    CKYRString() = default;
    // Takes a reference of its own, then attaches.
    explicit CKYRString(MOKContainer container);
    // Takes over the caller's reference (null gives a null wrapper).
    static CKYRString adopt(MOKContainer container);

    // The method table for the container's signature; none: "invalid container".
    void attach();

    // The UTF-8 (UTF-16) text, converting a string of the other encoding into
    // a new string container that this wrapper then holds; null for a null
    // container or a string without text. Valid while the wrapper holds it.
    const char* getCString();
    const char16_t* getWString();
    std::uint64_t getSize(KYR_CharSelector selector) const;
    KYR_CharSelector getCharSelector() const;
    bool equals(const CKYRString& other) const;
    // The factory's NewFromAppend; a null wrapper when the factory is missing.
    static CKYRString fromAppend(const CKYRString& front, const CKYRString& back, KYR_CharSelector selector);

    MOKContainer container() const { return container_.get(); }
    explicit operator bool() const { return container_.get() != nullptr; }
    // Gives the reference to the caller.
    MOKContainer release()
    {
        table_ = nullptr;
        return container_.release();
    }

private:
    template <typename P>
    P method(int i) const;
    ContainerRef container_;
    MOKVTabGeneric* table_ = nullptr;
};

// New string containers through the factory; a returned error is thrown; a
// missing factory gives a null wrapper.
CKYRString newStringUTF8(const char* text, std::uint64_t size, KYR_CharSelector selector);
CKYRString newStringUTF16(const char16_t* units, std::uint64_t size, KYR_CharSelector selector);
// UTF-8 text up to its zero byte; null text gives a selector-0 string.
CKYRString newStringUTF8(const char* text);

}  // namespace MOK_T_NMT

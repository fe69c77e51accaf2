// CKYRString, the string factory table and CKYRStringHelper.
#include "component/api/stringclient.h"

#include "component/api/hostmemory.h"
#include "component/broker/error.h"

#include <cstring>
#include <utility>

namespace MOK_T_NMT {

namespace {
using kyr::mok::procAs;

// Wraps string containers from this library or another component so that callers can read, compare
// and build them without knowing which procedures serve them. A wrapper pairs one container
// reference with the method table found for it, and calls on a null wrapper end before that table
// is touched. New strings come from the broker's factory table, which the file shares and the
// helper drops. Reading text in the other encoding goes through that factory and swaps the
// wrapper's container for the converted one.
enum StringMethodRow { kEquals, kNotEquals, kGetCharSelector, kGetSize, kCopyUTF16, kCopyUTF8, kCStr, kWStr };
// Row order must follow StringMethodRow, since method() indexes the fetched procedures by that
// enum; a swapped pair would be called through the wrong signature.
constexpr ProcName kStringMethods[8] = {
    {"operatorEquals", "KYRString_operatorEqualsMeth"},
    {"operatorNotEquals", "KYRString_operatorNotEqualsMeth"},
    {"getCharSelector", "KYRString_getCharSelectorMeth"},
    {"getSize", "KYRString_getSizeMeth"},
    {"copyUTF16", "KYRString_copyUTF16Meth"},
    {"copyUTF8", "KYRString_copyUTF8Meth"},
    {"c_str", "KYRString_c_strMeth"},
    {"w_str", "KYRString_w_strMeth"},
};
// Kept in the order of StringFactoryRow: kFactoryNewFromAppend is position 2, so NewFromAppend
// must stay third.
constexpr ProcName kFactoryRows[4] = {
    {"NewUTF16", "KYRNewString_NewUTF16"},
    {"NewUTF8", "KYRNewString_NewUTF8"},
    {"NewFromAppend", "KYRNewString_NewFromAppend"},
    {"A_ConvertToPCDATA", "KYRNewString_A_ConvertToPCDATA"},
};

int fillStringMethods(MOKContainer container, MOKProc* out, bool required)
{
    return fetchInstanceProcs(kStringMethods, 8, container, required, out);
}

MOKFactoryTable<4> factoryTable;
}  // namespace

void CKYRStringHelper::terminate()
{
    // The factory table lives in this file, out of the base class's reach, so it has to be dropped
    // here.
    factoryTable.forget();
    factory() = nullptr;
    MOKHelper::terminate();
}

void CKYRStringHelper::forget()
{
    factoryTable.forget();
    MOKHelper::forget();
}

const MOKProc* getStringFactory() { return factoryTable.get(kFactoryRows, KYR_NEW_STRING_INTERFACE); }

bool hasStringFactory()
{
    const MOKProc* table = getStringFactory();
    stringHelper().factory() = const_cast<MOKProc*>(table);
    return table != nullptr;
}

CKYRString::CKYRString(MOKContainer container) : container_(container) { attach(); }

CKYRString CKYRString::adopt(MOKContainer container)
{
    CKYRString s;
    s.container_ = ContainerRef::adopt(container);
    // A null container skips attach and gives an empty wrapper. Ownership is taken first, so if
    // attach throws, the reference goes with s.
    if (container)
        s.attach();
    return s;
}

void CKYRString::attach()
{
    table_ = getInstanceProcs(stringHelper().tables(), container_.get(), fillStringMethods);
    if (!table_)
        throwInvalidContainer();
}

template <typename P>
P CKYRString::method(int i) const
{
    // P has to be the signature of row i, and table_ must be set, which is why the callers test
    // container_ first.
    return procAs<P>(table_->procs()[i]);
}

KYR_CharSelector CKYRString::getCharSelector() const
{
    if (!container_)
        return 0;
    KYR_CharSelector selector = 0;
    checkHostError(method<KYRStringGetCharSelectorProc>(kGetCharSelector)(&selector, container_.get()));
    return selector;
}

std::uint64_t CKYRString::getSize(KYR_CharSelector selector) const
{
    if (!container_)
        return 0;
    std::uint64_t size = 0;
    checkHostError(method<KYRStringGetSizeProc>(kGetSize)(&size, container_.get(), selector));
    return size;
}

const char* CKYRString::getCString()
{
    if (!container_)
        return nullptr;
    const char* text = nullptr;
    checkHostError(method<KYRStringCStrProc>(kCStr)(&text, container_.get()));
    if (text)
        return text;
    KYR_CharSelector selector = getCharSelector();
    if (selector == 0)
        return nullptr;
    if (selector == KYR_CHARSEL_UTF16) {
        // The size is asked for in the target encoding, because the lengths differ: a euro sign is
        // one UTF-16 unit but three UTF-8 bytes.
        std::uint64_t size = getSize(KYR_CHARSEL_UTF8);
        HostBlock buffer(size);
        std::uint64_t copied = 0;
        checkHostError(method<KYRStringCopyUTF8Proc>(kCopyUTF8)(&copied, container_.get(), buffer.bytes(), size));
        CKYRString made = newStringUTF8(buffer.bytes(), copied, KYR_CHARSEL_UTF8);
        if (!made)
            return nullptr;  // no factory: the wrapper keeps its string
        *this = std::move(made);
    }
    // After a conversion this call reaches the new container through its own table, because the
    // move replaced both.
    checkHostError(method<KYRStringCStrProc>(kCStr)(&text, container_.get()));
    return text;
}

const char16_t* CKYRString::getWString()
{
    if (!container_)
        return nullptr;
    const char16_t* units = nullptr;
    checkHostError(method<KYRStringWStrProc>(kWStr)(&units, container_.get()));
    if (units)
        return units;
    KYR_CharSelector selector = getCharSelector();
    if (selector == 0)
        return nullptr;
    if (selector == KYR_CHARSEL_UTF8) {
        std::uint64_t size = getSize(KYR_CHARSEL_UTF16);
        // The buffer takes two bytes per unit; on a 64-bit host a size of 2^63 would double to 0,
        // so it is refused first.
        if (size > SIZE_MAX / 2)
            throwOutOfMemory();
        HostBlock buffer(size * 2);
        std::uint64_t copied = 0;
        // The room is passed in units, not bytes: 5 units get a 10-byte buffer and a size of 5.
        checkHostError(method<KYRStringCopyUTF16Proc>(kCopyUTF16)(
            &copied, container_.get(), static_cast<char16_t*>(buffer.get()), size));
        CKYRString made = newStringUTF16(static_cast<char16_t*>(buffer.get()), copied, KYR_CHARSEL_UTF16);
        if (!made)
            return nullptr;
        *this = std::move(made);
    }
    checkHostError(method<KYRStringWStrProc>(kWStr)(&units, container_.get()));
    return units;
}

bool CKYRString::equals(const CKYRString& other) const
{
    // Two null wrappers are equal, and a null one differs from a filled one. A filled left side
    // asks its container, even when other is null.
    if (!container_)
        return !other.container_;
    char answer = 0;
    checkHostError(method<KYRStringEqualsProc>(kEquals)(&answer, container_.get(), other.container_.get()));
    return answer == KYR_TRUE;
}

CKYRString CKYRString::fromAppend(const CKYRString& front, const CKYRString& back, KYR_CharSelector selector)
{
    const MOKProc* factory = getStringFactory();
    if (!factory)
        return CKYRString();
    MOKContainer out = nullptr;
    // An error leaves before adopt; on success the reference in out moves into the wrapper without
    // another being taken.
    checkHostError(procAs<KYRNewStringFromAppendProc>(factory[kFactoryNewFromAppend])(&out, front.container(),
                                                                                   back.container(), selector));
    return adopt(out);
}

CKYRString newStringUTF8(const char* text, std::uint64_t size, KYR_CharSelector selector)
{
    const MOKProc* factory = getStringFactory();
    if (!factory)
        return CKYRString();
    MOKContainer out = nullptr;
    checkHostError(procAs<KYRNewStringUTF8Proc>(factory[kFactoryNewUTF8])(&out, text, size, selector));
    return CKYRString::adopt(out);
}

CKYRString newStringUTF16(const char16_t* units, std::uint64_t size, KYR_CharSelector selector)
{
    const MOKProc* factory = getStringFactory();
    if (!factory)
        return CKYRString();
    MOKContainer out = nullptr;
    checkHostError(procAs<KYRNewStringUTF16Proc>(factory[kFactoryNewUTF16])(&out, units, size, selector));
    return CKYRString::adopt(out);
}

CKYRString newStringUTF8(const char* text)
{
    return newStringUTF8(text, text ? std::strlen(text) : 0, KYR_CHARSEL_UTF8);
}

}  // namespace MOK_T_NMT

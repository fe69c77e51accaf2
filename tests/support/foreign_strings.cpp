// The foreign string implementation: objects hold their text as bytes in
// their own encoding and live in containers of class "KYRString".
#include "foreign_strings.h"

#include "host/broker.h"
#include "kyr/strings.h"

#include <cstring>
#include <string>

namespace kyr::test {

namespace {
// Gives the current broker a second string implementation whose objects sit behind containers, so
// the string procedures first get the stored object back through of(). The creating procedures end
// in make(), which counts the object and hands it to the broker with its deleter, while in()
// yields the text in the encoding asked for. A table ties the procedures to interface and method
// names; constructing ForeignStrings registers them and destroying it takes them away. Both counts
// are static, so they carry on across instances.
std::size_t madeCount = 0;
std::size_t aliveCount = 0;

struct Foreign {
    // Is 0 for a string made from null text, which has no bytes to convert.
    KYR_CharSelector selector;
    std::string bytes;  // UTF-8 bytes, or UTF-16 units as bytes
};

host::StandInBroker& b() { return *host::StandInBroker::current(); }

Foreign* of(MOKContainer c)
{
    // Stays null when the lookup sets nothing, and in() reads null as empty text. The error is
    // released below, so a null result is the only sign of failure a caller sees.
    void* instance = nullptr;
    MOKStringAtom cls = b().newAtom(KYR_STRING_CLASS);
    MOKError e = b().nGetInstance(&instance, c, cls);
    b().deleteAtom(cls);
    b().releaseError(e);
    return static_cast<Foreign*>(instance);
}

// ASCII-only conversions between the two encodings.
std::string widen(const std::string& utf8)
{
    std::string out;
    for (char c : utf8) {
        // Going through unsigned char keeps a byte above 0x7F from being sign-extended: 0xC3
        // becomes 0x00C3, not 0xFFC3.
        char16_t u = static_cast<unsigned char>(c);
        out.append(reinterpret_cast<const char*>(&u), 2);
    }
    return out;
}
std::string narrow(const std::string& utf16)
{
    std::string out;
    // Steps by whole units, so an odd last byte is dropped: five bytes give two characters.
    for (std::size_t i = 0; i + 1 < utf16.size(); i += 2) {
        char16_t u;
        std::memcpy(&u, utf16.data() + i, 2);
        out += static_cast<char>(u);
    }
    return out;
}
std::string in(const Foreign* f, KYR_CharSelector selector)
{
    if (!f || f->selector == 0 || f->selector == selector)
        return f ? f->bytes : std::string();
    return selector == KYR_CHARSEL_UTF8 ? narrow(f->bytes) : widen(f->bytes);
}

MOKError make(MOKContainer* out, Foreign* f)
{
    // This count only grows, while the deleter below lowers the other one, so a test can compare
    // alive() before and after to see that its strings were released.
    ++madeCount;
    ++aliveCount;
    MOKStringAtom cls = b().newAtom(KYR_STRING_CLASS);
    MOKStringAtom iface = b().newAtom(KYR_STRING_INTERFACE);
    MOKError e = b().newFullContainer(
        out, f, cls,
        [](void* p) {
            delete static_cast<Foreign*>(p);
            --aliveCount;
        },
        iface);
    b().deleteAtom(cls);
    b().deleteAtom(iface);
    return e;
}

MOKError newUTF8(MOKContainer* out, const char* text, uint64_t size, KYR_CharSelector selector)
{
    std::string bytes = text ? std::string(text, size) : std::string();
    return make(out, new Foreign{text ? selector : 0, selector == KYR_CHARSEL_UTF16 ? widen(bytes) : bytes});
}
MOKError newUTF16(MOKContainer* out, const char16_t* text, uint64_t size, KYR_CharSelector selector)
{
    // The size is in bytes, not units, and is rounded down to a whole unit: 5 keeps 4 bytes.
    std::string bytes = text ? std::string(reinterpret_cast<const char*>(text), size & ~uint64_t(1)) : std::string();
    return make(out, new Foreign{text ? selector : 0, selector == KYR_CHARSEL_UTF8 ? narrow(bytes) : bytes});
}
MOKError fromAppend(MOKContainer* out, MOKContainer front, MOKContainer back, KYR_CharSelector selector)
{
    Foreign* f = of(front);
    // With selector 0 the result takes the front string's encoding: UTF-8 "ab" and UTF-16 "c" give
    // UTF-8 "abc". The front must be a foreign string, since its selector is read here.
    KYR_CharSelector s = selector ? selector : f->selector;
    return make(out, new Foreign{s, in(f, s) + in(of(back), s)});
}
MOKError refuse() { return b().newError("foreign strings: not offered", "FOREIGN", 1, nullptr, nullptr); }

MOKError equals(char* out, MOKContainer self, MOKContainer other)
{
    // The other text is converted to this string's encoding before the bytes are compared, so "ab"
    // in UTF-8 equals "ab" in UTF-16.
    Foreign* f = of(self);
    *out = in(of(other), f->selector) == f->bytes ? KYR_TRUE : 0;
    return nullptr;
}
MOKError notEquals(char* out, MOKContainer self, MOKContainer other)
{
    equals(out, self, other);
    *out = *out ? 0 : KYR_TRUE;
    return nullptr;
}
MOKError getCharSelector(KYR_CharSelector* out, MOKContainer self)
{
    *out = of(self)->selector;
    return nullptr;
}
MOKError getSize(uint64_t* out, MOKContainer self, KYR_CharSelector selector)
{
    *out = in(of(self), selector).size();
    return nullptr;
}
MOKError copyUTF16(uint64_t* count, MOKContainer self, char16_t* buffer, uint64_t maximum)
{
    // The maximum and the count are bytes here too, and no terminator is added: "abc" is six bytes
    // in UTF-16, so a maximum of 4 copies "ab" and answers 4.
    std::string t = in(of(self), KYR_CHARSEL_UTF16);
    *count = t.size() < maximum ? t.size() : maximum;
    std::memcpy(static_cast<void*>(buffer), t.data(), *count);
    return nullptr;
}
MOKError copyUTF8(uint64_t* count, MOKContainer self, char* buffer, uint64_t maximum)
{
    std::string t = in(of(self), KYR_CHARSEL_UTF8);
    *count = t.size() < maximum ? t.size() : maximum;
    std::memcpy(buffer, t.data(), *count);
    return nullptr;
}
// Only a UTF-8 string answers c_str and only a UTF-16 one w_str; the stored
// bytes stay put while the object lives.
MOKError cStr(const char** out, MOKContainer self)
{
    Foreign* f = of(self);
    *out = f->selector == KYR_CHARSEL_UTF8 ? f->bytes.c_str() : nullptr;
    return nullptr;
}
MOKError wStr(const char16_t** out, MOKContainer self)
{
    Foreign* f = of(self);
    if (f->selector == KYR_CHARSEL_UTF16) {
        // A UTF-16 reader needs two zero bytes at the end, where std::string promises one. The
        // text grows by two zeros and is cut back, so that "ab" still has size 4 for getSize and
        // equals.
        f->bytes.reserve(f->bytes.size() + 2);
        f->bytes.push_back(0);
        f->bytes.push_back(0);
        f->bytes.resize(f->bytes.size() - 2);
        *out = reinterpret_cast<const char16_t*>(f->bytes.c_str());
    } else {
        *out = nullptr;
    }
    return nullptr;
}

template <typename F>
MOKProc asProc(F f)
{
    // The cast drops the signature, so the compiler cannot check a row against its method; whoever
    // calls the procedure must cast it back to its real type.
    return reinterpret_cast<MOKProc>(f);
}

struct Row {
    const char* iface;
    const char* method;
    const char* proc;
    MOKProc f;
};
const Row rows[] = {
    {KYR_NEW_STRING_INTERFACE, "NewUTF16", "KYRNewString_NewUTF16", asProc(newUTF16)},
    {KYR_NEW_STRING_INTERFACE, "NewUTF8", "KYRNewString_NewUTF8", asProc(newUTF8)},
    {KYR_NEW_STRING_INTERFACE, "NewFromAppend", "KYRNewString_NewFromAppend", asProc(fromAppend)},
    {KYR_NEW_STRING_INTERFACE, "A_ConvertToPCDATA", "KYRNewString_A_ConvertToPCDATA", asProc(refuse)},
    {KYR_STRING_INTERFACE, "operatorEquals", "KYRString_operatorEqualsMeth", asProc(equals)},
    {KYR_STRING_INTERFACE, "operatorNotEquals", "KYRString_operatorNotEqualsMeth", asProc(notEquals)},
    {KYR_STRING_INTERFACE, "getCharSelector", "KYRString_getCharSelectorMeth", asProc(getCharSelector)},
    {KYR_STRING_INTERFACE, "getSize", "KYRString_getSizeMeth", asProc(getSize)},
    {KYR_STRING_INTERFACE, "copyUTF16", "KYRString_copyUTF16Meth", asProc(copyUTF16)},
    {KYR_STRING_INTERFACE, "copyUTF8", "KYRString_copyUTF8Meth", asProc(copyUTF8)},
    {KYR_STRING_INTERFACE, "c_str", "KYRString_c_strMeth", asProc(cStr)},
    {KYR_STRING_INTERFACE, "w_str", "KYRString_w_strMeth", asProc(wStr)},
};
}  // namespace

ForeignStrings::ForeignStrings()
{
    for (const Row& r : rows)
        b().registerProc(r.iface, r.method, r.proc, r.f);
}

ForeignStrings::~ForeignStrings()
{
    // The broker may already be gone when the fixture is destroyed, and then there is nothing to
    // unregister.
    if (host::StandInBroker* broker = host::StandInBroker::current()) {
        broker->unregisterInterface(KYR_STRING_INTERFACE);
        broker->unregisterInterface(KYR_NEW_STRING_INTERFACE);
    }
}

std::size_t ForeignStrings::made() { return madeCount; }
std::size_t ForeignStrings::alive() { return aliveCount; }

}  // namespace kyr::test

// The library's own string objects (KYRString, KYRStringImpl) and the fifteen
// procedures of the two string interfaces registered over them.
#pragma once

#include "kyr/strings.h"

#include <cstdint>

namespace MOK_T_NMT {

// The interface of a string object; the text never changes after construction.
class KYRString {
public:
    virtual ~KYRString() = default;
    virtual void getCharSelector(KYR_CharSelector* out) const = 0;
    // Bytes of the text in the asked encoding, without terminator.
    virtual void getSize(std::uint64_t* out, KYR_CharSelector selector) const = 0;
    // Copy at most maximum bytes, no terminator; a character may be cut.
    virtual void copyUTF8(std::uint64_t* count, char* buffer, std::uint64_t maximum) const = 0;
    virtual void copyUTF16(std::uint64_t* count, char16_t* buffer, std::uint64_t maximum) const = 0;
    // The stored text in its own encoding, else null.
    virtual void c_str(const char** out) const = 0;
    virtual void w_str(const char16_t** out) const = 0;
};

// The object and its buffer live in host memory, so that a string the host
// releases after the library stopped is freed through the host directly.
class KYRStringImpl final : public KYRString {
public:
    struct FromUtf16 {};
    // Text of size bytes made into the selector's encoding; null text gives
    // selector 0. Throws the errors of the string interfaces.
    KYRStringImpl(const char* text, std::uint64_t size, KYR_CharSelector selector);
    KYRStringImpl(FromUtf16, const char16_t* units, std::uint64_t size, KYR_CharSelector selector);
    ~KYRStringImpl() override;
    KYRStringImpl(const KYRStringImpl&) = delete;
    KYRStringImpl& operator=(const KYRStringImpl&) = delete;

    static void* operator new(std::size_t size);
    static void operator delete(void* block) noexcept;

    void getCharSelector(KYR_CharSelector* out) const override { *out = selector_; }
    void getSize(std::uint64_t* out, KYR_CharSelector selector) const override;
    void copyUTF8(std::uint64_t* count, char* buffer, std::uint64_t maximum) const override;
    void copyUTF16(std::uint64_t* count, char16_t* buffer, std::uint64_t maximum) const override;
    void c_str(const char** out) const override;
    void w_str(const char16_t** out) const override;

    // 'T' into out when the other container's string has the same text.
    void equals(char* out, MOKContainer other) const;

    KYR_CharSelector selector() const { return selector_; }
    std::uint64_t size() const { return size_; }
    const void* data() const { return data_; }

private:
    KYR_CharSelector selector_ = 0;
    std::uint64_t size_ = 0;
    void* data_ = nullptr;  // text and terminator, host memory; null for selector 0
};

// Both string interfaces: 1 only when both tables were accepted.
int registerStringInterfaces();
void unregisterStringInterfaces();

}  // namespace MOK_T_NMT

// KYRStringImpl: construction with its UTF checks and conversions, sizes,
// copies, comparison, and the registered string procedures.
#include "component/api/kyrstring.h"

#include "component/api/hostmemory.h"
#include "component/api/stringclient.h"
#include "component/api/utfconv.h"
#include "component/broker/client.h"
#include "component/broker/error.h"

#include <cstring>
#include <iterator>

namespace MOK_T_NMT {

namespace {
// Converts text to the asked encoding once, at construction, and keeps it in one host memory block
// that later reads measure, copy or compare. The procedures at the end take containers: stringOf
// finds the object inside, the matching KYRStringImpl method does the work, and mokBoundary turns
// a thrown error into the returned MOKError. New strings travel the other way, through deliver,
// which hands the object to a container that destroys it later. Sizes are counted in bytes for
// both encodings, so UTF-16 code halves and doubles them around unit counts.
[[noreturn]] void badSelector() { throwNewError("KYR: bad character selector parameter", "KYR", 2); }

// Never returns null: failure throws. A request for 0 bytes asks for 1, so a null block can only
// mean that memory ran out. The SIZE_MAX test matters where size_t is narrower than 64 bits and
// the cast would cut the size.
void* hostAlloc(std::uint64_t size)
{
    if (size > SIZE_MAX)
        throwOutOfMemory();
    void* block = host::memAlloc(size ? static_cast<std::size_t>(size) : 1);
    if (!block)
        throwOutOfMemory();
    return block;
}

std::uint64_t smaller(std::uint64_t a, std::uint64_t b) { return a < b ? a : b; }
}  // namespace

void* KYRStringImpl::operator new(std::size_t size) { return hostAlloc(size); }
void KYRStringImpl::operator delete(void* block) noexcept { host::memFree(block); }

// Null text returns before the selector is looked at, leaving selector 0, size 0 and no buffer.
// Empty but non-null text is different: it gets the asked selector and a buffer holding only the
// terminator.
KYRStringImpl::KYRStringImpl(const char* text, std::uint64_t size, KYR_CharSelector selector)
{
    if (!text)
        return;
    if (selector == KYR_CHARSEL_UTF8) {
        // Checked before anything is allocated, so text refused here leaves no buffer behind.
        checkUtf8(text, size);
        // At SIZE_MAX, size + 1 could wrap to 0, and the copy would then run past a one-byte
        // block.
        if (size == SIZE_MAX)
            throwOutOfMemory();
        data_ = hostAlloc(size + 1);
        std::memcpy(data_, text, static_cast<std::size_t>(size));
        static_cast<char*>(data_)[size] = 0;
    } else if (selector == KYR_CHARSEL_UTF16) {
        // Counting first gives the exact buffer size. The two UTF-8 bytes of U+00E9 count as 1
        // unit, so 4 bytes are allocated with the terminator and the stored size becomes 2.
        std::uint64_t units = countUtf16Units(text, size);
        // Keeps (units + 1) * 2 within size_t: the largest count let through is SIZE_MAX / 2 - 1,
        // which needs SIZE_MAX - 1 bytes.
        if (units >= SIZE_MAX / 2)
            throwOutOfMemory();
        data_ = hostAlloc((units + 1) * 2);
        writeUtf16Units(text, size, static_cast<char16_t*>(data_));
        size = units * 2;
    } else {
        badSelector();
    }
    selector_ = selector;
    size_ = size;
}

// Here size is the byte length of UTF-16 text, not its unit count. An odd last byte is dropped:
// size 5 gives count 2 and, for a UTF-16 string, a stored size of 4.
KYRStringImpl::KYRStringImpl(FromUtf16, const char16_t* units, std::uint64_t size, KYR_CharSelector selector)
{
    if (!units)
        return;
    std::uint64_t count = size / 2;
    if (selector == KYR_CHARSEL_UTF16) {
        if (count >= SIZE_MAX / 2)
            throwOutOfMemory();
        data_ = hostAlloc((count + 1) * 2);
        std::memcpy(data_, units, static_cast<std::size_t>(count * 2));
        static_cast<char16_t*>(data_)[count] = 0;
        size = count * 2;
    } else if (selector == KYR_CHARSEL_UTF8) {
        // The first call, with no buffer, only measures; the second writes into a block of that
        // length plus one. The stored size leaves the extra byte out.
        std::uint64_t length = convertUtf16ToUtf8(units, count, nullptr, 0);
        data_ = hostAlloc(length + 1);
        convertUtf16ToUtf8(units, count, static_cast<char*>(data_), length + 1);
        size = length;
    } else {
        badSelector();
    }
    selector_ = selector;
    size_ = size;
}

KYRStringImpl::~KYRStringImpl() { host::memFree(data_); }

// A string with selector 0 answers 0 whatever encoding is asked for. When the encodings differ the
// converted length is worked out without storing the conversion: the 3 UTF-8 bytes of U+20AC are 1
// UTF-16 unit, so the answer is 2.
void KYRStringImpl::getSize(std::uint64_t* out, KYR_CharSelector selector) const
{
    if (selector_ == 0)
        *out = 0;
    else if (selector == selector_)
        *out = size_;
    else if (selector == KYR_CHARSEL_UTF8)
        *out = convertUtf16ToUtf8(static_cast<const char16_t*>(data_), size_ / 2, nullptr, 0);
    else if (selector == KYR_CHARSEL_UTF16)
        *out = 2 * countUtf16Units(static_cast<const char*>(data_), size_);
    else
        throwNewError("KYR: Bogus KYR_CharSelector", "KYR", 6);
}

// For a UTF-16 string a temporary UTF-8 one is built and asked instead. Its selector is UTF-8, so
// the nested call takes the first branch and goes no deeper. The whole text is converted on every
// such call, however small maximum is.
void KYRStringImpl::copyUTF8(std::uint64_t* count, char* buffer, std::uint64_t maximum) const
{
    *count = 0;
    if (selector_ == KYR_CHARSEL_UTF8) {
        *count = smaller(maximum, size_);
        std::memcpy(buffer, data_, static_cast<std::size_t>(*count));
    } else if (selector_ == KYR_CHARSEL_UTF16) {
        KYRStringImpl copy(FromUtf16{}, static_cast<const char16_t*>(data_), size_, KYR_CHARSEL_UTF8);
        copy.copyUTF8(count, buffer, maximum);
    }
}

// Both maximum and the count are bytes, not units, so a caller with room for 8 units passes 16. An
// odd maximum can end the copy in the middle of a unit.
void KYRStringImpl::copyUTF16(std::uint64_t* count, char16_t* buffer, std::uint64_t maximum) const
{
    *count = 0;
    if (selector_ == KYR_CHARSEL_UTF16) {
        *count = smaller(maximum, size_);
        std::memcpy(static_cast<void*>(buffer), data_, static_cast<std::size_t>(*count));
    } else if (selector_ == KYR_CHARSEL_UTF8) {
        KYRStringImpl copy(static_cast<const char*>(data_), size_, KYR_CHARSEL_UTF16);
        copy.copyUTF16(count, buffer, maximum);
    }
}

void KYRStringImpl::c_str(const char** out) const
{
    *out = selector_ == KYR_CHARSEL_UTF8 ? static_cast<const char*>(data_) : nullptr;
}

void KYRStringImpl::w_str(const char16_t** out) const
{
    *out = selector_ == KYR_CHARSEL_UTF16 ? static_cast<const char16_t*>(data_) : nullptr;
}

void KYRStringImpl::equals(char* out, MOKContainer other) const
{
    *out = 0;
    // A container that yields no string object compares as unequal, whereas stringOf would throw.
    auto* that = static_cast<const KYRString*>(getObject(other, KYR_STRING_CLASS));
    if (!that)
        return;
    KYR_CharSelector theirs = 0;
    that->getCharSelector(&theirs);
    std::uint64_t size = 0;
    const void* bytes = nullptr;
    // Declared outside the branch because bytes may point into its text until the final
    // comparison.
    CKYRString converted;
    // Two strings with selector 0 also come this way and end up equal, both having size 0.
    if (theirs == selector_) {
        that->getSize(&size, selector_);
        const char* c = nullptr;
        const char16_t* w = nullptr;
        // The getter for the other encoding just answers null, so both can be asked and the right
        // pointer picked afterwards.
        that->c_str(&c);
        that->w_str(&w);
        bytes = selector_ == KYR_CHARSEL_UTF8 ? static_cast<const void*>(c) : static_cast<const void*>(w);
    } else {
        // A string made from null text therefore differs from an empty encoded one, although both
        // have size 0.
        if (selector_ == 0 || theirs == 0)
            return;
        // The other text is brought into this string's encoding, so that sizes and bytes can be
        // compared directly.
        converted = CKYRString(other);
        bytes = selector_ == KYR_CHARSEL_UTF8 ? static_cast<const void*>(converted.getCString())
                                              : static_cast<const void*>(converted.getWString());
        size = converted.getSize(selector_);
    }
    // Must come before memcmp, which reads size bytes from both sides.
    if (size != size_)
        return;
    // Size 0 is settled without touching the pointers, which are null for strings with selector 0.
    if (size == 0 || (bytes && data_ && std::memcmp(bytes, data_, static_cast<std::size_t>(size)) == 0))
        *out = KYR_TRUE;
}

namespace {
// The object stays the container's; callers use the pointer only while the container lives and
// never delete it.
KYRString* stringOf(MOKContainer container)
{
    auto* s = static_cast<KYRString*>(getObject(container, KYR_STRING_CLASS));
    if (!s)
        throwInvalidContainer();
    return s;
}

// Passed to the host as the container's destructor. The delete runs KYRStringImpl's own operator
// delete, so the object's memory returns to the host too.
void destroyString(void* instance) { delete static_cast<KYRStringImpl*>(instance); }

// Puts a new string object into a new container of class "KYRString".
void deliver(MOKContainer* out, KYRStringImpl* object)
{
    // The object already exists when deliver is called, so it has to be freed before the error is
    // thrown.
    if (!out) {
        delete object;
        throwNewError("KYR: bad output parameter pointer", "KYR", 2);
    }
    *out = nullptr;
    // Ownership passes to the container only when newFullContainer succeeds; until then each
    // failure deletes the object here. The names are acquired first because their atoms are
    // arguments of that call.
    try {
        CKYRStringHelper& h = stringHelper();
        h.acquireNames(KYR_STRING_CLASS, KYR_STRING_INTERFACE);
        checkHostError(host::newFullContainer(out, object, h.className()->atom(), destroyString,
                                              h.interfaceName()->atom()));
    } catch (...) {
        delete object;
        throw;
    }
}

MOKError newUTF16(MOKContainer* out, const char16_t* text, std::uint64_t size, KYR_CharSelector selector)
{
    // The string is constructed before deliver looks at out, so a bad selector or bad text is
    // reported ahead of a null output pointer.
    return mokBoundary([&] { deliver(out, new KYRStringImpl(KYRStringImpl::FromUtf16{}, text, size, selector)); });
}

MOKError newUTF8(MOKContainer* out, const char* text, std::uint64_t size, KYR_CharSelector selector)
{
    return mokBoundary([&] { deliver(out, new KYRStringImpl(text, size, selector)); });
}

// Always fails. "OZM" is among the components whose errors skip the client's handlers.
MOKError convertToPCDATAObsolete()
{
    return mokBoundary([] { throwNewError("KYR: Not implemented: Obsolete KYRString::ConvertToPCDATA", "OZM", 0); });
}

// Measures both texts in the chosen encoding, copies them one after the other into a single buffer
// and makes the result from that. Selector 0 means the front string's encoding; if the front has
// none either, the call fails even when the back has text.
void newStringFromAppend(MOKContainer* out, MOKContainer front, MOKContainer back, KYR_CharSelector selector)
{
    if (!front)
        throwNewError("KYRString::NewFromAppend bad front", "KYR", 2);
    if (!back)
        throwNewError("KYRString::NewFromAppend bad back", "KYR", 2);
    if (!out)
        throwNewError("KYR: bad output parameter pointer", "KYR", 2);
    *out = nullptr;
    KYRString* f = stringOf(front);
    KYRString* b = stringOf(back);
    if (selector == 0)
        f->getCharSelector(&selector);
    if (selector == 0)
        throwNewError("KYRString::NewFromAppend bad fSel", "KYR", 2);
    std::uint64_t frontSize = 0;
    std::uint64_t backSize = 0;
    f->getSize(&frontSize, selector);
    b->getSize(&backSize, selector);
    std::uint64_t total = frontSize + backSize;
    // Unsigned addition wraps on overflow, which shows as a sum smaller than one of its parts.
    if (total < frontSize)
        throwOutOfMemory();
    // Two empty strings give no container at all: the call succeeds with *out null.
    if (total == 0)
        return;
    CKYRString made;
    if (selector == KYR_CHARSEL_UTF8) {
        HostBlock buffer(total);
        std::uint64_t first = 0;
        std::uint64_t second = 0;
        f->copyUTF8(&first, buffer.bytes(), total);
        b->copyUTF8(&second, buffer.bytes() + first, total - first);
        made = newStringUTF8(buffer.bytes(), first + second, selector);
    } else {
        // Only UTF-16 arrives here, since getSize throws for an unknown selector unless the string
        // has no text, and two such strings gave total 0. The test keeps total * 2 from
        // overflowing.
        if (total > SIZE_MAX / 2)
            throwOutOfMemory();
        HostBlock buffer(total * 2);
        auto* units = static_cast<char16_t*>(buffer.get());
        std::uint64_t first = 0;
        std::uint64_t second = 0;
        f->copyUTF16(&first, units, total * 2);
        // Rounds down to whole units so that the back text starts on a unit boundary. With "ab"
        // and "c", first is 4, the back goes to units + 2, second is 2 and the new string gets 6
        // bytes.
        first &= ~std::uint64_t(1);
        b->copyUTF16(&second, units + first / 2, total * 2 - first);
        made = newStringUTF16(units, (first + second) & ~std::uint64_t(1), selector);
    }
    *out = made.release();
}

MOKError newFromAppend(MOKContainer* out, MOKContainer front, MOKContainer back, KYR_CharSelector selector)
{
    return mokBoundary([&] { newStringFromAppend(out, front, back, selector); });
}

// The escaped text is built in one buffer and made into one string.
void convertToPCDATA(MOKContainer input, MOKContainer* out)
{
    if (!out)
        throwNewError("KYR: bad output parameter pointer", "KYR", 2);
    *out = nullptr;
    if (!input)
        throwNewError("KYR: bad input string parameter", "KYR", 2);
    CKYRString source(input);
    const char16_t* units = source.getWString();
    if (!units)
        throwNewError("KYR: source string bogus.", "KYR", 2);
    static const char hex[] = "0123456789ABCDEF";
    HostBuffer text;
    // Stops at the first zero unit, so the text is read as terminated, not by its size.
    for (; *units; ++units) {
        char16_t u = *units;
        switch (u) {
        // Line feeds and carriage returns become references because an XML parser would otherwise
        // normalize them on reading.
        case u'\n': text.append("&#xA;"); break;
        case u'\r': text.append("&#xD;"); break;
        case u'"': text.append("&quot;"); break;
        case u'&': text.append("&amp;"); break;
        case u'\'': text.append("&apos;"); break;
        case u'<': text.append("&lt;"); break;
        case u'>': text.append("&gt;"); break;
        default:
            if (u < 0x80) {
                text.append(static_cast<char>(u));
            } else {
                // Always four hex digits: U+00E9 becomes "&#x00E9;". The array has no terminator,
                // so sizeof gives exactly the 8 characters. With this the output is pure ASCII and
                // thus valid UTF-8.
                char ref[] = {'&', '#', 'x', hex[(u >> 12) & 0xF], hex[(u >> 8) & 0xF], hex[(u >> 4) & 0xF],
                              hex[u & 0xF], ';'};
                text.append(ref, sizeof ref);
            }
        }
    }
    *out = newStringUTF8(text.data(), text.size(), KYR_CHARSEL_UTF8).release();
}

MOKError aConvertToPCDATA(MOKContainer input, MOKContainer* out)
{
    return mokBoundary([&] { convertToPCDATA(input, out); });
}

// Lets a procedure test its output pointer inside the call expression, before a method writes
// through it.
template <typename T>
T* checked(T* out)
{
    if (!out)
        throwNewError("KYR: bad output parameter pointer", "KYR", 2);
    return out;
}

// The cast needs the container to hold a KYRStringImpl, as deliver makes them, because equals is
// not part of the KYRString interface.
MOKError operatorEquals(char* out, MOKContainer self, MOKContainer other)
{
    return mokBoundary([&] {
        static_cast<KYRStringImpl*>(stringOf(self))->equals(checked(out), other);
    });
}
MOKError operatorNotEquals(char* out, MOKContainer self, MOKContainer other)
{
    return mokBoundary([&] {
        char equal = 0;
        // The result goes to a local first and is then inverted, so an operand that is no string
        // counts as not equal.
        static_cast<KYRStringImpl*>(stringOf(self))->equals(&equal, other);
        *checked(out) = equal == KYR_TRUE ? 0 : KYR_TRUE;
    });
}
MOKError getCharSelector(KYR_CharSelector* out, MOKContainer self)
{
    return mokBoundary([&] { stringOf(self)->getCharSelector(checked(out)); });
}
MOKError getSize(std::uint64_t* out, MOKContainer self, KYR_CharSelector selector)
{
    return mokBoundary([&] { stringOf(self)->getSize(checked(out), selector); });
}
MOKError copyUTF16(std::uint64_t* count, MOKContainer self, char16_t* buffer, std::uint64_t maximum)
{
    // A null buffer turns maximum into 0, so the call reports 0 bytes copied, not the size needed;
    // getSize answers that.
    return mokBoundary([&] { stringOf(self)->copyUTF16(checked(count), buffer, buffer ? maximum : 0); });
}
MOKError copyUTF8(std::uint64_t* count, MOKContainer self, char* buffer, std::uint64_t maximum)
{
    return mokBoundary([&] { stringOf(self)->copyUTF8(checked(count), buffer, buffer ? maximum : 0); });
}
// Never converts: a UTF-16 string answers null. The pointer leads into the string's own buffer and
// is good only while the string lives.
MOKError cStr(const char** out, MOKContainer self)
{
    return mokBoundary([&] { stringOf(self)->c_str(checked(out)); });
}
MOKError wStr(const char16_t** out, MOKContainer self)
{
    return mokBoundary([&] { stringOf(self)->w_str(checked(out)); });
}
// Fails always, like its UTF-8 partner, since a string's text is fixed at construction.
MOKError setStringUTF16()
{
    return mokBoundary([] { throwNewError("KYR: Not implemented: Obsolete KYRString::setString UTF-16", "OZM", 0); });
}
MOKError setStringUTF8()
{
    return mokBoundary([] { throwNewError("KYR: Not implemented: Obsolete KYRString::setString UTF-8", "OZM", 0); });
}

// The procedures have different signatures but share one row type, so the compiler cannot notice a
// name paired with the wrong function.
const MOKRegRow newStringRows[] = {
    {"NewUTF16", "KYRNewString_NewUTF16", asProc(newUTF16)},
    {"NewUTF8", "KYRNewString_NewUTF8", asProc(newUTF8)},
    {"ConvertToPCDATA", "KYRNewString_ConvertToPCDATA", asProc(convertToPCDATAObsolete)},
    {"NewFromAppend", "KYRNewString_NewFromAppend", asProc(newFromAppend)},
    {"A_ConvertToPCDATA", "KYRNewString_A_ConvertToPCDATA", asProc(aConvertToPCDATA)},
};
const MOKRegRow stringRows[] = {
    {"operatorEquals", "KYRString_operatorEqualsMeth", asProc(operatorEquals)},
    {"operatorNotEquals", "KYRString_operatorNotEqualsMeth", asProc(operatorNotEquals)},
    {"getCharSelector", "KYRString_getCharSelectorMeth", asProc(getCharSelector)},
    {"getSize", "KYRString_getSizeMeth", asProc(getSize)},
    {"copyUTF16", "KYRString_copyUTF16Meth", asProc(copyUTF16)},
    {"copyUTF8", "KYRString_copyUTF8Meth", asProc(copyUTF8)},
    {"c_str", "KYRString_c_strMeth", asProc(cStr)},
    {"setStringUTF16", "KYRString_setStringUTF16Meth", asProc(setStringUTF16)},
    {"setStringUTF8", "KYRString_setStringUTF8Meth", asProc(setStringUTF8)},
    {"w_str", "KYRString_w_strMeth", asProc(wStr)},
};
}  // namespace

int registerStringInterfaces()
{
    // The second table is tried only after the first was accepted.
    return registerProcTable(newStringRows, std::size(newStringRows), KYR_NEW_STRING_INTERFACE) &&
                   registerProcTable(stringRows, std::size(stringRows), KYR_STRING_INTERFACE)
               ? 1
               : 0;
}

void unregisterStringInterfaces()
{
    // Withdrawn in the reverse order of registration.
    unregisterInterface(KYR_STRING_INTERFACE);
    unregisterInterface(KYR_NEW_STRING_INTERFACE);
}

}  // namespace MOK_T_NMT

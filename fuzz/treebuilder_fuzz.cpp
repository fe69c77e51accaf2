// Fuzz target for the tree builder: the input becomes a document in one of
// the supported encodings (as it is, UTF-16 either way round, declared 8-bit
// encodings, the engine's tables, a registered handler), read in reads of
// random sizes through the parser with every callback the builder installs;
// external entities and the limit handler are answered from memory.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "engine/base/dataline.h"
#include "engine/base/encconv.h"
#include "engine/base/memory.h"
#include "engine/base/situation.h"
#include "engine/tree/clist.h"
#include "engine/tree/tree.h"
#include "engine/tree/treebuilder.h"
#include "engine/tree/vertex.h"

namespace {

struct Random {
    std::uint32_t state;
    std::uint32_t next()
    {
        state = state * 1103515245u + 12345u;
        return state >> 8;
    }
};

// A document served in reads of random sizes, with the zero byte behind
// every read that readers are promised.
class FuzzLine : public DataLine {
public:
    FuzzLine(const char* name, std::string text, Random* random) : text_(std::move(text)), random_(random)
    {
        setName(name);
    }
    int get(Situation&, char* buffer, int size) override
    {
        std::size_t n = 1 + random_->next() % 64;
        if (random_->next() % 8 == 0)
            n = 1 + random_->next() % 20000;
        n = std::min({n, text_.size() - position_, static_cast<std::size_t>(size > 0 ? size : 0)});
        std::memcpy(buffer, text_.data() + position_, n);
        buffer[n] = 0;
        position_ += n;
        return static_cast<int>(n);
    }
    int close(Situation&) override { return 0; }

private:
    std::string text_;
    std::size_t position_ = 0;
    Random* random_;
};

// Messages other than warnings stop the job, as in the host situations.
// Entities are a few fixed texts or the document itself (a few times).
class FuzzSituation : public Situation {
public:
    // Handlers are opened only with a processor; this one is never used as one.
    FuzzSituation(const std::string& document, Random* random) : document_(document), random_(random)
    {
        static char processorToken;
        setProcessor(reinterpret_cast<Processor*>(&processorToken));
    }

    void reportMessage(int type, int, const Str&, const Str&) override
    {
        if (type != MT_WARNING)
            setErrorCode(1);
    }
    DataLine* openExternalResource(const Str& uri, ResourceKind, const char*, int) override
    {
        static const char* const texts[] = {
            "<!ENTITY % p 'x'><!ENTITY e '<b>&#38;amp;</b>'><!ATTLIST a d CDATA 'v'>",
            "<?xml encoding='UTF-8'?><b xmlns:p='urn:p' p:x='1'>t</b>",
            "<?xml version='1.0' encoding='ISO-8859-2'?><c>\xB1</c>",
            "\xFE\xFF\0<\0c\0/\0>",
            "",
        };
        std::size_t pick = static_cast<std::size_t>(uri.length()) % 7;
        if (pick < 5)
            return new FuzzLine("entity", std::string(texts[pick], pick == 3 ? 10 : std::strlen(texts[pick])), random_);
        if (pick == 6 || selfOpens_ >= 3)
            return nullptr;
        ++selfOpens_;
        return new FuzzLine("entity", document_, random_);
    }
    std::uint64_t limitReached(int) override { return random_->next() % 64; }
    int dispatchDTDToken(int, int, const char* text) override
    {
        return random_->next() % 4096 == 0 || std::strlen(text) > 100000 ? 0 : 1;
    }

private:
    const std::string& document_;
    Random* random_;
    int selfOpens_ = 0;
};

// X-FUZZ: ASCII as it is, 0x80-0xBF one byte each for U+0080-U+00BF, 0xC0-0xDF
// with one more byte for U+0100-U+1FFF, 0xE0-0xEF with two more for a
// supplementary character; 0xF0 and above cannot be converted. Output goes
// at most `burst` bytes a call, so that the builder drains it.
struct FuzzEncoding {
    std::size_t burst = 4096;

    static EncHandle open(void*, Processor*, int, const char*) { return 1; }
    static int close(void*, Processor*, EncHandle) { return 0; }
    static int convert(void* self, Processor*, EncHandle, const char** input, std::size_t* inputLeft, char** output,
                       std::size_t* outputLeft)
    {
        std::size_t budget = static_cast<FuzzEncoding*>(self)->burst;
        while (*inputLeft) {
            const auto* in = reinterpret_cast<const unsigned char*>(*input);
            std::uint32_t c;
            std::size_t take;
            if (in[0] < 0xC0) {
                c = in[0];
                take = 1;
            } else if (in[0] < 0xE0) {
                take = 2;
                if (*inputLeft < take)
                    return CONV_PARTIAL;
                c = 0x100 + (((in[0] & 0x1Fu) << 8) | in[1]);
            } else if (in[0] < 0xF0) {
                take = 3;
                if (*inputLeft < take)
                    return CONV_PARTIAL;
                c = 0x10000 + (((in[0] & 0x0Fu) << 16) | (in[1] << 8) | in[2]);
            } else {
                return CONV_ILLEGAL;
            }
            char bytes[4];
            std::size_t n = encodeUtf8(c, bytes);
            if (*outputLeft < n || budget < n)
                return CONV_OUTPUT_FULL;
            std::memcpy(*output, bytes, n);
            *output += n;
            *outputLeft -= n;
            budget -= n;
            *input += take;
            *inputLeft -= take;
        }
        return CONV_DONE;
    }
    static std::size_t encodeUtf8(std::uint32_t c, char* out)
    {
        if (c < 0x80) {
            out[0] = static_cast<char>(c);
            return 1;
        }
        if (c < 0x800) {
            out[0] = static_cast<char>(0xC0 | (c >> 6));
            out[1] = static_cast<char>(0x80 | (c & 0x3F));
            return 2;
        }
        if (c < 0x10000) {
            out[0] = static_cast<char>(0xE0 | (c >> 12));
            out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out[2] = static_cast<char>(0x80 | (c & 0x3F));
            return 3;
        }
        out[0] = static_cast<char>(0xF0 | (c >> 18));
        out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[3] = static_cast<char>(0x80 | (c & 0x3F));
        return 4;
    }
};

// The body read as UTF-8 where it is (a byte that starts no character stands
// for itself), in UTF-16 units.
void appendUtf16(std::string& out, const std::uint8_t* p, std::size_t size, bool bigEndian)
{
    auto unit = [&](std::uint32_t u) {
        char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    };
    for (std::size_t i = 0; i < size;) {
        std::uint32_t c = p[i];
        std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (n > 1 && i + n <= size) {
            c &= 0x3Fu >> (n - 1);
            for (std::size_t k = 1; k < n; ++k)
                c = (c << 6) | (p[i + k] & 0x3Fu);
        } else {
            n = 1;
        }
        i += n;
        if (c >= 0x10000 && c < 0x110000) {
            c -= 0x10000;
            unit(0xD800 | (c >> 10));
            unit(0xDC00 | (c & 0x3FF));
        } else {
            unit(c & 0xFFFF);
        }
    }
}

// The document for an encoding choice (1 to 11) and the input's body.
std::string makeDocument(unsigned choice, const std::uint8_t* body, std::size_t size)
{
    static const char* const declared[] = {"ISO-8859-1", "US-ASCII", "ISO-8859-2", "windows-1250",
                                           "X-FUZZ",     "UTF-8",    "X-NONE"};
    std::string out;
    switch (choice) {
    case 1:
    case 2:
        out = choice == 1 ? "\xFF\xFE" : "\xFE\xFF";
        appendUtf16(out, body, size, choice == 2);
        break;
    case 3:
    case 4: {
        const char* decl = "<?xml version='1.0' encoding='UTF-16'?>";
        appendUtf16(out, reinterpret_cast<const std::uint8_t*>(decl), std::strlen(decl), choice == 4);
        appendUtf16(out, body, size, choice == 4);
        break;
    }
    default:
        out = std::string("<?xml version='1.0' encoding='") + declared[(choice - 5) % 7] + "'?>";
        out.append(reinterpret_cast<const char*>(body), size);
        break;
    }
    return out;
}

// The engine's memory road over malloc, as a host would install it.
void* allocate(std::size_t size) { return std::malloc(size ? size : 1); }
void* reallocate(void* block, std::size_t size) { return std::realloc(block, size ? size : 1); }
[[noreturn]] void outOfMemory() { throw std::bad_alloc(); }
const MemoryHook mallocHook = {allocate, reallocate, std::free, outOfMemory};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2 || size > (1u << 20))
        return 0;
    if (!memoryHook())
        installMemoryHook(&mallocHook);
    Random random{0x9E3779B9u};
    for (std::size_t i = 0; i < size && i < 8; ++i)
        random.state = random.state * 31u + data[i];
    const unsigned choice = data[0] % 12;
    const unsigned flags = data[1];
    // Choice 0 (a first byte `<` among others) takes the input whole.
    const std::string document = choice == 0 ? std::string(reinterpret_cast<const char*>(data), size)
                                             : makeDocument(choice, data + 2, size - 2);

    FuzzSituation situation(document, &random);
    FuzzEncoding encoding;
    encoding.burst = (flags & 4) ? 1 + random.next() % 16 : 4096;
    situation.registerHandler(FuzzEncoding::open, FuzzEncoding::convert, FuzzEncoding::close, "X-FUZZ", 0,
                              &encoding);
    if (flags & 2) {
        situation.setLimitHandlerPresent(1);
        for (int kind = 0; kind < 3; ++kind)
            situation.setLiveLimit(kind, random.next() % 256);
    }
    Tree tree(Str("file:///fuzz/document.xml"), flags & 1);
    FuzzLine line("document.xml", document, &random);
    {
        TreeBuilder builder(situation);
        Str base("file:///fuzz/document.xml");
        builder.parseDataLine(situation, &tree, &line, &base);
    }
    if (!situation.isError()) {
        DStr value;
        Context none;
        tree.getRoot().value(situation, value, none);
    }
    return 0;
}

// Encoding-handler procedures over WKYRTranscoder and their registration.
#include "component/api/transcoderbridge.h"

#include "component/api/parsingcontext.h"

#include <cstdint>

namespace MOK_T_NMT {

namespace {
// Lets the engine decode input through a client's transcoder. Registration hands the engine three
// procedures with the wrapper as user data, and each call gets that wrapper back through
// wrapperOf, which turns an empty wrapper into null so that the procedures answer with their
// failure value.
WKYRTranscoder* wrapperOf(void* userData)
{
    auto* t = static_cast<WKYRTranscoder*>(userData);
    return t && t->hasContainer() ? t : nullptr;
}

// The transcoder takes 32-bit counts. A plain cast would turn 4294967296 into 0; this gives
// 4294967295 instead.
std::uint32_t clamp32(std::size_t n) { return n > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(n); }
}  // namespace

EncHandle transcoderOpen(void* userData, Processor*, int direction, const char*)
{
    WKYRTranscoder* t = wrapperOf(userData);
    if (!t || direction != 0 || !t->query(256))
        return kFailedHandle;
    t->open(0);
    return 1;
}

int transcoderConvert(void* userData, Processor*, EncHandle, const char** input, std::size_t* inputLeft,
                      char** output, std::size_t* outputLeft)
{
    WKYRTranscoder* t = wrapperOf(userData);
    if (!t)
        return 1;
    try {
        std::uint32_t produced = 0;
        t->convert(*input, clamp32(*inputLeft), *output, clamp32(*outputLeft), &produced);
        *output += produced;
        *outputLeft -= produced;
        return 0;
    } catch (...) {
        return 3;
    }
}

int transcoderClose(void* userData, Processor*, EncHandle)
{
    WKYRTranscoder* t = wrapperOf(userData);
    if (!t)
        return -1;
    t->close();
    return 0;
}

void registerContextTranscoders(Situation& situation, const KYRParsingContext& context)
{
    const OMOKHashtable* table = context.transcoders();
    if (!table)
        return;
    // Testing before the decrement lets the unsigned counter reach slot 0 and stop: a capacity of
    // 3 visits 2, 1, 0.
    for (std::uint32_t slot = table->capacity(); slot-- > 0;) {
        auto* t = static_cast<WKYRTranscoder*>(table->getAt(slot, nullptr));
        if (!t)
            continue;
        CKYRString name = t->name();  // a copy: reading UTF-8 must not replace the wrapper's container
        const char* text = name.getCString();
        // The engine is given t itself, not a copy, so the context's wrapper must outlive the
        // handler's use.
        situation.registerHandler(transcoderOpen, transcoderConvert, transcoderClose, text ? text : "", 0, t);
    }
}

}  // namespace MOK_T_NMT

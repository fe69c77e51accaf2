// The transform variants as rows of one table: where each takes its source,
// stylesheet and result from, whether it registers the context's
// transcoders, its engine entry and its argument checks. One skeleton
// (KYRTransformer::run) reads a row.
#pragma once

#include "engine/xslt/entries.h"
#include "kyr/broker.h"

#include <cstdint>

struct DOMHandler;

namespace MOK_T_NMT {

enum class VariantSource : std::uint8_t { Stream, HostDOM, DOMTable, Parsed };
enum class VariantSheet : std::uint8_t { Stream, Compiled, PI };
enum class VariantResult : std::uint8_t { Stream, DOM, Handler };
// What an argument check looks at: the source node or parsed source, the
// compiled stylesheet, the result pointer, the DOM handler table, the start node.
enum class VariantCheck : std::uint8_t { None, Source, Sheet, ResultPointer, DOMTable, StartNode };

struct TransformVariant {
    const char* method;  // after "KYRTransformer::"
    VariantSource source;
    VariantSheet sheet;
    VariantResult result;
    bool transcoders;
    TransformEntry entry;
    // In order; each failure is CMOKError("KYRTransformer::" text, "KYR", 2).
    struct {
        VariantCheck what;
        const char* text;
    } checks[3];
};

enum TransformVariantId : int {
    TV_TRANSFORM,
    TV_DOM_WITH_CS,
    TV_DOM_WITH_CS_TO_STREAM,
    TV_DOM_WITH_STREAM,
    TV_DOM_WITH_STREAM_TO_STREAM,
    TV_PS_WITH_CS,
    TV_PS_WITH_STREAM,
    TV_WITH_CS,
    TV_WITH_PI,
    TV_EXT_DOM_WITH_STREAM_TO_STREAM,
    TV_EXT,
    TV_EXT_DOM_WITH_STREAM_TO_EXT_DOM,
    TV_EXT_DOM_WITH_CS_TO_STREAM,
    TV_EXT_WITH_CS,
    TV_EXT_DOM_WITH_CS_TO_EXT_DOM,
    TV_COUNT
};
extern const TransformVariant kTransformVariants[TV_COUNT];

// A client object as it is passed: instance and two procedure tables.
struct ClientArgs {
    void* instance = nullptr;
    const MOKProc* factory = nullptr;
    const MOKProc* methods = nullptr;
};

// Everything a variant may be given; what a row does not use stays null.
struct TransformArgs {
    char* ok = nullptr;
    ClientArgs source, stylesheet, output, handler;
    MOKContainer sourceNode = nullptr;  // host DOM document, or parsed source
    MOKContainer compiled = nullptr;
    MOKContainer* result = nullptr;
    const DOMHandler* domTable = nullptr;
    void* domUserData = nullptr;
    std::uintptr_t startNode = 0;
};

}  // namespace MOK_T_NMT

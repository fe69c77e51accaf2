// Fuzz target for the XML parser: the input is fed in chunks of random
// sizes, with the DTD token and limit callbacks installed and external
// entities answered from memory (no file is ever opened). Half the inputs
// go through input buffers of exact size, where a read past the data end
// leaves the allocation.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "xmlparser/parser.h"
#include "xmlparser/xmlparse.h"

namespace {

// Each input seeds a small generator that picks the parser options, the chunk sizes and the
// answers of some callbacks, so the same bytes replay the same run. One FuzzState serves the
// parser, its callbacks and feed alike, and an extra or moved draw changes every later choice.
// feed pushes a text through a parser until it ends or fails; an external entity makes
// onExternalEntity call feed again with a child parser on the same state, with depth bounding the
// nesting.
struct FuzzState {
    const std::uint8_t* data;
    std::size_t size;
    std::uint32_t random;
    int depth;
};

std::uint32_t nextRandom(FuzzState* state) {
    // The product wraps modulo 2^32, which leaves the low bits with short cycles; the shift drops
    // them because callers keep small remainders.
    state->random = state->random * 1103515245u + 12345u;
    return state->random >> 8;
}

void onStart(void*, const XML_Char*, const XML_Char*, const XML_Char**) {}
void onEnd(void*, const XML_Char*, const XML_Char*) {}
void onCharacters(void*, const XML_Char*, std::int32_t) {}
void onComment(void*, const XML_Char*) {}
void onPi(void*, const XML_Char*, const XML_Char*) {}
void onNsStart(void*, const XML_Char*, const XML_Char*) {}
void onNsEnd(void*, const XML_Char*) {}
void onEntityDecl(void*, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                  const XML_Char*, const XML_Char*, const XML_Char*) {}

std::int32_t onDtdToken(void* arg, std::int32_t, std::int32_t, const XML_Char* text) {
    auto* state = static_cast<FuzzState*>(arg);
    // The draw stands first, so the generator advances on every token, whatever the length of the
    // text.
    return (nextRandom(state) % 4096 == 0 || std::strlen(text) > 100000) ? 0 : 1;
}

std::uint64_t onLimit(void* data, XML_LimitKind) {
    auto* state = static_cast<FuzzState*>(data);
    return nextRandom(state) % 64;
}

bool feed(XML_ParserHandle parser, FuzzState* state, const char* text, std::size_t size) {
    std::size_t offset = 0;
    while (offset < size) {
        // Both draws give at least 1, so the loop always moves forward.
        std::size_t chunk = 1 + nextRandom(state) % 64;
        if (nextRandom(state) % 8 == 0)
            chunk = 1 + nextRandom(state) % 4096;
        // The last chunk is cut to end exactly at size.
        if (chunk > size - offset)
            chunk = size - offset;
        if (XML_ParseChunk(parser, text + offset, static_cast<std::int32_t>(chunk), 0) !=
            XML_ParseStatus::success)
            return false;
        offset += chunk;
    }
    // An empty text skips the loop, so this closing call is the only one its parser gets.
    return XML_ParseChunk(parser, nullptr, 0, 1) == XML_ParseStatus::success;
}

// Entities come from memory: a few fixed texts, or the input itself.
std::int32_t onExternalEntity(XML_ParserHandle parser, const XML_Char* context, const XML_Char*,
                              const XML_Char* systemId, const XML_Char*) {
    auto* state = static_cast<FuzzState*>(XML_GetClientData(parser));
    // The input can be served as its own entity and so refer to itself without end; the fifth
    // nested level is refused here.
    if (state->depth >= 4)
        return 0;
    static const char* const texts[] = {
        "<!ENTITY % p 'x'><!ENTITY e '<b>&#38;amp;</b>'><!ATTLIST a d CDATA 'v'>",
        "<?xml encoding='UTF-8'?><b xmlns:p='urn:p' p:x='1'>t</b>",
        "<![INCLUDE[<!ELEMENT a ANY>]]><![IGNORE[ x ]]>%p;",
        "",
    };
    // The length of the system id chooses: 6 characters give remainder 1 and the second text, 9
    // give remainder 4 and the input itself.
    std::size_t pick = std::strlen(systemId) % 5;
    const char* text;
    std::size_t size;
    if (pick < 4) {
        text = texts[pick];
        size = std::strlen(text);
    } else {
        text = reinterpret_cast<const char*>(state->data);
        size = state->size;
    }
    XML_ParserHandle child = XML_CreateEntityParser(parser, context, nullptr);
    if (!child)
        return 0;
    ++state->depth;
    bool ok = feed(child, state, text, size);
    // feed reports failure by its result, so the depth drops back and the child is destroyed on
    // both outcomes.
    --state->depth;
    XML_DestroyParser(child);
    return ok ? 1 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20))
        return 0;
    FuzzState state{data, size, 0x9E3779B9u, 0};
    for (std::size_t i = 0; i < size && i < 8; ++i)
        state.random = state.random * 31u + data[i];
    XML_ParserHandle parser = XML_CreateNamespaceParser(nullptr, '`');
    if (!parser)
        return 0;
    // The size test guards both reads. An input from '<' (0x3C) to '>' (0x3E) differs in bit 1
    // only, which leaves this off.
    parser->exactBuffer = size > 0 && ((data[0] ^ data[size - 1]) & 1) != 0;
    XML_SetNameTriplets(parser, static_cast<int>(nextRandom(&state) & 1));
    XML_SetParameterEntityMode(parser, static_cast<XML_ParameterEntityMode>(nextRandom(&state) % 3));
    XML_SetBaseUri(parser, "/fuzz/document.xml");
    XML_SetClientData(parser, &state);
    XML_SetElementCallbacks(parser, onStart, onEnd);
    XML_SetCharacterDataCallback(parser, onCharacters);
    XML_SetCommentCallback(parser, onComment);
    XML_SetProcessingInstructionCallback(parser, onPi);
    XML_SetNamespaceDeclCallbacks(parser, onNsStart, onNsEnd);
    XML_SetEntityDeclCallback(parser, onEntityDecl);
    XML_SetExternalEntityCallback(parser, onExternalEntity);
    XML_SetDTDTokenCallback(parser, onDtdToken);
    if (nextRandom(&state) & 1) {
        XML_SetLimitHandler(parser, onLimit, &state);
        for (int kind = 0; kind < 3; ++kind)
            XML_SetLimitBudget(parser, static_cast<XML_LimitKind>(kind), nextRandom(&state) % 256);
    }
    // The result is dropped because a rejected document is an ordinary outcome; the getters below
    // run after either.
    feed(parser, &state, reinterpret_cast<const char*>(data), size);
    XML_GetLineNumber(parser);
    XML_GetColumnNumber(parser);
    XML_GetErrorText(XML_GetLastError(parser));
    XML_DestroyParser(parser);
    return 0;
}

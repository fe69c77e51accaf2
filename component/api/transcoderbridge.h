// The bridge from the engine's encoding handlers to a parsing context's
// client transcoders: the open, convert and close procedures of an
// encoding-handler record whose user data is a WKYRTranscoder, and the
// registration of a context's transcoders with a situation.
#pragma once

#include "engine/base/situation.h"

namespace MOK_T_NMT {

class KYRParsingContext;

// -1 (kFailedHandle) when the wrapper holds no transcoder, for any direction
// but 0 (decoding into UTF-8), or when the transcoder's query of 256 is not
// 'T'; otherwise the transcoder is opened and the handle is 1. Client errors
// are thrown.
EncHandle transcoderOpen(void* userData, Processor* processor, int direction, const char* encoding);
// Hands the input and the output room to the transcoder, then advances the
// output pointer by the count it wrote and takes that count off the room; the
// input stays (status 0 makes the engine read a fresh chunk). 1 without a
// transcoder; 3 for anything thrown, a count above the room included.
int transcoderConvert(void* userData, Processor* processor, EncHandle handle, const char** input,
                      std::size_t* inputLeft, char** output, std::size_t* outputLeft);
// 0, or -1 (0xFFFFFFFF) without a transcoder. Client errors are thrown.
int transcoderClose(void* userData, Processor* processor, EncHandle handle);

// Registers every transcoder of the context with the situation under the name
// as the client gave it, in UTF-8, walking the table from its last slot to its
// first; a name registered before is replaced.
void registerContextTranscoders(Situation& situation, const KYRParsingContext& context);

}  // namespace MOK_T_NMT

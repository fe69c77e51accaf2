// DTD token translation: how a prolog token that the parser reports (token
// code and prolog role) becomes one or more calls of a client's DTD token
// callback, with the role mapped to the client's token kind.
#pragma once

#include "component/broker/error.h"
#include "kyr/parsingcontext.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace MOK_T_NMT {

// States of a callback record.
enum : std::uint32_t {
    kDTDNotStarted = 0,
    kDTDStarted = 1,
    kDTDDoctypeClosed = 2,
    kDTDStopped = 0x7FFFFFFF,
};

// Codes sent besides the mapped kinds.
enum : std::uint32_t {
    kDTDCodeEnd = 196,        // callback replaced, or the parse stops after a client error
    kDTDCodeStart = 197,      // first token of a parse
    kDTDCodeDoctypeEnd = 198, // the DOCTYPE declaration closed
};

// A parse's working copy of a parsing context's callback: the client values,
// the procedure (null: no callback), the state, the context's selector for
// trimmed texts, and the client error that stopped the parse.
struct DTDTokenRecord {
    void* second = nullptr;
    void* first = nullptr;
    KYRDTDTokenProc proc = nullptr;
    std::uint32_t state = kDTDNotStarted;
    KYR_CharSelector selector = KYR_CHARSEL_UTF8;
    CMOKError error = CMOKError::adopt(nullptr);

    bool active() const { return first && proc; }
};

// The client's kind for a prolog role; -1 outside roles 0 to 60.
std::int32_t dtdKindOfRole(std::int32_t role);

// 1 go on, 0 stop the parse. A record without a first value or without a
// procedure answers 1 and calls nothing. Errors of the string procedures are
// thrown as CMOKError.
int translateDTDToken(DTDTokenRecord& record, std::int32_t token, std::int32_t role, const char* text);

// One client call (text may be null: an empty text). A client error stops the
// record: its state becomes kDTDStopped, the client is called once more with
// (196, 0, empty), the error stays in the record, and the answer is 0.
int callDTDCallback(DTDTokenRecord& record, std::uint32_t token, std::uint32_t kind, MOKContainer text);

// The bytes of a literal without its quotes, of a comment without "<!--" and
// "-->", of a name without its trailing occurrence sign; changed tells
// whether anything was taken off.
struct DTDTrim {
    std::string_view bytes;
    bool changed;
};
DTDTrim trimDTDToken(std::string_view text);

}  // namespace MOK_T_NMT

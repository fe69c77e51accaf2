// Messages and error mapping: the engine-code map to host domains and codes,
// the message texts and their formatter, the location record of errors, and
// the construction of the error objects a client reads. Error construction
// works in UTF-8 whatever a parsing context's selector.
#pragma once

#include "component/api/stringclient.h"
#include "component/broker/error.h"
#include "kyr/messages.h"

#include <cstdint>

class Vertex;

namespace MOK_T_NMT {

// Message domains by the index the code map stores.
enum KYRDomain : std::int32_t {
    KYRDOMAIN_KYR,
    KYRDOMAIN_PARSER,
    KYRDOMAIN_DOM,
    KYRDOMAIN_SYSTEM,
    KYRDOMAIN_TRANSCODER,
    KYRDOMAIN_FATAL_ERROR_HACK,
    KYRDOMAIN_XPATH,
    KYRDOMAIN_XSLT,
};
const char* domainName(std::int32_t index);

struct MappedError {
    int type;            // passed through
    std::int32_t code;   // host code
    std::int32_t domain; // KYRDomain
};
// An engine message's host code and domain. Engine code 2 (a parse error)
// becomes 1000 plus its first argument's decimal digits in "KYRParser".
MappedError mapEngineError(int type, std::uint32_t engineCode, const char* firstArgument);

// The text of a message in a domain (null arguments are absent ones); the
// flag is set for transformer texts.
struct MessageText {
    CKYRString text;
    bool transformer;
};
MessageText makeMessageText(const char* domain, std::int32_t code, const char* first, const char* second);

// Fills the placeholders {0} to {3} of a template, keeping their braces: {0}
// becomes "{", the argument and "}". A null or empty argument leaves its digit;
// an argument's "{" with no "}" after it in the argument gets "{}" appended.
// The result is a string in the selector (null for a selector other than 1
// and 2, or when the factory is missing).
CKYRString formatMessage(KYR_CharSelector selector, const char* templateText, const char* a0,
                         const char* a1 = nullptr, const char* a2 = nullptr, const char* a3 = nullptr);

// A copy in host memory; null for a null source or when memory runs out.
char* duplicateString(const char* text);
// The release procedure given to NewError with a location block; frees the
// names and the block through the host Free, also after the library stopped.
void releaseErrorLocation(void* block);

// New errors with a location block (none when the host has no memory for
// it), in "KYRParser" (parser set) or "KYRSystem", and in "KYRXSLT"; stored
// in out, which releases what it held. The message goes to the broker as
// UTF-8 text.
void makeParserOrSystemError(bool parser, std::int32_t code, CKYRString& message, const char* firstName,
                             const char* secondName, std::uint32_t line, std::uint32_t column, CMOKError& out);
void makeTransformerError(CMOKError& out, std::int32_t code, CKYRString& message, const char* firstName,
                          const char* secondName, std::uint32_t line, std::uint32_t column);

namespace KYR_ExceptionsUtil {
// A "KYRParser" or "KYRSystem" error unchanged; any other a "KYRSystem"
// error whose text names the original's component, code and message.
void ConvertAnyErrorToSystemError(CMOKError& out, const CMOKError& error, const char* firstName,
                                  const char* secondName, KYR_CharSelector selector, std::uint32_t line,
                                  std::uint32_t column);
}  // namespace KYR_ExceptionsUtil

// What a situation knows of the place of a message.
struct ErrorPlace {
    const char* fileName;   // the current file: a placeholder or a document's name; may be null
    std::uint32_t line;
    std::uint32_t column;
    const Vertex* vertex;   // the current vertex, or null
    bool keepDOMErrors;     // query situations keep "KYRDOM" errors as they are
};
// The error object of a message already mapped to a domain and code, with its
// text; stored in out.
void constructKyrErrorObjForDomain(CMOKError& out, const char* domain, std::int32_t code, CKYRString& message,
                                   const ErrorPlace& place);

}  // namespace MOK_T_NMT

// The English message templates of the host layer's domains, looked up by
// host code. Lookups never fail: an empty row gives its table's fallback.
#pragma once

#include <cstdint>

namespace MOK_T_NMT {

// Codes below 0 read row 0, above 112 row 112.
const char* transformerMessageTemplate(std::int32_t code);
// Codes above 129 read row 129, below 0 row 1.
const char* systemMessageTemplate(std::int32_t code);
// 1000 to 1047 and 2000 to 2002 read their own tables; otherwise codes above
// 157 read row 157 and below 0 row 1. Rows 1000 + n of the parser codes n that
// the XML parser names itself hold its XML_GetErrorText.
const char* parserMessageTemplate(std::int32_t code);
// The XPath table has no texts.
const char* xpathMessageTemplate(std::int32_t code);

// The system row itself, null when it is empty.
const char* systemMessageRow(std::int32_t code);

}  // namespace MOK_T_NMT

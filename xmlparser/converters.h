// The toUtf8 converters of the built-in encoding records.
#pragma once

#include "xmlparser/xmltok.h"

namespace xml_tok {

// Declares converters that share one signature, so that each can serve as the toUtf8 member of an
// encoding record. They advance *from and *to past the converted part and report why they stopped;
// the definitions make no use of the encoding argument.
XML_ConvertResult utf8ToUtf8(const XML_Encoding*, const char** from, const char* fromEnd, char** to,
                             const char* toEnd);
XML_ConvertResult latin1ToUtf8(const XML_Encoding*, const char** from, const char* fromEnd,
                               char** to, const char* toEnd);
XML_ConvertResult asciiToUtf8(const XML_Encoding*, const char** from, const char* fromEnd, char** to,
                              const char* toEnd);
XML_ConvertResult utf16LEToUtf8(const XML_Encoding*, const char** from, const char* fromEnd,
                                char** to, const char* toEnd);
XML_ConvertResult utf16BEToUtf8(const XML_Encoding*, const char** from, const char* fromEnd,
                                char** to, const char* toEnd);

}  // namespace xml_tok

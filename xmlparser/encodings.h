// The parser's built-in encodings: the encoding name table, the detecting
// record a parser starts with, the internal UTF-8 records, and the reading of
// XML and text declarations.
#pragma once

#include <cstdint>

#include "xmlparser/xmltok.h"

// Index of an encoding name (lookupEncodingName) and of the record tables.
enum class XML_EncodingIndex : std::int8_t {
    unknown = -1,  // a name not in the table
    iso8859_1 = 0,
    usAscii = 1,
    utf8 = 2,
    utf16 = 3,     // byte order not given: read big-endian unless detected
    utf16be = 4,
    utf16le = 5,
    noName = 6,    // no name given: read as UTF-8 unless detected
};

// The record a parser uses until its first token decides the encoding. It
// lives inside the parser; its scanners overwrite *slot with the record they
// choose. Only tokenizeProlog, tokenizeContent and advancePosition of base are
// set; base must stay the first member (the scanners reach the rest from it).
struct XML_DetectingEncoding {
    XML_Encoding base;
    XML_EncodingIndex index;
    const XML_Encoding** slot;
};

// Sets up detection for the encoding name given at parser creation (null
// allowed) and points *slot at the detecting record. A name not in the table
// answers 0 and changes nothing; otherwise 1. The NS form uses the namespace
// records.
int XML_StartEncodingDetection(XML_DetectingEncoding* detecting, const XML_Encoding** slot,
                               const char* name);
int XML_StartEncodingDetectionNS(XML_DetectingEncoding* detecting, const XML_Encoding** slot,
                                 const char* name);

// Records for text the parser produced itself (line ends already normalised).
const XML_Encoding* XML_InternalUtf8Encoding();
const XML_Encoding* XML_InternalUtf8EncodingNS();

// Reads the token [start, end) of an XML declaration (isTextDeclaration 0) or
// of a text declaration (1), from `<?xml` to `?>`. Answers 1 when it is well
// formed, else 0 with *bad at the first offending position. Every out argument
// but bad may be null. The version value is [*versionStart, *versionEnd minus
// one character); *encodingName points at the first character of the declared
// name; *standalone is 1 for "yes", 0 for "no", and is untouched without a
// standalone pseudo-attribute. The NS form answers namespace records.
int XML_ReadXmlDeclaration(int isTextDeclaration, const XML_Encoding* encoding,
                           const char* start, const char* end, const char** bad,
                           const char** versionStart, const char** versionEnd,
                           const char** encodingName, const XML_Encoding** encodingRecord,
                           int* standalone);
int XML_ReadXmlDeclarationNS(int isTextDeclaration, const XML_Encoding* encoding,
                             const char* start, const char* end, const char** bad,
                             const char** versionStart, const char** versionEnd,
                             const char** encodingName, const XML_Encoding** encodingRecord,
                             int* standalone);

// Index of an encoding name, ASCII letters compared without case; null gives
// noName.
XML_EncodingIndex lookupEncodingName(const char* name);

// The record for the encoding name held in [start, end) in the given
// encoding, or null for an unknown name or one of 128 bytes or more. A
// declared "UTF-16" in a 2-byte encoding keeps that encoding's byte order.
const XML_Encoding* findDeclaredEncoding(const XML_Encoding* encoding, const char* start,
                                         const char* end);
const XML_Encoding* findDeclaredEncodingNS(const XML_Encoding* encoding, const char* start,
                                           const char* end);

// Records by XML_EncodingIndex 0 to 6 (UTF-16 and "no name" read as UTF-16BE
// and UTF-8), without and with namespace processing.
extern const XML_Encoding* const XML_EncodingTable[7];
extern const XML_Encoding* const XML_EncodingTableNS[7];

// The tokenizer's shared vocabulary: token codes, byte classes, positions,
// attribute spans and the XML_Encoding record through which every scanner,
// helper operation and converter of one input encoding is reached.
#pragma once

#include <cstdint>

// Result of a scanner. Negative codes below -4 are the negated form of a
// complete token that ends exactly at the end of the input and could still
// grow with more input (see operator- below): -15, -18, -19, -20, -24, -26,
// -27 and -41 occur.
enum class XML_TokenCode : std::int32_t {
    trailingBracket = -5,  // content ends with `]` or `]]` that may begin `]]>`
    noToken = -4,          // empty input range
    trailingCR = -3,       // input ends with a CR whose LF may follow
    partialChar = -2,      // input ends inside a multi-byte character
    partialToken = -1,     // input ends inside a token
    invalid = 0,           // not well-formed; next marks the offending character
    startTagWithAttributes = 1,
    startTagNoAttributes = 2,
    emptyElementWithAttributes = 3,
    emptyElementNoAttributes = 4,
    endTag = 5,
    dataChars = 6,
    dataNewline = 7,
    cdataSectionOpen = 8,
    entityReference = 9,
    charReference = 10,
    processingInstruction = 11,
    xmlDeclaration = 12,
    comment = 13,
    byteOrderMark = 14,
    prologSpace = 15,
    declarationOpen = 16,
    declarationClose = 17,
    name = 18,
    nameToken = 19,
    poundName = 20,
    verticalBar = 21,
    percent = 22,
    openParen = 23,
    closeParen = 24,
    openBracket = 25,
    closeBracket = 26,
    literal = 27,
    parameterEntityReference = 28,
    instanceStart = 29,
    nameQuestion = 30,
    nameAsterisk = 31,
    namePlus = 32,
    conditionalSectionOpen = 33,
    conditionalSectionClose = 34,
    closeParenQuestion = 35,
    closeParenAsterisk = 36,
    closeParenPlus = 37,
    comma = 38,
    attributeValueSpace = 39,
    cdataSectionClose = 40,
    prefixedName = 41,
    ignoreSection = 42,
};

// -XML_TokenCode::name is the code -18: a name that reaches the end of the input.
constexpr XML_TokenCode operator-(XML_TokenCode code) {
    return static_cast<XML_TokenCode>(-static_cast<std::int32_t>(code));
}

// Class of a byte (8-bit family) or of a UTF-16 unit (see classifyUtf16Unit).
enum class XML_ByteClass : std::uint8_t {
    nonXml = 0,
    malformed = 1,
    lessThan = 2,
    ampersand = 3,
    rightBracket = 4,
    lead2 = 5,
    lead3 = 6,
    lead4 = 7,
    trail = 8,
    carriageReturn = 9,
    lineFeed = 10,
    greaterThan = 11,
    quote = 12,
    apostrophe = 13,
    equals = 14,
    question = 15,
    exclamation = 16,
    solidus = 17,
    semicolon = 18,
    numberSign = 19,
    leftBracket = 20,
    space = 21,
    nameStart = 22,
    colon = 23,
    hexLetter = 24,
    digit = 25,
    nameChar = 26,
    minus = 27,
    other = 28,
    nonAscii = 29,
    percent = 30,
    leftParen = 31,
    rightParen = 32,
    asterisk = 33,
    plus = 34,
    comma = 35,
    verticalBar = 36,
};

// Line and column, both counted in characters by advancePosition.
struct XML_Position {
    std::uint32_t line;
    std::uint32_t column;
};

// One attribute of a start tag, filled by collectAttributes. The pointers
// point into the tag's raw bytes.
struct XML_AttributeSpan {
    const char* name;        // first byte of the attribute name
    const char* nameEnd;     // first byte after the attribute name
    std::uint64_t nameWord;  // the 8-bit name as a word (see nameWordAt) when known, else 0
    const char* valueStart;  // first byte after the opening quote
    const char* valueEnd;    // the closing quote
    unsigned char normalized;  // 1: the value needs no attribute-value normalisation
    unsigned char plainCdata;  // 1: as a CDATA value it needs none (no reference, tab or line end)
};

// The element name that an end tag is expected to close: its raw bytes
// as a word (see nameWordAt) and its length in bytes; a zero word (a name
// without one) expects nothing.
struct XML_ExpectedName {
    std::uint64_t word = 0;
    std::ptrdiff_t length = 0;
};

// Inlining forced in optimised builds only: unoptimised builds keep every
// inlined local in a stack slot of its own, and the content loop recurses
// once per open entity.
#if defined(__OPTIMIZE__)
#define XML_HOT_INLINE [[gnu::always_inline]] inline
#else
#define XML_HOT_INLINE inline
#endif

// Result of toUtf8.
enum class XML_ConvertResult : std::int32_t {
    completed = 0,         // all input consumed
    inputIncomplete = 1,   // input ends inside a character; the rest stays unconsumed
    outputExhausted = 2,   // output room ran out first
};

struct XML_Encoding;

// A scanner reads only [start, end). It writes *next for every positive code,
// for invalid (the offending character) and for the negated -15 (the end of
// the input); for every other code it leaves *next alone, and a caller that
// takes a negated code as a token takes end as the token's end.
using XML_Scanner = XML_TokenCode (*)(const XML_Encoding* encoding, const char* start,
                                      const char* end, const char** next);

// Operations on text that a scanner has already accepted; those without an
// end rely on the text's own terminators.
using XML_EqualsAsciiWord = int (*)(const XML_Encoding* encoding, const char* start,
                                    const char* end, const char* word);
using XML_MeasureName = int (*)(const XML_Encoding* encoding, const char* start);
using XML_SkipWhitespace = const char* (*)(const XML_Encoding* encoding, const char* start);
using XML_CollectAttributes = int (*)(const XML_Encoding* encoding, const char* start,
                                      std::int32_t maximum, XML_AttributeSpan* spans);
using XML_DecodeCharReference = int (*)(const XML_Encoding* encoding, const char* start);
using XML_BuiltinEntityChar = int (*)(const XML_Encoding* encoding, const char* start,
                                      const char* end);
using XML_AdvancePosition = void (*)(const XML_Encoding* encoding, const char* start,
                                     const char* end, XML_Position* position);
using XML_CheckPublicId = int (*)(const XML_Encoding* encoding, const char* start,
                                  const char* end, const char** bad);
// Converts [*from, fromEnd) into [*to, toEnd); moves both pointers past what
// was consumed and written. A character is never split.
using XML_ToUtf8 = XML_ConvertResult (*)(const XML_Encoding* encoding, const char** from,
                                         const char* fromEnd, char** to, const char* toEnd);
// A check of one multi-byte UTF-8 character at position.
using XML_CharCheck = int (*)(const XML_Encoding* encoding, const char* position);

// Constant record of one input encoding, shared by every parser.
struct XML_Encoding {
    XML_Scanner tokenizeProlog;
    XML_Scanner tokenizeContent;
    XML_Scanner tokenizeCdataSection;
    XML_Scanner tokenizeIgnoreSection;
    XML_Scanner tokenizeAttributeValue;
    XML_Scanner tokenizeEntityValue;
    XML_EqualsAsciiWord equalsAsciiWord;
    XML_MeasureName measureName;
    XML_SkipWhitespace skipWhitespace;
    XML_CollectAttributes collectAttributes;
    XML_DecodeCharReference decodeCharReference;  // -1 when the character is not allowed
    XML_BuiltinEntityChar builtinEntityChar;      // 0 for a name that is not built in
    XML_AdvancePosition advancePosition;
    XML_CheckPublicId checkPublicId;
    XML_ToUtf8 toUtf8;
    std::int32_t minUnitBytes;   // 1 for the 8-bit family, 2 for UTF-16
    unsigned char utf8Native;    // 1: text is already UTF-8 and needs no toUtf8
    XML_ByteClass byteClass[256];  // by byte; in UTF-16 by the low byte of a unit whose high byte is 0
    // Filled only in the UTF-8 records; null elsewhere and never called there.
    XML_CharCheck isNameChar2;
    XML_CharCheck isNameChar3;
    XML_CharCheck isNameChar4;
    XML_CharCheck isNameStartChar2;
    XML_CharCheck isNameStartChar3;
    XML_CharCheck isNameStartChar4;
    XML_CharCheck isInvalidSequence2;
    XML_CharCheck isInvalidSequence3;
    XML_CharCheck isInvalidSequence4;
};

// Class of a UTF-16 unit whose high byte is not 0.
constexpr XML_ByteClass classifyUtf16Unit(unsigned char high, unsigned char low) {
    if (high >= 0xD8 && high <= 0xDB)
        return XML_ByteClass::lead4;
    if (high >= 0xDC && high <= 0xDF)
        return XML_ByteClass::trail;
    if (high == 0xFF && (low == 0xFE || low == 0xFF))
        return XML_ByteClass::nonXml;
    return XML_ByteClass::nonAscii;
}

// Writes the UTF-8 form of a code point into bytes (room for 4) and answers
// its length; 0 and nothing written for a negative value or one of 0x110000
// or more.
int XML_EncodeUtf8(int codePoint, char* bytes);

// The value itself, or -1 when XML forbids it as a character (surrogates,
// 0xFFFE, 0xFFFF and the control characters other than tab, LF and CR).
int checkCharacterNumber(int value);

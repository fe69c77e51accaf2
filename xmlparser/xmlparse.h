// The XML parser's public interface: the parser handle, parse status, error
// codes, callback types and the XML_ functions that create, configure, feed
// and destroy a parser.
#pragma once

#include <cstdint>

#include "xmlparser/memorysuite.h"

using XML_Char = char;
using XML_LChar = char;

struct XML_ParserRecord;
using XML_ParserHandle = XML_ParserRecord*;

// Bytes kept before the parse position when the input buffer is compacted.
inline constexpr int XML_CONTEXT_BYTES = 1024;

enum class XML_ParseStatus : std::int32_t {
    error = 0,
    success = 1,
};

enum class XML_ErrorCode : std::int32_t {
    none = 0,
    noMemory = 1,
    syntax = 2,
    noElements = 3,
    invalidToken = 4,
    unclosedToken = 5,
    partialChar = 6,
    tagMismatch = 7,
    duplicateAttribute = 8,
    junkAfterDocumentElement = 9,
    parameterEntityReference = 10,
    undefinedEntity = 11,
    recursiveEntityReference = 12,
    asynchronousEntity = 13,
    badCharReference = 14,
    binaryEntityReference = 15,
    attributeExternalEntityReference = 16,
    misplacedXmlDeclaration = 17,
    unknownEncoding = 18,
    incorrectEncoding = 19,
    unclosedCdataSection = 20,
    externalEntityHandling = 21,
    notStandalone = 22,
    unexpectedState = 23,
    entityDeclaredInParameterEntity = 24,
    featureRequiresDtd = 25,
    cannotChangeSetting = 26,
    unboundPrefix = 27,
    userAbort = 28,
    incompleteParameterEntity = 29,
    xmlDeclaration = 30,
    textDeclaration = 31,
    publicId = 32,
    finished = 36,
    invalidArgument = 41,
    amplificationLimit = 43,
    refusedByCallback = 46,
    entityDepth = 47,
};

enum class XML_ParameterEntityMode : std::int32_t {
    never = 0,
    unlessStandalone = 1,
    always = 2,
};

enum class XML_LimitKind : std::int32_t {
    startTags = 0,
    entityReferences = 1,
    elementDepth = 2,
};

// A budget of exactly this value is unlimited and is not counted.
inline constexpr std::uint64_t XML_UNLIMITED_BUDGET = 0xFFFFFFFFu;

// Pseudo-token codes that frame the external DTD subset in the DTD token callback.
inline constexpr int XML_EXTERNAL_SUBSET_START = 103;
inline constexpr int XML_EXTERNAL_SUBSET_END = 104;

// Callbacks. `arg` is the parser's callback argument (the client data once
// set). Text is UTF-8, zero-terminated unless a length is passed.
using XML_ElementStartCallback = void (*)(void* arg, const XML_Char* prefix,
                                          const XML_Char* localName, const XML_Char** attributes);
using XML_ElementEndCallback = void (*)(void* arg, const XML_Char* prefix,
                                        const XML_Char* localName);
using XML_CharacterDataCallback = void (*)(void* arg, const XML_Char* text, std::int32_t length);
using XML_CommentCallback = void (*)(void* arg, const XML_Char* text);
using XML_ProcessingInstructionCallback = void (*)(void* arg, const XML_Char* target,
                                                   const XML_Char* data);
using XML_NamespaceStartCallback = void (*)(void* arg, const XML_Char* prefix,
                                            const XML_Char* uri);
using XML_NamespaceEndCallback = void (*)(void* arg, const XML_Char* prefix);
// Answers 0 for failure. `parser` is the external entity callback argument,
// the parser itself unless the client handed over another handle.
using XML_ExternalEntityCallback = std::int32_t (*)(XML_ParserHandle parser,
                                                    const XML_Char* context,
                                                    const XML_Char* base,
                                                    const XML_Char* systemId,
                                                    const XML_Char* publicId);
using XML_EntityDeclCallback = void (*)(void* arg, const XML_Char* name,
                                        int isParameterEntity, const XML_Char* value,
                                        int valueLength, const XML_Char* base,
                                        const XML_Char* systemId, const XML_Char* publicId,
                                        const XML_Char* notationName);
// Answers 0 to stop the parse (error 46).
using XML_DTDTokenCallback = std::int32_t (*)(void* arg, std::int32_t tokenCode,
                                              std::int32_t role, const XML_Char* text);
// Answers the new budget; 0 stops the parse (error 46).
using XML_LimitHandler = std::uint64_t (*)(void* data, XML_LimitKind kind);

// Creation and destruction.
XML_ParserHandle XML_CreateNamespaceParser(const XML_Char* encodingName, XML_Char separator);
XML_ParserHandle XML_CreateEntityParser(XML_ParserHandle parent, const XML_Char* context,
                                        const XML_Char* encodingName);
void XML_DestroyParser(XML_ParserHandle parser);

// Parsing and results.
XML_ParseStatus XML_ParseChunk(XML_ParserHandle parser, const char* data, std::int32_t length,
                               std::int32_t isFinal);
XML_ErrorCode XML_GetLastError(XML_ParserHandle parser);
const XML_LChar* XML_GetErrorText(XML_ErrorCode code);
std::uint32_t XML_GetLineNumber(XML_ParserHandle parser);
std::uint32_t XML_GetColumnNumber(XML_ParserHandle parser);
const XML_Char* XML_GetBaseUri(XML_ParserHandle parser);
void* XML_GetClientData(XML_ParserHandle parser);

// Settings; a null handle does nothing and answers 0.
int XML_SetBaseUri(XML_ParserHandle parser, const XML_Char* base);
int XML_SetInputEncoding(XML_ParserHandle parser, const XML_Char* name);
int XML_SetParameterEntityMode(XML_ParserHandle parser, XML_ParameterEntityMode mode);
void XML_SetNameTriplets(XML_ParserHandle parser, int on);
void XML_SetClientData(XML_ParserHandle parser, void* data);
void XML_SetCharacterDataCallback(XML_ParserHandle parser, XML_CharacterDataCallback callback);
void XML_SetCommentCallback(XML_ParserHandle parser, XML_CommentCallback callback);
void XML_SetProcessingInstructionCallback(XML_ParserHandle parser,
                                          XML_ProcessingInstructionCallback callback);
void XML_SetExternalEntityCallback(XML_ParserHandle parser, XML_ExternalEntityCallback callback);
void XML_SetEntityDeclCallback(XML_ParserHandle parser, XML_EntityDeclCallback callback);
void XML_SetNamespaceDeclCallbacks(XML_ParserHandle parser, XML_NamespaceStartCallback start,
                                   XML_NamespaceEndCallback end);
void XML_SetNamespaceStartCallback(XML_ParserHandle parser, XML_NamespaceStartCallback start);

// These require a valid handle.
void XML_SetElementCallbacks(XML_ParserHandle parser, XML_ElementStartCallback start,
                             XML_ElementEndCallback end);
void XML_SetDTDTokenCallback(XML_ParserHandle parser, XML_DTDTokenCallback callback);
void XML_SetLimitHandler(XML_ParserHandle parser, XML_LimitHandler handler, void* data);
void XML_SetLimitBudget(XML_ParserHandle parser, XML_LimitKind kind, std::uint64_t value);
std::uint64_t XML_GetLimitBudget(XML_ParserHandle parser, XML_LimitKind kind);

// Process-wide default memory suite for parsers created afterwards. The suite
// must outlive every parser that copies it.
void XML_InstallMemorySuite(const XML_MemorySuite* suite);
void XML_ClearMemorySuite();

// The parser record and the DTD, binding, tag and entity records shared by
// the parser's source files (handle, content, attributes, prolog, accounting).
// Nothing here is part of the public interface.
#pragma once

#include <cstddef>
#include <cstdint>

#include "xmlparser/encodings.h"
#include "xmlparser/hashtable.h"
#include "xmlparser/prologrole.h"
#include "xmlparser/stringpool.h"
#include "xmlparser/xmlparse.h"
#include "xmlparser/xmltok.h"

using XML_Error = XML_ErrorCode;

// Processors consume [start, end) and store the first byte they did not consume.
using XML_Processor = XML_Error (*)(XML_ParserRecord* parser, const char* start,
                                    const char* end, const char** endPtr);

// Which total an accounted token goes to.
enum class XML_Account : std::uint8_t {
    direct,           // bytes of the document entity
    entityExpansion,  // replacement text and external entities
    none,             // already counted
};

struct XML_Prefix;
struct XML_AttributeId;
struct XML_ElementType;

struct XML_Entity {
    const char* name;  // the hash key; first field
    const char* textPtr;
    std::int32_t textLength;
    const char* systemId;
    const char* base;
    const char* publicId;
    const char* notation;
    bool open;
    bool isParam;
    bool isInternal;
    // Of an internal general entity: whether its text is one run of
    // character data in content (1), is not (-1), or is not yet known (0).
    signed char plainContent;
};

struct XML_Prefix {
    const char* name;  // the hash key; null for the default namespace
    struct XML_Binding* binding;
};

struct XML_AttributeId {
    char* name;  // the hash key; name[-1] is the attribute step's flag byte
    XML_Prefix* prefix;
    bool maybeTokenized;
    bool xmlns;
};

struct XML_DefaultAttribute {
    const XML_AttributeId* id;
    bool isCdata;
    const char* value;
};

struct XML_ElementType {
    const char* name;  // the hash key
    XML_Prefix* prefix;
    const XML_AttributeId* idAtt;
    std::int32_t nDefaultAtts;
    std::int32_t allocDefaultAtts;
    XML_DefaultAttribute* defaultAtts;
};

struct XML_Dtd {
    XML_HashTable generalEntities;
    bool declaresAttributes;  // some element type has declared attributes
    XML_HashTable elementTypes;
    XML_HashTable attributeIds;
    XML_HashTable prefixes;
    XML_StringPool pool;
    XML_StringPool entityValuePool;
    bool keepProcessing;
    bool hasParamEntityRefs;
    bool standalone;
    bool paramEntityRead;
    XML_HashTable paramEntities;
    XML_Prefix defaultPrefix;
};

struct XML_Binding {
    XML_Prefix* prefix;
    XML_Binding* nextTagBinding;
    XML_Binding* prevPrefixBinding;
    const XML_AttributeId* attId;
    char* uri;             // the URI followed by the separator; no terminator
    std::int32_t uriLength;  // with the separator
    std::int32_t uriAlloc;
};

struct XML_TagName {
    const char* str;      // the name handed to callbacks
    const char* localPart;
    const char* prefix;
    std::int32_t strLen;
    std::int32_t uriLen;
    std::int32_t prefixLen;
};

// A name of one to eight bytes as one word (the first byte lowest, the
// bytes after the name 0), for copies and comparisons a word at a time; 0
// for a longer name or one that was not read so.
using XML_NameWord = std::uint64_t;

struct XML_CachedElementType {
    XML_ElementType* type;
    XML_NameWord word;  // of the type's name, when it has one
};

struct XML_CachedAttributeId {
    XML_AttributeId* id;
    XML_NameWord word;  // of the id's name, when it has one
};

struct XML_Tag {
    XML_Tag* parent;
    const char* rawName;  // first into the input buffer, then into buf
    std::int32_t rawNameLength;
    XML_ExpectedName rawNameKey;  // the raw name as the end tag expects it
    XML_TagName name;
    char* buf;
    char* bufEnd;
    XML_Binding* bindings;
};

struct XML_OpenEntity {
    const char* internalEventPtr;
    const char* internalEventEndPtr;
    XML_OpenEntity* next;
    XML_Entity* entity;
    std::int32_t startTagLevel;
    bool betweenDecl;
};

// One slot of the expanded-attribute-name table.
struct XML_NsAttribute {
    std::uint32_t version;
    std::uint32_t hash;
    const char* uriName;
};

struct XML_ParserRecord {
    void* clientData;
    void* handlerArg;
    char* buffer;
    XML_MemorySuite memory;
    const char* bufferPtr;  // parse position
    char* bufferEnd;        // data end
    const char* bufferLim;  // end of the allocation
    std::size_t partialTokenBytes;
    std::int32_t lastBufferRequestSize;
    // Test hook: every chunk goes into a buffer of exactly the bytes kept, so
    // that a read past the data end leaves the allocation (entity parsers
    // take it over).
    bool exactBuffer;
    char* dataBuf;  // conversion buffer of XML_CONVERSION_BYTES
    char* dataBufEnd;
    bool startReportingArmed;
    bool endReportingArmed;
    XML_CharacterDataCallback characterDataCallback;
    XML_ProcessingInstructionCallback processingInstructionCallback;
    XML_CommentCallback commentCallback;
    XML_NamespaceStartCallback namespaceStartCallback;
    XML_NamespaceEndCallback namespaceEndCallback;
    XML_ExternalEntityCallback externalEntityCallback;
    XML_ParserHandle externalEntityArg;
    XML_EntityDeclCallback entityDeclCallback;
    const XML_Encoding* encoding;  // of the entity being read
    XML_DetectingEncoding initEncoding;
    const XML_Encoding* internalEncoding;
    char* protocolEncodingName;  // owned copy
    bool ns;
    bool nsTriplets;
    XML_PrologState prologState;
    XML_Processor processor;
    XML_Error errorCode;
    const char* eventPtr;
    const char* eventEndPtr;
    const char* positionPtr;
    XML_OpenEntity* openInternalEntities;
    XML_OpenEntity* freeInternalEntities;
    std::int32_t tagLevel;
    // Declaration being read.
    XML_Entity* declEntity;
    const char* doctypeSysid;
    const char* doctypePubid;
    XML_ElementType* declElementType;
    XML_AttributeId* declAttributeId;
    bool declAttributeIsCdata;
    bool declAttributeIsId;
    XML_Dtd* dtd;
    const char* curBase;
    XML_Tag* tagStack;
    XML_Tag* freeTagList;
    XML_Binding* inheritedBindings;
    XML_Binding* freeBindingList;
    // Bindings of the empty-element tag being processed; kept here so that a
    // callback or allocation that throws leaves them reachable for destruction.
    XML_Binding* localBindings;
    // Element types of recent tags by the first two bytes of their names, so
    // that a repeated element name skips the salted hash.
    XML_CachedElementType elementTypeCache[64];
    // General entities of recent references in UTF-8 content, by first and
    // last byte and length of the name, so that a repeated reference skips
    // the copy of its name and the salted hash.
    XML_Entity* entityCache[64];
    // Attribute ids of recent UTF-8 attribute names, by first and last byte
    // and length, so that a repeated name is neither copied nor hashed.
    XML_CachedAttributeId attributeIdCache[64];
    std::int32_t attsSize;
    XML_AttributeSpan* atts;
    const char** attsArray;  // name, value, ..., null for the start callback
    XML_NsAttribute* nsAtts;
    std::uint32_t nsAttsVersion;
    std::uint8_t nsAttsPower;
    XML_Position position;
    XML_StringPool tempPool;
    XML_StringPool temp2Pool;
    char* groupConnector;
    std::uint32_t groupSize;
    char namespaceSeparator;
    XML_ParserHandle parentParser;
    std::int32_t parsingState;  // 0 initialised, 1 parsing, 2 finished
    bool finalBuffer;
    bool isParamEntity;
    XML_ParameterEntityMode paramEntityParsing;
    std::uint32_t hashSalt;
    // Accounting (only the root parser's totals are used).
    std::uint64_t countBytesDirect;
    std::uint64_t countBytesIndirect;
    // The indirect total at which the content loop last found the totals
    // within its bound (see countDirectBytes).
    std::uint64_t safeIndirect;
    std::uint32_t accountingDebugLevel;
    float maximumAmplificationFactor;
    std::uint64_t activationThresholdBytes;
    // Entity statistics (root parser's).
    std::uint32_t entitiesOpened;
    std::uint32_t entityCurrentDepth;
    std::uint32_t entityMaximumDepth;
    std::uint32_t entityDebugLevel;
    XML_DTDTokenCallback dtdTokenCallback;
    XML_ElementStartCallback elementStartCallback;
    XML_ElementEndCallback elementEndCallback;
    XML_LimitHandler limitHandler;
    void* limitData;
    std::uint64_t budgets[3];
};

// Bytes of the conversion buffer for character data of encodings that are not UTF-8.
inline constexpr int XML_CONVERSION_BYTES = 1024;
// Open internal entities at most, counted in the root's entity statistics.
inline constexpr std::uint32_t XML_MAX_ENTITY_DEPTH = 1024;

// Memory of one parser.
inline void* parserAlloc(XML_ParserRecord* parser, std::size_t size) {
    return parser->memory.allocate(size);
}
inline void* parserRealloc(XML_ParserRecord* parser, void* block, std::size_t size) {
    return parser->memory.reallocate(block, size);
}
inline void parserFree(XML_ParserRecord* parser, void* block) {
    parser->memory.release(block);
}

// The event pointers that positions follow for text in enc: the parser's own
// for the text it reads, the open internal entity's for entity text, so that
// positions never point into an entity's storage.
struct XML_EventPointers {
    const char** start;
    const char** end;
};
inline XML_EventPointers eventPointers(XML_ParserRecord* parser, const XML_Encoding* enc) {
    if (enc == parser->encoding)
        return {&parser->eventPtr, &parser->eventEndPtr};
    return {&parser->openInternalEntities->internalEventPtr,
            &parser->openInternalEntities->internalEventEndPtr};
}

// The error of an invalid token or of input that ends inside a token or a
// character, once no more input can come; none for any other result.
inline XML_Error incompleteTokenError(XML_TokenCode tok) {
    switch (tok) {
    case XML_TokenCode::invalid:
        return XML_Error::invalidToken;
    case XML_TokenCode::partialToken:
        return XML_Error::unclosedToken;
    case XML_TokenCode::partialChar:
        return XML_Error::partialChar;
    default:
        return XML_Error::none;
    }
}

// The end of a CDATA or ignored-section scan that found no close: an
// invalid token (event at next), or input ending inside a token or character,
// which waits for more when more can come (*nextPtr = s) and is otherwise
// the given error for an unclosed section.
inline XML_Error unclosedSectionResult(XML_TokenCode tok, const char* s, const char* next,
                                       const char** eventPP, const char** nextPtr,
                                       bool haveMore, XML_Error unclosed) {
    switch (tok) {
    case XML_TokenCode::invalid:
        *eventPP = next;
        return XML_Error::invalidToken;
    case XML_TokenCode::partialChar:
    case XML_TokenCode::partialToken:
    case XML_TokenCode::noToken:
        if (haveMore) {
            *nextPtr = s;
            return XML_Error::none;
        }
        return tok == XML_TokenCode::partialChar ? XML_Error::partialChar : unclosed;
    default:
        *eventPP = next;
        return XML_Error::unexpectedState;
    }
}

// Appends the UTF-8 form of a character reference's code point.
inline bool appendCodePoint(XML_StringPool* pool, int code) {
    char buf[4];
    int length = XML_EncodeUtf8(code, buf);
    for (int i = 0; i < length; ++i) {
        if (!pool->appendChar(buf[i]))
            return false;
    }
    return true;
}

inline XML_ParserRecord* rootParser(XML_ParserRecord* parser) {
    while (parser->parentParser)
        parser = parser->parentParser;
    return parser;
}

// accounting.cpp
bool accountingCheck(XML_ParserRecord* parser, XML_TokenCode tok, const char* before,
                     const char* after, int sourceLine, XML_Account account);

// Output bytes per document byte, in 32-bit float arithmetic; a document
// that produced only expansions counts as 22 bytes of its own.
inline float accountingAmplification(std::uint64_t direct, std::uint64_t indirect) {
    if (direct == 0)
        return static_cast<float>(indirect + 22) / 22.0f;
    if (indirect == 0)
        return 1.0f;  // what the division gives, without it
    return static_cast<float>(direct + indirect) / static_cast<float>(direct);
}

// Whether the bytes [before, after) of a token are tolerated; counts them.
// Tokens of a top-level parser that are tolerated are counted inline; the
// rest (child parsers, traces, refusals) take accountingCheck.
inline bool accountingDiffTolerated(XML_ParserRecord* parser, XML_TokenCode tok,
                                    const char* before, const char* after, int sourceLine,
                                    XML_Account account) {
    if (account != XML_Account::none && !parser->parentParser && static_cast<int>(tok) > 0 &&
        parser->accountingDebugLevel < 2) {
        auto bytes = static_cast<std::uint64_t>(after - before);
        bool isDirect = account == XML_Account::direct;
        std::uint64_t direct = parser->countBytesDirect + (isDirect ? bytes : 0);
        std::uint64_t indirect = parser->countBytesIndirect + (isDirect ? 0 : bytes);
        if (bytes < (std::uint64_t{1} << 32) && direct < (std::uint64_t{1} << 62) &&
            indirect < (std::uint64_t{1} << 62) &&
            (direct + indirect < parser->activationThresholdBytes ||
             accountingAmplification(direct, indirect) <= parser->maximumAmplificationFactor)) {
            parser->countBytesDirect = direct;
            parser->countBytesIndirect = indirect;
            return true;
        }
    }
    return accountingCheck(parser, tok, before, after, sourceLine, account);
}

// Whether the totals, with bytes added, hold the bound of a loop that only
// counts (see contentLoop): total bytes at most 2^shift times the direct
// ones. Then the amplification in floats is at most 2^shift too (rounding
// keeps order, and doubling is exact), so it needs no division.
inline bool withinSafeBound(std::uint64_t direct, std::uint64_t indirect, unsigned shift) {
    return indirect < (std::uint64_t{1} << 62) && direct >> (62 - shift) == 0 &&
           direct + indirect <= direct << shift;
}

// Counts expanded bytes in such a loop (or in what it reports at once)
// when the bound holds with them; false leaves them to
// accountingDiffTolerated, unchanged.
XML_HOT_INLINE bool countExpandedBytes(XML_ParserRecord* parser, std::uint64_t bytes,
                                       unsigned safeShift) {
    std::uint64_t indirect = parser->countBytesIndirect + bytes;
    if (!withinSafeBound(parser->countBytesDirect, indirect, safeShift))
        return false;
    parser->countBytesIndirect = indirect;
    parser->safeIndirect = indirect;
    return true;
}

void accountingReportStats(XML_ParserRecord* parser, const char* suffix);
// The trace line of an entity opened or closed (action "OPEN " or "CLOSE").
void reportEntity(XML_ParserRecord* root, const XML_Entity* entity, const char* action,
                  int sourceLine);
// Entity statistics, kept in the root parser and traced from entity debug level 1.
inline void entityTrackingOnOpen(XML_ParserRecord* parser, const XML_Entity* entity,
                                 int sourceLine) {
    XML_ParserRecord* root = rootParser(parser);
    ++root->entitiesOpened;
    ++root->entityCurrentDepth;
    if (root->entityCurrentDepth > root->entityMaximumDepth)
        root->entityMaximumDepth = root->entityCurrentDepth;
    if (root->entityDebugLevel >= 1) [[unlikely]]
        reportEntity(root, entity, "OPEN ", sourceLine);
}
inline void entityTrackingOnClose(XML_ParserRecord* parser, const XML_Entity* entity,
                                  int sourceLine) {
    XML_ParserRecord* root = rootParser(parser);
    if (root->entityDebugLevel >= 1) [[unlikely]]
        reportEntity(root, entity, "CLOSE", sourceLine);
    --root->entityCurrentDepth;
}
inline bool entityDepthExceeded(XML_ParserRecord* parser) {
    return rootParser(parser)->entityCurrentDepth >= XML_MAX_ENTITY_DEPTH;
}
std::uint32_t readDebugLevel(const char* variable);
std::uint32_t drawHashSalt();

// Limit counting: 0 when the parse may go on, else refusedByCallback. A
// kind is counted only with a handler and its data, and a budget other
// than XML_UNLIMITED_BUDGET.
inline bool limitCounted(const XML_ParserRecord* parser, XML_LimitKind kind) {
    return parser->limitHandler && parser->limitData &&
           parser->budgets[static_cast<int>(kind)] != XML_UNLIMITED_BUDGET;
}
inline XML_Error countLimit(XML_ParserRecord* parser, XML_LimitKind kind) {
    if (!limitCounted(parser, kind))
        return XML_Error::none;
    std::uint64_t& budget = parser->budgets[static_cast<int>(kind)];
    if (budget == 0) {
        std::uint64_t answer = parser->limitHandler(parser->limitData, kind);
        if (answer == 0)
            return XML_Error::refusedByCallback;
        budget = answer;
    }
    budget -= 1;
    return XML_Error::none;
}
inline XML_Error countEmptyElementLimit(XML_ParserRecord* parser, XML_LimitKind kind) {
    if (!limitCounted(parser, kind))
        return XML_Error::none;
    std::uint64_t& budget = parser->budgets[static_cast<int>(kind)];
    if (budget != 0) {
        budget -= 1;
        return XML_Error::none;
    }
    // The tag counts itself first; at 0 the handler's answer is stored as it comes.
    std::uint64_t answer = parser->limitHandler(parser->limitData, kind);
    budget = answer;
    return answer == 0 ? XML_Error::refusedByCallback : XML_Error::none;
}
inline void giveBackLimit(XML_ParserRecord* parser, XML_LimitKind kind) {
    if (limitCounted(parser, kind))
        parser->budgets[static_cast<int>(kind)] += 1;
}

// content.cpp
XML_Error prologInitProcessor(XML_ParserRecord*, const char*, const char*, const char**);
XML_Error externalEntityInitProcessor(XML_ParserRecord*, const char*, const char*, const char**);
XML_Error contentProcessor(XML_ParserRecord*, const char*, const char*, const char**);
XML_Error errorProcessor(XML_ParserRecord*, const char*, const char*, const char**);
XML_Error epilogProcessor(XML_ParserRecord*, const char*, const char*, const char**);
XML_Error doContent(XML_ParserRecord* parser, int startTagLevel, const XML_Encoding* enc,
                    const char* start, const char* end, const char** nextPtr, bool haveMore,
                    XML_Account account);
// Whether the text [start, end) in enc is, as content, one run of character
// data or nothing.
bool plainContentText(const XML_Encoding* enc, const char* start, const char* end);
// The replacement text [start, end) of an internal entity, plain in the
// sense of plainContentText, reported as doContent would report it.
XML_Error doPlainContent(XML_ParserRecord* parser, const XML_Encoding* enc, const char* start,
                         const char* end);
XML_Error reportProcessingInstruction(XML_ParserRecord* parser, const XML_Encoding* enc,
                                      const char* start, const char* end);
XML_Error reportComment(XML_ParserRecord* parser, const XML_Encoding* enc, const char* start,
                        const char* end);
XML_Error initializeEncoding(XML_ParserRecord* parser);
void normalizeLines(char* s);
void freeBindingChain(XML_ParserRecord* parser, XML_Binding* bindings);

// attributes.cpp
// The element type of a name, made when the name is new; null when memory runs out.
XML_ElementType* lookupElementType(XML_ParserRecord* parser, const char* tagName);
// The attribute step of a tag with attributes or defaults, then the
// element's expanded name. collected is the count of the tag's attribute
// spans already in parser->atts, or -1 to collect them here.
XML_Error storeAttributes(XML_ParserRecord* parser, const XML_Encoding* enc, const char* attStr,
                          const XML_ElementType* elementType, XML_TagName* tagNamePtr,
                          XML_Binding** bindingsPtr, XML_Account account, bool hasAttributes,
                          std::int32_t collected);
// The element type of every colon-free name while the DTD declares no
// attributes: no prefix, no defaults.
extern const XML_ElementType plainElementType;
XML_Error expandElementName(XML_ParserRecord* parser, const XML_Prefix* prefix,
                            XML_TagName* tagNamePtr);
XML_Error addBinding(XML_ParserRecord* parser, XML_Prefix* prefix, const XML_AttributeId* attId,
                     const char* uri, XML_Binding** bindingsPtr);
XML_Error appendAttributeValue(XML_ParserRecord* parser, const XML_Encoding* enc, bool isCdata,
                               const char* ptr, const char* end, XML_StringPool* pool,
                               XML_Account account);
XML_Error storeAttributeValue(XML_ParserRecord* parser, const XML_Encoding* enc, bool isCdata,
                              const char* ptr, const char* end, XML_StringPool* pool,
                              XML_Account account);
// The id of the attribute name [start, end), made when the name is new;
// word is the name's word (see nameWordAt), or 0.
XML_AttributeId* getAttributeId(XML_ParserRecord* parser, const XML_Encoding* enc,
                                const char* start, const char* end, XML_NameWord word = 0);
bool setElementTypePrefix(XML_ParserRecord* parser, XML_ElementType* elementType);
const char* getContext(XML_ParserRecord* parser);
bool setContext(XML_ParserRecord* parser, const char* context);
// The element callbacks of a parser without namespace processing, which
// split the name at its colon.
void callElementStartSplit(XML_ParserRecord* parser, const XML_TagName& name, const char** atts);
void callElementEndSplit(XML_ParserRecord* parser, const XML_TagName& name);
void releaseBinding(XML_ParserRecord* parser, XML_Binding* binding);

// prolog.cpp
XML_Error prologProcessor(XML_ParserRecord*, const char*, const char*, const char**);
XML_Error externalParamEntityInitProcessor(XML_ParserRecord*, const char*, const char*,
                                           const char**);
XML_Error doProlog(XML_ParserRecord* parser, const XML_Encoding* enc, const char* s,
                   const char* end, XML_TokenCode tok, const char* next, const char** nextPtr,
                   bool haveMore, bool allowClosingDoctype, XML_Account account);
XML_Error processXmlDecl(XML_ParserRecord* parser, bool isGeneralTextEntity, const char* s,
                         const char* next);
// A reference in content to an entity other than the five built-in ones.
// plainAtOnce: the reference is in the root parser's own content with the
// entity trace off, so that text known to be plain is reported at once,
// counted within the bound of safeShift when it holds.
XML_Error processContentEntityReference(XML_ParserRecord* parser, const XML_Encoding* enc,
                                        const char* s, const char* next, bool plainAtOnce,
                                        unsigned safeShift);
XML_Dtd* dtdCreate(const XML_MemorySuite* memory);
void dtdDestroy(XML_Dtd* dtd, const XML_MemorySuite* memory);
bool dtdCopy(XML_ParserRecord* parser, XML_Dtd* newDtd, const XML_Dtd* oldDtd);
std::uint32_t parserSalt(XML_ParserRecord* parser);
void* tableLookup(XML_ParserRecord* parser, XML_HashTable* table, const char* name,
                  std::size_t createSize);
// Looks up name, the string last stored in pool, creating an entry of
// createSize bytes: a new entry keeps the name as its key, an existing one
// gives the copy back to the pool. Null when memory runs out.
void* internPooledName(XML_ParserRecord* parser, XML_StringPool& pool, XML_HashTable* table,
                       const char* name, std::size_t createSize);

// The element callbacks. With namespace processing the tag record holds
// both parts of the name already (the local part behind the URI's
// separator, the prefix only with name triplets), so nothing is copied.
XML_HOT_INLINE void callElementStart(XML_ParserRecord* parser, const XML_TagName& name,
                             const char** atts) {
    if (!parser->elementStartCallback)
        return;
    if (!parser->ns) {
        callElementStartSplit(parser, name, atts);
        return;
    }
    const char* prefix = name.localPart && parser->nsTriplets ? name.prefix : nullptr;
    parser->elementStartCallback(parser->handlerArg, prefix,
                                 name.localPart ? name.localPart : name.str, atts);
    parser->temp2Pool.clear();
}
XML_HOT_INLINE void callElementEnd(XML_ParserRecord* parser, const XML_TagName& name) {
    if (!parser->elementEndCallback)
        return;
    if (!parser->ns) {
        callElementEndSplit(parser, name);
        return;
    }
    const char* prefix = name.localPart && parser->nsTriplets ? name.prefix : nullptr;
    parser->elementEndCallback(parser->handlerArg, prefix,
                               name.localPart ? name.localPart : name.str);
    parser->temp2Pool.clear();
}

inline bool sameName(const char* a, const char* b) {
    while (*a == *b) {
        if (!*a)
            return true;
        ++a;
        ++b;
    }
    return false;
}

// The attribute step of every start tag (hasAttributes is false for tags the
// tokenizer found without any; collected as for storeAttributes). Recent
// element types are cached by the first two bytes of their names, so that a
// repeated name skips the salted hash. nameWord is the word of the UTF-8
// name, or 0. A tag whose name the tokenizer found without a colon needs no
// element type while the DTD declares no attributes: there are no defaults
// to add and no prefix, and the type is made when it is needed.
XML_HOT_INLINE XML_Error storeAtts(XML_ParserRecord* parser, const XML_Encoding* enc,
                                   const char* attStr, XML_TagName* tagNamePtr,
                                   XML_NameWord nameWord, bool colonFree,
                                   XML_Binding** bindingsPtr, XML_Account account,
                                   bool hasAttributes, std::int32_t collected) {
    if (colonFree && !parser->dtd->declaresAttributes) {
        if (hasAttributes)
            return storeAttributes(parser, enc, attStr, &plainElementType, tagNamePtr,
                                   bindingsPtr, account, true, collected);
        parser->attsArray[0] = nullptr;
        if (parser->ns && parser->dtd->defaultPrefix.binding)
            return expandElementName(parser, nullptr, tagNamePtr);
        return XML_Error::none;
    }
    const char* tagName = tagNamePtr->str;
    XML_CachedElementType* cached =
        &parser->elementTypeCache[(static_cast<unsigned char>(tagName[0]) ^
                                   (static_cast<unsigned>(static_cast<unsigned char>(tagName[1])) << 2)) &
                                  63];
    XML_ElementType* elementType = cached->type;
    if (!elementType ||
        (nameWord ? cached->word != nameWord : !sameName(elementType->name, tagName))) {
        elementType = lookupElementType(parser, tagName);
        if (!elementType)
            return XML_Error::noMemory;
        cached->type = elementType;
        cached->word = nameWord;
    }
    if (hasAttributes || elementType->nDefaultAtts)
        return storeAttributes(parser, enc, attStr, elementType, tagNamePtr, bindingsPtr, account,
                               hasAttributes, collected);
    parser->attsArray[0] = nullptr;
    if (parser->ns && (elementType->prefix || parser->dtd->defaultPrefix.binding))
        return expandElementName(parser, elementType->prefix, tagNamePtr);
    return XML_Error::none;
}

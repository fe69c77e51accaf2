// The parser handle: creation and destruction of parsers and child parsers,
// the settings, the input buffer and XML_ParseChunk with its reparse deferral.
#include <cstdlib>
#include <cstring>

#include "xmlparser/parser.h"

namespace {

// Manages a parser record from allocation to release and feeds it input. Creation allocates the
// working arrays, makes or borrows a DTD and selects the first processor. XML_ParseChunk appends
// each chunk to one buffer and passes the unparsed range to the current processor, which reports
// how far it got; the rest stays between bufferPtr and bufferEnd for the next call. parsingState
// goes from 0 (not started) over 1 (parsing) to 2 (finished) and decides which calls are accepted.
// Child parsers for external entities start with their parent's callbacks, salt and limits.
void* libraryAllocate(std::size_t size) { return std::malloc(size); }
void* libraryReallocate(void* block, std::size_t size) { return std::realloc(block, size); }
void libraryRelease(void* block) { std::free(block); }

const XML_MemorySuite libraryMemory = {libraryAllocate, libraryReallocate, libraryRelease};

// Written only at module start-up and shut-down.
const XML_MemorySuite* defaultMemory = nullptr;

constexpr const char* xmlNamespaceContext = "xml=http://www.w3.org/XML/1998/namespace";

// The copy includes the terminator and comes from the parser's allocator, so it has to be released
// with parserFree. Null means that the allocation failed.
char* copyName(XML_ParserRecord* parser, const char* name) {
    std::size_t length = std::strlen(name) + 1;
    char* copy = static_cast<char*>(parserAlloc(parser, length));
    if (copy)
        std::memcpy(copy, name, length);
    return copy;
}

// Each binding owns its uri, so both are released, and the link is read before the record that
// holds it goes away.
void freeBindingList(XML_ParserRecord* parser, XML_Binding* binding) {
    while (binding) {
        XML_Binding* next = binding->nextTagBinding;
        parserFree(parser, binding->uri);
        parserFree(parser, binding);
        binding = next;
    }
}

// The stack of open tags and the list of spare tags are both linked through parent, so this walk
// serves both.
void freeTagList(XML_ParserRecord* parser, XML_Tag* tag) {
    while (tag) {
        XML_Tag* parent = tag->parent;
        freeBindingList(parser, tag->bindings);
        parserFree(parser, tag->buf);
        parserFree(parser, tag);
        tag = parent;
    }
}

void freeEntityList(XML_ParserRecord* parser, XML_OpenEntity* entity) {
    while (entity) {
        XML_OpenEntity* next = entity->next;
        parserFree(parser, entity);
        entity = next;
    }
}

// The reset step: every field that a fresh parse starts from.
void parserInit(XML_ParserRecord* parser, const char* encodingName) {
    parser->processor = prologInitProcessor;
    parser->prologState.init();
    if (encodingName)
        parser->protocolEncodingName = copyName(parser, encodingName);
    parser->curBase = nullptr;
    XML_StartEncodingDetection(&parser->initEncoding, &parser->encoding, nullptr);
    parser->clientData = nullptr;
    parser->handlerArg = nullptr;
    parser->bufferPtr = parser->buffer;
    parser->bufferEnd = parser->buffer;
    parser->bufferLim = parser->buffer;
    parser->characterDataCallback = nullptr;
    parser->processingInstructionCallback = nullptr;
    parser->commentCallback = nullptr;
    parser->namespaceStartCallback = nullptr;
    parser->namespaceEndCallback = nullptr;
    parser->externalEntityCallback = nullptr;
    // By default the external entity callback is handed the parser itself. XML_CreateEntityParser
    // compares with this value to find out whether the argument was replaced.
    parser->externalEntityArg = parser;
    parser->entityDeclCallback = nullptr;
    parser->startReportingArmed = false;
    parser->endReportingArmed = false;
    parser->declElementType = nullptr;
    parser->declAttributeId = nullptr;
    parser->declEntity = nullptr;
    parser->doctypeSysid = nullptr;
    parser->doctypePubid = nullptr;
    parser->declAttributeIsCdata = false;
    parser->declAttributeIsId = false;
    parser->position = XML_Position{0, 0};
    parser->errorCode = XML_Error::none;
    parser->eventPtr = nullptr;
    parser->eventEndPtr = nullptr;
    parser->positionPtr = nullptr;
    parser->openInternalEntities = nullptr;
    parser->tagLevel = 0;
    parser->tagStack = nullptr;
    parser->inheritedBindings = nullptr;
    parser->localBindings = nullptr;
    parser->parentParser = nullptr;
    parser->parsingState = 0;
    parser->finalBuffer = false;
    parser->paramEntityParsing = XML_ParameterEntityMode::never;
    // Zero stands for "no salt yet": startParsing draws one before the first chunk, while a child
    // parser takes over its parent's.
    parser->hashSalt = 0;
    parser->countBytesDirect = 0;
    parser->countBytesIndirect = 0;
    parser->accountingDebugLevel = readDebugLevel("OSTREL_ACCOUNTING_DEBUG");
    parser->maximumAmplificationFactor = 100.0f;
    parser->activationThresholdBytes = 8388608;
    parser->entitiesOpened = 0;
    parser->entityCurrentDepth = 0;
    parser->entityMaximumDepth = 0;
    parser->entityDebugLevel = readDebugLevel("OSTREL_ENTITY_DEBUG");
    parser->dtdTokenCallback = nullptr;
    parser->elementStartCallback = nullptr;
    parser->elementEndCallback = nullptr;
    parser->limitHandler = nullptr;
    parser->limitData = nullptr;
    // No budget applies until XML_SetLimitBudget sets one or a child parser copies its parent's.
    for (std::uint64_t& budget : parser->budgets)
        budget = XML_UNLIMITED_BUDGET;
}

// The common creation step. A failed allocation frees what was made and
// answers null; an allocation that throws does the same and passes it on.
XML_ParserRecord* parserCreate(const char* encodingName, const XML_MemorySuite* suite,
                               const char* separator, XML_Dtd* sharedDtd) {
    // A suite passed by the caller comes first, then the installed default, then the C library
    // functions.
    if (!suite)
        suite = defaultMemory ? defaultMemory : &libraryMemory;
    auto* parser = static_cast<XML_ParserRecord*>(suite->allocate(sizeof(XML_ParserRecord)));
    if (!parser)
        return nullptr;
    // Zeroed memory gives XML_DestroyParser empty lists and a null DTD to work with when creation
    // fails halfway, long before parserInit has set the fields.
    std::memset(static_cast<void*>(parser), 0, sizeof(XML_ParserRecord));
    // The suite is copied by value and the pools point to this copy, so the caller's structure
    // need not outlive the call. It also means that the record must not be moved.
    parser->memory = *suite;
    parser->tempPool.init(&parser->memory);
    parser->temp2Pool.init(&parser->memory);
    parser->isParamEntity = sharedDtd != nullptr;  // so that a failed creation keeps the shared DTD
    try {
        parser->attsSize = 16;
        parser->atts = static_cast<XML_AttributeSpan*>(
            parserAlloc(parser, parser->attsSize * sizeof(XML_AttributeSpan)));
        parser->attsArray = static_cast<const char**>(
            parserAlloc(parser, (2 * parser->attsSize + 2) * sizeof(const char*)));
        parser->dataBuf = static_cast<char*>(parserAlloc(parser, XML_CONVERSION_BYTES));
        if (!parser->atts || !parser->attsArray || !parser->dataBuf) {
            XML_DestroyParser(parser);
            return nullptr;
        }
        parser->dataBufEnd = parser->dataBuf + XML_CONVERSION_BYTES;
        if (sharedDtd) {
            parser->dtd = sharedDtd;
        } else {
            parser->dtd = dtdCreate(&parser->memory);
            if (!parser->dtd) {
                XML_DestroyParser(parser);
                return nullptr;
            }
        }
        parser->freeBindingList = nullptr;
        parser->freeTagList = nullptr;
        parser->freeInternalEntities = nullptr;
        parser->groupSize = 0;
        parser->groupConnector = nullptr;
        parser->nsAtts = nullptr;
        parser->nsAttsVersion = 0;
        parser->nsAttsPower = 0;
        parser->namespaceSeparator = '!';
        parser->ns = false;
        parser->nsTriplets = false;
        parserInit(parser, encodingName);
        // parserInit returns nothing, so a failed copy of the encoding name shows only as a null
        // where a name was asked for.
        if (encodingName && !parser->protocolEncodingName) {
            XML_DestroyParser(parser);
            return nullptr;
        }
    } catch (...) {
        XML_DestroyParser(parser);
        throw;
    }
    // The pointer itself is the switch for namespace processing. A separator of '\0' still turns
    // it on, whereas a null pointer leaves the plain internal encoding and the '!' set above.
    if (separator) {
        parser->ns = true;
        parser->internalEncoding = XML_InternalUtf8EncodingNS();
        parser->namespaceSeparator = *separator;
    } else {
        parser->internalEncoding = XML_InternalUtf8Encoding();
    }
    return parser;
}

// Starts the document entity: the salt and, with namespaces, the xml prefix.
bool startParsing(XML_ParserRecord* parser) {
    // A salt that is already nonzero is kept.
    if (parser->hashSalt == 0)
        parser->hashSalt = drawHashSalt();
    // The built-in xml prefix is bound through the same function that gives a child parser its
    // context. XML_ParseChunk reports a false result as out of memory.
    if (parser->ns)
        return setContext(parser, xmlNamespaceContext);
    return true;
}

// Room for n more bytes behind the data end; null after setting the error.
char* getBuffer(XML_ParserRecord* parser, std::int32_t length) {
    if (length < 0) {
        parser->errorCode = XML_Error::noMemory;
        return nullptr;
    }
    if (parser->parsingState == 2) {
        parser->errorCode = XML_Error::finished;
        return nullptr;
    }
    // callProcessor later takes this size as its estimate of the next request when it decides
    // whether to wait for more input.
    parser->lastBufferRequestSize = length;
    // Nothing moves on this path, so the event pointers stay valid. With exactBuffer set, any
    // request for more than zero bytes skips it and gets a new allocation, even if there is room.
    if (parser->buffer && length <= parser->bufferLim - parser->bufferEnd &&
        (!parser->exactBuffer || length == 0))
        return parser->bufferEnd;
    // The unparsed bytes must stay together with the new ones. The sum is taken in 64 bits so that
    // it cannot wrap before the range test.
    std::int64_t needed = static_cast<std::int64_t>(length) + (parser->bufferEnd - parser->bufferPtr);
    if (needed < 0 || needed > INT32_MAX) {
        parser->errorCode = XML_Error::noMemory;
        return nullptr;
    }
    // Some already parsed bytes in front of bufferPtr are carried along as context, at most
    // XML_CONTEXT_BYTES and fewer if the buffer holds fewer.
    std::int64_t keep = parser->bufferPtr - parser->buffer;
    if (keep > XML_CONTEXT_BYTES)
        keep = XML_CONTEXT_BYTES;
    if (needed + keep > INT32_MAX) {
        parser->errorCode = XML_Error::noMemory;
        return nullptr;
    }
    needed += keep;
    std::int64_t allocated = parser->bufferLim - parser->buffer;
    if (parser->buffer && needed <= allocated && !parser->exactBuffer) {
        if (keep < parser->bufferPtr - parser->buffer) {
            // Parsed bytes older than the context are dropped by sliding the rest down. If
            // bufferPtr is 3000 bytes in and keep is 1000, everything moves by 2000 and both
            // pointers follow. The ranges may overlap, hence memmove.
            std::ptrdiff_t offset = (parser->bufferPtr - parser->buffer) - keep;
            std::memmove(parser->buffer, parser->buffer + offset,
                         parser->bufferEnd - parser->bufferPtr + keep);
            parser->bufferEnd -= offset;
            parser->bufferPtr -= offset;
        }
    } else {
        // Doubling starts from the current size, or from 1024 when there is no buffer, so the
        // first one has at least 2048 bytes. A first request of 5000 goes through 2048 and 4096 to
        // 8192. The 64-bit size lets the loop step past INT32_MAX without overflow, and the check
        // below then refuses it.
        std::int64_t size = allocated > 0 ? allocated : 1024;
        do {
            size *= 2;
        } while (size < needed && size <= INT32_MAX);
        // An exact buffer gets just what is needed, but at least one byte, because an allocator
        // may answer a request for zero bytes with null, which would read as a failure.
        if (parser->exactBuffer)
            size = needed > 0 ? needed : 1;
        if (size > INT32_MAX) {
            parser->errorCode = XML_Error::noMemory;
            return nullptr;
        }
        char* newBuffer = static_cast<char*>(parserAlloc(parser, static_cast<std::size_t>(size)));
        if (!newBuffer) {
            parser->errorCode = XML_Error::noMemory;
            return nullptr;
        }
        std::ptrdiff_t unparsed = parser->bufferEnd - parser->bufferPtr;
        // The copy starts keep bytes before bufferPtr and has to happen before the old buffer is
        // released. Without an old buffer, keep and unparsed are both 0, so the pointers set below
        // coincide at the start of the new one.
        if (parser->buffer) {
            std::memcpy(newBuffer, parser->bufferPtr - keep, unparsed + keep);
            parserFree(parser, parser->buffer);
        }
        parser->buffer = newBuffer;
        parser->bufferPtr = newBuffer + keep;
        parser->bufferEnd = newBuffer + keep + unparsed;
        parser->bufferLim = newBuffer + size;
    }
    // These may point to where the data was before it moved. While they are null, updatePosition
    // leaves the position alone; XML_ParseChunk sets positionPtr again once it has the room.
    parser->eventPtr = nullptr;
    parser->eventEndPtr = nullptr;
    parser->positionPtr = nullptr;
    return parser->bufferEnd;
}

// The processor call behind the reparse deferral.
XML_Error callProcessor(XML_ParserRecord* parser, const char* start, const char* end,
                        const char** endPtr) {
    std::size_t have = static_cast<std::size_t>(end - start);
    // Final input is never put off, since no later call would come to parse it.
    if (!parser->finalBuffer) {
        // This is the room the next getBuffer call can offer without allocating: parsed bytes
        // beyond the context it keeps, plus the unused tail of the buffer.
        std::size_t before = static_cast<std::size_t>(parser->bufferPtr - parser->buffer);
        std::size_t available = before - (before < XML_CONTEXT_BYTES ? before : XML_CONTEXT_BYTES) +
                                static_cast<std::size_t>(parser->bufferLim - parser->bufferEnd);
        // After an attempt that consumed nothing, the processor waits until the data has doubled:
        // stuck at 1000 bytes, it runs again at 2000 and then at 4000. Otherwise a long token
        // arriving in small pieces would be rescanned from its start for each piece. The wait ends
        // early when another request of the last size would not fit, because waiting would then
        // enlarge the buffer.
        if (have < 2 * parser->partialTokenBytes &&
            static_cast<std::size_t>(parser->lastBufferRequestSize) <= available) {
            *endPtr = start;
            // Waiting counts as success with nothing consumed, so the caller keeps all the bytes
            // for the next call.
            return XML_Error::none;
        }
    }
    XML_Error result = parser->processor(parser, start, end, endPtr);
    // Any progress resets the mark to 0, so the next call parses at once; no progress records how
    // much data was not enough.
    if (result == XML_Error::none)
        parser->partialTokenBytes = *endPtr == start ? have : 0;
    return result;
}

}  // namespace

XML_ParserHandle XML_CreateNamespaceParser(const XML_Char* encodingName, XML_Char separator) {
    // parserCreate takes the separator by pointer and reads just the first character.
    XML_Char sep[2] = {separator, 0};
    return parserCreate(encodingName, nullptr, sep, nullptr);
}

// The context decides the kind of child. With one, the child copies the parent's DTD and takes its
// bindings from the context string. With null, it is a parameter entity parser that works directly
// on the parent's DTD, so its declarations reach the parent and the parent must outlive it.
XML_ParserHandle XML_CreateEntityParser(XML_ParserHandle parent, const XML_Char* context,
                                        const XML_Char* encodingName) {
    if (!parent)
        return nullptr;
    XML_Char sep[2] = {parent->namespaceSeparator, 0};
    XML_ParserRecord* child = parserCreate(encodingName, &parent->memory,
                                           parent->ns ? sep : nullptr,
                                           context ? nullptr : parent->dtd);
    if (!child)
        return nullptr;
    child->startReportingArmed = parent->startReportingArmed;
    child->endReportingArmed = parent->endReportingArmed;
    child->characterDataCallback = parent->characterDataCallback;
    child->processingInstructionCallback = parent->processingInstructionCallback;
    child->commentCallback = parent->commentCallback;
    child->namespaceStartCallback = parent->namespaceStartCallback;
    child->namespaceEndCallback = parent->namespaceEndCallback;
    child->externalEntityCallback = parent->externalEntityCallback;
    child->entityDeclCallback = parent->entityDeclCallback;
    child->dtdTokenCallback = parent->dtdTokenCallback;
    child->elementStartCallback = parent->elementStartCallback;
    child->elementEndCallback = parent->elementEndCallback;
    child->limitHandler = parent->limitHandler;
    child->limitData = parent->limitData;
    // Budgets are copied by value, so a later change on the parent does not reach a child that
    // exists already.
    for (int kind = 0; kind < 3; ++kind)
        child->budgets[kind] = parent->budgets[kind];
    child->nsTriplets = parent->nsTriplets;
    // The child looks up names in tables it shares with or copies from the parent, so both must
    // hash alike. XML_ParseChunk draws no salt for a parser that has a parent.
    child->hashSalt = parent->hashSalt;
    child->exactBuffer = parent->exactBuffer;
    child->paramEntityParsing = parent->paramEntityParsing;
    child->clientData = parent->clientData;
    // If the parent's handlers receive the client data, so do the child's; otherwise the child's
    // handlers receive the child, not the parent.
    child->handlerArg = parent->handlerArg == parent->clientData ? child->clientData
                                                                  : static_cast<void*>(child);
    // parserInit has already made the child its own argument, so only a replaced argument is
    // passed on.
    if (parent->externalEntityArg != parent)
        child->externalEntityArg = parent->externalEntityArg;
    child->parentParser = parent;
    child->prologState.inEntityValue = parent->prologState.inEntityValue;
    try {
        if (context) {
            // The DTD is copied first, so the context is applied to a child whose tables are
            // already filled. If either step fails, destroying the child also frees the DTD made
            // for it, because isParamEntity is still false.
            if (!dtdCopy(child, child->dtd, parent->dtd) ||
                !setContext(child, context)) {
                XML_DestroyParser(child);
                return nullptr;
            }
            child->processor = externalEntityInitProcessor;
        } else {
            child->isParamEntity = true;
            child->prologState.initExternal();
            // Repeated after initExternal so that the parent's value holds, whatever that call
            // sets.
            child->prologState.inEntityValue = parent->prologState.inEntityValue;
            child->processor = externalParamEntityInitProcessor;
        }
    } catch (...) {
        XML_DestroyParser(child);
        throw;
    }
    return child;
}

// This also runs on records that parserCreate could not complete, so nothing here may assume that
// creation finished. Child parsers are not tracked and have to be destroyed by their owner.
void XML_DestroyParser(XML_ParserHandle parser) {
    if (!parser)
        return;
    freeTagList(parser, parser->tagStack);
    freeTagList(parser, parser->freeTagList);
    freeEntityList(parser, parser->openInternalEntities);
    freeEntityList(parser, parser->freeInternalEntities);
    freeBindingList(parser, parser->localBindings);
    freeBindingList(parser, parser->inheritedBindings);
    freeBindingList(parser, parser->freeBindingList);
    parser->tempPool.destroy();
    parser->temp2Pool.destroy();
    parserFree(parser, parser->protocolEncodingName);
    // A parameter entity parser only borrows its DTD, and releasing it here would pull it away
    // from the parent.
    if (!parser->isParamEntity && parser->dtd)
        dtdDestroy(parser->dtd, &parser->memory);
    parserFree(parser, parser->atts);
    parserFree(parser, parser->attsArray);
    parserFree(parser, parser->groupConnector);
    parserFree(parser, parser->buffer);
    parserFree(parser, parser->dataBuf);
    parserFree(parser, parser->nsAtts);
    // The release function is stored inside the record that it is about to free, so the suite is
    // copied out first. This has to stay the last step.
    XML_MemorySuite memory = parser->memory;
    memory.release(parser);
}

XML_ParseStatus XML_ParseChunk(XML_ParserHandle parser, const char* data, std::int32_t length,
                               std::int32_t isFinal) {
    if (!parser)
        return XML_ParseStatus::error;
    // Null data is accepted with length 0, which lets a caller end the input without supplying
    // more bytes.
    if (length < 0 || (!data && length != 0)) {
        parser->errorCode = XML_Error::invalidArgument;
        return XML_ParseStatus::error;
    }
    if (parser->parsingState == 2) {
        parser->errorCode = XML_Error::finished;
        return XML_ParseStatus::error;
    }
    // This runs once per document, before parsingState leaves 0. If it fails, the state stays 0
    // and the next call tries again. Child parsers skip it, since they got their salt and context
    // at creation.
    if (parser->parsingState == 0 && !parser->parentParser && !startParsing(parser)) {
        parser->errorCode = XML_Error::noMemory;
        return XML_ParseStatus::error;
    }
    parser->parsingState = 1;
    // The chunk goes behind whatever earlier calls left unparsed. With 20 bytes left over and a
    // chunk of 100, the processor sees 120 contiguous bytes, so a token split between chunks
    // becomes whole.
    char* room = getBuffer(parser, length);
    if (!room)
        return XML_ParseStatus::error;
    if (length)
        std::memcpy(room, data, static_cast<std::size_t>(length));
    parser->bufferEnd += length;
    // Counting of lines and columns resumes at the first unparsed byte. This must follow
    // getBuffer, which may have moved the data and cleared the pointer.
    parser->positionPtr = parser->bufferPtr;
    parser->finalBuffer = isFinal != 0;
    const char* end = parser->bufferPtr;
    parser->errorCode = callProcessor(parser, parser->bufferPtr, parser->bufferEnd, &end);
    // An error is permanent: errorProcessor replaces the current processor and receives the input
    // of later calls. bufferPtr and positionPtr stay where they were, so the line and column of
    // the failing event can still be computed.
    if (parser->errorCode != XML_Error::none) {
        parser->eventEndPtr = parser->eventPtr;
        parser->processor = errorProcessor;
        return XML_ParseStatus::error;
    }
    parser->bufferPtr = end;
    // From here on, further chunks are refused with XML_Error::finished. The position is not
    // advanced, which leaves updatePosition free to count up to the last event.
    if (parser->finalBuffer) {
        parser->parsingState = 2;
        return XML_ParseStatus::success;
    }
    // The consumed bytes are counted now, because the next getBuffer call may overwrite them and
    // the position can only be worked out from the bytes themselves.
    parser->encoding->advancePosition(parser->encoding, parser->positionPtr, parser->bufferPtr,
                                      &parser->position);
    parser->positionPtr = parser->bufferPtr;
    return XML_ParseStatus::success;
}

XML_ErrorCode XML_GetLastError(XML_ParserHandle parser) {
    return parser ? parser->errorCode : XML_Error::invalidArgument;
}

const XML_LChar* XML_GetErrorText(XML_ErrorCode code) {
    // The code's number is the index, so the order must follow the enumeration. The null in front
    // shifts the list so that code 1 finds "out of memory"; index 0 itself is never looked up.
    static const char* const texts[] = {
        nullptr,
        "out of memory",
        "syntax error",
        "no element found",
        "not well-formed (invalid token)",
        "unclosed token",
        "partial character",
        "mismatched tag",
        "duplicate attribute",
        "junk after document element",
        "illegal parameter entity reference",
        "undefined entity",
        "recursive entity reference",
        "asynchronous entity",
        "reference to invalid character number",
        "reference to binary entity",
        "reference to external entity in attribute",
        "xml declaration not at start of external entity",
        "unknown encoding",
        "encoding specified in XML declaration is incorrect",
        "unclosed CDATA section",
        "error in processing external entity reference",
        "document is not standalone",
        "unexpected parser state - please send a bug report",
        "entity declared in parameter entity",
        "requested feature requires XML_DTD support in Ostrel",
        "cannot change setting once parsing has begun",
        "unbound prefix",
        "user handler abort",
        "parameter entity ends inside a markup declaration",
        "XML declaration not well-formed",
        "text declaration not well-formed",
        "illegal character(s) in public id",
    };
    int index = static_cast<int>(code);
    if (index >= 1 && index < static_cast<int>(sizeof texts / sizeof texts[0]))
        return texts[index];
    // These codes are named one by one because their numbers need not continue the table. Whatever
    // is left, including a negative number, gets the default text.
    switch (code) {
    case XML_Error::finished:
        return "parsing finished";
    case XML_Error::invalidArgument:
        return "invalid argument";
    case XML_Error::amplificationLimit:
        return "limit on input amplification factor (from DTD and entities) breached";
    case XML_Error::refusedByCallback:
        return "parse stopped by a callback or limit handler";
    case XML_Error::entityDepth:
        return "entity references nested too deeply";
    default:
        return "unknown error code";
    }
}

namespace {

// Counts lines and columns up to the event being reported.
void updatePosition(XML_ParserRecord* parser) {
    // Counting only goes forward, and positionPtr then catches up with the event, so asking twice
    // for the same event counts no byte twice. With a null pointer or an event behind positionPtr,
    // the last known position stands.
    if (parser->eventPtr && parser->positionPtr && parser->eventPtr >= parser->positionPtr) {
        parser->encoding->advancePosition(parser->encoding, parser->positionPtr, parser->eventPtr,
                                          &parser->position);
        parser->positionPtr = parser->eventPtr;
    }
}

}  // namespace

std::uint32_t XML_GetLineNumber(XML_ParserHandle parser) {
    if (!parser)
        return 0;
    updatePosition(parser);
    // Lines are counted from 0 but reported from 1, so the 0 returned for a null parser differs
    // from the first line. XML_GetColumnNumber returns its count unchanged, with 0 as the first
    // column.
    return parser->position.line + 1;
}

std::uint32_t XML_GetColumnNumber(XML_ParserHandle parser) {
    if (!parser)
        return 0;
    updatePosition(parser);
    return parser->position.column;
}

const XML_Char* XML_GetBaseUri(XML_ParserHandle parser) {
    return parser ? parser->curBase : nullptr;
}

void* XML_GetClientData(XML_ParserHandle parser) {
    return parser ? parser->clientData : nullptr;
}

int XML_SetBaseUri(XML_ParserHandle parser, const XML_Char* base) {
    if (!parser)
        return 0;
    // The copy lives in the DTD's pool and not in a block of its own, so replacing the base
    // releases nothing. If copying fails, the old base stays in force.
    if (base) {
        const char* copy = parser->dtd->pool.copyString(base);
        if (!copy)
            return 0;
        parser->curBase = copy;
    } else {
        parser->curBase = nullptr;
    }
    return 1;
}

int XML_SetInputEncoding(XML_ParserHandle parser, const XML_Char* name) {
    // Changes are refused only while parsing is under way; before the first chunk and after the
    // final one they are accepted.
    if (!parser || parser->parsingState == 1)
        return 0;
    char* copy = nullptr;
    // The new name is copied before the old one is released, so a failed allocation leaves the
    // setting as it was. A null name removes the setting.
    if (name) {
        copy = copyName(parser, name);
        if (!copy)
            return 0;
    }
    parserFree(parser, parser->protocolEncodingName);
    parser->protocolEncodingName = copy;
    return 1;
}

int XML_SetParameterEntityMode(XML_ParserHandle parser, XML_ParameterEntityMode mode) {
    if (!parser || parser->parsingState == 1)
        return 0;
    parser->paramEntityParsing = mode;
    return 1;
}

void XML_SetNameTriplets(XML_ParserHandle parser, int on) {
    if (!parser || parser->parsingState == 1)
        return;
    parser->nsTriplets = on != 0;
}

void XML_SetClientData(XML_ParserHandle parser, void* data) {
    if (!parser)
        return;
    // The handler argument follows the client data only if the two were equal so far. The test has
    // to come before clientData is overwritten, or it would compare with the new value.
    if (parser->handlerArg == parser->clientData)
        parser->handlerArg = data;
    parser->clientData = data;
}

void XML_SetCharacterDataCallback(XML_ParserHandle parser, XML_CharacterDataCallback callback) {
    if (parser)
        parser->characterDataCallback = callback;
}

void XML_SetCommentCallback(XML_ParserHandle parser, XML_CommentCallback callback) {
    if (parser)
        parser->commentCallback = callback;
}

void XML_SetProcessingInstructionCallback(XML_ParserHandle parser,
                                          XML_ProcessingInstructionCallback callback) {
    if (parser)
        parser->processingInstructionCallback = callback;
}

void XML_SetExternalEntityCallback(XML_ParserHandle parser, XML_ExternalEntityCallback callback) {
    if (parser)
        parser->externalEntityCallback = callback;
}

void XML_SetEntityDeclCallback(XML_ParserHandle parser, XML_EntityDeclCallback callback) {
    if (parser)
        parser->entityDeclCallback = callback;
}

void XML_SetNamespaceDeclCallbacks(XML_ParserHandle parser, XML_NamespaceStartCallback start,
                                   XML_NamespaceEndCallback end) {
    if (!parser)
        return;
    parser->namespaceStartCallback = start;
    parser->namespaceEndCallback = end;
}

// Unlike XML_SetNamespaceDeclCallbacks, this leaves the end callback as it is.
void XML_SetNamespaceStartCallback(XML_ParserHandle parser, XML_NamespaceStartCallback start) {
    if (parser)
        parser->namespaceStartCallback = start;
}

void XML_SetElementCallbacks(XML_ParserHandle parser, XML_ElementStartCallback start,
                             XML_ElementEndCallback end) {
    // Both flags are set even if a callback is null, and children created later inherit them along
    // with the callbacks.
    parser->startReportingArmed = true;
    parser->endReportingArmed = true;
    parser->elementStartCallback = start;
    parser->elementEndCallback = end;
}

void XML_SetDTDTokenCallback(XML_ParserHandle parser, XML_DTDTokenCallback callback) {
    parser->dtdTokenCallback = callback;
}

void XML_SetLimitHandler(XML_ParserHandle parser, XML_LimitHandler handler, void* data) {
    parser->limitHandler = handler;
    parser->limitData = data;
}

void XML_SetLimitBudget(XML_ParserHandle parser, XML_LimitKind kind, std::uint64_t value) {
    int index = static_cast<int>(kind);
    // Only the indexes 0 to 2 have a budget; any other kind is ignored without a report.
    if (index >= 0 && index < 3)
        parser->budgets[index] = value;
}

std::uint64_t XML_GetLimitBudget(XML_ParserHandle parser, XML_LimitKind kind) {
    int index = static_cast<int>(kind);
    if (index >= 0 && index < 3)
        return parser->budgets[index];
    // A kind without a budget answers 4294967295, the largest 32-bit value, although the result is
    // 64 bits wide.
    return 0xFFFFFFFFu;
}

// Only the pointer is stored, so the suite must stay valid as long as parsers may be created from
// it. Existing parsers hold their own copy and do not notice the change.
void XML_InstallMemorySuite(const XML_MemorySuite* suite) { defaultMemory = suite; }

// New parsers go back to the C library functions, while existing ones keep releasing memory
// through the suite they were made with.
void XML_ClearMemorySuite() { defaultMemory = nullptr; }

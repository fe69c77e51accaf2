// The processor chain and element content: tags, character data, CDATA
// sections, references, processing instructions, comments and the epilog.
#include <bit>
#include <cstring>

#include "xmlparser/parser.h"
#include "xmlparser/scanners.h"

namespace {

// A processor that finishes its stage stores the next one in parser->processor and calls it at
// once on the bytes left, so one buffer can pass through several stages. External entities go from
// externalEntityInitProcessor through stages 2 and 3 to externalEntityContentProcessor. An early
// entity stage that has to wait for input returns without changing the pointer, so the next buffer
// starts in the same stage.
XML_Error cdataSectionProcessor(XML_ParserRecord*, const char*, const char*, const char**);
XML_Error externalEntityInitProcessor2(XML_ParserRecord*, const char*, const char*, const char**);
XML_Error externalEntityInitProcessor3(XML_ParserRecord*, const char*, const char*, const char**);
XML_Error externalEntityContentProcessor(XML_ParserRecord*, const char*, const char*,
                                         const char**);

// Codes below -5 are the negatives of ordinary token codes, as in the epilog's test for
// -prologSpace; codes from -5 up stand for themselves.
inline bool isNegatedToken(XML_TokenCode tok) { return static_cast<int>(tok) < -5; }

// Moves the raw names of the open elements out of the input buffer.
bool storeRawNames(XML_ParserRecord* parser) {
    // Runs from the innermost open element outwards. endTag compares raw bytes, and the end tag
    // may come in a later buffer, so a name must not go on pointing into this one. A tag whose raw
    // name already lies in its own buffer was handled after an earlier buffer, and so were its
    // ancestors, which is why the walk can stop there.
    for (XML_Tag* tag = parser->tagStack; tag; tag = tag->parent) {
        // The raw name goes right behind the UTF-8 name and its terminator. With strLen 4 and a
        // raw name of 4 bytes, nameLength is 5, the raw name starts at buf + 5 and 9 bytes are
        // needed in total.
        std::int32_t nameLength = tag->name.strLen + 1;
        char* rawNameBuf = tag->buf + nameLength;
        if (tag->rawName == rawNameBuf)
            break;
        // The sum is formed in 64 bits so that two large 32-bit lengths cannot wrap before the
        // test against INT32_MAX.
        std::int64_t bufSize = static_cast<std::int64_t>(nameLength) + tag->rawNameLength;
        if (bufSize > INT32_MAX)
            return false;
        if (bufSize > tag->bufEnd - tag->buf) {
            char* temp = static_cast<char*>(
                parserRealloc(parser, tag->buf, static_cast<std::size_t>(bufSize)));
            if (!temp)
                return false;
            // name.str may point outside this buffer, into a namespace binding's, and must then
            // stay as it is.
            if (tag->name.str == tag->buf)
                tag->name.str = temp;
            // The offset is taken against the old start, so tag->buf may be replaced only after
            // this line.
            if (tag->name.localPart)
                tag->name.localPart = temp + (tag->name.localPart - tag->buf);
            tag->buf = temp;
            tag->bufEnd = temp + bufSize;
            rawNameBuf = temp + nameLength;
        }
        std::memcpy(rawNameBuf, tag->rawName, static_cast<std::size_t>(tag->rawNameLength));
        // This pointer equality is what ends the walk the next time round.
        tag->rawName = rawNameBuf;
    }
    return true;
}

void reportConvertedCharacters(XML_ParserRecord* parser, const XML_Encoding* enc, const char* s,
                               const char* end, const char** eventPP, const char** eventEndPP) {
    // Text that does not fit dataBuf is delivered in pieces, with one callback for each. If 2500
    // output bytes meet a buffer of 1000 and the characters are single bytes, the handler gets
    // 1000, 1000 and 500. The event positions move along with the pieces, so a position asked for
    // in the callback belongs to the piece being reported.
    for (;;) {
        char* dataPtr = parser->dataBuf;
        XML_ConvertResult result = enc->toUtf8(enc, &s, end, &dataPtr, parser->dataBufEnd);
        *eventEndPP = s;
        parser->characterDataCallback(parser->handlerArg, parser->dataBuf,
                                      static_cast<std::int32_t>(dataPtr - parser->dataBuf));
        // Only a full output buffer calls for another round; any other result ends the run.
        if (result != XML_ConvertResult::outputExhausted)
            break;
        *eventPP = s;
    }
}

inline void reportCharacters(XML_ParserRecord* parser, const XML_Encoding* enc, const char* s,
                             const char* end, const char** eventPP, const char** eventEndPP) {
    // UTF-8 input is handed over straight from the input buffer, without a copy or a terminator,
    // so the handler has to go by the length. The callback is not tested here: callers do that
    // first.
    if (enc->utf8Native)
        parser->characterDataCallback(parser->handlerArg, s, static_cast<std::int32_t>(end - s));
    else
        reportConvertedCharacters(parser, enc, s, end, eventPP, eventEndPP);
}

void reportNewline(XML_ParserRecord* parser) {
    if (parser->characterDataCallback) {
        // The handler gets a single '\n' whatever bytes the line end had in the input and whatever
        // the encoding.
        char c = '\n';
        parser->characterDataCallback(parser->handlerArg, &c, 1);
    }
}

// Unlinks a binding from its prefix and moves it to the free list, then
// reports its end; the list stays consistent if the callback throws.
void endBinding(XML_ParserRecord* parser, XML_Binding* binding) {
    // The prefix gets back the binding it had before, so an outer declaration that this one hid is
    // in force again.
    binding->prefix->binding = binding->prevPrefixBinding;
    // This overwrites the link to the element's next binding, so callers move their own list head
    // on before they call.
    binding->nextTagBinding = parser->freeBindingList;
    parser->freeBindingList = binding;
    if (parser->namespaceEndCallback)
        parser->namespaceEndCallback(parser->handlerArg, binding->prefix->name);
}

// A CDATA section from *startPtr; *startPtr becomes the byte after "]]>",
// or null when the section did not close in the available data.
XML_Error doCdataSection(XML_ParserRecord* parser, const XML_Encoding* enc,
                         const char** startPtr, const char* end, const char** nextPtr,
                         bool haveMore, XML_Account account) {
    const char* s = *startPtr;
    // *startPtr is cleared before the loop starts, so any return except the one for the closing
    // token leaves it null. Callers rely on that to tell a section still open from one that has
    // ended, since both can come with XML_Error::none.
    auto [eventPP, eventEndPP] = eventPointers(parser, enc);
    *eventPP = s;
    *startPtr = nullptr;
    for (;;) {
        const char* next = s;
        XML_TokenCode tok = enc->tokenizeCdataSection(enc, s, end, &next);
        // The token is counted before its event is reported, so text that would exceed the
        // amplification limit never reaches the handler.
        if (!accountingDiffTolerated(parser, tok, s, next, __LINE__, account))
            return XML_Error::amplificationLimit;
        *eventEndPP = next;
        switch (tok) {
        case XML_TokenCode::cdataSectionClose:
            *startPtr = next;
            *nextPtr = next;
            return XML_Error::none;
        case XML_TokenCode::dataNewline:
            reportNewline(parser);
            break;
        case XML_TokenCode::dataChars:
            if (parser->characterDataCallback)
                reportCharacters(parser, enc, s, next, eventPP, eventEndPP);
            break;
        // Everything else, partial tokens and the end of the data included, goes to
        // unclosedSectionResult, which is given haveMore and the error for a section left open.
        default:
            return unclosedSectionResult(tok, s, next, eventPP, nextPtr, haveMore,
                                         XML_Error::unclosedCdataSection);
        }
        *eventPP = s = next;
    }
}

XML_Error cdataSectionProcessor(XML_ParserRecord* parser, const char* start, const char* end,
                                const char** endPtr) {
    // Resumes a section that an earlier buffer left open; contentLoop installs this processor when
    // doCdataSection comes back with a null position.
    XML_Error result = doCdataSection(parser, parser->encoding, &start, end, endPtr,
                                      !parser->finalBuffer, XML_Account::direct);
    // No error together with a null start means the section is still open. The processor stays
    // installed and takes the next buffer.
    if (result != XML_Error::none || !start)
        return result;
    // A parser with a parent reads an external entity, so it must go back to content that starts
    // at level 1 rather than to the document's own content at level 0.
    if (parser->parentParser) {
        parser->processor = externalEntityContentProcessor;
        return externalEntityContentProcessor(parser, start, end, endPtr);
    }
    parser->processor = contentProcessor;
    return contentProcessor(parser, start, end, endPtr);
}

XML_Error externalEntityInitProcessor2(XML_ParserRecord* parser, const char* start,
                                       const char* end, const char** endPtr) {
    // Only a byte order mark is consumed in this stage. Any other complete token is merely looked
    // at, and stage 3 reads it again from the same start.
    const char* next = start;
    XML_TokenCode tok = parser->encoding->tokenizeContent(parser->encoding, start, end, &next);
    switch (tok) {
    case XML_TokenCode::byteOrderMark:
        if (!accountingDiffTolerated(parser, tok, start, next, __LINE__,
                                     XML_Account::entityExpansion))
            return XML_Error::amplificationLimit;
        // With nothing after the mark and more input to come, the mark is consumed and this stage
        // stays installed. In the final buffer the next stage runs on an empty range instead, so
        // that the end of the entity is still handled.
        if (next == end && !parser->finalBuffer) {
            *endPtr = next;
            return XML_Error::none;
        }
        start = next;
        break;
    case XML_TokenCode::partialToken:
    case XML_TokenCode::partialChar:
        // Nothing is consumed, so the same bytes have to be presented again with more behind them.
        // In the final buffer the token can never be completed and becomes an error.
        if (!parser->finalBuffer) {
            *endPtr = start;
            return XML_Error::none;
        }
        parser->eventPtr = start;
        return incompleteTokenError(tok);
    default:
        break;
    }
    parser->processor = externalEntityInitProcessor3;
    return externalEntityInitProcessor3(parser, start, end, endPtr);
}

XML_Error externalEntityInitProcessor3(XML_ParserRecord* parser, const char* start,
                                       const char* end, const char** endPtr) {
    const char* next = start;
    // The event positions are set before the token is acted on, so an error in the declaration is
    // reported at its start.
    parser->eventPtr = start;
    XML_TokenCode tok = parser->encoding->tokenizeContent(parser->encoding, start, end, &next);
    parser->eventEndPtr = next;
    switch (tok) {
    case XML_TokenCode::xmlDeclaration: {
        // The next stage reads parser->encoding afresh, so an encoding that the declaration sets
        // applies from the byte after it.
        XML_Error result = processXmlDecl(parser, true, start, next);
        if (result != XML_Error::none)
            return result;
        start = next;
        break;
    }
    case XML_TokenCode::partialToken:
    case XML_TokenCode::partialChar:
        if (!parser->finalBuffer) {
            *endPtr = start;
            return XML_Error::none;
        }
        return incompleteTokenError(tok);
    default:
        break;
    }
    parser->processor = externalEntityContentProcessor;
    // The entity's content starts at level 1, matching the startTagLevel that
    // externalEntityContentProcessor passes. For <a></a> the level goes 1, 2, 1. An end tag met at
    // level 1 is an error, so the level cannot fall to 0 and the epilog is never entered from
    // inside an entity.
    parser->tagLevel = 1;
    return externalEntityContentProcessor(parser, start, end, endPtr);
}

XML_Error externalEntityContentProcessor(XML_ParserRecord* parser, const char* start,
                                         const char* end, const char** endPtr) {
    XML_Error result = doContent(parser, 1, parser->encoding, start, end, endPtr,
                                 !parser->finalBuffer, XML_Account::entityExpansion);
    // Elements may still be open when the buffer ends, and their raw names point into it. They are
    // copied before returning, and running out of memory here fails the parse even though the
    // content itself was accepted.
    if (result == XML_Error::none && !storeRawNames(parser))
        return XML_Error::noMemory;
    return result;
}

}  // namespace

XML_Error initializeEncoding(XML_ParserRecord* parser) {
    // The flag ns picks the detection function, so it has to be settled before the first processor
    // runs. Both functions receive the address of parser->encoding, which later stages read.
    int ok = parser->ns ? XML_StartEncodingDetectionNS(&parser->initEncoding, &parser->encoding,
                                                       parser->protocolEncodingName)
                        : XML_StartEncodingDetection(&parser->initEncoding, &parser->encoding,
                                                     parser->protocolEncodingName);
    return ok ? XML_Error::none : XML_Error::unknownEncoding;
}

XML_Error prologInitProcessor(XML_ParserRecord* parser, const char* start, const char* end,
                              const char** endPtr) {
    XML_Error result = initializeEncoding(parser);
    if (result != XML_Error::none)
        return result;
    // The switch comes after the encoding is set up, so this setup runs once and a failure leaves
    // the pointer as it was.
    parser->processor = prologProcessor;
    return prologProcessor(parser, start, end, endPtr);
}

XML_Error externalEntityInitProcessor(XML_ParserRecord* parser, const char* start,
                                      const char* end, const char** endPtr) {
    XML_Error result = initializeEncoding(parser);
    if (result != XML_Error::none)
        return result;
    // Same pattern as for the document: later buffers go directly to stage 2 and do not restart
    // the detection.
    parser->processor = externalEntityInitProcessor2;
    return externalEntityInitProcessor2(parser, start, end, endPtr);
}

XML_Error contentProcessor(XML_ParserRecord* parser, const char* start, const char* end,
                           const char** endPtr) {
    // Level 0 marks the document itself. Its content is over only when the root element closes,
    // and contentLoop then moves to the epilog; running out of input before that is noElements.
    XML_Error result = doContent(parser, 0, parser->encoding, start, end, endPtr,
                                 !parser->finalBuffer, XML_Account::direct);
    if (result == XML_Error::none && !storeRawNames(parser))
        return XML_Error::noMemory;
    return result;
}

XML_Error errorProcessor(XML_ParserRecord* parser, const char*, const char*, const char**) {
    // Once installed, this repeats the recorded error for any further buffer and reads none of it.
    return parser->errorCode;
}

XML_Error epilogProcessor(XML_ParserRecord* parser, const char* s, const char* end,
                          const char** nextPtr) {
    // contentLoop calls this function directly when the root element closes, so it installs itself
    // here for the buffers that follow.
    parser->processor = epilogProcessor;
    parser->eventPtr = s;
    for (;;) {
        const char* next = s;
        XML_TokenCode tok = parser->encoding->tokenizeProlog(parser->encoding, s, end, &next);
        // Such a token runs up to the end of the data, so that is the end used for counting and
        // for the event position.
        if (isNegatedToken(tok))
            next = end;
        if (!accountingDiffTolerated(parser, tok, s, next, __LINE__, XML_Account::direct))
            return XML_Error::amplificationLimit;
        parser->eventEndPtr = next;
        // White space up to the end of the buffer is accepted at once, whether or not more input
        // follows. Other negated codes fall through to the default case.
        if (tok == -XML_TokenCode::prologSpace) {
            *nextPtr = end;
            return XML_Error::none;
        }
        switch (tok) {
        case XML_TokenCode::noToken:
            *nextPtr = s;
            return XML_Error::none;
        case XML_TokenCode::prologSpace:
            break;
        case XML_TokenCode::processingInstruction: {
            XML_Error result = reportProcessingInstruction(parser, parser->encoding, s, next);
            if (result != XML_Error::none)
                return result;
            break;
        }
        case XML_TokenCode::comment: {
            XML_Error result = reportComment(parser, parser->encoding, s, next);
            if (result != XML_Error::none)
                return result;
            break;
        }
        case XML_TokenCode::invalid:
            // The error position is where the scanner stopped, not where the token began.
            parser->eventPtr = next;
            return XML_Error::invalidToken;
        case XML_TokenCode::partialToken:
        case XML_TokenCode::partialChar:
            if (!parser->finalBuffer) {
                *nextPtr = s;
                return XML_Error::none;
            }
            return incompleteTokenError(tok);
        // After the root element only white space, comments and processing instructions may
        // follow, so a second element or plain text ends here.
        default:
            return XML_Error::junkAfterDocumentElement;
        }
        parser->eventPtr = s = next;
    }
}

void normalizeLines(char* s) {
    // Text without a carriage return is left untouched.
    char* p = std::strchr(s, '\r');
    if (!p)
        return;
    for (char* to = p; *p; ++p) {
        if (*p == '\r') {
            *to++ = '\n';
            if (p[1] == '\n')
                ++p;
        } else {
            *to++ = *p;
        }
        to[0] = '\0';
    }
}

XML_Error reportProcessingInstruction(XML_ParserRecord* parser, const XML_Encoding* enc,
                                      const char* start, const char* end) {
    if (!parser->processingInstructionCallback)
        return XML_Error::none;
    std::int32_t unit = enc->minUnitBytes;
    // Skips "<?" in units of the encoding: 2 bytes when a unit is one byte, 4 in UTF-16. The
    // matching "?>" is cut off where the data is stored.
    start += unit * 2;
    const char* targetEnd = start + enc->measureName(enc, start);
    const char* target = parser->tempPool.storeString(enc, start, targetEnd);
    if (!target)
        return XML_Error::noMemory;
    // Closes the target string so that the data starts a string of its own; without this the
    // second storeString would continue the first.
    parser->tempPool.keep();
    char* data = parser->tempPool.storeString(enc, enc->skipWhitespace(enc, targetEnd),
                                              end - unit * 2);
    if (!data)
        return XML_Error::noMemory;
    normalizeLines(data);
    parser->processingInstructionCallback(parser->handlerArg, target, data);
    // Both strings live in tempPool and are valid only during the callback; a handler that needs
    // them later has to copy them.
    parser->tempPool.clear();
    return XML_Error::none;
}

XML_Error reportComment(XML_ParserRecord* parser, const XML_Encoding* enc, const char* start,
                        const char* end) {
    if (!parser->commentCallback)
        return XML_Error::none;
    std::int32_t unit = enc->minUnitBytes;
    // Cuts off "<!--" (4 units) and "-->" (3 units). With one-byte units, <!--ab--> has 9 bytes,
    // and bytes 4 and 5 are stored.
    char* data = parser->tempPool.storeString(enc, start + unit * 4, end - unit * 3);
    if (!data)
        return XML_Error::noMemory;
    normalizeLines(data);
    parser->commentCallback(parser->handlerArg, data);
    parser->tempPool.clear();
    return XML_Error::none;
}

void freeBindingChain(XML_ParserRecord* parser, XML_Binding* bindings) {
    while (bindings) {
        XML_Binding* binding = bindings;
        // The successor is read first because the link is about to be reused for the free list.
        // Unlike endBinding, this calls no namespace handler.
        bindings = binding->nextTagBinding;
        binding->prefix->binding = binding->prevPrefixBinding;
        binding->nextTagBinding = parser->freeBindingList;
        parser->freeBindingList = binding;
    }
}

namespace {

// Makes a record for the free list of open elements.
[[gnu::noinline]] XML_Tag* makeFreeTag(XML_ParserRecord* parser) {
    auto* tag = static_cast<XML_Tag*>(parserAlloc(parser, sizeof(XML_Tag)));
    if (!tag)
        return nullptr;
    // The record is on no list yet, so if the second allocation throws, nothing else could free
    // it.
    try {
        tag->buf = static_cast<char*>(parserAlloc(parser, 32));
    } catch (...) {
        parserFree(parser, tag);
        throw;
    }
    if (!tag->buf) {
        parserFree(parser, tag);
        return nullptr;
    }
    tag->bufEnd = tag->buf + 32;
    tag->bindings = nullptr;
    tag->parent = nullptr;
    // The old head is overwritten without being linked, which is right only because freeTag calls
    // this when the list is empty.
    parser->freeTagList = tag;
    return tag;
}

// The record at the head of the free list of open elements, made when the
// list is empty. It stays on the list, reachable for destruction, until the
// caller moves it.
inline XML_Tag* freeTag(XML_ParserRecord* parser) {
    return parser->freeTagList ? parser->freeTagList : makeFreeTag(parser);
}

// Writes the eight bytes of a word at p, the first byte first.
inline void storeNameWord(char* p, XML_NameWord w) {
    // The first byte of a name is the low-order byte of its word, so a big-endian machine has to
    // swap before storing. For w = 0x6261 the bytes written are 'a', 'b' and six zeros on either
    // kind of machine.
    if constexpr (std::endian::native == std::endian::big)
        w = __builtin_bswap64(w);
    std::memcpy(p, &w, sizeof w);
}

// Makes the raw name [rawName, rawNameEnd) the tag's name: its UTF-8 form,
// terminated, in the tag's buffer. limit ends the readable bytes at
// rawName; *nameWord becomes the word of the UTF-8 name, or 0.
XML_HOT_INLINE XML_Error fillTagName(XML_ParserRecord* parser, const XML_Encoding* enc,
                                     XML_Tag* tag, const char* rawName, const char* rawNameEnd,
                                     const char* limit, XML_NameWord* nameWord) {
    // Everything is computed before the first store into the name buffer,
    // which could otherwise be taken to overwrite the record.
    auto length = static_cast<std::int32_t>(rawNameEnd - rawName);
    // The word packs a name of up to eight bytes so that it can be compared in one step; 0 means
    // there is none and the bytes themselves must be used. limit is passed because reading a whole
    // word can run past the end of a short name.
    XML_NameWord word = xml_tok::nameWordAt(rawName, length, limit);
    char* buf = tag->buf;
    tag->name.localPart = nullptr;
    tag->name.prefix = nullptr;
    tag->name.uriLen = 0;
    tag->name.prefixLen = 0;
    tag->rawName = rawName;
    tag->rawNameLength = length;
    // endTag checks the closing name against this key, and contentLoop offers the same key to the
    // scanner as the end tag to expect.
    tag->rawNameKey.length = length;
    tag->rawNameKey.word = word;
    tag->name.str = buf;
    if (enc->utf8Native && word) {
        // The buffer holds at least 32 bytes.
        tag->name.strLen = length;
        *nameWord = word;
        // Eight bytes are stored even for a shorter name, which fits because the buffer has 32;
        // the terminator then goes in at the real length.
        storeNameWord(buf, word);
        buf[length] = '\0';
        return XML_Error::none;
    }
    *nameWord = 0;
    const char* fromPtr = rawName;
    char* toPtr = tag->buf;
    // The strict comparison keeps one byte for the terminator. With a 32-byte buffer a name of 31
    // bytes is copied here, while one of 32 goes through the loop below, where the buffer can
    // grow.
    if (enc->utf8Native && tag->rawNameLength < tag->bufEnd - tag->buf) {
        std::memcpy(toPtr, fromPtr, static_cast<std::size_t>(tag->rawNameLength));
        toPtr += tag->rawNameLength;
        fromPtr = rawNameEnd;
    }
    while (fromPtr < rawNameEnd) {
        // bufEnd - 1 again reserves the terminator. For a UTF-8 name of 40 bytes in a 32-byte
        // buffer, 31 bytes are written, the buffer doubles to 64 and the remaining 9 follow.
        XML_ConvertResult result = enc->toUtf8(enc, &fromPtr, rawNameEnd, &toPtr, tag->bufEnd - 1);
        if (fromPtr >= rawNameEnd || result != XML_ConvertResult::outputExhausted)
            break;
        std::ptrdiff_t size = (tag->bufEnd - tag->buf) * 2;
        if (size > INT32_MAX)
            return XML_Error::noMemory;
        char* temp = static_cast<char*>(parserRealloc(parser, tag->buf, static_cast<std::size_t>(size)));
        if (!temp)
            return XML_Error::noMemory;
        // The write position is carried over as an offset from the old buffer, so this must come
        // before tag->buf is replaced. name.str was set to the old buffer earlier and has to
        // follow too.
        toPtr = temp + (toPtr - tag->buf);
        tag->buf = temp;
        tag->bufEnd = temp + size;
        tag->name.str = temp;
    }
    *toPtr = '\0';
    tag->name.strLen = static_cast<std::int32_t>(toPtr - tag->buf);
    return XML_Error::none;
}

// The facts of a start tag that its handling takes from the tokenizer:
// whether the element name has no colon, and the count of attribute spans
// collected in the parser's array (-1 when they were not).
struct ScannedTag {
    bool colonFree;
    bool hasAttributes;
    std::int32_t collected;
};

// What the scan of a start tag found, for the tag's handling.
inline ScannedTag scannedTag(const xml_tok::TagFacts& facts, bool hasAttributes) {
    // A count above the room means the tag had more attributes than the array could take. The
    // spans are then incomplete and count as not collected: 10 attributes with room for 8 give -1.
    return {!facts.colon, hasAttributes,
            facts.count >= 0 && facts.count <= facts.room ? facts.count : -1};
}

XML_HOT_INLINE XML_Error startTag(XML_ParserRecord* parser, const XML_Encoding* enc,
                                 const char* s, const char* nameEnd, const char* limit,
                                 ScannedTag scanned, XML_Account account) {
    // The record stays on the free list while its name is built, so a failure in fillTagName
    // leaves it owned and ready for reuse.
    XML_Tag* tag = freeTag(parser);
    if (!tag)
        return XML_Error::noMemory;
    XML_NameWord nameWord;
    XML_Error result =
        fillTagName(parser, enc, tag, s + enc->minUnitBytes, nameEnd, limit, &nameWord);
    if (result != XML_Error::none) [[unlikely]]
        return result;
    // From here the open-element stack owns the record. This happens before storeAtts, so bindings
    // hung on tag->bindings can be reached through the stack even if storeAtts fails halfway.
    parser->freeTagList = tag->parent;
    tag->bindings = nullptr;
    tag->parent = parser->tagStack;
    parser->tagStack = tag;
    ++parser->tagLevel;
    result = storeAtts(parser, enc, s, &tag->name, nameWord, scanned.colonFree, &tag->bindings,
                       account, scanned.hasAttributes, scanned.collected);
    if (result != XML_Error::none) [[unlikely]]
        return result;
    // The limits are checked before the callback, so the handler is never told of an element that
    // exceeds them.
    result = countLimit(parser, XML_LimitKind::startTags);
    if (result == XML_Error::none)
        result = countLimit(parser, XML_LimitKind::elementDepth);
    if (result != XML_Error::none) [[unlikely]]
        return result;
    if (parser->startReportingArmed)
        callElementStart(parser, tag->name, parser->attsArray);
    // The pool is cleared only after the callback, which may still be reading strings kept in it.
    parser->tempPool.clear();
    return XML_Error::none;
}

// An empty-element tag. Its name is built in the record at the head of the
// free list, which stays there.
XML_HOT_INLINE XML_Error emptyElement(XML_ParserRecord* parser, const XML_Encoding* enc,
                                     const char* s, const char* nameEnd, const char* limit,
                                     ScannedTag scanned, const char** eventPP,
                                     const char** eventEndPP) {
    XML_Tag* tag = freeTag(parser);
    if (!tag)
        return XML_Error::noMemory;
    XML_NameWord nameWord;
    XML_Error result =
        fillTagName(parser, enc, tag, s + enc->minUnitBytes, nameEnd, limit, &nameWord);
    if (result != XML_Error::none) [[unlikely]]
        return result;
    XML_TagName& name = tag->name;
    // The bindings hang on the parser instead of the record, because this element never goes onto
    // the stack. They are thus still reachable if a callback throws.
    result = storeAtts(parser, enc, s, &name, nameWord, scanned.colonFree, &parser->localBindings,
                       XML_Account::none, scanned.hasAttributes, scanned.collected);
    if (result != XML_Error::none) [[unlikely]]
        return result;
    result = countEmptyElementLimit(parser, XML_LimitKind::startTags);
    if (result == XML_Error::none)
        result = countEmptyElementLimit(parser, XML_LimitKind::elementDepth);
    if (result != XML_Error::none) {
        // The head is detached before the chain is released, so the bindings cannot be released a
        // second time through localBindings. No namespace end is reported for them.
        XML_Binding* bindings = parser->localBindings;
        parser->localBindings = nullptr;
        freeBindingChain(parser, bindings);
        return result;
    }
    if (parser->startReportingArmed)
        callElementStart(parser, name, parser->attsArray);
    // The element counted towards the depth only for the check above, and its place is returned
    // before the end is reported.
    giveBackLimit(parser, XML_LimitKind::elementDepth);
    if (parser->endReportingArmed) {
        // When both events are reported for the one tag, the end event is placed at the tag's end.
        // With only the end event reported, its position stays at the start of the tag.
        if (parser->startReportingArmed)
            *eventPP = *eventEndPP;
        callElementEnd(parser, name);
    }
    parser->tempPool.clear();
    while (parser->localBindings) {
        XML_Binding* binding = parser->localBindings;
        // The head moves on first, since endBinding reuses the link and its callback may throw.
        parser->localBindings = binding->nextTagBinding;
        endBinding(parser, binding);
    }
    return XML_Error::none;
}

XML_HOT_INLINE XML_Error endTag(XML_ParserRecord* parser, const XML_Encoding* enc,
                               const char* s, const char* nameEnd, const char* limit,
                               const char** eventPP) {
    // Needs an open element: contentLoop has already refused an end tag at startTagLevel, so the
    // stack is not empty here.
    XML_Tag* tag = parser->tagStack;
    const char* rawName = s + enc->minUnitBytes * 2;
    auto length = static_cast<std::int32_t>(nameEnd - rawName);
    bool same = length == tag->rawNameLength;
    // Loads eight bytes and masks off those behind the name. For </item> the length is 4, so the
    // '>' and what follows it are ignored. With fewer than eight bytes left before limit the load
    // would read too far, and the byte loop does the work instead.
    if (same && tag->rawNameKey.word && limit - rawName >= 8) {
        // A name with a word has one to eight bytes.
        same = (xml_tok::loadWord(rawName) & xml_tok::nameWordMask(length)) ==
               tag->rawNameKey.word;
    } else {
        for (std::int32_t i = 0; same && i < length; ++i)
            same = tag->rawName[i] == rawName[i];
    }
    if (!same) [[unlikely]] {
        *eventPP = rawName;
        return XML_Error::tagMismatch;
    }
    // The record goes back to the free list before the callbacks. Its buffer is not released, so
    // tag->name can still be read below, as long as no new tag takes the record.
    parser->tagStack = tag->parent;
    tag->parent = parser->freeTagList;
    parser->freeTagList = tag;
    giveBackLimit(parser, XML_LimitKind::elementDepth);
    --parser->tagLevel;
    if (parser->endReportingArmed) {
        const char* localPart = tag->name.localPart;
        if (parser->ns && localPart) {
            // Other elements of the namespace may have built their names in
            // the binding's buffer since; rebuild this one there.
            char* uri = const_cast<char*>(tag->name.str) + tag->name.uriLen;
            // Writing starts uriLen bytes into name.str, just behind the part all names of the
            // binding share. With "urn:x|" (uriLen 6) and local part "a" the result is "urn:x|a";
            // with triplets and prefix "p" it becomes "urn:x|a|p", given '|' as the separator.
            while (*localPart)
                *uri++ = *localPart++;
            const char* prefix = tag->name.prefix;
            if (parser->nsTriplets && prefix) {
                *uri++ = parser->namespaceSeparator;
                while (*prefix)
                    *uri++ = *prefix++;
            }
            *uri = '\0';
        }
        callElementEnd(parser, tag->name);
    }
    // Namespace ends are reported after the element's end, and the list head moves on before each
    // call because endBinding reuses the link.
    while (tag->bindings) {
        XML_Binding* binding = tag->bindings;
        tag->bindings = binding->nextTagBinding;
        endBinding(parser, binding);
    }
    return XML_Error::none;
}

// Content tokens straight from a family's scanner, with the end of each
// tag's element name.
template <class F>
struct FamilyTokens {
    // These functions name Scan<F> directly instead of going through the pointers in enc, so the
    // compiler can inline them into the loop. RecordTokens offers the same four functions, which
    // lets contentLoop be written once.
    template <class Expected>
    static XML_TokenCode next(const XML_Encoding* enc, const char* s, const char* end,
                              const char** next, const char** nameEnd, Expected expected,
                              xml_tok::TagFacts* facts) {
        return xml_tok::Scan<F>::contentTokNamed(enc, s, end, next, nameEnd, expected, facts);
    }
    // A tag without attributes, character data or a reference read at
    // once, or noToken.
    template <class Expected>
    static XML_TokenCode quickToken(const XML_Encoding* enc, const char* s, const char* end,
                                    const char** next, const char** nameEnd, Expected expected) {
        return xml_tok::Scan<F>::quickToken(enc, s, end, next, nameEnd, expected);
    }
    static int builtinEntityChar(const XML_Encoding* enc, const char* start, const char* end) {
        return xml_tok::Scan<F>::builtinEntityChar(enc, start, end);
    }
    static int decodeCharReference(const XML_Encoding* enc, const char* s) {
        return xml_tok::Scan<F>::decodeCharReference(enc, s);
    }
};

// Content tokens through the record, for a record whose scanner is none
// of the families'; the element names of tags are measured afterwards, and
// nothing else of a tag is known.
struct RecordTokens {
    template <class Expected>
    static XML_TokenCode quickToken(const XML_Encoding*, const char*, const char*, const char**,
                                    const char**, Expected) {
        // noToken sends the loop on to next(), so such records simply have no short cut.
        return XML_TokenCode::noToken;
    }
    template <class Expected>
    static XML_TokenCode next(const XML_Encoding* enc, const char* s, const char* end,
                              const char** next, const char** nameEnd, Expected,
                              xml_tok::TagFacts* facts) {
        XML_TokenCode tok = enc->tokenizeContent(enc, s, end, next);
        // Nothing of the tag is known: no spans, and a colon perhaps.
        facts->count = -1;
        // scannedTag turns these values into collected = -1 and colonFree = false. Claiming no
        // colon here would be a guess that could hide a prefix.
        facts->colon = true;
        int skip;
        switch (tok) {
        case XML_TokenCode::startTagNoAttributes:
        case XML_TokenCode::startTagWithAttributes:
        case XML_TokenCode::emptyElementNoAttributes:
        case XML_TokenCode::emptyElementWithAttributes:
            // The name starts behind '<', one unit, or behind "</", two units for an end tag.
            skip = 1;
            break;
        case XML_TokenCode::endTag:
            skip = 2;
            break;
        default:
            // Other tokens have no element name, and *nameEnd keeps the value the caller gave it.
            return tok;
        }
        const char* rawName = s + enc->minUnitBytes * skip;
        *nameEnd = rawName + enc->measureName(enc, rawName);
        return tok;
    }
    static int builtinEntityChar(const XML_Encoding* enc, const char* start, const char* end) {
        return enc->builtinEntityChar(enc, start, end);
    }
    static int decodeCharReference(const XML_Encoding* enc, const char* s) {
        return enc->decodeCharReference(enc, s);
    }
};

// The largest j (at most 20) with 2^j no more than the amplification the
// parser allows (at least 1).
unsigned safeAmplificationShift(const XML_ParserRecord* parser) {
    unsigned j = 0;
    // For a factor of 100 the loop passes 2, 4, 8, 16, 32 and 64 and stops at 128, giving j = 6. A
    // factor below 2 gives 0.
    while (j < 20 && static_cast<float>(std::uint32_t{2} << j) <= parser->maximumAmplificationFactor)
        ++j;
    return j;
}

// The end of countDirectBytes: direct and indirect totals with the token's
// bytes, whose amplification needs the division.
[[gnu::noinline]] bool countDirectBytesAmplified(XML_ParserRecord* parser, std::uint64_t direct,
                                                 std::uint64_t indirect) {
    if (indirect >= (std::uint64_t{1} << 62) ||
        !(accountingAmplification(direct, indirect) <= parser->maximumAmplificationFactor))
        return false;
    // The total is stored only on success. After false it is unchanged, and
    // accountingDiffTolerated can then count the same bytes without counting them twice.
    parser->countBytesDirect = direct;
    return true;
}

// Counts bytes of the document itself in a loop that only counts them:
// true when they are tolerated, as accountingDiffTolerated finds; false
// leaves them to it. Totals within the bound stay so while only direct
// bytes are added, so until the indirect total moves from the one at which
// they were last found so (parser->safeIndirect) they need no check.
XML_HOT_INLINE bool countDirectBytes(XML_ParserRecord* parser, std::uint64_t bytes,
                                     unsigned safeShift) {
    std::uint64_t indirect = parser->countBytesIndirect;
    // contentLoop resets safeIndirect to 0, so a document that expands nothing always takes this
    // branch. Adding direct bytes only lowers the ratio of the whole to the direct part.
    if (indirect == parser->safeIndirect) [[likely]] {
        parser->countBytesDirect += bytes;
        return true;
    }
    std::uint64_t direct = parser->countBytesDirect + bytes;
    if (withinSafeBound(direct, indirect, safeShift)) {
        parser->countBytesDirect = direct;
        parser->safeIndirect = indirect;
        return true;
    }
    // Below the activation threshold the ratio does not matter. safeIndirect is not updated here,
    // because more direct bytes can lift the sum over the threshold, where the ratio begins to
    // count. The bound of 2^62 keeps the sum from wrapping.
    if (indirect < (std::uint64_t{1} << 62) &&
        direct + indirect < parser->activationThresholdBytes) {
        parser->countBytesDirect = direct;
        return true;
    }
    return countDirectBytesAmplified(parser, direct, indirect);
}

// An entity reference in content. The five built-in entities give their
// character, counted as an expansion (at once in a loop that only counts,
// when the bound of countExpandedBytes holds).
template <class Tokens>
XML_HOT_INLINE XML_Error reportReference(XML_ParserRecord* parser, const XML_Encoding* enc,
                                         const char* s, const char* next, bool countOnly,
                                         unsigned safeShift) {
    std::int32_t unit = enc->minUnitBytes;
    // The range passed leaves out '&' and ';', so &lt; is looked up as "lt". A result of 0 means
    // the name is not one of the built-in ones and goes to the general entity handling.
    int ch = Tokens::builtinEntityChar(enc, s + unit, next - unit);
    if (!ch)
        return processContentEntityReference(parser, enc, s, next,
                                             countOnly && parser->entityDebugLevel == 0,
                                             safeShift);
    char c = static_cast<char>(ch);
    // countExpandedBytes is tried only while countOnly holds; if it declines, the full accounting
    // decides. The byte counted is the resulting character, not the reference, whose own bytes
    // were already counted as a token.
    if (!(countOnly && countExpandedBytes(parser, 1, safeShift)) &&
        !accountingDiffTolerated(parser, XML_TokenCode::entityReference, &c, &c + 1, __LINE__,
                                 XML_Account::entityExpansion))
        return XML_Error::amplificationLimit;
    if (parser->characterDataCallback)
        parser->characterDataCallback(parser->handlerArg, &c, 1);
    return XML_Error::none;
}

// A character reference in content: its character in UTF-8.
template <class Tokens>
XML_HOT_INLINE XML_Error reportCharReference(XML_ParserRecord* parser, const XML_Encoding* enc,
                                             const char* s) {
    // The number is checked even when no handler is set, so a bad reference is an error either
    // way.
    int n = Tokens::decodeCharReference(enc, s);
    if (n < 0)
        return XML_Error::badCharReference;
    if (parser->characterDataCallback) {
        // Four bytes are enough for any character in UTF-8. &#65; gives n = 65, below 0x80, and is
        // stored as the single byte 'A'.
        char buf[4];
        int length = 1;
        if (n < 0x80)
            buf[0] = static_cast<char>(n);
        else
            length = XML_EncodeUtf8(n, buf);
        parser->characterDataCallback(parser->handlerArg, buf, length);
    }
    return XML_Error::none;
}

template <class Tokens>
XML_Error contentLoop(XML_ParserRecord* parser, int startTagLevel, const XML_Encoding* enc,
                      const char* s, const char* end, const char** nextPtr, bool haveMore,
                      XML_Account account) {
    auto [eventPP, eventEndPP] = eventPointers(parser, enc);
    *eventPP = s;
    // Bytes of the document itself are counted here and checked against the
    // expansions so far; while nothing has been expanded they are tolerated
    // whatever their number. Only this loop adds to the direct total while
    // it runs, at most the bytes it was given.
    auto given = static_cast<std::uint64_t>(end - s);
    // The two size bounds mean that adding this buffer's bytes cannot overflow the direct total. A
    // factor below 1 would refuse even a document without expansions, so the short cut is not
    // allowed then. Entity text, parsers with a parent and higher debug levels take the full
    // accounting.
    bool countOnly = account == XML_Account::direct && !parser->parentParser &&
                     parser->accountingDebugLevel < 2 &&
                     1.0f <= parser->maximumAmplificationFactor &&
                     given < (std::uint64_t{1} << 32) &&
                     parser->countBytesDirect + given < (std::uint64_t{1} << 62);
    unsigned safeShift = countOnly ? safeAmplificationShift(parser) : 0;
    parser->safeIndirect = 0;  // nothing expanded is always tolerated
    // The end tag expected next: that of the open element when this text
    // opened it (an element opened elsewhere cannot end here).
    auto expected = [parser, startTagLevel]() -> const XML_ExpectedName* {
        // The level test comes first, so tagStack is followed only when this text has an element
        // of its own open.
        return parser->tagLevel > startTagLevel ? &parser->tagStack->rawNameKey : nullptr;
    };
    // Where the scans of start tags put what they find.
    xml_tok::TagFacts facts{parser->atts, parser->attsSize, 0, false};
    for (;;) {
        const char* next = s;
        const char* nameEnd = nullptr;
        XML_TokenCode tok;
        ScannedTag scanned;
        // Tags without attributes, character data and references, while
        // bytes are only counted, go straight to their cases. The names of
        // the tags are of plain characters.
        if (countOnly) {
            // A quick token skips the switch's token test but not the accounting, which has to
            // come before the jump.
            tok = Tokens::quickToken(enc, s, end, &next, &nameEnd, expected);
            if (tok != XML_TokenCode::noToken) {
                if (!countDirectBytes(parser, static_cast<std::uint64_t>(next - s), safeShift) &&
                    !accountingDiffTolerated(parser, tok, s, next, __LINE__, account))
                    return XML_Error::amplificationLimit;
                *eventEndPP = next;
                if (tok == XML_TokenCode::dataChars)
                    goto dataCharsCase;
                if (tok == XML_TokenCode::entityReference)
                    goto entityReferenceCase;
                if (tok == XML_TokenCode::charReference)
                    goto charReferenceCase;
                // Quick tags have plain names and no attributes, so there is no colon and the
                // number of collected spans is a true 0, not the -1 for unknown.
                scanned = {true, false, 0};
                if (tok == XML_TokenCode::startTagNoAttributes)
                    goto startTagCase;
                if (tok == XML_TokenCode::endTag)
                    goto endTagCase;
                goto emptyElementCase;
            }
        }
        tok = Tokens::next(enc, s, end, &next, &nameEnd, expected, &facts);
        // Only positive codes are complete tokens that may be counted here; the rest need the
        // adjustments below.
        if (countOnly && static_cast<int>(tok) > 0 &&
            countDirectBytes(parser, static_cast<std::uint64_t>(next - s), safeShift)) [[likely]] {
        } else {
            const char* accountEnd = next;
            // A final ']' or carriage return is not consumed while more input may follow, and will
            // be scanned again. It is counted as zero bytes now, or it would count twice; in the
            // last buffer it counts up to end.
            if (tok == XML_TokenCode::trailingBracket || tok == XML_TokenCode::trailingCR)
                accountEnd = haveMore ? s : end;
            if (!accountingDiffTolerated(parser, tok, s, accountEnd, __LINE__, account))
                return XML_Error::amplificationLimit;
        }
        *eventEndPP = next;
        switch (tok) {
        case XML_TokenCode::trailingCR:
            // A line feed may come first in the next buffer and belong to the same line end, so
            // the carriage return is left unread until that is known.
            if (haveMore) {
                *nextPtr = s;
                return XML_Error::none;
            }
            *eventEndPP = end;
            reportNewline(parser);
            if (startTagLevel == 0)
                return XML_Error::noElements;
            if (parser->tagLevel != startTagLevel)
                return XML_Error::asynchronousEntity;
            *nextPtr = end;
            return XML_Error::none;
        case XML_TokenCode::noToken:
            if (haveMore) {
                *nextPtr = s;
                return XML_Error::none;
            }
            // Without more input, document content has ended before its root element closed.
            // Entity text must end at the level where it began, so an element opened in it and
            // left open is an error.
            if (startTagLevel == 0)
                return XML_Error::noElements;
            if (parser->tagLevel != startTagLevel)
                return XML_Error::asynchronousEntity;
            *nextPtr = s;
            return XML_Error::none;
        case XML_TokenCode::invalid:
            *eventPP = next;
            return XML_Error::invalidToken;
        case XML_TokenCode::partialToken:
        case XML_TokenCode::partialChar:
            // The unfinished token stays in the input, and the next call scans it again from its
            // start.
            if (haveMore) {
                *nextPtr = s;
                return XML_Error::none;
            }
            return incompleteTokenError(tok);
        case XML_TokenCode::entityReference:
        entityReferenceCase: {
            XML_Error result = reportReference<Tokens>(parser, enc, s, next, countOnly, safeShift);
            if (result != XML_Error::none) [[unlikely]]
                return result;
            break;
        }
        case XML_TokenCode::startTagNoAttributes:
        case XML_TokenCode::startTagWithAttributes:
            scanned = scannedTag(facts, tok == XML_TokenCode::startTagWithAttributes);
        startTagCase: {
            XML_Error result = startTag(parser, enc, s, nameEnd, end, scanned, account);
            facts.spans = parser->atts;  // the arrays may have grown
            facts.room = parser->attsSize;
            if (result != XML_Error::none) [[unlikely]]
                return result;
            break;
        }
        case XML_TokenCode::emptyElementNoAttributes:
        case XML_TokenCode::emptyElementWithAttributes:
            scanned = scannedTag(facts, tok == XML_TokenCode::emptyElementWithAttributes);
        emptyElementCase: {
            XML_Error result = emptyElement(parser, enc, s, nameEnd, end, scanned, eventPP,
                                            eventEndPP);
            facts.spans = parser->atts;  // the arrays may have grown
            facts.room = parser->attsSize;
            if (result != XML_Error::none) [[unlikely]]
                return result;
            // An empty element does not change the level, so 0 here means it was itself the root
            // element and the document's content is over.
            if (parser->tagLevel == 0)
                return epilogProcessor(parser, next, end, nextPtr);
            break;
        }
        case XML_TokenCode::endTag:
        endTagCase: {
            // The element open at this level was opened outside this text, and its end tag may not
            // come from inside.
            if (parser->tagLevel == startTagLevel)
                return XML_Error::asynchronousEntity;
            XML_Error result = endTag(parser, enc, s, nameEnd, end, eventPP);
            if (result != XML_Error::none) [[unlikely]]
                return result;
            // The root element has closed. The rest of the buffer goes to the epilog, which also
            // takes over nextPtr.
            if (parser->tagLevel == 0)
                return epilogProcessor(parser, next, end, nextPtr);
            break;
        }
        case XML_TokenCode::charReference:
        charReferenceCase: {
            XML_Error result = reportCharReference<Tokens>(parser, enc, s);
            if (result != XML_Error::none) [[unlikely]]
                return result;
            break;
        }
        case XML_TokenCode::xmlDeclaration:
            // A declaration at the very start of an entity was taken by stage 3, so one that
            // reaches this loop is out of place.
            return XML_Error::misplacedXmlDeclaration;
        case XML_TokenCode::dataNewline:
            reportNewline(parser);
            break;
        case XML_TokenCode::cdataSectionOpen: {
            // next is both input and output: it goes in as the byte after the opening and comes
            // back as the byte after the close, where this loop continues.
            XML_Error result = doCdataSection(parser, enc, &next, end, nextPtr, haveMore, account);
            if (result != XML_Error::none) [[unlikely]]
                return result;
            // The section is still open at the end of the data. The processor changes so that the
            // next buffer resumes inside it instead of being read as markup.
            if (!next) {
                parser->processor = cdataSectionProcessor;
                return result;
            }
            break;
        }
        case XML_TokenCode::trailingBracket:
            // The bracket could be the start of "]]>", which is not allowed in text, so it is held
            // back until more input settles the matter. In the last buffer it can only be text and
            // is reported.
            if (haveMore) {
                *nextPtr = s;
                return XML_Error::none;
            }
            if (parser->characterDataCallback)
                reportCharacters(parser, enc, s, end, eventPP, eventEndPP);
            if (startTagLevel == 0) {
                *eventPP = end;
                return XML_Error::noElements;
            }
            if (parser->tagLevel != startTagLevel) {
                *eventPP = end;
                return XML_Error::asynchronousEntity;
            }
            *nextPtr = end;
            return XML_Error::none;
        case XML_TokenCode::dataChars:
        dataCharsCase:
            if (parser->characterDataCallback)
                reportCharacters(parser, enc, s, next, eventPP, eventEndPP);
            break;
        case XML_TokenCode::processingInstruction: {
            XML_Error result = reportProcessingInstruction(parser, enc, s, next);
            if (result != XML_Error::none) [[unlikely]]
                return result;
            break;
        }
        case XML_TokenCode::comment: {
            XML_Error result = reportComment(parser, enc, s, next);
            if (result != XML_Error::none) [[unlikely]]
                return result;
            break;
        }
        default:
            break;
        }
        *eventPP = s = next;
    }
}

}  // namespace

bool plainContentText(const XML_Encoding* enc, const char* start, const char* end) {
    const char* next = start;
    // True only when the first token covers the whole range. Text with markup, a reference or a
    // line end yields a shorter or different token and must go through doContent.
    return start == end ||
           (enc->tokenizeContent(enc, start, end, &next) == XML_TokenCode::dataChars && next == end);
}

XML_Error doPlainContent(XML_ParserRecord* parser, const XML_Encoding* enc, const char* s,
                         const char* end) {
    // Empty text returns before the event positions are touched and before anything is counted.
    if (s == end)
        return XML_Error::none;
    auto [eventPP, eventEndPP] = eventPointers(parser, enc);
    *eventPP = s;
    // Nothing here scans the text, so it must have passed plainContentText with the same encoding.
    // It counts as expansion because it takes the place of a reference.
    if (!accountingDiffTolerated(parser, XML_TokenCode::dataChars, s, end, __LINE__,
                                 XML_Account::entityExpansion))
        return XML_Error::amplificationLimit;
    *eventEndPP = end;
    if (parser->characterDataCallback)
        reportCharacters(parser, enc, s, end, eventPP, eventEndPP);
    *eventPP = end;
    return XML_Error::none;
}

XML_Error doContent(XML_ParserRecord* parser, int startTagLevel, const XML_Encoding* enc,
                    const char* s, const char* end, const char** nextPtr, bool haveMore,
                    XML_Account account) {
    using namespace xml_tok;
    // The tokenizer's address shows which family the record uses, and the matching instance of the
    // loop calls that scanner directly. A record with any other tokenizer ends in the RecordTokens
    // instance, which works through the record's own pointers.
    if (enc->tokenizeContent == &Scan<Family8>::contentTok)
        return contentLoop<FamilyTokens<Family8>>(parser, startTagLevel, enc, s, end, nextPtr,
                                                  haveMore, account);
    if (enc->tokenizeContent == &Scan<Family16LE>::contentTok)
        return contentLoop<FamilyTokens<Family16LE>>(parser, startTagLevel, enc, s, end, nextPtr,
                                                     haveMore, account);
    if (enc->tokenizeContent == &Scan<Family16BE>::contentTok)
        return contentLoop<FamilyTokens<Family16BE>>(parser, startTagLevel, enc, s, end, nextPtr,
                                                     haveMore, account);
    return contentLoop<RecordTokens>(parser, startTagLevel, enc, s, end, nextPtr, haveMore,
                                     account);
}

// The prolog and the DTD: declarations, the XML and text declarations, the
// external subset and parameter entities, entity values, general entity
// references in content, the DTD token callback and the DTD record itself.
#include <cstring>

#include "xmlparser/parser.h"

namespace {

// The parameter entity that stands for the external DTD subset.
constexpr char externalSubsetName[] = "#";

// The processors hand over to one another through parser->processor, and storeEntityValue is
// called by two of them before its definition, so these names have to be declared ahead of use.
XML_Error entityValueInitProcessor(XML_ParserRecord*, const char*, const char*, const char**);
XML_Error entityValueProcessor(XML_ParserRecord*, const char*, const char*, const char**);
XML_Error externalParamEntityProcessor(XML_ParserRecord*, const char*, const char*, const char**);
XML_Error ignoreSectionProcessor(XML_ParserRecord*, const char*, const char*, const char**);
XML_Error storeEntityValue(XML_ParserRecord* parser, const XML_Encoding* enc,
                           const char* entityTextPtr, const char* entityTextEnd,
                           XML_Account account);

// Token codes are signed. The processors take a code above zero as a complete token and a code of
// zero or less as end of data, a cut-off token or invalid bytes, so they test the number before
// they look at the name.
inline int code(XML_TokenCode tok) { return static_cast<int>(tok); }

// Collapses runs of white space to one space and drops leading and trailing ones.
void normalizePublicId(char* publicId) {
    // p writes and s reads in the same buffer. A step of s writes at most one character, so p
    // cannot overtake s and no second buffer is needed. Two spaces, "a", a line feed, a space, "b"
    // and a space come out as "a b".
    char* p = publicId;
    for (char* s = publicId; *s; ++s) {
        switch (*s) {
        case ' ':
        case '\r':
        case '\n':
            // The first test drops leading white space. The second drops a space that follows one
            // already written, which works because a carriage return or line feed is also written
            // as a space.
            if (p != publicId && p[-1] != ' ')
                *p++ = ' ';
            break;
        default:
            *p++ = *s;
        }
    }
    // Runs are already collapsed, so at most one trailing space can be left and one step back is
    // enough. Text of white space alone leaves p at the start and gives an empty string.
    if (p != publicId && p[-1] == ' ')
        --p;
    *p = '\0';
}

// The DTD token callback for one prolog token; a failed copy skips the call.
XML_Error reportDtdToken(XML_ParserRecord* parser, const XML_Encoding* enc, int tokenCode,
                         int role, const char* s, const char* next) {
    // An empty range or a zero token code counts as success without a call, so callers need not
    // test for a callback themselves.
    if (!parser->dtdTokenCallback || tokenCode == 0 || s == next)
        return XML_Error::none;
    // The copy lives in temp2Pool just for the length of the callback, as both paths below clear
    // the pool. A callback that wants the text later must copy it.
    char* text = parser->temp2Pool.storeString(enc, s, next);
    if (!text) {
        parser->temp2Pool.clear();
        return XML_Error::none;
    }
    normalizeLines(text);
    std::int32_t answer = parser->dtdTokenCallback(parser->handlerArg, tokenCode, role, text);
    parser->temp2Pool.clear();
    // A zero answer from the callback stops the parse, and callers have to pass this error on at
    // once.
    return answer ? XML_Error::none : XML_Error::refusedByCallback;
}

// Finds or creates the element type for a name. The name is first stored in the DTD's own pool,
// because a new table entry keeps pointing at that copy; internPooledName then keeps or discards
// the copy. Null means memory ran out.
XML_ElementType* getElementType(XML_ParserRecord* parser, const XML_Encoding* enc,
                                const char* ptr, const char* end) {
    XML_Dtd* dtd = parser->dtd;
    const char* name = dtd->pool.storeString(enc, ptr, end);
    if (!name)
        return nullptr;
    auto* type = static_cast<XML_ElementType*>(
        internPooledName(parser, dtd->pool, &dtd->elementTypes, name, sizeof(XML_ElementType)));
    // The entry's name is compared by address, not by text. A different address means the type was
    // there before, so its prefix was dealt with when it was created and is not worked out again.
    if (!type || type->name != name)
        return type;
    // Prefixes matter just to a parser with namespace processing on, and a new type must have its
    // prefix set before it is handed out.
    if (parser->ns && !setElementTypePrefix(parser, type))
        return nullptr;
    return type;
}

// Adds one attribute to the element type's list of defaults. A null value stands for an attribute
// without a default, which is still listed for its type. False means memory ran out or the list
// would grow too large; a repeated declaration returns true.
bool defineAttribute(XML_ParserRecord* parser, XML_ElementType* type, XML_AttributeId* attId,
                     bool isCdata, bool isId, const char* value) {
    if (value || isId) {
        // The first declaration wins: a later one with a default value or the ID type is dropped
        // when the attribute is already in the list. A declaration with neither skips this search
        // and goes straight to the end of the list.
        for (std::int32_t i = 0; i < type->nDefaultAtts; ++i) {
            if (attId == type->defaultAtts[i].id)
                return true;
        }
        // The first suitable ID attribute is kept for the element type, and a later one does not
        // replace it. Namespace declarations do not qualify.
        if (isId && !type->idAtt && !attId->xmlns)
            type->idAtt = attId;
    }
    // The list starts at 8 entries and doubles when full, so the 9th attribute makes it 16. The
    // count is worked out in 64 bits so that doubling cannot overflow before the limits are
    // tested.
    if (type->nDefaultAtts == type->allocDefaultAtts) {
        std::int64_t count = type->allocDefaultAtts == 0 ? 8 : 2 * static_cast<std::int64_t>(type->allocDefaultAtts);
        if (count > INT32_MAX ||
            static_cast<std::uint64_t>(count) > SIZE_MAX / sizeof(XML_DefaultAttribute))
            return false;
        auto* temp = static_cast<XML_DefaultAttribute*>(parserRealloc(
            parser, type->defaultAtts, static_cast<std::size_t>(count) * sizeof(XML_DefaultAttribute)));
        if (!temp)
            return false;
        // The type takes the new block only after the reallocation has succeeded, so on failure
        // the old list and its size still belong together.
        type->defaultAtts = temp;
        type->allocDefaultAtts = static_cast<std::int32_t>(count);
    }
    parser->dtd->declaresAttributes = true;
    XML_DefaultAttribute* att = type->defaultAtts + type->nDefaultAtts;
    att->id = attId;
    att->value = value;
    att->isCdata = isCdata;
    // The flag sits on the attribute id, which is shared by element types, and it is not cleared
    // here again. One non-CDATA declaration is therefore enough to mark the name for every element
    // that uses it.
    if (!isCdata)
        attId->maybeTokenized = true;
    type->nDefaultAtts += 1;
    return true;
}

// Opens an entity for expansion; the caller closes it with closeEntity.
XML_Error openEntity(XML_ParserRecord* parser, XML_Entity* entity, bool betweenDecl,
                     XML_OpenEntity** opened) {
    // The depth is tested before a record is taken or the entity is marked, so on this error there
    // is nothing to undo and the caller must not call closeEntity.
    if (entityDepthExceeded(parser))
        return XML_Error::entityDepth;
    XML_OpenEntity* open;
    // Closed records wait on a free list, so repeated expansion allocates just when nesting goes
    // deeper than the records at hand. A reused record still holds old values, which is why the
    // fields are set anew below.
    if (parser->freeInternalEntities) {
        open = parser->freeInternalEntities;
        parser->freeInternalEntities = open->next;
    } else {
        open = static_cast<XML_OpenEntity*>(parserAlloc(parser, sizeof(XML_OpenEntity)));
        if (!open)
            return XML_Error::noMemory;
    }
    // The open mark is what makes a reference to this entity from inside its own text fail as
    // recursive.
    entity->open = true;
    entityTrackingOnOpen(parser, entity, __LINE__);
    open->next = parser->openInternalEntities;
    parser->openInternalEntities = open;
    open->entity = entity;
    // The tag level at the opening is handed to doContent as its starting level, so the content
    // loop knows the depth at which this entity began.
    open->startTagLevel = parser->tagLevel;
    open->betweenDecl = betweenDecl;
    // Positions inside the replacement text are tracked in the record, apart from those of the
    // document, and start out unset.
    open->internalEventPtr = nullptr;
    open->internalEventEndPtr = nullptr;
    *opened = open;
    return XML_Error::none;
}

// Takes the record off the head of the open list, so entities must be closed in the reverse order
// of their opening. The record goes to the free list and is not released.
void closeEntity(XML_ParserRecord* parser, XML_OpenEntity* open) {
    entityTrackingOnClose(parser, open->entity, __LINE__);
    open->entity->open = false;
    parser->openInternalEntities = open->next;
    open->next = parser->freeInternalEntities;
    parser->freeInternalEntities = open;
}

// Parses the replacement text of an internal entity at once: prolog text
// for a parameter entity, content for a general one.
XML_Error processInternalEntity(XML_ParserRecord* parser, XML_Entity* entity, bool betweenDecl) {
    // No event position or parser state is kept for later: the text is complete in memory, so the
    // whole expansion runs inside this call, and nested references come back here by recursion.
    XML_OpenEntity* open;
    XML_Error result = openEntity(parser, entity, betweenDecl, &open);
    if (result != XML_Error::none)
        return result;
    const char* textStart = entity->textPtr;
    const char* textEnd = textStart + entity->textLength;
    const char* next = textStart;
    const XML_Encoding* enc = parser->internalEncoding;
    if (entity->isParam) {
        // doProlog expects its first token to be read already. It gets haveMore as false, since
        // the text cannot grow, and allowClosingDoctype as false, so that an entity cannot end the
        // document type declaration that refers to it.
        XML_TokenCode tok = enc->tokenizeProlog(enc, textStart, textEnd, &next);
        result = doProlog(parser, enc, textStart, textEnd, tok, next, &next, false, false,
                          XML_Account::entityExpansion);
    } else {
        // Text without markup, references or line ends, as most is, is
        // reported without a content loop of its own; the trace of the
        // accounting shows every token the loop takes.
        if (entity->plainContent == 0)
            entity->plainContent = plainContentText(enc, textStart, textEnd) ? 1 : -1;
        // plainContent is zero until the first expansion settles it as 1 or -1. The scan is thus
        // done once per entity, and processContentEntityReference can later skip the open record
        // for a plain one.
        if (entity->plainContent > 0 && parser->accountingDebugLevel < 2)
            result = doPlainContent(parser, enc, textStart, textEnd);
        else
            result = doContent(parser, open->startTagLevel, enc, textStart, textEnd, &next, false,
                               XML_Account::entityExpansion);
    }
    // Closing happens on failure too, so the open mark and the list of open entities are left as
    // they were before the call.
    closeEntity(parser, open);
    return result;
}

// Reads an external parameter entity (or the external subset) through the
// external entity callback while the entity is marked open. Sets *read to
// whether anything was read.
XML_Error readExternalParamEntity(XML_ParserRecord* parser, XML_Entity* entity, bool* read) {
    XML_Dtd* dtd = parser->dtd;
    // As in openEntity, the depth is tested before the entity is marked, so an early return leaves
    // no mark behind.
    if (entityDepthExceeded(parser))
        return XML_Error::entityDepth;
    // The flag in the DTD is how the callback's work becomes known here: it is cleared before the
    // call, and externalParamEntityInitProcessor sets it when a parser sharing this DTD starts on
    // the entity. A callback that returns success without parsing leaves it false.
    dtd->paramEntityRead = false;
    entity->open = true;
    entityTrackingOnOpen(parser, entity, __LINE__);
    // The null second argument is the context. readExternalEntity passes a context string in that
    // place for general entities, so a callback can tell the two kinds apart.
    std::int32_t ok = parser->externalEntityCallback(parser->externalEntityArg, nullptr,
                                                     entity->base, entity->systemId,
                                                     entity->publicId);
    // The mark is removed before the answer is looked at, so a refusal does not leave the entity
    // open.
    entityTrackingOnClose(parser, entity, __LINE__);
    entity->open = false;
    if (!ok)
        return XML_Error::externalEntityHandling;
    *read = dtd->paramEntityRead;
    return XML_Error::none;
}

// Skips one ignored section. On success *startPtr is the place after it. It is set to null first,
// so a return of no error with *startPtr still null means the section goes on in data yet to come,
// and the caller has to switch to ignoreSectionProcessor.
XML_Error doIgnoreSection(XML_ParserRecord* parser, const XML_Encoding* enc,
                          const char** startPtr, const char* end, const char** nextPtr,
                          bool haveMore, XML_Account account) {
    const char* s = *startPtr;
    auto [eventPP, eventEndPP] = eventPointers(parser, enc);
    *eventPP = s;
    *startPtr = nullptr;
    const char* next = s;
    XML_TokenCode tok = enc->tokenizeIgnoreSection(enc, s, end, &next);
    // Skipped text is counted as well, so ignored sections do not escape the amplification limit.
    if (!accountingDiffTolerated(parser, tok, s, next, __LINE__, account))
        return XML_Error::amplificationLimit;
    *eventEndPP = next;
    switch (tok) {
    case XML_TokenCode::ignoreSection:
        *startPtr = next;
        *nextPtr = next;
        return XML_Error::none;
    default:
        return unclosedSectionResult(tok, s, next, eventPP, nextPtr, haveMore, XML_Error::syntax);
    }
}

XML_Error ignoreSectionProcessor(XML_ParserRecord* parser, const char* start, const char* end,
                                 const char** endPtr) {
    // start is passed by address and doubles as the answer: null after the call means the section
    // is still open, and this processor stays in place for the next buffer.
    XML_Error result = doIgnoreSection(parser, parser->encoding, &start, end, endPtr,
                                       !parser->finalBuffer, XML_Account::direct);
    if (result != XML_Error::none || !start)
        return result;
    // The section is over, so the rest of the same buffer goes to the prolog processor at once
    // instead of waiting for the next call.
    parser->processor = prologProcessor;
    return prologProcessor(parser, start, end, endPtr);
}

// Handles the very start of an external parameter entity, where a byte order mark may stand. It
// runs until one token can be read, then makes prologProcessor the processor for good.
XML_Error externalParamEntityProcessor(XML_ParserRecord* parser, const char* s, const char* end,
                                       const char** nextPtr) {
    const char* next = s;
    XML_TokenCode tok = parser->encoding->tokenizeProlog(parser->encoding, s, end, &next);
    if (code(tok) <= 0) {
        // With more data to come nothing is consumed: *nextPtr is the start again and the
        // processor is unchanged, so the next call sees the same bytes with more behind them.
        if (!parser->finalBuffer && tok != XML_TokenCode::invalid) {
            *nextPtr = s;
            return XML_Error::none;
        }
        // When no error applies, as at the end of an empty entity, control goes on to doProlog
        // with the same token, which settles how the text may end.
        if (XML_Error error = incompleteTokenError(tok); error != XML_Error::none)
            return error;
    } else if (tok == XML_TokenCode::byteOrderMark) {
        // The mark is not markup, so the token after it becomes the first one that doProlog sees.
        s = next;
        tok = parser->encoding->tokenizeProlog(parser->encoding, s, end, &next);
    }
    parser->processor = prologProcessor;
    return doProlog(parser, parser->encoding, s, end, tok, next, nextPtr, !parser->finalBuffer,
                    true, XML_Account::direct);
}

// Reads an external entity referenced inside an entity value. It looks for a text declaration; if
// one turns up, entityValueProcessor takes over after it, perhaps in a new encoding. Without one,
// the text is stored once the final buffer has been scanned.
XML_Error entityValueInitProcessor(XML_ParserRecord* parser, const char* s, const char* end,
                                   const char** nextPtr) {
    const char* start = s;
    const char* valueStart = s;
    const char* next = s;
    parser->eventPtr = start;
    for (;;) {
        XML_TokenCode tok = parser->encoding->tokenizeProlog(parser->encoding, start, end, &next);
        parser->eventEndPtr = next;
        if (code(tok) <= 0) {
            // *nextPtr is s, not start, so tokens already passed are read again next time. The
            // locals start and valueStart are lost between calls, and the value has to be stored
            // from its beginning in one piece.
            if (!parser->finalBuffer && tok != XML_TokenCode::invalid) {
                *nextPtr = s;
                return XML_Error::none;
            }
            if (XML_Error error = incompleteTokenError(tok); error != XML_Error::none)
                return error;
            // The prolog tokens served just to find the end and to catch broken input. The value
            // itself is tokenized afresh by storeEntityValue under the rules for entity values.
            return storeEntityValue(parser, parser->encoding, valueStart, end, XML_Account::direct);
        }
        if (tok == XML_TokenCode::xmlDeclaration) {
            XML_Error result = processXmlDecl(parser, true, start, next);
            if (result != XML_Error::none)
                return result;
            parser->processor = entityValueProcessor;
            // The declaration itself is not part of the value, so storing begins at next.
            // processXmlDecl may have replaced parser->encoding, which the new processor reads at
            // its start.
            return entityValueProcessor(parser, next, end, nextPtr);
        }
        if (tok == XML_TokenCode::byteOrderMark) {
            // A buffer that ends right after the mark is given back whole, so that the mark and
            // what follows it are seen together in a later call.
            if (next == end && !parser->finalBuffer) {
                *nextPtr = s;
                return XML_Error::none;
            }
            // Just a mark at the very start is left out of the value, since valueStart moves only
            // while no other token has been passed.
            if (start == valueStart)
                valueStart = next;
        } else if (tok == XML_TokenCode::instanceStart) {
            *nextPtr = next;
            // The start of an element cannot stand here, and the scan stops at it instead of
            // storing the text.
            return XML_Error::syntax;
        }
        start = next;
        parser->eventPtr = start;
    }
}

// Nothing is stored before the final buffer. Until then the whole text is given back through
// *nextPtr and scanned again from its first byte on the next call, so the value reaches
// storeEntityValue unbroken.
XML_Error entityValueProcessor(XML_ParserRecord* parser, const char* s, const char* end,
                               const char** nextPtr) {
    const char* start = s;
    const char* next = s;
    const XML_Encoding* enc = parser->encoding;
    for (;;) {
        XML_TokenCode tok = enc->tokenizeProlog(enc, start, end, &next);
        if (code(tok) <= 0) {
            if (!parser->finalBuffer && tok != XML_TokenCode::invalid) {
                *nextPtr = s;
                return XML_Error::none;
            }
            if (XML_Error error = incompleteTokenError(tok); error != XML_Error::none)
                return error;
            // s is the start of the value and start just the scan position, so the range stored is
            // the whole text from s to end.
            return storeEntityValue(parser, enc, s, end, XML_Account::direct);
        }
        start = next;
    }
}

// Appends the tokens of one text to the entity value pool. Internal parameter entities are
// expanded by recursion into the same pool, so their text lands in place. On failure the part
// appended so far stays in the pool, and the caller decides whether to keep or discard it.
XML_Error storeEntityValueTokens(XML_ParserRecord* parser, const XML_Encoding* enc,
                                 const char* entityTextPtr, const char* entityTextEnd,
                                 XML_Account account) {
    XML_Dtd* dtd = parser->dtd;
    XML_StringPool* pool = &dtd->entityValuePool;
    // Event positions may point only into the parser's input. Text of an internal entity lies
    // elsewhere, so parser->eventPtr is set only when this is true.
    bool fromDocument = enc == parser->encoding;
    for (;;) {
        const char* next = entityTextPtr;
        XML_TokenCode tok = enc->tokenizeEntityValue(enc, entityTextPtr, entityTextEnd, &next);
        if (!accountingDiffTolerated(parser, tok, entityTextPtr, next, __LINE__, account))
            return XML_Error::amplificationLimit;
        switch (tok) {
        case XML_TokenCode::parameterEntityReference: {
            // A value written directly in the document's internal subset may not use
            // parameter-entity references. The same reference is accepted in an external parameter
            // entity or in text that itself came from an entity.
            if (!parser->isParamEntity && fromDocument) {
                parser->eventPtr = entityTextPtr;
                return XML_Error::parameterEntityReference;
            }
            std::int32_t unit = enc->minUnitBytes;
            // One code unit is cut from either end to drop the percent sign and the semicolon. The
            // name is needed just for the lookup, so tempPool discards it right after.
            const char* name = parser->tempPool.storeString(enc, entityTextPtr + unit, next - unit);
            if (!name)
                return XML_Error::noMemory;
            auto* entity = static_cast<XML_Entity*>(
                tableLookup(parser, &dtd->paramEntities, name, 0));
            parser->tempPool.discard();
            if (!entity) {
                // Not a well-formedness error: the declaration may be unread.
                dtd->keepProcessing = dtd->standalone;
                // The value ends here: text before the reference is kept and the rest is not read.
                // keepProcessing then drops to false unless the document is standalone, which
                // makes later declarations be passed over.
                return XML_Error::none;
            }
            // declEntity is the entity being declared right now. It is not marked open, so a value
            // that refers to its own entity needs this second test to be caught.
            if (entity->open || entity == parser->declEntity) {
                if (fromDocument)
                    parser->eventPtr = entityTextPtr;
                return XML_Error::recursiveEntityReference;
            }
            if (entity->systemId) {
                if (parser->externalEntityCallback) {
                    bool read = false;
                    XML_Error result = readExternalParamEntity(parser, entity, &read);
                    // The entity's text is not returned here: while inEntityValue is set, the
                    // parser started by the callback stores it through entityValueInitProcessor.
                    if (result != XML_Error::none)
                        return result;
                    if (!read)
                        dtd->keepProcessing = dtd->standalone;
                } else {
                    dtd->keepProcessing = dtd->standalone;
                }
            } else {
                // This branch works without an open-entity record, so it tests the depth, sets the
                // mark and reports to the tracking by itself.
                if (entityDepthExceeded(parser))
                    return XML_Error::entityDepth;
                entity->open = true;
                entityTrackingOnOpen(parser, entity, __LINE__);
                XML_Error result = storeEntityValueTokens(
                    parser, parser->internalEncoding, entity->textPtr,
                    entity->textPtr + entity->textLength, XML_Account::entityExpansion);
                // The mark is cleared before the result is tested, so an error inside the nested
                // text does not leave the entity open.
                entityTrackingOnClose(parser, entity, __LINE__);
                entity->open = false;
                if (result != XML_Error::none)
                    return result;
            }
            break;
        }
        case XML_TokenCode::noToken:
            return XML_Error::none;
        case XML_TokenCode::entityReference:
        case XML_TokenCode::dataChars:
            // General references are stored as written and expanded only when the entity is used
            // in content, while character references are resolved at once. The value "&b;&#65;" is
            // thus stored as "&b;A".
            if (!pool->append(enc, entityTextPtr, next))
                return XML_Error::noMemory;
            break;
        case XML_TokenCode::trailingCR:
            // A carriage return at the end of the text is consumed as one unit and stored as a
            // line feed, the same as the other line ends handled below.
            next = entityTextPtr + enc->minUnitBytes;
            [[fallthrough]];
        case XML_TokenCode::dataNewline:
            if (!pool->appendChar('\n'))
                return XML_Error::noMemory;
            break;
        case XML_TokenCode::charReference: {
            int n = enc->decodeCharReference(enc, entityTextPtr);
            if (n < 0) {
                if (fromDocument)
                    parser->eventPtr = entityTextPtr;
                return XML_Error::badCharReference;
            }
            if (!appendCodePoint(pool, n))
                return XML_Error::noMemory;
            break;
        }
        // The text is complete, so a token cut off at its end cannot be finished later and is an
        // error.
        case XML_TokenCode::partialToken:
            if (fromDocument)
                parser->eventPtr = entityTextPtr;
            return XML_Error::invalidToken;
        case XML_TokenCode::invalid:
            // For invalid bytes next marks the offending place, which may lie after the start of
            // the token, so the position reported is next.
            if (fromDocument)
                parser->eventPtr = next;
            return XML_Error::invalidToken;
        default:
            if (fromDocument)
                parser->eventPtr = entityTextPtr;
            return XML_Error::unexpectedState;
        }
        entityTextPtr = next;
    }
}

// Appends the replacement text of [entityTextPtr, entityTextEnd) to the
// entity value pool; the pool always has a block afterwards, so that an
// empty value still has a start.
XML_Error storeEntityValue(XML_ParserRecord* parser, const XML_Encoding* enc,
                           const char* entityTextPtr, const char* entityTextEnd,
                           XML_Account account) {
    XML_StringPool* pool = &parser->dtd->entityValuePool;
    // Done before the tokens are read, because an empty value appends nothing and would leave its
    // caller with a null start, which reads as an entity without text.
    if (!pool->ptr && !pool->grow())
        return XML_Error::noMemory;
    // The old value is saved and put back instead of being cleared, so an outer call that is still
    // storing a value keeps its flag.
    std::int32_t oldInEntityValue = parser->prologState.inEntityValue;
    parser->prologState.inEntityValue = 1;
    XML_Error result;
    try {
        result = storeEntityValueTokens(parser, enc, entityTextPtr, entityTextEnd, account);
    } catch (...) {
        // The external entity callback runs inside this call and may throw. The flag must be
        // restored then too, or the next external parameter entity would be read as a value.
        parser->prologState.inEntityValue = oldInEntityValue;
        throw;
    }
    parser->prologState.inEntityValue = oldInEntityValue;
    return result;
}

// The external subset at the close of a document type declaration that
// named one; token is the ">" being read.
XML_Error fetchExternalSubset(XML_ParserRecord* parser, const XML_Encoding* enc, int tokenCode,
                              const char* s, const char* next) {
    // Runs the external subset as the parameter entity stored under externalSubsetName, which the
    // DOCTYPE identifiers filled in before.
    XML_Dtd* dtd = parser->dtd;
    // The old value is needed at the end, where the flag may be taken back if nothing was read.
    // While it is set, an undefined general entity need not be an error, as its declaration may
    // stand in the subset.
    bool hadParamEntityRefs = dtd->hasParamEntityRefs;
    dtd->hasParamEntityRefs = true;
    if (parser->paramEntityParsing == XML_ParameterEntityMode::never ||
        !parser->externalEntityCallback)
        return XML_Error::none;
    auto* entity = static_cast<XML_Entity*>(
        tableLookup(parser, &dtd->paramEntities, externalSubsetName, sizeof(XML_Entity)));
    if (!entity)
        return XML_Error::noMemory;
    dtd->paramEntityRead = false;
    (void)tokenCode;
    // The subset's tokens are reported between an open and a close token, both with the text of
    // ">". The ">" itself is reported afterwards by doProlog.
    XML_Error result = reportDtdToken(parser, enc, code(XML_ExternalSubsetOpenToken), 0, s, next);
    if (result != XML_Error::none)
        return result;
    bool read = false;
    result = readExternalParamEntity(parser, entity, &read);
    if (result != XML_Error::none)
        return result;
    result = reportDtdToken(parser, enc, code(XML_ExternalSubsetCloseToken), 0, s, next);
    if (result != XML_Error::none)
        return result;
    // The flag is taken back only if the callback read nothing and the declaration gave no system
    // identifier. With a system identifier an unread subset may still hold declarations, so the
    // flag stays set.
    if (!read && !parser->doctypeSysid)
        dtd->hasParamEntityRefs = hadParamEntityRefs;
    return XML_Error::none;
}

// Handles a parameter-entity reference between or inside declarations. *role goes in as the role
// of the reference and comes back as 0 once the reference has been reported here, so doProlog's
// own report after the expansion marks its end with role 0.
XML_Error paramEntityReference(XML_ParserRecord* parser, const XML_Encoding* enc,
                               XML_TokenCode tok, int* role, const char* s, const char* next) {
    XML_Dtd* dtd = parser->dtd;
    dtd->hasParamEntityRefs = true;
    if (parser->paramEntityParsing == XML_ParameterEntityMode::never) {
        // Declarations after a reference that is not followed might be overridden by what it
        // holds, so prologRoleAction passes over entity values and attribute defaults while
        // keepProcessing is false. A standalone document keeps them.
        dtd->keepProcessing = dtd->standalone;
        return XML_Error::none;
    }
    std::int32_t unit = enc->minUnitBytes;
    const char* name = dtd->pool.storeString(enc, s + unit, next - unit);
    if (!name)
        return XML_Error::noMemory;
    auto* entity = static_cast<XML_Entity*>(tableLookup(parser, &dtd->paramEntities, name, 0));
    dtd->pool.discard();
    if (parser->prologState.documentEntity &&
        (dtd->standalone ? !parser->openInternalEntities : !dtd->hasParamEntityRefs)) {
        if (!entity)
            return XML_Error::undefinedEntity;
        if (!entity->isInternal)
            return XML_Error::entityDeclaredInParameterEntity;
    } else if (!entity) {
        // An undeclared entity is tolerated here and treated like an unread one: the reference
        // yields nothing, and later declarations count only in a standalone document.
        dtd->keepProcessing = dtd->standalone;
        return XML_Error::none;
    }
    if (entity->open)
        return XML_Error::recursiveEntityReference;
    // A reference between declarations must bring in whole declarations. endOfPrologText enforces
    // this through the record; a reference inside a declaration has no such rule.
    bool betweenDecl = *role == static_cast<int>(XML_Role::paramEntityRef);
    // Reported before the expansion with its real role, so a callback sees the reference ahead of
    // the tokens it brings in.
    XML_Error result = reportDtdToken(parser, enc, code(tok), *role, s, next);
    if (result != XML_Error::none)
        return result;
    *role = 0;
    // A text pointer means an internal entity, an empty one included, since storeEntityValue
    // provides a start even for an empty value.
    if (entity->textPtr)
        return processInternalEntity(parser, entity, betweenDecl);
    if (!parser->externalEntityCallback) {
        dtd->keepProcessing = dtd->standalone;
        return XML_Error::none;
    }
    bool read = false;
    result = readExternalParamEntity(parser, entity, &read);
    if (result != XML_Error::none)
        return result;
    // The callback succeeded without parsing the entity, so its declarations are unknown and the
    // parse goes on as after a reference that was not followed.
    if (!read)
        dtd->keepProcessing = dtd->standalone;
    return XML_Error::none;
}

// The end of the text of an internal parameter entity, of an external
// parameter entity or of the document entity's prolog.
XML_Error endOfPrologText(XML_ParserRecord* parser, const XML_Encoding* enc, const char* s,
                          const char* end, const char** nextPtr) {
    // A different encoding object tells that this is the text of an internal parameter entity. The
    // parser then has an open record, whose betweenDecl is read next.
    if (enc != parser->encoding) {
        const XML_OpenEntity* open = parser->openInternalEntities;
        if (open->betweenDecl) {
            // The prolog state must be back between declarations. An entity that opens a
            // declaration and stops halfway leaves another state and is refused.
            XML_PrologStateId state = parser->prologState.state;
            if (state != XML_PrologStateId::internalSubset &&
                state != XML_PrologStateId::externalSubset)
                return XML_Error::incompleteParameterEntity;
        }
        *nextPtr = s;
        return XML_Error::none;
    }
    if (parser->isParamEntity) {
        // For an external parameter entity the role handler itself judges whether the text may
        // stop here, for instance not in the middle of a declaration.
        if (parser->prologState.tokenRole(XML_TokenCode::noToken, end, end, enc) == XML_Role::error)
            return XML_Error::incompleteParameterEntity;
        *nextPtr = s;
        return XML_Error::none;
    }
    // The document's prolog ended without a root element.
    return XML_Error::noElements;
}

// The action of one prolog role other than the start of the document
// element, an ignored section and a parameter-entity reference. Kept out of
// doProlog so that the frames of nested parameter-entity expansions stay small.
[[gnu::noinline]] XML_Error prologRoleAction(XML_ParserRecord* parser, const XML_Encoding*& enc,
                                             XML_TokenCode tok, int role, const char* s,
                                             const char* next, const char** eventPP,
                                             const char** eventEndPP, bool allowClosingDoctype) {
    // Carries out the declaration pieces one token at a time. What belongs together across calls
    // is kept in the parser: declEntity, declElementType, declAttributeId and the two attribute
    // flags. enc is a reference because an XML or text declaration can change the encoding for the
    // tokens that follow.
    XML_Dtd* dtd = parser->dtd;
    std::int32_t unit = enc->minUnitBytes;
    switch (static_cast<XML_Role>(role)) {
    case XML_Role::error:
        switch (tok) {
        // The role handler says only that the token is out of place. The token itself picks a more
        // exact error for the two cases that have one.
        case XML_TokenCode::parameterEntityReference:
            return XML_Error::parameterEntityReference;
        case XML_TokenCode::xmlDeclaration:
            return XML_Error::misplacedXmlDeclaration;
        default:
            return XML_Error::syntax;
        }
    case XML_Role::xmlDeclaration: {
        XML_Error result = processXmlDecl(parser, false, s, next);
        if (result != XML_Error::none)
            return result;
        // processXmlDecl may have replaced parser->encoding. The caller's enc must follow, as
        // doProlog reads the next token with it.
        enc = parser->encoding;
        break;
    }
    case XML_Role::textDeclaration: {
        XML_Error result = processXmlDecl(parser, true, s, next);
        if (result != XML_Error::none)
            return result;
        enc = parser->encoding;
        break;
    }
    case XML_Role::doctypeName:
        // Both fields serve as marks that an identifier was given, and doctypeClose tests them, so
        // they are cleared for a new declaration.
        parser->doctypeSysid = nullptr;
        parser->doctypePubid = nullptr;
        break;
    case XML_Role::doctypeSystemId: {
        dtd->hasParamEntityRefs = true;
        parser->doctypeSysid = externalSubsetName;
        auto* entity = static_cast<XML_Entity*>(
            tableLookup(parser, &dtd->paramEntities, externalSubsetName, sizeof(XML_Entity)));
        if (!entity)
            return XML_Error::noMemory;
        // The entity may hold a public identifier from elsewhere. It is dropped unless this
        // declaration gave one, which would have been read before the system identifier.
        if (!parser->doctypePubid)
            entity->publicId = nullptr;
        parser->declEntity = entity;
        if (dtd->keepProcessing) {
            // One unit is cut from either end to drop the quotes. base is set along with the
            // identifier, so that a relative one can be resolved against the place of its
            // declaration.
            entity->systemId = dtd->pool.storeString(enc, s + unit, next - unit);
            if (!entity->systemId)
                return XML_Error::noMemory;
            entity->base = parser->curBase;
            // keep() closes the string in the pool. Without it the next string would be added to
            // or written over this one.
            dtd->pool.keep();
        }
        break;
    }
    case XML_Role::doctypePublicId:
    case XML_Role::entityPublicId:
    case XML_Role::notationPublicId: {
        const char* bad = nullptr;
        if (!enc->checkPublicId(enc, s, next, &bad)) {
            *eventPP = bad;
            return XML_Error::publicId;
        }
        // A notation's public identifier is just checked for its characters; nothing is stored for
        // it.
        if (static_cast<XML_Role>(role) == XML_Role::notationPublicId)
            break;
        if (static_cast<XML_Role>(role) == XML_Role::doctypePublicId) {
            parser->doctypePubid = externalSubsetName;
            dtd->hasParamEntityRefs = true;
            parser->declEntity = static_cast<XML_Entity*>(tableLookup(
                parser, &dtd->paramEntities, externalSubsetName, sizeof(XML_Entity)));
            if (!parser->declEntity)
                return XML_Error::noMemory;
        }
        // declEntity is null for a repeated entity declaration, which thus cannot change the
        // public identifier of the first.
        if (dtd->keepProcessing && parser->declEntity) {
            char* publicId = dtd->pool.storeString(enc, s + unit, next - unit);
            if (!publicId)
                return XML_Error::noMemory;
            normalizePublicId(publicId);
            dtd->pool.keep();
            parser->declEntity->publicId = publicId;
        }
        break;
    }
    case XML_Role::doctypeClose:
        // False while an internal parameter entity is expanded, so the closing ">" has to come
        // from the text of the document itself.
        if (!allowClosingDoctype)
            return XML_Error::invalidToken;
        if (parser->doctypeSysid || parser->doctypePubid) {
            XML_Error result = fetchExternalSubset(parser, enc, code(tok), s, next);
            if (result != XML_Error::none)
                return result;
        }
        break;
    case XML_Role::generalEntityName:
    case XML_Role::parameterEntityName: {
        bool isParam = static_cast<XML_Role>(role) == XML_Role::parameterEntityName;
        // Cleared first, so that if the declaration is to be ignored, the later pieces of it find
        // no entity and store nothing.
        parser->declEntity = nullptr;
        if (!dtd->keepProcessing)
            break;
        const char* name = dtd->pool.storeString(enc, s, next);
        if (!name)
            return XML_Error::noMemory;
        auto* entity = static_cast<XML_Entity*>(
            tableLookup(parser, isParam ? &dtd->paramEntities : &dtd->generalEntities, name,
                        sizeof(XML_Entity)));
        if (!entity) {
            dtd->pool.discard();
            return XML_Error::noMemory;
        }
        // The first declaration wins. If an entity "a" is declared as "1" and then as "2", the
        // second lookup returns the old entry with another name pointer; declEntity stays null and
        // "2" is discarded in the entityValue case.
        if (entity->name != name) {
            dtd->pool.discard();
            break;
        }
        dtd->pool.keep();
        entity->isParam = isParam;
        // Internal means declared directly in the document: not by a parser for an external entity
        // and not in the expansion of a parameter entity. References in content are refused on
        // this ground when all declarations should be known.
        entity->isInternal = !(parser->parentParser || parser->openInternalEntities);
        parser->declEntity = entity;
        break;
    }
    case XML_Role::entityValue:
        if (dtd->keepProcessing) {
            // The value is processed even for a repeated declaration, so errors in it are still
            // found. Its tokens carry no charge, as doProlog has already counted the whole
            // literal.
            XML_Error result = storeEntityValue(parser, enc, s + unit, next - unit,
                                                XML_Account::none);
            XML_Entity* entity = parser->declEntity;
            if (entity) {
                // Start and length must be read before keep(), which closes the string and moves
                // the pool on to the next one.
                entity->textPtr = dtd->entityValuePool.start;
                entity->textLength = dtd->entityValuePool.length();
                dtd->entityValuePool.keep();
                if (parser->entityDeclCallback) {
                    *eventEndPP = s;
                    parser->entityDeclCallback(parser->handlerArg, entity->name,
                                               entity->isParam, entity->textPtr,
                                               entity->textLength, parser->curBase, nullptr,
                                               nullptr, nullptr);
                }
            } else {
                dtd->entityValuePool.discard();
            }
            if (result != XML_Error::none)
                return result;
        }
        break;
    case XML_Role::entitySystemId:
        if (dtd->keepProcessing && parser->declEntity) {
            parser->declEntity->systemId = dtd->pool.storeString(enc, s + unit, next - unit);
            if (!parser->declEntity->systemId)
                return XML_Error::noMemory;
            // As with the DOCTYPE, the base in force at the declaration is saved, because curBase
            // may be another by the time of the reference.
            parser->declEntity->base = parser->curBase;
            dtd->pool.keep();
        }
        break;
    case XML_Role::entityComplete:
        // Reports an external entity: the text is null and its length 0, in contrast to the call
        // for an entity value, which has text and no identifiers.
        if (dtd->keepProcessing && parser->declEntity && parser->entityDeclCallback) {
            XML_Entity* entity = parser->declEntity;
            *eventEndPP = s;
            parser->entityDeclCallback(parser->handlerArg, entity->name, entity->isParam,
                                       nullptr, 0, entity->base, entity->systemId,
                                       entity->publicId, nullptr);
        }
        break;
    case XML_Role::entityNotationName:
        if (dtd->keepProcessing && parser->declEntity) {
            XML_Entity* entity = parser->declEntity;
            entity->notation = dtd->pool.storeString(enc, s, next);
            if (!entity->notation)
                return XML_Error::noMemory;
            dtd->pool.keep();
            // An entity with a notation is reported here, once its last piece is known. The
            // notation mark later makes a reference to it in content an error.
            if (parser->entityDeclCallback) {
                *eventEndPP = s;
                parser->entityDeclCallback(parser->handlerArg, entity->name, 0, nullptr, 0,
                                           entity->base, entity->systemId, entity->publicId,
                                           entity->notation);
            }
        }
        break;
    case XML_Role::attlistElementName:
        parser->declElementType = getElementType(parser, enc, s, next);
        if (!parser->declElementType)
            return XML_Error::noMemory;
        break;
    case XML_Role::attributeName:
        parser->declAttributeId = getAttributeId(parser, enc, s, next);
        if (!parser->declAttributeId)
            return XML_Error::noMemory;
        // The flags are reset for every attribute, as one attribute list can declare several and a
        // type must not carry over to the next.
        parser->declAttributeIsCdata = false;
        parser->declAttributeIsId = false;
        break;
    case XML_Role::attributeTypeCdata:
        parser->declAttributeIsCdata = true;
        break;
    case XML_Role::attributeTypeId:
        parser->declAttributeIsId = true;
        break;
    case XML_Role::impliedAttributeValue:
    case XML_Role::requiredAttributeValue:
        // Without a default the attribute is still recorded, with a null value, so that its type
        // and ID mark are known.
        if (dtd->keepProcessing &&
            !defineAttribute(parser, parser->declElementType, parser->declAttributeId,
                             parser->declAttributeIsCdata, parser->declAttributeIsId, nullptr))
            return XML_Error::noMemory;
        break;
    case XML_Role::defaultAttributeValue:
    case XML_Role::fixedAttributeValue:
        if (dtd->keepProcessing) {
            // The normalized value is built in the DTD pool, since it must last as long as the
            // DTD. The literal was counted by doProlog, so no second charge is made.
            XML_Error result =
                storeAttributeValue(parser, enc, parser->declAttributeIsCdata, s + unit,
                                    next - unit, &dtd->pool, XML_Account::none);
            if (result != XML_Error::none)
                return result;
            // The start is taken before keep(), after which pool.start no longer points to this
            // value.
            const char* value = dtd->pool.start;
            dtd->pool.keep();
            // The ID flag is passed as false, so an attribute with a default value does not become
            // the element type's ID attribute through this call.
            if (!defineAttribute(parser, parser->declElementType, parser->declAttributeId,
                                 parser->declAttributeIsCdata, false, value))
                return XML_Error::noMemory;
        }
        break;
    case XML_Role::groupOpen: {
        std::uint32_t level = parser->prologState.level;
        // groupConnector holds one byte per nesting level. It starts at 32 and doubles: level 32
        // in a table of 32 gives 64. The loop covers a level beyond one doubling, and the size is
        // kept in 64 bits so that it can be compared with the 32-bit limit.
        if (level >= parser->groupSize) {
            std::uint64_t size = parser->groupSize ? 2 * static_cast<std::uint64_t>(parser->groupSize) : 32;
            while (size <= level)
                size *= 2;
            if (size > UINT32_MAX)
                return XML_Error::noMemory;
            char* temp = static_cast<char*>(
                parserRealloc(parser, parser->groupConnector, static_cast<std::size_t>(size)));
            if (!temp)
                return XML_Error::noMemory;
            parser->groupConnector = temp;
            parser->groupSize = static_cast<std::uint32_t>(size);
        }
        // Zero means no separator seen yet. It must be written here, because the slot may hold the
        // separator of an earlier group at the same level.
        parser->groupConnector[level] = 0;
        break;
    }
    case XML_Role::groupSequence:
        // The first separator of a group fixes its kind. In "(a,b|c)" the comma stores ',' and the
        // bar then finds it and fails.
        if (parser->groupConnector[parser->prologState.level] == '|')
            return XML_Error::syntax;
        parser->groupConnector[parser->prologState.level] = ',';
        break;
    case XML_Role::groupChoice:
        if (parser->groupConnector[parser->prologState.level] == ',')
            return XML_Error::syntax;
        parser->groupConnector[parser->prologState.level] = '|';
        break;
    case XML_Role::processingInstruction: {
        XML_Error result = reportProcessingInstruction(parser, enc, s, next);
        if (result != XML_Error::none)
            return result;
        break;
    }
    case XML_Role::comment: {
        XML_Error result = reportComment(parser, enc, s, next);
        if (result != XML_Error::none)
            return result;
        break;
    }
    default:
        break;
    }
    return XML_Error::none;
}

}  // namespace

// The salt comes from the root parser, so parsers working on a shared DTD compute the same hash
// for a name. With salts of their own they would miss each other's entries.
std::uint32_t parserSalt(XML_ParserRecord* parser) { return rootParser(parser)->hashSalt; }

// A createSize of zero just searches, and null then means the name is absent. With a size the
// entry is created if missing, and callers take null as lack of memory.
void* tableLookup(XML_ParserRecord* parser, XML_HashTable* table, const char* name,
                  std::size_t createSize) {
    return table->lookup(parserSalt(parser), name, createSize);
}

// Looks up a name that has just been stored in the pool and is not kept yet. The address test
// shows whether the table now uses this very copy: it is kept if so, and discarded if an older
// entry was found or the lookup failed.
void* internPooledName(XML_ParserRecord* parser, XML_StringPool& pool, XML_HashTable* table,
                       const char* name, std::size_t createSize) {
    void* entry = tableLookup(parser, table, name, createSize);
    if (entry && static_cast<const XML_Named*>(entry)->name == name)
        pool.keep();
    else
        pool.discard();
    return entry;
}

// Reads the first token of the buffer and leaves the rest to doProlog, which may switch the
// processor when the document element or an unfinished ignored section is reached.
XML_Error prologProcessor(XML_ParserRecord* parser, const char* s, const char* end,
                          const char** nextPtr) {
    const char* next = s;
    XML_TokenCode tok = parser->encoding->tokenizeProlog(parser->encoding, s, end, &next);
    return doProlog(parser, parser->encoding, s, end, tok, next, nextPtr, !parser->finalBuffer,
                    true, XML_Account::direct);
}

// The first processor of a parser for an external parameter entity. The encoding must be settled
// before a token is read, since the processors below tokenize with parser->encoding.
XML_Error externalParamEntityInitProcessor(XML_ParserRecord* parser, const char* s,
                                           const char* end, const char** nextPtr) {
    XML_Error result = initializeEncoding(parser);
    if (result != XML_Error::none)
        return result;
    // Tells readExternalParamEntity, which is waiting in the callback, that the entity is really
    // being read.
    parser->dtd->paramEntityRead = true;
    // Inside an entity value the text is a piece of that value and goes to the value pool, not
    // through the prolog's grammar.
    if (parser->prologState.inEntityValue) {
        parser->processor = entityValueInitProcessor;
        return entityValueInitProcessor(parser, s, end, nextPtr);
    }
    parser->processor = externalParamEntityProcessor;
    return externalParamEntityProcessor(parser, s, end, nextPtr);
}

// The main loop of the prolog. A pass takes the token already read, asks the prolog state for its
// role, acts on the role and reads the next token. tok and next come from the caller, and haveMore
// says whether a token cut off at the end may wait for more data.
XML_Error doProlog(XML_ParserRecord* parser, const XML_Encoding* enc, const char* s,
                   const char* end, XML_TokenCode tok, const char* next, const char** nextPtr,
                   bool haveMore, bool allowClosingDoctype, XML_Account account) {
    auto [eventPP, eventEndPP] = eventPointers(parser, enc);
    for (;;) {
        *eventPP = s;
        *eventEndPP = next;
        if (code(tok) <= 0) {
            // The unfinished token is given back from its start and read again with more data.
            // Invalid bytes cannot be mended that way and fail at once.
            if (haveMore && tok != XML_TokenCode::invalid) {
                *nextPtr = s;
                return XML_Error::none;
            }
            switch (tok) {
            case XML_TokenCode::invalid:
                *eventPP = next;
                return XML_Error::invalidToken;
            case XML_TokenCode::partialToken:
                return XML_Error::unclosedToken;
            case XML_TokenCode::partialChar:
                return XML_Error::partialChar;
            case XML_TokenCode::noToken:
                return endOfPrologText(parser, enc, s, end, nextPtr);
            case XML_TokenCode::trailingCR:
            case XML_TokenCode::trailingBracket:
                return XML_Error::unexpectedState;
            default:
                // A token that ends at the end of the data, taken whole.
                tok = -tok;
                next = end;
                *eventEndPP = next;
                break;
            }
        }
        int role = static_cast<int>(parser->prologState.tokenRole(tok, s, next, enc));
        // These three are not counted here. processXmlDecl counts the two declarations itself, and
        // contentProcessor starts at the same s, so the start of the element would be counted
        // twice.
        switch (static_cast<XML_Role>(role)) {
        case XML_Role::xmlDeclaration:
        case XML_Role::instanceStart:
        case XML_Role::textDeclaration:
            break;
        default:
            if (!accountingDiffTolerated(parser, tok, s, next, __LINE__, account))
                return XML_Error::amplificationLimit;
        }
        switch (static_cast<XML_Role>(role)) {
        case XML_Role::instanceStart:
            parser->processor = contentProcessor;
            // s, not next, is passed on: the start tag was just recognized here and has to be read
            // again as content.
            return contentProcessor(parser, s, end, nextPtr);
        case XML_Role::ignoreSection: {
            // Reported before the section is skipped, as the continue below bypasses the report at
            // the end of the loop.
            XML_Error result = reportDtdToken(parser, enc, code(tok), role, s, next);
            if (result != XML_Error::none)
                return result;
            // next is in and out: it goes in as the start of the section's body and comes back as
            // the place after it, or null if the data ran out.
            result = doIgnoreSection(parser, enc, &next, end, nextPtr, haveMore, account);
            if (result != XML_Error::none)
                return result;
            if (!next) {
                parser->processor = ignoreSectionProcessor;
                return result;
            }
            s = next;
            tok = enc->tokenizeProlog(enc, s, end, &next);
            continue;
        }
        case XML_Role::innerParamEntityRef:
        case XML_Role::paramEntityRef: {
            // role is passed by address. If the entity was expanded it is 0 afterwards, and the
            // report below marks the end of the expansion.
            XML_Error result = paramEntityReference(parser, enc, tok, &role, s, next);
            if (result != XML_Error::none)
                return result;
            break;
        }
        default: {
            XML_Error result = prologRoleAction(parser, enc, tok, role, s, next, eventPP,
                                                eventEndPP, allowClosingDoctype);
            if (result != XML_Error::none)
                return result;
            break;
        }
        }
        // Made after the action, so a callback hears of a token once its declaration piece has
        // been taken in.
        XML_Error result = reportDtdToken(parser, enc, code(tok), role, s, next);
        if (result != XML_Error::none)
            return result;
        s = next;
        // enc may have been changed by the action for an XML or text declaration, so the rest is
        // read in the new encoding.
        tok = enc->tokenizeProlog(enc, s, end, &next);
    }
}

// Reads an XML declaration, or a text declaration if isTextDeclaration is true, and applies its
// standalone mark, version and encoding. The caller must use parser->encoding afterwards, not a
// pointer it took before.
XML_Error processXmlDecl(XML_ParserRecord* parser, bool isTextDeclaration, const char* s,
                         const char* next) {
    if (!accountingDiffTolerated(parser, XML_TokenCode::xmlDeclaration, s, next, __LINE__,
                                 XML_Account::direct))
        return XML_Error::amplificationLimit;
    const char* version = nullptr;
    const char* versionEnd = nullptr;
    const char* encodingName = nullptr;
    const XML_Encoding* newEncoding = nullptr;
    // Stays -1 if the declaration has no standalone part, so that its absence differs from both
    // "yes" and "no".
    int standalone = -1;
    const XML_Encoding* enc = parser->encoding;
    int ok = parser->ns
                 ? XML_ReadXmlDeclarationNS(isTextDeclaration, enc, s, next, &parser->eventPtr,
                                            &version, &versionEnd, &encodingName, &newEncoding,
                                            &standalone)
                 : XML_ReadXmlDeclaration(isTextDeclaration, enc, s, next, &parser->eventPtr,
                                          &version, &versionEnd, &encodingName, &newEncoding,
                                          &standalone);
    if (!ok)
        return isTextDeclaration ? XML_Error::textDeclaration : XML_Error::xmlDeclaration;
    if (!isTextDeclaration && standalone == 1) {
        parser->dtd->standalone = true;
        // The mode is settled here, before a document type declaration can be reached, so later
        // code has just to test for never.
        if (parser->paramEntityParsing == XML_ParameterEntityMode::unlessStandalone)
            parser->paramEntityParsing = XML_ParameterEntityMode::never;
    }
    if (version) {
        // The version is copied into the parser's own character form first, as the input may be in
        // a two-byte encoding and strcmp could not compare it.
        char* stored = parser->temp2Pool.storeString(enc, version, versionEnd - enc->minUnitBytes);
        if (!stored)
            return XML_Error::noMemory;
        normalizeLines(stored);
        // The copy can still carry a closing quote. Cutting at the first quote leaves the bare
        // number for the comparison with "1.0".
        char* quote = std::strpbrk(stored, "\"'");
        if (quote)
            *quote = '\0';
        bool isOne = std::strcmp(stored, "1.0") == 0;
        parser->temp2Pool.clear();
        if (!isOne) {
            // version points into the input, so the error is placed at the version itself and not
            // at the start of the declaration.
            parser->eventPtr = version;
            return XML_Error::syntax;
        }
    }
    // An encoding given from outside overrides the declared one, which is then not even checked.
    if (!parser->protocolEncodingName) {
        if (newEncoding) {
            // The declaration was readable in the present encoding, so the declared one must have
            // the same unit size. A text read in two-byte units that claims a one-byte encoding
            // fails. With two-byte units the very same encoding is required, as another byte order
            // would contradict what was just read.
            if (newEncoding->minUnitBytes != enc->minUnitBytes ||
                (newEncoding->minUnitBytes == 2 && newEncoding != enc)) {
                parser->eventPtr = encodingName;
                return XML_Error::incorrectEncoding;
            }
            parser->encoding = newEncoding;
        } else if (encodingName) {
            parser->eventPtr = encodingName;
            return XML_Error::unknownEncoding;
        }
    }
    parser->temp2Pool.clear();
    return XML_Error::none;
}

namespace {

// The slot of the entity cache for the UTF-8 name [start, end), not empty.
XML_Entity** entityCacheSlot(XML_ParserRecord* parser, const char* start, const char* end) {
    auto length = static_cast<std::size_t>(end - start);
    // Mixes the first byte, the last byte and the length into one of 64 slots. For "abc" this is
    // 0x61 xor 0x18C xor 3, which is 0x1EE, and its low six bits give slot 46. Names that share a
    // slot replace each other, so a hit still needs the full comparison.
    return &parser->entityCache[(static_cast<unsigned char>(start[0]) ^
                                 (static_cast<unsigned>(static_cast<unsigned char>(end[-1])) << 2) ^
                                 length) &
                                63];
}

// The cached entity of the name [start, end) of a reference, or null. The
// stored name ends at its terminator, which no name byte matches.
XML_Entity* cachedEntity(XML_ParserRecord* parser, const XML_Encoding* enc, const char* start,
                         const char* end) {
    // The bytes of the input can be compared with the stored name only if both are UTF-8. For
    // other encodings the table is used.
    if (!enc->utf8Native)
        return nullptr;
    XML_Entity* entity = *entityCacheSlot(parser, start, end);
    if (!entity)
        return nullptr;
    auto length = static_cast<std::size_t>(end - start);
    std::size_t i = 0;
    // A shorter stored name stops the loop at its terminator, so the loop does not read past it.
    // The final test for the terminator rejects a longer one: the reference "ab" does not match a
    // cached "abc".
    while (i < length && entity->name[i] == start[i])
        ++i;
    return i == length && entity->name[length] == '\0' ? entity : nullptr;
}

// The text of an internal entity known to be plain (see
// processInternalEntity), in UTF-8, as doPlainContent reports it but without
// an open-entity record: at the document's own level nothing reads the
// record while the text is reported, and no trace shows the opening.
XML_HOT_INLINE XML_Error reportPlainEntity(XML_ParserRecord* parser, const XML_Entity* entity,
                                           unsigned safeShift) {
    const char* text = entity->textPtr;
    // An empty entity reports nothing, so the callback is not called with a length of zero.
    if (entity->textLength == 0)
        return XML_Error::none;
    // The quick count is tried first. Only if it does not settle the matter does the full
    // accounting run, and its refusal is the error.
    if (!countExpandedBytes(parser, static_cast<std::uint64_t>(entity->textLength), safeShift) &&
        !accountingDiffTolerated(parser, XML_TokenCode::dataChars, text, text + entity->textLength,
                                 __LINE__, XML_Account::entityExpansion))
        return XML_Error::amplificationLimit;
    if (parser->characterDataCallback)
        parser->characterDataCallback(parser->handlerArg, text, entity->textLength);
    return XML_Error::none;
}

// The general entity of the name [start, end) through the table, kept in
// the cache for a UTF-8 name; *failed is set when memory runs out.
[[gnu::noinline]] XML_Entity* lookupGeneralEntity(XML_ParserRecord* parser,
                                                  const XML_Encoding* enc, const char* start,
                                                  const char* end, bool* failed) {
    XML_Dtd* dtd = parser->dtd;
    const char* name = dtd->pool.storeString(enc, start, end);
    if (!name) {
        *failed = true;
        return nullptr;
    }
    // The size of zero makes this a pure search, so the name is not needed after it and is
    // discarded whether or not the entity exists.
    auto* entity = static_cast<XML_Entity*>(tableLookup(parser, &dtd->generalEntities, name, 0));
    dtd->pool.discard();
    // Only entities that were found are cached. A name still undeclared is looked up again next
    // time, so a later declaration is not missed.
    if (entity && enc->utf8Native)
        *entityCacheSlot(parser, start, end) = entity;
    return entity;
}

// An external parsed entity referenced in content, through the callback.
[[gnu::noinline]] XML_Error readExternalEntity(XML_ParserRecord* parser, XML_Entity* entity) {
    // Without a callback an external entity is skipped silently, and the reference counts as
    // handled.
    if (!parser->externalEntityCallback)
        return XML_Error::none;
    // The mark is set just while the context string is built, and cleared before a lack of memory
    // is reported, so no return leaves it set.
    entity->open = true;
    const char* context = getContext(parser);
    entity->open = false;
    if (!context)
        return XML_Error::noMemory;
    if (!parser->externalEntityCallback(parser->externalEntityArg, context, entity->base,
                                        entity->systemId, entity->publicId))
        return XML_Error::externalEntityHandling;
    // tempPool is discarded only after the callback has returned, since the context is in use
    // until then.
    parser->tempPool.discard();
    return XML_Error::none;
}

}  // namespace

XML_Error processContentEntityReference(XML_ParserRecord* parser, const XML_Encoding* enc,
                                        const char* s, const char* next, bool plainAtOnce,
                                        unsigned safeShift) {
    // Resolves one general reference in content. The checks run in a fixed order: whether the name
    // is declared, the limit on references, recursion and notation; only then is the entity
    // expanded. plainAtOnce allows the short way for plain text.
    XML_Dtd* dtd = parser->dtd;
    std::int32_t unit = enc->minUnitBytes;
    // One unit is cut from either end to drop the ampersand and the semicolon.
    XML_Entity* entity = cachedEntity(parser, enc, s + unit, next - unit);
    if (!entity) {
        bool failed = false;
        entity = lookupGeneralEntity(parser, enc, s + unit, next - unit, &failed);
        if (failed)
            return XML_Error::noMemory;
    }
    // When no parameter entity could have added declarations, or the document is standalone, the
    // declarations are taken as complete. A missing entity, or one declared outside the document's
    // own text, is then an error.
    if (!dtd->hasParamEntityRefs || dtd->standalone) {
        if (!entity)
            return XML_Error::undefinedEntity;
        if (!entity->isInternal)
            return XML_Error::entityDeclaredInParameterEntity;
    } else if (!entity) {
        // Declarations may be unread, so a missing entity is passed over in silence while
        // keepProcessing is still true.
        return dtd->keepProcessing ? XML_Error::none : XML_Error::undefinedEntity;
    }
    // Counted after the lookup, so references to undeclared entities do not use up the limit.
    XML_Error result = countLimit(parser, XML_LimitKind::entityReferences);
    if (result != XML_Error::none)
        return result;
    if (entity->open)
        return XML_Error::recursiveEntityReference;
    if (entity->notation)
        return XML_Error::binaryEntityReference;
    if (entity->textPtr) {
        // Works from the second reference on: the first finds plainContent at zero and goes
        // through processInternalEntity, which settles it. The text is handed out as stored, hence
        // the demand that the internal encoding be UTF-8.
        if (plainAtOnce && entity->plainContent > 0 && parser->internalEncoding->utf8Native)
            return reportPlainEntity(parser, entity, safeShift);
        return processInternalEntity(parser, entity, false);
    }
    return readExternalEntity(parser, entity);
}

// Makes an empty DTD from the caller's memory suite, which dtdDestroy must be given again. Null
// means memory ran out.
XML_Dtd* dtdCreate(const XML_MemorySuite* memory) {
    auto* dtd = static_cast<XML_Dtd*>(memory->allocate(sizeof(XML_Dtd)));
    if (!dtd)
        return nullptr;
    // Clearing the whole record first gives the fields not set below, such as declaresAttributes,
    // a defined start.
    std::memset(static_cast<void*>(dtd), 0, sizeof(XML_Dtd));
    dtd->pool.init(memory);
    dtd->entityValuePool.init(memory);
    dtd->generalEntities.init(memory);
    dtd->elementTypes.init(memory);
    dtd->attributeIds.init(memory);
    dtd->prefixes.init(memory);
    dtd->paramEntities.init(memory);
    // Declarations count from the start; a parameter entity that goes unread is what turns this
    // off.
    dtd->keepProcessing = true;
    dtd->hasParamEntityRefs = false;
    dtd->standalone = false;
    dtd->paramEntityRead = false;
    dtd->defaultPrefix.name = nullptr;
    dtd->defaultPrefix.binding = nullptr;
    return dtd;
}

void dtdDestroy(XML_Dtd* dtd, const XML_MemorySuite* memory) {
    XML_HashTableIter iter;
    // The lists of default attributes are separate blocks that the tables do not know of. They
    // must be released while the element types can still be walked, so before the tables are
    // destroyed.
    iter.init(&dtd->elementTypes);
    while (XML_Named* entry = iter.next()) {
        auto* type = reinterpret_cast<XML_ElementType*>(entry);
        memory->release(type->defaultAtts);
    }
    dtd->generalEntities.destroy();
    dtd->paramEntities.destroy();
    dtd->elementTypes.destroy();
    dtd->attributeIds.destroy();
    dtd->prefixes.destroy();
    dtd->pool.destroy();
    dtd->entityValuePool.destroy();
    memory->release(dtd);
}

namespace {

// Copies the entities of one table with their strings, so the new entries do not depend on the old
// DTD's pool. On false the copy is incomplete, and what was made stays in the new table and pool
// for the caller to clean up.
bool copyEntityTable(XML_ParserRecord* parser, XML_HashTable* newTable, XML_StringPool* newPool,
                     const XML_HashTable* oldTable) {
    // Entities declared in the same place share one base string. Remembering the last pair of
    // pointers lets a run of them share one copy: three entities in a row with the same base copy
    // it once.
    const char* cachedOldBase = nullptr;
    const char* cachedNewBase = nullptr;
    XML_HashTableIter iter;
    iter.init(oldTable);
    while (XML_Named* entry = iter.next()) {
        auto* oldE = reinterpret_cast<const XML_Entity*>(entry);
        const char* name = newPool->copyString(oldE->name);
        if (!name)
            return false;
        auto* newE = static_cast<XML_Entity*>(tableLookup(parser, newTable, name, sizeof(XML_Entity)));
        if (!newE)
            return false;
        // An entity has either a system identifier or text. The base and the public identifier
        // matter just to the first kind and are copied only there.
        if (oldE->systemId) {
            newE->systemId = newPool->copyString(oldE->systemId);
            if (!newE->systemId)
                return false;
            if (oldE->base) {
                if (oldE->base != cachedOldBase) {
                    cachedOldBase = oldE->base;
                    cachedNewBase = newPool->copyString(oldE->base);
                    if (!cachedNewBase)
                        return false;
                }
                newE->base = cachedNewBase;
            }
            if (oldE->publicId) {
                newE->publicId = newPool->copyString(oldE->publicId);
                if (!newE->publicId)
                    return false;
            }
        } else if (oldE->textPtr) {
            // The text is copied by its length, not up to a terminator, and an empty text still
            // gets a pointer, which marks the entity as internal text.
            newE->textPtr = newPool->copyStringN(oldE->textPtr, oldE->textLength);
            if (!newE->textPtr)
                return false;
            newE->textLength = oldE->textLength;
        }
        if (oldE->notation) {
            newE->notation = newPool->copyString(oldE->notation);
            if (!newE->notation)
                return false;
        }
        newE->isParam = oldE->isParam;
        newE->isInternal = oldE->isInternal;
    }
    return true;
}

}  // namespace

// Copies a DTD into an empty one. The order is forced by the pointers: attribute ids refer to
// prefixes, and element types to both, and these links are rebuilt by looking names up in the new
// tables. On false the new DTD is partly filled and the caller has to destroy it.
bool dtdCopy(XML_ParserRecord* parser, XML_Dtd* newDtd, const XML_Dtd* oldDtd) {
    newDtd->declaresAttributes = oldDtd->declaresAttributes;
    XML_HashTableIter iter;
    iter.init(&oldDtd->prefixes);
    while (XML_Named* entry = iter.next()) {
        const char* name = newDtd->pool.copyString(entry->name);
        if (!name || !tableLookup(parser, &newDtd->prefixes, name, sizeof(XML_Prefix)))
            return false;
    }
    iter.init(&oldDtd->attributeIds);
    while (XML_Named* entry = iter.next()) {
        auto* oldA = reinterpret_cast<const XML_AttributeId*>(entry);
        // The zero byte becomes the first character of the pooled string and the name follows it,
        // so copy + 1 is the name with a spare byte in front.
        if (!newDtd->pool.appendChar('\0'))
            return false;
        const char* copy = newDtd->pool.copyString(oldA->name);
        if (!copy)
            return false;
        const char* name = copy + 1;
        auto* newA = static_cast<XML_AttributeId*>(
            tableLookup(parser, &newDtd->attributeIds, name, sizeof(XML_AttributeId)));
        if (!newA)
            return false;
        newA->maybeTokenized = oldA->maybeTokenized;
        // xmlns has a meaning only together with a prefix, so it is copied only in this case.
        if (oldA->prefix) {
            newA->xmlns = oldA->xmlns;
            // The default prefix is a member of the DTD and not an entry of the prefix table, so
            // it is recognized by address and mapped to the member of the new DTD.
            if (oldA->prefix == &oldDtd->defaultPrefix)
                newA->prefix = &newDtd->defaultPrefix;
            else
                newA->prefix = static_cast<XML_Prefix*>(
                    tableLookup(parser, &newDtd->prefixes, oldA->prefix->name, 0));
        }
    }
    iter.init(&oldDtd->elementTypes);
    while (XML_Named* entry = iter.next()) {
        auto* oldE = reinterpret_cast<const XML_ElementType*>(entry);
        const char* name = newDtd->pool.copyString(oldE->name);
        if (!name)
            return false;
        auto* newE = static_cast<XML_ElementType*>(
            tableLookup(parser, &newDtd->elementTypes, name, sizeof(XML_ElementType)));
        if (!newE)
            return false;
        // Room is made for exactly the entries in use, not for the old capacity. The counts are
        // set only after this succeeded, so they do not claim a list that is not there.
        if (oldE->nDefaultAtts) {
            newE->defaultAtts = static_cast<XML_DefaultAttribute*>(parserAlloc(
                parser, static_cast<std::size_t>(oldE->nDefaultAtts) * sizeof(XML_DefaultAttribute)));
            if (!newE->defaultAtts)
                return false;
        }
        // Size zero is enough in these lookups, because the attribute ids were copied in full
        // above and the name must be there.
        if (oldE->idAtt)
            newE->idAtt = static_cast<XML_AttributeId*>(
                tableLookup(parser, &newDtd->attributeIds, oldE->idAtt->name, 0));
        // Capacity and count are equal, so the next defineAttribute must enlarge the list: 3
        // entries grow to 6, while an empty list starts at 8.
        newE->allocDefaultAtts = newE->nDefaultAtts = oldE->nDefaultAtts;
        if (oldE->prefix)
            newE->prefix = static_cast<XML_Prefix*>(
                tableLookup(parser, &newDtd->prefixes, oldE->prefix->name, 0));
        for (std::int32_t i = 0; i < newE->nDefaultAtts; ++i) {
            newE->defaultAtts[i].id = static_cast<XML_AttributeId*>(
                tableLookup(parser, &newDtd->attributeIds, oldE->defaultAtts[i].id->name, 0));
            newE->defaultAtts[i].isCdata = oldE->defaultAtts[i].isCdata;
            // Null is set first and stays for an attribute without a default, as the new block is
            // not known to be cleared.
            newE->defaultAtts[i].value = nullptr;
            if (oldE->defaultAtts[i].value) {
                newE->defaultAtts[i].value = newDtd->pool.copyString(oldE->defaultAtts[i].value);
                if (!newE->defaultAtts[i].value)
                    return false;
            }
        }
    }
    // Entities come last as they refer to none of the other tables. Both kinds use the new DTD's
    // main pool, including for entity text, which in the old DTD lies in entityValuePool.
    if (!copyEntityTable(parser, &newDtd->generalEntities, &newDtd->pool, &oldDtd->generalEntities))
        return false;
    if (!copyEntityTable(parser, &newDtd->paramEntities, &newDtd->pool, &oldDtd->paramEntities))
        return false;
    newDtd->keepProcessing = oldDtd->keepProcessing;
    newDtd->hasParamEntityRefs = oldDtd->hasParamEntityRefs;
    newDtd->standalone = oldDtd->standalone;
    newDtd->paramEntityRead = oldDtd->paramEntityRead;
    return true;
}

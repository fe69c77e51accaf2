// The attribute step of every start tag: attribute values and defaults,
// namespace bindings, duplicate detection and expanded names; the context
// strings that carry bindings into child parsers; the element callbacks.
#include <cstring>

#include "xmlparser/parser.h"
#include "xmlparser/siphash.h"

namespace {

constexpr char xmlNamespaceName[] = "http://www.w3.org/XML/1998/namespace";

// Expanded attribute names are equal when URI and local name are; a prefix
// appended behind a second separator does not count.
bool sameExpandedName(const char* a, const char* b, char separator) {
    // Counts the separators passed so far. With separator '|', "u|a" and "u|a|p" are equal: at
    // index 3 one name ends and the other stands at its second separator, so both count as ended.
    int separators = 0;
    for (;; ++a, ++b) {
        char ca = *a;
        char cb = *b;
        bool endA = ca == '\0' || (ca == separator && separators == 1);
        bool endB = cb == '\0' || (cb == separator && separators == 1);
        // One name ending before the other is a mismatch, so "u|a" differs from "u|ab"; the pair
        // is equal only when both end at the same index.
        if (endA || endB)
            return endA && endB;
        if (ca != cb)
            return false;
        if (ca == separator)
            ++separators;
    }
}

// Makes room for needed attributes plus 16 spare ones in the two arrays that storeAttributes
// fills. For needed = 20 that gives 36 spans and 74 pointers: a name and a value for each
// attribute, and two more slots, one of which takes the closing null.
bool growAttributeArrays(XML_ParserRecord* parser, std::int64_t needed) {
    std::int64_t newSize = needed + 16;
    // The first bound keeps 2 * newSize + 2 within 32 bits, the second keeps the byte count of the
    // spans within size_t.
    if (newSize > INT32_MAX / 2 - 2 ||
        static_cast<std::uint64_t>(newSize) > SIZE_MAX / sizeof(XML_AttributeSpan))
        return false;
    auto* atts = static_cast<XML_AttributeSpan*>(
        parserRealloc(parser, parser->atts, static_cast<std::size_t>(newSize) * sizeof(XML_AttributeSpan)));
    if (!atts)
        return false;
    // Stored at once, because a successful realloc has given up the old block even if the second
    // one fails.
    parser->atts = atts;
    auto* array = static_cast<const char**>(parserRealloc(
        parser, parser->attsArray, static_cast<std::size_t>(2 * newSize + 2) * sizeof(const char*)));
    if (!array)
        return false;
    parser->attsArray = array;
    // The size is raised after both arrays have grown, so on a failure in between it still
    // describes what both can hold.
    parser->attsSize = static_cast<std::int32_t>(newSize);
    return true;
}

// The prefix record of the part of name before its first colon, or null
// when there is no colon; *failed is set when an allocation failed.
XML_Prefix* prefixOfName(XML_ParserRecord* parser, const char* name, bool* failed) {
    // For "svg:rect" the string "svg" is built in the DTD pool, because a new table entry takes
    // that very string as its name and must be able to keep it.
    const char* colon = std::strchr(name, ':');
    if (!colon)
        return nullptr;
    XML_Dtd* dtd = parser->dtd;
    for (const char* s = name; s != colon; ++s) {
        if (!dtd->pool.appendChar(*s)) {
            *failed = true;
            return nullptr;
        }
    }
    if (!dtd->pool.appendChar('\0')) {
        *failed = true;
        return nullptr;
    }
    auto* prefix = static_cast<XML_Prefix*>(
        tableLookup(parser, &dtd->prefixes, dtd->pool.start, sizeof(XML_Prefix)));
    if (!prefix) {
        dtd->pool.discard();
        *failed = true;
        return nullptr;
    }
    // The lookup creates a missing entry with the passed pointer as its name. An equal pointer
    // thus means a new record that needs the pooled string; otherwise the prefix was known and the
    // copy is dropped.
    if (prefix->name == dtd->pool.start)
        dtd->pool.keep();
    else
        dtd->pool.discard();
    return prefix;
}

// Splits a joined name into prefix and local name; the copy lives in the
// second temporary pool until the caller clears it.
bool splitName(XML_ParserRecord* parser, const char* name, const char** prefix,
               const char** local) {
    // The split writes terminators into the string, so it works on a copy and leaves the tag's own
    // name whole.
    const char* copy = parser->temp2Pool.copyString(name);
    if (!copy)
        return false;
    char* s = const_cast<char*>(copy);
    *prefix = nullptr;
    *local = s;
    char separator = parser->namespaceSeparator;
    // A joined name splits at its first separator: "u|b" gives local "b" and a null prefix. With
    // triplets "u|b|p" gives local "b" and prefix "p", after the second separator has been turned
    // into a terminator.
    if (parser->ns && separator && *s) {
        char* first = std::strchr(s, separator);
        if (first) {
            *local = first + 1;
            if (parser->nsTriplets) {
                char* second = std::strchr(first + 1, separator);
                if (second) {
                    *second = '\0';
                    *prefix = second + 1;
                }
            }
            // A joined name must not reach the colon search below, since its URI may well hold a
            // colon, as in "http:".
            return true;
        }
    }
    // Names that were not joined are split at the first colon, so "a:b" gives prefix "a" and local
    // "b"; with no colon the prefix stays null and local is the whole name.
    char* colon = std::strchr(s, ':');
    if (colon) {
        *colon = '\0';
        *prefix = s;
        *local = colon + 1;
    }
    return true;
}

}  // namespace

void callElementStartSplit(XML_ParserRecord* parser, const XML_TagName& name, const char** atts) {
    const char* prefix;
    const char* local;
    if (!splitName(parser, name.str, &prefix, &local))
        return;
    parser->elementStartCallback(parser->handlerArg, prefix, local, atts);
    // Cleared after the callback has returned, because the prefix and local name it was given
    // point into this pool. They are valid during the call and no longer.
    parser->temp2Pool.clear();
}

void callElementEndSplit(XML_ParserRecord* parser, const XML_TagName& name) {
    const char* prefix;
    const char* local;
    if (!splitName(parser, name.str, &prefix, &local))
        return;
    parser->elementEndCallback(parser->handlerArg, prefix, local);
    parser->temp2Pool.clear();
}

bool setElementTypePrefix(XML_ParserRecord* parser, XML_ElementType* elementType) {
    // A null prefix is a proper result for a name without a colon, so an allocation failure needs
    // this separate flag.
    bool failed = false;
    XML_Prefix* prefix = prefixOfName(parser, elementType->name, &failed);
    if (failed)
        return false;
    elementType->prefix = prefix;
    return true;
}

namespace {

// Interns an attribute name and, for a new one, works out its prefix record. The name is stored
// with one extra byte in front, reached as name[-1], which storeAttributes uses to mark what it
// has met in the current tag.
XML_AttributeId* makeAttributeId(XML_ParserRecord* parser, const XML_Encoding* enc,
                                 const char* start, const char* end) {
    XML_Dtd* dtd = parser->dtd;
    // The flag byte starts at zero, meaning not met in this tag.
    if (!dtd->pool.appendChar('\0'))
        return nullptr;
    char* stored = dtd->pool.storeString(enc, start, end);
    if (!stored)
        return nullptr;
    char* name = stored + 1;  // behind the flag byte
    auto* id = static_cast<XML_AttributeId*>(
        internPooledName(parser, dtd->pool, &dtd->attributeIds, name, sizeof(XML_AttributeId)));
    // An entry whose name is another pointer existed before this call, so the namespace work below
    // is left to the call that created it.
    if (!id || id->name != name)
        return id;
    if (!parser->ns)
        return id;
    // The name must be exactly "xmlns" or go on with a colon; something like "xmlnsx" is an
    // ordinary attribute name.
    if (std::strncmp(name, "xmlns", 5) == 0 && (name[5] == '\0' || name[5] == ':')) {
        if (name[5] == '\0') {
            id->prefix = &dtd->defaultPrefix;
        } else {
            // For "xmlns:a" the key is the "a" inside the attribute's own stored name. That string
            // already lives in the DTD pool, so a new prefix entry can point at it without another
            // copy.
            id->prefix = static_cast<XML_Prefix*>(
                tableLookup(parser, &dtd->prefixes, name + 6, sizeof(XML_Prefix)));
            if (!id->prefix)
                return nullptr;
        }
        id->xmlns = true;
        return id;
    }
    bool failed = false;
    id->prefix = prefixOfName(parser, name, &failed);
    return failed ? nullptr : id;
}

}  // namespace

namespace {

// The slot of the attribute id cache for the UTF-8 name of length (> 0) bytes at name.
XML_CachedAttributeId* attributeIdSlot(XML_ParserRecord* parser, const char* name,
                                       std::size_t length) {
    // Mixes the first byte, the last byte shifted by two and the length, then keeps six bits. For
    // "id" that is 0x69 ^ 0x190 ^ 2 = 0x1FB, which gives slot 59. Different names can share a
    // slot, so a caller has to check what it finds there.
    return &parser->attributeIdCache[(static_cast<unsigned char>(name[0]) ^
                                      (static_cast<unsigned>(static_cast<unsigned char>(name[length - 1])) << 2) ^
                                      length) &
                                     63];
}

// The id of an attribute by its stored name (an id's own name).
XML_AttributeId* storedAttributeId(XML_ParserRecord* parser, const char* name) {
    // Comparing pointers is enough, since name is the id's own string. If another name has taken
    // the slot, or the id was never cached, the table lookup below finds it; its size of 0 means
    // nothing is created.
    XML_AttributeId* id = attributeIdSlot(parser, name, std::strlen(name))->id;
    if (id && id->name == name)
        return id;
    return static_cast<XML_AttributeId*>(tableLookup(parser, &parser->dtd->attributeIds, name, 0));
}

}  // namespace

// Finds or creates the id of the name between start and end, going through the 64-slot cache
// first. Callers that have no word for the name pass zero, which selects the byte comparison. Null
// means that storing the name failed.
XML_AttributeId* getAttributeId(XML_ParserRecord* parser, const XML_Encoding* enc,
                                const char* start, const char* end, XML_NameWord word) {
    XML_CachedAttributeId* cached = nullptr;
    // The cache compares raw input with stored UTF-8, which works just for an encoding whose bytes
    // are the same. The slot function also reads the first and last byte, so an empty name has to
    // stay out.
    if (enc->utf8Native && end > start) {
        auto length = static_cast<std::size_t>(end - start);
        cached = attributeIdSlot(parser, start, length);
        // Names of a word are equal when their words are (no name holds a
        // zero byte); others are compared byte by byte: the stored one ends
        // at its terminator, which no name byte matches.
        if (word) {
            if (cached->word == word)
                return cached->id;
        } else if (XML_AttributeId* id = cached->id) {
            std::size_t i = 0;
            while (i < length && id->name[i] == start[i])
                ++i;
            // Both conditions are needed: the loop may have stopped early, and "ab" would
            // otherwise match a stored "abc".
            if (i == length && id->name[length] == '\0')
                return id;
        }
    }
    XML_AttributeId* id = makeAttributeId(parser, enc, start, end);
    // A newer name takes over the slot from an older one, while a failed lookup leaves the slot as
    // it was.
    if (cached && id)
        *cached = {id, word};
    return id;
}

// Binds prefix to uri, copies the URI and puts the binding at the head of the list at bindingsPtr.
// attId is the declaring attribute, or null when setContext restores a binding; a null one skips
// the separator check and the start callback.
XML_Error addBinding(XML_ParserRecord* parser, XML_Prefix* prefix, const XML_AttributeId* attId,
                     const char* uri, XML_Binding** bindingsPtr) {
    // The default prefix has no name. It may be given an empty URI, as in xmlns="", but xmlns:a=""
    // is an error.
    if (*uri == '\0' && prefix->name)
        return XML_Error::syntax;
    // A URI holding the separator could forge the joined names.
    if (attId && parser->namespaceSeparator && std::strchr(uri, parser->namespaceSeparator))
        return XML_Error::syntax;
    bool isXmlNamespace = std::strcmp(uri, xmlNamespaceName) == 0;
    const char* name = prefix->name;
    if (!name) {
        if (isXmlNamespace)
            return XML_Error::none;
    } else if (std::strcmp(name, "xml") == 0) {
        if (!isXmlNamespace)
            return XML_Error::none;
    } else {
        if (isXmlNamespace)
            return XML_Error::none;
        if ((name[0] == 'x' || name[0] == 'X') && (name[1] == 'm' || name[1] == 'M') &&
            (name[2] == 'l' || name[2] == 'L'))
            return XML_Error::none;
    }
    std::size_t length = std::strlen(uri) + 1;  // with the separator
    // The limit is INT32_MAX - 24, so that adding the 24 spare bytes below still fits the 32-bit
    // sizes of a binding.
    if (length > 2147483623u)
        return XML_Error::noMemory;
    auto needed = static_cast<std::int32_t>(length);
    XML_Binding* binding;
    // A retired binding is reused together with its URI buffer, which grows when it is too small.
    // It leaves the free list after that step, so a failed allocation loses nothing.
    if (parser->freeBindingList) {
        binding = parser->freeBindingList;
        if (needed > binding->uriAlloc) {
            char* temp = static_cast<char*>(
                parserRealloc(parser, binding->uri, static_cast<std::size_t>(needed) + 24));
            if (!temp)
                return XML_Error::noMemory;
            binding->uri = temp;
            binding->uriAlloc = needed + 24;
        }
        parser->freeBindingList = binding->nextTagBinding;
    } else {
        binding = static_cast<XML_Binding*>(parserAlloc(parser, sizeof(XML_Binding)));
        if (!binding)
            return XML_Error::noMemory;
        // The allocation may throw as well as return null. The new binding is on no list yet, so
        // both ways out have to free it here.
        try {
            binding->uri = static_cast<char*>(parserAlloc(parser, static_cast<std::size_t>(needed) + 24));
        } catch (...) {
            parserFree(parser, binding);
            throw;
        }
        if (!binding->uri) {
            parserFree(parser, binding);
            return XML_Error::noMemory;
        }
        binding->uriAlloc = needed + 24;
    }
    binding->uriLength = needed;
    std::memcpy(binding->uri, uri, length - 1);
    binding->uri[length - 1] = parser->namespaceSeparator;
    binding->prefix = prefix;
    binding->attId = attId;
    // Remembers the binding that this one hides; without it the outer meaning of the prefix would
    // be lost.
    binding->prevPrefixBinding = prefix->binding;
    // xmlns="" takes the default namespace away, so the prefix ends up with no binding. The record
    // still goes on the list, because it holds the outer binding that was hidden.
    if (*uri == '\0' && prefix == &parser->dtd->defaultPrefix)
        prefix->binding = nullptr;
    else
        prefix->binding = binding;
    binding->nextTagBinding = *bindingsPtr;
    *bindingsPtr = binding;
    // The callback gets a null URI when the declaration removed the default namespace, and a null
    // name for the default prefix.
    if (attId && parser->namespaceStartCallback)
        parser->namespaceStartCallback(parser->handlerArg, prefix->name,
                                       prefix->binding ? uri : nullptr);
    return XML_Error::none;
}

// With namespace processing, the element's expanded name: URI, separator,
// local part (and separator and prefix with name triplets), built in the
// buffer of the binding that applies. prefix is the element type's.
XML_Error expandElementName(XML_ParserRecord* parser, const XML_Prefix* prefix,
                            XML_TagName* tagNamePtr) {
    if (!parser->ns)
        return XML_Error::none;
    XML_Dtd* dtd = parser->dtd;
    const XML_Binding* binding;
    const char* localPart = tagNamePtr->str;
    // A prefixed element must find its prefix bound. One without a prefix takes the default
    // namespace if there is one, and otherwise keeps its plain name.
    if (prefix) {
        binding = prefix->binding;
        if (!binding)
            return XML_Error::unboundPrefix;
        // The colon is there, because a prefix record is given just to element types whose name
        // has one.
        localPart = std::strchr(localPart, ':') + 1;
    } else if (dtd->defaultPrefix.binding) {
        binding = dtd->defaultPrefix.binding;
    } else {
        return XML_Error::none;
    }
    // With triplets this is the prefix name plus one byte. That byte pays for the second
    // separator, while the terminator is already counted with the local part.
    std::int32_t prefixLength = 0;
    if (parser->nsTriplets && binding->prefix->name)
        prefixLength = static_cast<std::int32_t>(std::strlen(binding->prefix->name)) + 1;
    tagNamePtr->localPart = localPart;
    tagNamePtr->uriLen = binding->uriLength;
    tagNamePtr->prefix = binding->prefix->name;
    tagNamePtr->prefixLen = prefixLength;
    std::size_t localLength = std::strlen(localPart) + 1;
    std::int64_t needed = static_cast<std::int64_t>(localLength) + binding->uriLength + prefixLength;
    // The joined name goes into the binding's own buffer, behind the URI. Elements under one
    // binding share that buffer, so a nested element overwrites the tail of its parent's name; the
    // local part and prefix recorded in the tag name are what it can be rebuilt from.
    auto* mutableBinding = const_cast<XML_Binding*>(binding);
    if (needed > binding->uriAlloc) {
        if (needed > INT32_MAX - 24)
            return XML_Error::noMemory;
        char* uri = static_cast<char*>(parserAlloc(parser, static_cast<std::size_t>(needed) + 24));
        if (!uri)
            return XML_Error::noMemory;
        std::memcpy(uri, binding->uri, static_cast<std::size_t>(binding->uriLength));
        // Open tags may have names that point into the old buffer. They are moved to the new one
        // before the old is freed, which is why a fresh block is allocated rather than the old one
        // resized.
        for (XML_Tag* tag = parser->tagStack; tag; tag = tag->parent) {
            if (tag->name.str == binding->uri)
                tag->name.str = uri;
        }
        parserFree(parser, binding->uri);
        mutableBinding->uri = uri;
        mutableBinding->uriAlloc = static_cast<std::int32_t>(needed) + 24;
    }
    char* uri = binding->uri + binding->uriLength;
    std::memcpy(uri, localPart, localLength);
    if (prefixLength) {
        // The separator replaces the terminator of the local part, and the prefix is copied
        // together with its own terminator.
        uri += localLength - 1;
        *uri = parser->namespaceSeparator;
        std::memcpy(uri + 1, binding->prefix->name, static_cast<std::size_t>(prefixLength));
    }
    tagNamePtr->str = binding->uri;
    return XML_Error::none;
}


// Finds an element type or creates it. The first lookup uses the caller's string and creates
// nothing, so a known name costs no copy; a new one is first copied into the DTD pool, because the
// table keeps the pointer it is given.
XML_ElementType* lookupElementType(XML_ParserRecord* parser, const char* tagName) {
    XML_Dtd* dtd = parser->dtd;
    auto* elementType =
        static_cast<XML_ElementType*>(tableLookup(parser, &dtd->elementTypes, tagName, 0));
    if (elementType)
        return elementType;
    const char* name = dtd->pool.copyString(tagName);
    if (!name)
        return nullptr;
    elementType = static_cast<XML_ElementType*>(
        tableLookup(parser, &dtd->elementTypes, name, sizeof(XML_ElementType)));
    if (!elementType)
        return nullptr;
    // The prefix record is worked out once, when the type is created, and later tags of that name
    // reuse it.
    if (parser->ns && !setElementTypePrefix(parser, elementType))
        return nullptr;
    return elementType;
}

// Has no default attributes and no prefix, so with it storeAttributes takes nothing from
// declarations and expands the name by the default namespace alone.
const XML_ElementType plainElementType = {};

// Fills attsArray with name and value pairs closed by a null, binds the tag's namespace
// declarations, then expands prefixed names and the element name. The byte before each stored name
// drives this: 0 is not met, 1 is met, 2 is met and to be expanded. A collected count below zero
// means the spans still have to be gathered here.
XML_Error storeAttributes(XML_ParserRecord* parser, const XML_Encoding* enc, const char* attStr,
                          const XML_ElementType* elementType, XML_TagName* tagNamePtr,
                          XML_Binding** bindingsPtr, XML_Account account, bool hasAttributes,
                          std::int32_t collected) {
    std::int32_t nDefaultAtts = elementType->nDefaultAtts;
    std::int32_t n = !hasAttributes ? 0
                     : collected >= 0
                         ? collected
                         : enc->collectAttributes(enc, attStr, parser->attsSize, parser->atts);
    // The collector returns the full count even when it exceeds the room it was given. With room
    // for 16, 20 attributes and 2 defaults, the arrays grow to 38.
    if (static_cast<std::int64_t>(n) + nDefaultAtts > parser->attsSize) {
        std::int32_t oldSize = parser->attsSize;
        if (!growAttributeArrays(parser, static_cast<std::int64_t>(n) + nDefaultAtts))
            return XML_Error::noMemory;
        // Spans beyond the old size were not recorded, so they are gathered again. If all had
        // fitted, the resize has kept them.
        if (n > oldSize)
            enc->collectAttributes(enc, attStr, n, parser->atts);
    }

    // Read after any growth, since that may have moved the array.
    const char** appAtts = parser->attsArray;
    std::int32_t attIndex = 0;
    std::int32_t nPrefixes = 0;
    // Without a start callback nobody reads the values of plain attributes
    // nor the expanded names of a few prefixed ones: what needs no check is
    // not copied (namespace declarations are still stored, they bind).
    bool reported = parser->startReportingArmed && parser->elementStartCallback;
    // The ids of the first prefixed attributes in the order of appAtts, so
    // that the expansion below need not look them up again.
    constexpr std::int32_t keptIds = 8;
    const XML_AttributeId* prefixedIds[keptIds];
    for (std::int32_t i = 0; i < n; ++i) {
        XML_AttributeSpan* currAtt = &parser->atts[i];
        XML_AttributeId* attId = nullptr;
        if (currAtt->nameWord && enc->utf8Native) {
            // A repeated name of a word, found in the cache at once.
            XML_CachedAttributeId* cached = attributeIdSlot(
                parser, currAtt->name, static_cast<std::size_t>(currAtt->nameEnd - currAtt->name));
            if (cached->word == currAtt->nameWord)
                attId = cached->id;
        }
        if (!attId)
            attId = getAttributeId(parser, enc, currAtt->name, currAtt->nameEnd, currAtt->nameWord);
        if (!attId)
            return XML_Error::noMemory;
        // A set flag means that this name has already occurred in the tag. Ids are unique per
        // name, so one byte replaces comparing the attributes with each other.
        if (attId->name[-1]) {
            // Error positions are set just for text in the document's own encoding; entity text is
            // parsed from other memory, where a pointer is no place in the document.
            if (enc == parser->encoding)
                parser->eventPtr = currAtt->name;
            return XML_Error::duplicateAttribute;
        }
        attId->name[-1] = 1;
        appAtts[attIndex++] = attId->name;
        bool isCdata = true;
        // The id is shared by all elements, but whether a value is CDATA depends on the element,
        // so the declarations of this element type are searched. An attribute not found there
        // counts as CDATA. A value already normalized reads the same either way.
        if (!currAtt->normalized && attId->maybeTokenized) {
            for (std::int32_t j = 0; j < nDefaultAtts; ++j) {
                if (attId == elementType->defaultAtts[j].id) {
                    isCdata = elementType->defaultAtts[j].isCdata;
                    break;
                }
            }
        }
        // plainCdata helps just for CDATA: a tokenized value may still need its spaces folded.
        if (enc->utf8Native &&
            (currAtt->normalized || (isCdata && currAtt->plainCdata))) {
            // Checked UTF-8 that needs no change.
            if (!reported && !attId->xmlns)
                appAtts[attIndex] = "";
            else
                appAtts[attIndex] = parser->tempPool.copyStringN(
                    currAtt->valueStart,
                    static_cast<std::int32_t>(currAtt->valueEnd - currAtt->valueStart));
            if (!appAtts[attIndex])
                return XML_Error::noMemory;
        } else if (!currAtt->normalized) {
            XML_Error result = storeAttributeValue(parser, enc, isCdata, currAtt->valueStart,
                                                   currAtt->valueEnd, &parser->tempPool, account);
            if (result != XML_Error::none)
                return result;
            // The finished value lies at the start of the pool until keep closes it; without that
            // the next value would be appended to it.
            appAtts[attIndex] = parser->tempPool.start;
            parser->tempPool.keep();
        } else {
            appAtts[attIndex] =
                parser->tempPool.storeString(enc, currAtt->valueStart, currAtt->valueEnd);
            if (!appAtts[attIndex])
                return XML_Error::noMemory;
            parser->tempPool.keep();
        }
        if (attId->prefix) {
            if (attId->xmlns) {
                XML_Error result =
                    addBinding(parser, attId->prefix, attId, appAtts[attIndex], bindingsPtr);
                if (result != XML_Error::none) {
                    if (enc == parser->encoding)
                        parser->eventPtr = currAtt->name;
                    return result;
                }
                // Takes back the slot of the name written above, so a declaration is bound but not
                // handed to the element callback. Its flag stays set, which lets a repeated
                // declaration be detected and keeps a default from replacing it.
                --attIndex;
            } else {
                ++attIndex;
                if (nPrefixes < keptIds)
                    prefixedIds[nPrefixes] = attId;
                ++nPrefixes;
                // Expansion has to wait until the whole tag is read, because the declaration of
                // the prefix may come later.
                attId->name[-1] = 2;
            }
        } else {
            ++attIndex;
        }
    }

    for (std::int32_t i = 0; i < nDefaultAtts; ++i) {
        const XML_DefaultAttribute* da = elementType->defaultAtts + i;
        // An attribute given in the tag has its flag set and wins over the default. A declaration
        // without a value supplies nothing.
        if (da->id->name[-1] || !da->value)
            continue;
        if (da->id->prefix) {
            if (da->id->xmlns) {
                XML_Error result = addBinding(parser, da->id->prefix, da->id, da->value, bindingsPtr);
                if (result != XML_Error::none)
                    return result;
            } else {
                da->id->name[-1] = 2;
                if (nPrefixes < keptIds)
                    prefixedIds[nPrefixes] = da->id;
                ++nPrefixes;
                appAtts[attIndex++] = da->id->name;
                appAtts[attIndex++] = da->value;
            }
        } else {
            da->id->name[-1] = 1;
            appAtts[attIndex++] = da->id->name;
            appAtts[attIndex++] = da->value;
        }
    }
    appAtts[attIndex] = nullptr;

    // By now the given and default declarations are bound, so in a tag like <a p:x="1"
    // xmlns:p="u"> the prefix p is known although it is declared last. The index i runs on from
    // the expansion into the clean-up loop after it.
    std::int32_t i = 0;
    if (nPrefixes) {
        // A few prefixed attributes are compared with each other by URI and
        // local name; more go through the salted table, which keeps hostile
        // tags linear.
        constexpr std::int32_t fewPrefixed = 8;
        bool few = nPrefixes <= fewPrefixed;
        struct Seen {
            const XML_Binding* binding;
            const char* local;
        } seen[fewPrefixed];
        std::int32_t nSeen = 0;
        // A table entry counts as occupied when it carries the current version. Taking a lower
        // version for each tag thus empties the table without touching it.
        std::uint32_t version = parser->nsAttsVersion;
        unsigned power = parser->nsAttsPower;
        if (!few) {
            if (power >= 32)
                return XML_Error::noMemory;
            // Keeps the table less than half full, so that probing meets a free slot. Nine
            // prefixed attributes in an empty table raise power to 5, which is 32 slots; with 32
            // slots the table next grows at 16.
            if ((static_cast<std::uint64_t>(nPrefixes) << 1) >> power) {
                do {
                    ++power;
                } while ((static_cast<std::uint64_t>(nPrefixes) >> (power - 1)) != 0);
                if (power < 3)
                    power = 3;
                if (power >= 32)
                    return XML_Error::noMemory;
                std::size_t size = std::size_t{1} << power;
                auto* table = static_cast<XML_NsAttribute*>(
                    parserRealloc(parser, parser->nsAtts, size * sizeof(XML_NsAttribute)));
                if (!table)
                    return XML_Error::noMemory;
                parser->nsAtts = table;
                parser->nsAttsPower = static_cast<std::uint8_t>(power);
                version = 0;
            }
            // A resized table holds unset versions, and a version counted down to zero has none
            // left below it. Both cases stamp the entries with the highest value and start just
            // below it.
            if (version == 0) {
                version = 0xFFFFFFFFu;
                for (std::uint32_t j = 0; j < (std::uint32_t{1} << power); ++j)
                    parser->nsAtts[j].version = version;
            }
            parser->nsAttsVersion = --version;
        }
        std::uint32_t size = std::uint32_t{1} << power;
        std::uint32_t mask = size - 1;

        XML_StringPool& pool = parser->tempPool;
        std::int32_t nSeenPrefixed = 0;
        for (; i < attIndex; i += 2) {
            const char* s = appAtts[i];
            // Attributes without a prefix keep their stored name and just lose their flag.
            if (s[-1] != 2) {
                const_cast<char*>(s)[-1] = 0;
                continue;
            }
            const_cast<char*>(s)[-1] = 0;
            // The kept ids are in the order in which flagged names appear here, so the counter
            // must advance for each of them, even for one that is skipped below. Those past the
            // eighth are looked up by their stored name.
            const XML_AttributeId* id =
                nSeenPrefixed < keptIds ? prefixedIds[nSeenPrefixed] : storedAttributeId(parser, s);
            ++nSeenPrefixed;
            if (!id || !id->prefix)
                return XML_Error::noMemory;
            const XML_Binding* binding = id->prefix->binding;
            if (!binding) {
                // An unbound xlink prefix is let through, and the attribute keeps its written
                // name, such as "xlink:href".
                if (std::strncmp(s, "xlink:", 6) == 0)
                    continue;
                return XML_Error::unboundPrefix;
            }
            const char* local = std::strchr(s, ':') + 1;
            std::uint32_t j = 0;
            std::uint32_t uriHash = 0;
            if (few) {
                // Two prefixes may stand for one URI. With xmlns:a="u" and xmlns:b="u", the
                // attributes a:x and b:x have different bindings but equal URI bytes and local
                // names, so they are duplicates.
                for (std::int32_t k = 0; k < nSeen; ++k) {
                    const XML_Binding* other = seen[k].binding;
                    if ((other == binding ||
                         (other->uriLength == binding->uriLength &&
                          std::memcmp(other->uri, binding->uri,
                                      static_cast<std::size_t>(binding->uriLength)) == 0)) &&
                        std::strcmp(seen[k].local, local) == 0)
                        return XML_Error::duplicateAttribute;
                }
                seen[nSeen++] = {binding, local};
                // With no callback to receive it, the expanded name is not built; the duplicate
                // check is all that is needed.
                if (!reported) {
                    if (!--nPrefixes) {
                        i += 2;
                        break;
                    }
                    continue;
                }
            }
            auto localLength = static_cast<std::int32_t>(std::strlen(local));
            // The bound URI already ends in its separator, so appending the local part and its
            // terminator completes the joined name.
            if (!pool.appendBytes(binding->uri, binding->uriLength) ||
                !pool.appendBytes(local, localLength + 1))
                return XML_Error::noMemory;
            if (!few) {
                XML_SipHash hash;
                hash.init(0, parserSalt(parser));
                // The hash covers the URI and local name but not the prefix, so that names which
                // differ just in prefix land on the same probe path.
                hash.update(binding->uri, static_cast<std::size_t>(binding->uriLength));
                hash.update(local, static_cast<std::size_t>(localLength));
                uriHash = static_cast<std::uint32_t>(hash.finish());
                j = uriHash & mask;
                std::uint32_t step = 0;
                while (parser->nsAtts[j].version == version) {
                    // Equal hashes may belong to different names, so the strings decide.
                    if (parser->nsAtts[j].hash == uriHash &&
                        sameExpandedName(pool.start, parser->nsAtts[j].uriName,
                                         parser->namespaceSeparator))
                        return XML_Error::duplicateAttribute;
                    if (!step)
                        step = XML_ProbeStep(uriHash, mask, power);
                    j = static_cast<std::uint32_t>(XML_ProbeNext(j, step, size));
                }
            }
            if (parser->nsTriplets) {
                // Turns the terminator into a separator, so "u|x" becomes "u|x|p". This follows
                // the duplicate check, but names stored earlier already carry their prefix, hence
                // the comparison that stops at the second separator.
                pool.ptr[-1] = parser->namespaceSeparator;
                if (!pool.appendString(id->prefix->name) || !pool.appendChar('\0'))
                    return XML_Error::noMemory;
            }
            // Taken before keep, which moves the start of the pool on to the next string.
            const char* expanded = pool.start;
            pool.keep();
            appAtts[i] = expanded;
            if (!few) {
                // The probe above stopped at slot j because it was free for this version.
                parser->nsAtts[j].version = version;
                parser->nsAtts[j].hash = uriHash;
                parser->nsAtts[j].uriName = expanded;
            }
            // Leaves after the last prefixed attribute and steps past it. The expanded names have
            // no flag byte in front, so the clean-up below must start behind them.
            if (!--nPrefixes) {
                i += 2;
                break;
            }
        }
    }
    // Clears the flags of the attributes that the loop above did not reach, or of the whole list
    // when nothing was prefixed.
    for (; i < attIndex; i += 2)
        const_cast<char*>(appAtts[i])[-1] = 0;
    // Declarations are not in the array, so the flags of those that made a binding are reached
    // through the list. Each binding on it must have an attribute id; those from setContext have
    // none and go on a separate list.
    for (XML_Binding* binding = *bindingsPtr; binding; binding = binding->nextTagBinding)
        binding->attId->name[-1] = 0;

    // Comes last, because the element's own prefix may be declared in this very tag.
    return expandElementName(parser, elementType->prefix, tagNamePtr);
}

// Builds one terminated value at the start of pool and leaves it open; the caller has to keep it.
XML_Error storeAttributeValue(XML_ParserRecord* parser, const XML_Encoding* enc, bool isCdata,
                              const char* ptr, const char* end, XML_StringPool* pool,
                              XML_Account account) {
    XML_Error result = appendAttributeValue(parser, enc, isCdata, ptr, end, pool, account);
    if (result != XML_Error::none)
        return result;
    // The append step drops leading spaces and folds runs, but one space may remain at the end.
    // With this step "  a  b " ends as "a b" for a tokenized attribute.
    if (!isCdata && pool->length() && pool->lastChar() == ' ')
        pool->chop();
    if (!pool->appendChar('\0'))
        return XML_Error::noMemory;
    return XML_Error::none;
}

// Appends the normalized text between ptr and end to pool, one token at a time, and calls itself
// for the text of entities. It adds no terminator, so nested calls continue the same string.
XML_Error appendAttributeValue(XML_ParserRecord* parser, const XML_Encoding* enc, bool isCdata,
                               const char* ptr, const char* end, XML_StringPool* pool,
                               XML_Account account) {
    XML_Dtd* dtd = parser->dtd;
    bool fromDocument = enc == parser->encoding;
    for (;;) {
        const char* next = ptr;
        XML_TokenCode tok = enc->tokenizeAttributeValue(enc, ptr, end, &next);
        // Each token is counted before it is used, so expansion stops at the limit before more
        // text is appended.
        if (!accountingDiffTolerated(parser, tok, ptr, next, __LINE__, account))
            return XML_Error::amplificationLimit;
        switch (tok) {
        case XML_TokenCode::noToken:
            return XML_Error::none;
        case XML_TokenCode::invalid:
            if (fromDocument)
                parser->eventPtr = next;
            return XML_Error::invalidToken;
        // The value is complete here, so a token cut off by its end cannot be finished by later
        // input and is an error.
        case XML_TokenCode::partialToken:
            if (fromDocument)
                parser->eventPtr = ptr;
            return XML_Error::invalidToken;
        case XML_TokenCode::charReference: {
            int n = enc->decodeCharReference(enc, ptr);
            if (n < 0) {
                if (fromDocument)
                    parser->eventPtr = ptr;
                return XML_Error::badCharReference;
            }
            // A referenced space folds like a written one in a tokenized value. Other references
            // are appended as they are, so &#10; stays a newline while a written newline becomes a
            // space.
            if (!isCdata && n == 0x20 && (pool->length() == 0 || pool->lastChar() == ' '))
                break;
            if (!appendCodePoint(pool, n))
                return XML_Error::noMemory;
            break;
        }
        case XML_TokenCode::dataChars:
            if (!pool->append(enc, ptr, next))
                return XML_Error::noMemory;
            break;
        case XML_TokenCode::trailingCR:
            // The end of this token is set by hand to one unit past the CR, which is then treated
            // like any other white space.
            next = ptr + enc->minUnitBytes;
            [[fallthrough]];
        case XML_TokenCode::attributeValueSpace:
        case XML_TokenCode::dataNewline:
            // A tokenized value takes no space at its start or after another space. In CDATA each
            // white space token gives one space, so a tab followed by a space gives two.
            if (!isCdata && (pool->length() == 0 || pool->lastChar() == ' '))
                break;
            if (!pool->appendChar(' '))
                return XML_Error::noMemory;
            break;
        case XML_TokenCode::entityReference: {
            std::int32_t unit = enc->minUnitBytes;
            // One unit is cut off at each end, the ampersand and the semicolon, so "&lt;" is
            // looked up as "lt".
            int ch = enc->builtinEntityChar(enc, ptr + unit, next - unit);
            if (ch) {
                char c = static_cast<char>(ch);
                if (!accountingDiffTolerated(parser, tok, &c, &c + 1, __LINE__,
                                             XML_Account::entityExpansion))
                    return XML_Error::amplificationLimit;
                if (!pool->appendChar(c))
                    return XML_Error::noMemory;
                break;
            }
            const char* name = parser->temp2Pool.storeString(enc, ptr + unit, next - unit);
            if (!name)
                return XML_Error::noMemory;
            auto* entity = static_cast<XML_Entity*>(
                tableLookup(parser, &dtd->generalEntities, name, 0));
            // The name served as a lookup key and no entry was created from it, so the string can
            // go at once.
            parser->temp2Pool.discard();
            bool checkEntityDecl;
            // The pool tells the two uses apart: default values are built in the DTD pool, values
            // of a tag in a temporary one.
            if (pool == &dtd->pool)  // a default value in the prolog
                checkEntityDecl = parser->prologState.documentEntity &&
                                  (dtd->standalone ? !parser->openInternalEntities
                                                   : !dtd->hasParamEntityRefs);
            else
                checkEntityDecl = !dtd->hasParamEntityRefs || dtd->standalone;
            if (checkEntityDecl) {
                if (!entity)
                    return XML_Error::undefinedEntity;
                if (!entity->isInternal)
                    return XML_Error::entityDeclaredInParameterEntity;
            } else if (!entity) {
                // When declarations may exist that were not read, an unknown entity is no error;
                // its reference is dropped and adds nothing to the value.
                break;
            }
            XML_Error result = countLimit(parser, XML_LimitKind::entityReferences);
            if (result != XML_Error::none)
                return result;
            // The flag is set while an entity's text is being expanded, so meeting it again means
            // that the entity contains itself, directly or through others.
            if (entity->open) {
                if (fromDocument)
                    parser->eventPtr = ptr;
                return XML_Error::recursiveEntityReference;
            }
            if (entity->notation) {
                if (fromDocument)
                    parser->eventPtr = ptr;
                return XML_Error::binaryEntityReference;
            }
            // An entity without text of its own cannot be expanded inside an attribute value.
            if (!entity->textPtr) {
                if (fromDocument)
                    parser->eventPtr = ptr;
                return XML_Error::attributeExternalEntityReference;
            }
            // Checked before the recursive call, since each nested entity takes another level of
            // the stack.
            if (entityDepthExceeded(parser)) {
                if (fromDocument)
                    parser->eventPtr = ptr;
                return XML_Error::entityDepth;
            }
            entityTrackingOnOpen(parser, entity, __LINE__);
            entity->open = true;
            // The same pool is passed on, so space folding works across the borders of the entity:
            // a space before the reference absorbs one at the start of its text.
            result = appendAttributeValue(parser, parser->internalEncoding, isCdata,
                                          entity->textPtr, entity->textPtr + entity->textLength,
                                          pool, XML_Account::entityExpansion);
            // Cleared before the result is looked at, so that an error inside the entity does not
            // leave it marked as open.
            entity->open = false;
            entityTrackingOnClose(parser, entity, __LINE__);
            if (result != XML_Error::none)
                return result;
            break;
        }
        default:
            if (fromDocument)
                parser->eventPtr = ptr;
            return XML_Error::unexpectedState;
        }
        ptr = next;
    }
}

namespace {

// Appends one context item: a form feed before every item but the first,
// then name (null for the default namespace), and "=" and the URI of a
// binding, written without its separator.
bool appendContextItem(XML_StringPool& pool, bool* needSeparator, const char* name,
                       const XML_Binding* binding) {
    // A form feed can separate items because XML 1.0 allows it in neither names nor attribute
    // values.
    if (*needSeparator && !pool.appendChar('\f'))
        return false;
    *needSeparator = true;
    if (name && !pool.appendString(name))
        return false;
    if (!binding)
        return true;
    if (!pool.appendChar('='))
        return false;
    // The last stored byte of the URI is the separator, which addBinding puts back when the
    // context is read.
    for (std::int32_t i = 0; i < binding->uriLength - 1; ++i) {
        if (!pool.appendChar(binding->uri[i]))
            return false;
    }
    return true;
}

}  // namespace

// Writes the current bindings and open entities as one string for setContext. A default namespace
// "u", a prefix p bound to "v" and an open entity e give "=u", "p=v" and "e", joined by form
// feeds. The result lies unclosed in the temporary pool, so the next string built there would run
// on from it.
const char* getContext(XML_ParserRecord* parser) {
    XML_Dtd* dtd = parser->dtd;
    XML_StringPool& pool = parser->tempPool;
    bool needSeparator = false;
    if (dtd->defaultPrefix.binding &&
        !appendContextItem(pool, &needSeparator, nullptr, dtd->defaultPrefix.binding))
        return nullptr;
    XML_HashTableIter iter;
    iter.init(&dtd->prefixes);
    while (XML_Named* entry = iter.next()) {
        auto* prefix = reinterpret_cast<XML_Prefix*>(entry);
        if (prefix->binding && !appendContextItem(pool, &needSeparator, prefix->name, prefix->binding))
            return nullptr;
    }
    iter.init(&dtd->generalEntities);
    while (XML_Named* entry = iter.next()) {
        auto* entity = reinterpret_cast<XML_Entity*>(entry);
        // Open entities are passed on so that a parser given this context can still detect one
        // that refers back to itself. They have no equals sign, which is how the reader tells them
        // from bindings.
        if (entity->open && !appendContextItem(pool, &needSeparator, entity->name, nullptr))
            return nullptr;
    }
    if (!pool.appendChar('\0'))
        return nullptr;
    return pool.start;
}

// Reads the string made by getContext. context marks the start of the current item and s scans it,
// while the characters passed collect in the temporary pool until a form feed, an equals sign or
// the end shows what they are.
bool setContext(XML_ParserRecord* parser, const char* context) {
    XML_Dtd* dtd = parser->dtd;
    XML_StringPool& pool = parser->tempPool;
    const char* s = context;
    while (*context) {
        if (*s == '\f' || *s == '\0') {
            if (!pool.appendChar('\0'))
                return false;
            auto* entity = static_cast<XML_Entity*>(
                tableLookup(parser, &dtd->generalEntities, pool.start, 0));
            // A name with no entity in this parser's table is ignored.
            if (entity)
                entity->open = true;
            // Steps over a form feed but stays on the terminator, which then ends the outer loop.
            if (*s)
                ++s;
            context = s;
            pool.discard();
        } else if (*s == '=') {
            XML_Prefix* prefix;
            // Nothing before the equals sign means the default namespace.
            if (pool.length() == 0) {
                prefix = &dtd->defaultPrefix;
            } else {
                if (!pool.appendChar('\0'))
                    return false;
                prefix = static_cast<XML_Prefix*>(
                    tableLookup(parser, &dtd->prefixes, pool.start, sizeof(XML_Prefix)));
                if (!prefix)
                    return false;
                // A new prefix record still points at the temporary string, which is about to be
                // discarded. Its name is therefore moved to the DTD pool, where it lives as long
                // as the record needs it.
                if (prefix->name == pool.start) {
                    prefix->name = dtd->pool.copyString(prefix->name);
                    if (!prefix->name)
                        return false;
                }
                pool.discard();
            }
            for (context = s + 1; *context != '\f' && *context != '\0'; ++context) {
                if (!pool.appendChar(*context))
                    return false;
            }
            if (!pool.appendChar('\0'))
                return false;
            // The null attribute id marks a binding taken over from outside, so no start callback
            // is made. addBinding copies the URI, which is why the pool string can be dropped
            // afterwards.
            if (addBinding(parser, prefix, nullptr, pool.start, &parser->inheritedBindings) !=
                XML_Error::none)
                return false;
            pool.discard();
            if (*context)
                ++context;
            // Both pointers move to the next item together, or to the terminator when this was the
            // last.
            s = context;
        } else {
            if (!pool.appendChar(*s))
                return false;
            ++s;
        }
    }
    return true;
}

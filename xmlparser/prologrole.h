// The prolog role state machine: gives every token of the prolog scanner a
// role in the grammar of the XML declaration, the document type declaration
// and the markup declarations. Role numbers reach clients unchanged.
#pragma once

#include <cstdint>

#include "xmlparser/xmltok.h"

enum class XML_Role : std::int32_t {
    error = -1,
    none = 0,  // white space, byte-order mark, keywords, punctuation
    xmlDeclaration = 1,
    instanceStart = 2,
    doctypeNone = 3,
    doctypeName = 4,
    doctypeSystemId = 5,
    doctypePublicId = 6,
    doctypeInternalSubset = 7,
    doctypeClose = 8,
    generalEntityName = 9,
    parameterEntityName = 10,
    entityNone = 11,
    entityValue = 12,
    entitySystemId = 13,
    entityPublicId = 14,
    entityComplete = 15,  // end of an external entity declaration
    entityNotationName = 16,
    notationNone = 17,
    notationName = 18,
    notationSystemId = 19,
    notationNoSystemId = 20,  // end of a notation declaration without system id
    notationPublicId = 21,
    attributeName = 22,
    attributeTypeCdata = 23,
    attributeTypeId = 24,
    attributeTypeIdref = 25,
    attributeTypeIdrefs = 26,
    attributeTypeEntity = 27,
    attributeTypeEntities = 28,
    attributeTypeNmtoken = 29,
    attributeTypeNmtokens = 30,
    attributeEnumValue = 31,
    attributeNotationValue = 32,
    attlistNone = 33,
    attlistElementName = 34,
    impliedAttributeValue = 35,
    requiredAttributeValue = 36,
    defaultAttributeValue = 37,
    fixedAttributeValue = 38,
    elementNone = 39,
    elementName = 40,
    contentAny = 41,
    contentEmpty = 42,
    contentPcdata = 43,
    groupOpen = 44,
    groupClose = 45,
    groupCloseRep = 46,   // ")*"
    groupCloseOpt = 47,   // ")?"
    groupClosePlus = 48,  // ")+"
    groupChoice = 49,     // "|"
    groupSequence = 50,   // ","
    contentElement = 51,
    contentElementRep = 52,   // name*
    contentElementOpt = 53,   // name?
    contentElementPlus = 54,  // name+
    processingInstruction = 55,
    comment = 56,
    textDeclaration = 57,
    ignoreSection = 58,
    innerParamEntityRef = 59,  // inside a markup declaration
    paramEntityRef = 60,       // between markup declarations
};

// Token codes beside the tokenizer's own that the DTD token callback receives,
// with role none: they frame the reading of the external subset.
inline constexpr XML_TokenCode XML_ExternalSubsetOpenToken = static_cast<XML_TokenCode>(103);
inline constexpr XML_TokenCode XML_ExternalSubsetCloseToken = static_cast<XML_TokenCode>(104);

enum class XML_PrologStateId : std::uint8_t {
    prologStart,
    prologMisc,
    afterDoctype,
    doctypeStart,
    doctypeName,
    doctypePublic,
    doctypeSystem,
    doctypeAfterId,
    doctypeClose,
    internalSubset,
    externalSubsetStart,
    externalSubset,
    entityStart,
    parameterEntityPercent,
    generalEntityName,
    generalEntityPublic,
    generalEntitySystem,
    generalEntityAfterId,
    generalEntityNdata,
    parameterEntityName,
    parameterEntityPublic,
    parameterEntitySystem,
    parameterEntityAfterId,
    notationStart,
    notationName,
    notationPublic,
    notationSystem,
    notationAfterPublic,
    attlistStart,
    attlistItem,
    attlistType,
    attlistEnumeration,
    attlistEnumerationNext,
    attlistNotationOpen,
    attlistNotationValue,
    attlistNotationNext,
    attlistDefault,
    attlistFixed,
    elementStart,
    elementContentSpec,
    elementGroupStart,
    elementMixed,
    elementMixedName,
    elementMixedNext,
    elementGroupItem,
    elementAfterItem,
    conditionalStart,
    conditionalInclude,
    conditionalIgnore,
    declarationClose,
    error,
};

// One per parser; a plain record that init or initExternal sets up. The
// machine only classifies tokens and keeps nothing of their text.
struct XML_PrologState {
    XML_PrologStateId state;
    std::uint32_t level;          // open parentheses of an element content model
    XML_Role whitespaceRole;      // what the declaration-close state answers for S
    std::uint32_t includeLevel;   // open INCLUDE sections
    std::int32_t documentEntity;  // 1 while the text is the document entity's own
    std::int32_t inEntityValue;   // set by the parser while it stores an entity value

    // For a document.
    void init();
    // For a parser of the external subset or an external parameter entity.
    void initExternal();

    // The role of the token [start, end) of the given code, read in the
    // given encoding (keywords are tested with its equalsAsciiWord); may
    // change the state.
    XML_Role tokenRole(XML_TokenCode token, const char* start, const char* end,
                       const XML_Encoding* encoding);
};

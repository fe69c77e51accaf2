// The prolog role state machine: one case per state, each listing the tokens
// it accepts; any other token takes the fallback.
#include "xmlparser/prologrole.h"

namespace {

using T = XML_TokenCode;
using R = XML_Role;
using S = XML_PrologStateId;

// The eight attribute types in the order they are tried, with their roles.
struct AttributeType {
    // The token must match the whole word, not a prefix: ID is tried before IDREF and IDREFS, so a
    // prefix match would report IDREFS as an ID.
    const char* keyword;
    R role;
};
constexpr AttributeType attributeTypes[] = {
    {"CDATA", R::attributeTypeCdata},       {"ID", R::attributeTypeId},
    {"IDREF", R::attributeTypeIdref},       {"IDREFS", R::attributeTypeIdrefs},
    {"ENTITY", R::attributeTypeEntity},     {"ENTITIES", R::attributeTypeEntities},
    {"NMTOKEN", R::attributeTypeNmtoken},   {"NMTOKENS", R::attributeTypeNmtokens},
};

// White space keeps the state and answers the role of the declaration family
// the state belongs to (the prolog start and the declaration-close state
// decide for themselves).
constexpr R spaceRole(S state) {
    // The default branch also catches a state that was added to the enum but not listed here,
    // which would then answer none for white space inside its declaration.
    switch (state) {
    case S::doctypeStart:
    case S::doctypeName:
    case S::doctypePublic:
    case S::doctypeSystem:
    case S::doctypeAfterId:
    case S::doctypeClose:
        return R::doctypeNone;
    case S::entityStart:
    case S::parameterEntityPercent:
    case S::generalEntityName:
    case S::generalEntityPublic:
    case S::generalEntitySystem:
    case S::generalEntityAfterId:
    case S::generalEntityNdata:
    case S::parameterEntityName:
    case S::parameterEntityPublic:
    case S::parameterEntitySystem:
    case S::parameterEntityAfterId:
        return R::entityNone;
    case S::notationStart:
    case S::notationName:
    case S::notationPublic:
    case S::notationSystem:
    case S::notationAfterPublic:
        return R::notationNone;
    case S::attlistStart:
    case S::attlistItem:
    case S::attlistType:
    case S::attlistEnumeration:
    case S::attlistEnumerationNext:
    case S::attlistNotationOpen:
    case S::attlistNotationValue:
    case S::attlistNotationNext:
    case S::attlistDefault:
    case S::attlistFixed:
        return R::attlistNone;
    case S::elementStart:
    case S::elementContentSpec:
    case S::elementGroupStart:
    case S::elementMixed:
    case S::elementMixedName:
    case S::elementMixedNext:
    case S::elementGroupItem:
    case S::elementAfterItem:
        return R::elementNone;
    default:  // prolog, subsets, conditional sections, error
        return R::none;
    }
}

}  // namespace

// Prepares the machine for a document entity. Setting documentEntity to 1 makes finished
// declarations return to the internal subset and makes parameter entity references inside a
// declaration an error.
void XML_PrologState::init() {
    state = S::prologStart;
    level = 0;
    // A placeholder: close() stores the real role before the declaration-close state reads it.
    whitespaceRole = R::none;
    includeLevel = 0;
    documentEntity = 1;
    inEntityValue = 0;
}

// Prepares the machine for an external entity. With documentEntity at 0, finished declarations
// return to the external subset, and a parameter entity reference may stand inside a declaration.
void XML_PrologState::initExternal() {
    state = S::externalSubsetStart;
    level = 0;
    whitespaceRole = R::none;
    includeLevel = 0;
    documentEntity = 0;
    inEntityValue = 0;
}

// Takes one token, moves the state and returns the token's role. The text between start and end is
// read only for keyword tests; otherwise the token code alone decides. Calls must follow token
// order, because what is accepted depends on the state left by the previous call.
XML_Role XML_PrologState::tokenRole(XML_TokenCode token, const char* start, const char* end,
                                    const XML_Encoding* encoding) {
    // Doctype, element and attribute names and enumeration values may be prefixed names. Entity
    // and notation names test for T::name alone, so a prefixed name is an error there.
    const bool anyName = token == T::name || token == T::prefixedName;
    // Keyword tests: a name from its start, a declaration open after "<!",
    // a pound name after "#".
    auto nameIs = [&](const char* word) {
        return token == T::name && encoding->equalsAsciiWord(encoding, start, end, word);
    };
    auto declarationIs = [&](const char* word) {
        // Offsets count in code units, so a two-byte encoding skips four bytes for the two
        // characters. Unlike the other two keyword tests this one does not check the token code,
        // so callers must first know it is declarationOpen.
        return encoding->equalsAsciiWord(encoding, start + 2 * encoding->minUnitBytes, end, word);
    };
    auto poundIs = [&](const char* word) {
        return token == T::poundName &&
               encoding->equalsAsciiWord(encoding, start + encoding->minUnitBytes, end, word);
    };
    auto go = [&](S next, R role) {
        state = next;
        return role;
    };
    auto subset = [&]() { return documentEntity ? S::internalSubset : S::externalSubset; };
    // Close(ws): the declaration-close state, answering ws for white space.
    auto close = [&](R ws, R role) {
        // Used when nothing but the closing bracket may follow. The stored role answers that
        // bracket as well as white space: in <!ENTITY a "x"> the literal yields entityValue and
        // the final > yields entityNone.
        whitespaceRole = ws;
        state = S::declarationClose;
        return role;
    };
    auto fallback = [&]() {
        // Outside the document entity a reference may stand between the tokens of a declaration.
        // The state stays put, so the next token is judged as if the reference had not been there.
        if (token == T::parameterEntityReference && !documentEntity)
            return R::innerParamEntityRef;
        state = S::error;
        return R::error;
    };
    auto internalSubset = [&]() {
        switch (token) {
        // End of input is accepted between declarations. In the middle of one it is not listed, so
        // it ends in the fallback as an error.
        case T::noToken:
            return R::none;
        case T::processingInstruction:
            return R::processingInstruction;
        case T::comment:
            return R::comment;
        case T::declarationOpen:
            if (declarationIs("ENTITY"))
                return go(S::entityStart, R::entityNone);
            if (declarationIs("ATTLIST"))
                return go(S::attlistStart, R::attlistNone);
            if (declarationIs("ELEMENT"))
                return go(S::elementStart, R::elementNone);
            if (declarationIs("NOTATION"))
                return go(S::notationStart, R::notationNone);
            break;
        // A reference between declarations is accepted in both subsets and has its own role,
        // distinct from the innerParamEntityRef given inside a declaration.
        case T::parameterEntityReference:
            return R::paramEntityRef;
        case T::closeBracket:
            return go(S::doctypeClose, R::doctypeNone);
        default:
            break;
        }
        return fallback();
    };
    // A group close in a content model: leaves the model when the last
    // parenthesis closes.
    auto groupClose = [&](R role) {
        // The level is lowered before the test. For ((a,b)|c) it goes 1, 2, then 1 at the inner
        // close, where the state stays elementAfterItem so that a separator can follow, and 0 at
        // the outer close, which ends the model.
        if (--level == 0)
            return close(R::elementNone, role);
        return role;
    };

    // The start state lasts for exactly one token, whatever it is, so a text declaration is
    // accepted only first. Any other token goes on to be handled below as ordinary external subset
    // content.
    if (state == S::externalSubsetStart) {
        state = S::externalSubset;
        if (token == T::xmlDeclaration)
            return R::textDeclaration;
    }
    // The two excluded states need their own handling: white space at the prolog start must change
    // the state, and the declaration-close state answers with its stored role.
    if (token == T::prologSpace && state != S::prologStart && state != S::declarationClose)
        return spaceRole(state);

    switch (state) {
    case S::prologStart:
        if (token == T::xmlDeclaration)
            return go(S::prologMisc, R::xmlDeclaration);
        // Leading white space moves on to prologMisc, after which an XML declaration is no longer
        // accepted.
        if (token == T::prologSpace)
            return go(S::prologMisc, R::none);
        [[fallthrough]];
    case S::prologMisc:
        switch (token) {
        case T::processingInstruction:
            // The state is set explicitly because control may have fallen through from
            // prologStart; without it an XML declaration could still follow an instruction or a
            // comment.
            return go(S::prologMisc, R::processingInstruction);
        case T::comment:
            return go(S::prologMisc, R::comment);
        // A byte order mark leaves the state alone, so at the prolog start an XML declaration may
        // still come after it.
        case T::byteOrderMark:
            return R::none;
        case T::declarationOpen:
            if (declarationIs("DOCTYPE"))
                return go(S::doctypeStart, R::doctypeNone);
            break;
        case T::instanceStart:
            // The prolog ends here, so the state is parked in error although the returned role
            // reports success. Later tokens would be answered with none.
            return go(S::error, R::instanceStart);
        default:
            break;
        }
        break;
    // Declarations are not listed here, so a second DOCTYPE is an error.
    case S::afterDoctype:
        switch (token) {
        case T::processingInstruction:
            return R::processingInstruction;
        case T::comment:
            return R::comment;
        case T::instanceStart:
            return go(S::error, R::instanceStart);
        default:
            break;
        }
        break;
    case S::doctypeStart:
        if (anyName)
            return go(S::doctypeName, R::doctypeName);
        break;
    case S::doctypeName:
        // The external identifier is optional: the subset or the closing bracket may follow the
        // name directly.
        if (token == T::openBracket)
            return go(S::internalSubset, R::doctypeInternalSubset);
        if (token == T::declarationClose)
            return go(S::afterDoctype, R::doctypeClose);
        if (nameIs("SYSTEM"))
            return go(S::doctypeSystem, R::doctypeNone);
        if (nameIs("PUBLIC"))
            return go(S::doctypePublic, R::doctypeNone);
        break;
    case S::doctypePublic:
        // A public identifier leads into the system state, so a system literal must follow it.
        // Notations differ in this.
        if (token == T::literal)
            return go(S::doctypeSystem, R::doctypePublicId);
        break;
    case S::doctypeSystem:
        if (token == T::literal)
            return go(S::doctypeAfterId, R::doctypeSystemId);
        break;
    case S::doctypeAfterId:
        if (token == T::declarationClose)
            return go(S::afterDoctype, R::doctypeClose);
        if (token == T::openBracket)
            return go(S::internalSubset, R::doctypeInternalSubset);
        break;
    case S::doctypeClose:
        // After the internal subset's closing bracket nothing but white space and > is accepted.
        if (token == T::declarationClose)
            return go(S::afterDoctype, R::doctypeClose);
        break;
    case S::internalSubset:
        return internalSubset();
    case S::externalSubsetStart:  // left above
    case S::externalSubset:
        switch (token) {
        case T::noToken:
            // End of input is fine only when no INCLUDE section is open; otherwise the entity
            // stopped inside one and the result is an error.
            if (includeLevel == 0)
                return R::none;
            return fallback();
        case T::conditionalSectionOpen:
            return go(S::conditionalStart, R::none);
        case T::conditionalSectionClose:
            // The guard keeps the count from going negative: a section close with no INCLUDE
            // section open is an error.
            if (includeLevel > 0) {
                --includeLevel;
                return R::none;
            }
            return fallback();
        // This must be caught before delegating, since the shared internal subset code would take
        // it as the end of the DOCTYPE subset.
        case T::closeBracket:
            return fallback();
        default:
            return internalSubset();
        }
    case S::entityStart:
        if (token == T::name)
            return go(S::generalEntityName, R::generalEntityName);
        // A separate percent token marks a parameter entity: <!ENTITY % p "v"> passes through
        // parameterEntityPercent to reach the name, while <!ENTITY g "v"> goes to the name at
        // once.
        if (token == T::percent)
            return go(S::parameterEntityPercent, R::entityNone);
        break;
    case S::parameterEntityPercent:
        if (token == T::name)
            return go(S::parameterEntityName, R::parameterEntityName);
        break;
    case S::generalEntityName:
        if (nameIs("SYSTEM"))
            return go(S::generalEntitySystem, R::entityNone);
        if (nameIs("PUBLIC"))
            return go(S::generalEntityPublic, R::entityNone);
        // A literal straight after the name is the entity's value and completes the declaration,
        // so no NDATA may follow it.
        if (token == T::literal)
            return close(R::entityNone, R::entityValue);
        break;
    case S::generalEntityPublic:
        if (token == T::literal)
            return go(S::generalEntitySystem, R::entityPublicId);
        break;
    case S::generalEntitySystem:
        if (token == T::literal)
            return go(S::generalEntityAfterId, R::entitySystemId);
        break;
    case S::generalEntityAfterId:
        // Closing here reports entityComplete. With NDATA the last meaningful role is
        // entityNotationName instead, and the closing bracket then gives just entityNone, so a
        // caller cannot count on entityComplete for every external entity.
        if (token == T::declarationClose)
            return go(subset(), R::entityComplete);
        if (nameIs("NDATA"))
            return go(S::generalEntityNdata, R::entityNone);
        break;
    case S::generalEntityNdata:
        if (token == T::name)
            return close(R::entityNone, R::entityNotationName);
        break;
    case S::parameterEntityName:
        if (nameIs("SYSTEM"))
            return go(S::parameterEntitySystem, R::entityNone);
        if (nameIs("PUBLIC"))
            return go(S::parameterEntityPublic, R::entityNone);
        if (token == T::literal)
            return close(R::entityNone, R::entityValue);
        break;
    case S::parameterEntityPublic:
        if (token == T::literal)
            return go(S::parameterEntitySystem, R::entityPublicId);
        break;
    case S::parameterEntitySystem:
        if (token == T::literal)
            return go(S::parameterEntityAfterId, R::entitySystemId);
        break;
    case S::parameterEntityAfterId:
        // NDATA is not accepted for parameter entities; only the closing bracket may follow the
        // system literal.
        if (token == T::declarationClose)
            return go(subset(), R::entityComplete);
        break;
    case S::notationStart:
        if (token == T::name)
            return go(S::notationName, R::notationName);
        break;
    case S::notationName:
        if (nameIs("SYSTEM"))
            return go(S::notationSystem, R::notationNone);
        if (nameIs("PUBLIC"))
            return go(S::notationPublic, R::notationNone);
        break;
    case S::notationPublic:
        if (token == T::literal)
            return go(S::notationAfterPublic, R::notationPublicId);
        break;
    case S::notationSystem:
        if (token == T::literal)
            return close(R::notationNone, R::notationSystemId);
        break;
    case S::notationAfterPublic:
        // The system literal is optional after a notation's public identifier. Its absence gets a
        // role of its own, so the caller learns at the bracket that the notation has ended without
        // one.
        if (token == T::declarationClose)
            return go(subset(), R::notationNoSystemId);
        if (token == T::literal)
            return close(R::notationNone, R::notationSystemId);
        break;
    case S::attlistStart:
        if (anyName)
            return go(S::attlistItem, R::attlistElementName);
        break;
    case S::attlistItem:
        // The attribute loop returns here after each default, so a list may hold any number of
        // attributes, including none as in <!ATTLIST e>.
        if (token == T::declarationClose)
            return go(subset(), R::attlistNone);
        if (anyName)
            return go(S::attlistType, R::attributeName);
        break;
    case S::attlistType:
        // A name that matches neither a table entry nor NOTATION drops through both tests to the
        // fallback.
        if (token == T::name) {
            for (const AttributeType& t : attributeTypes)
                if (nameIs(t.keyword))
                    return go(S::attlistDefault, t.role);
            if (nameIs("NOTATION"))
                return go(S::attlistNotationOpen, R::attlistNone);
        }
        if (token == T::openParen)
            return go(S::attlistEnumeration, R::attlistNone);
        break;
    case S::attlistEnumeration:
        // Values may be name tokens that are not names, such as 1a. An empty list and a bar just
        // before the closing parenthesis are errors, because this state always demands a value.
        if (anyName || token == T::nameToken)
            return go(S::attlistEnumerationNext, R::attributeEnumValue);
        break;
    case S::attlistEnumerationNext:
        if (token == T::closeParen)
            return go(S::attlistDefault, R::attlistNone);
        if (token == T::verticalBar)
            return go(S::attlistEnumeration, R::attlistNone);
        break;
    case S::attlistNotationOpen:
        if (token == T::openParen)
            return go(S::attlistNotationValue, R::attlistNone);
        break;
    case S::attlistNotationValue:
        // Unlike enumeration values, these must be plain names.
        if (token == T::name)
            return go(S::attlistNotationNext, R::attributeNotationValue);
        break;
    case S::attlistNotationNext:
        if (token == T::closeParen)
            return go(S::attlistDefault, R::attlistNone);
        if (token == T::verticalBar)
            return go(S::attlistNotationValue, R::attlistNone);
        break;
    case S::attlistDefault:
        // IMPLIED, REQUIRED and a bare literal finish the attribute, whereas FIXED needs one more
        // state to demand its literal.
        if (poundIs("IMPLIED"))
            return go(S::attlistItem, R::impliedAttributeValue);
        if (poundIs("REQUIRED"))
            return go(S::attlistItem, R::requiredAttributeValue);
        if (poundIs("FIXED"))
            return go(S::attlistFixed, R::attlistNone);
        if (token == T::literal)
            return go(S::attlistItem, R::defaultAttributeValue);
        break;
    case S::attlistFixed:
        if (token == T::literal)
            return go(S::attlistItem, R::fixedAttributeValue);
        break;
    case S::elementStart:
        if (anyName)
            return go(S::elementContentSpec, R::elementName);
        break;
    case S::elementContentSpec:
        if (nameIs("EMPTY"))
            return close(R::elementNone, R::contentEmpty);
        if (nameIs("ANY"))
            return close(R::elementNone, R::contentAny);
        if (token == T::openParen) {
            // Assigning rather than incrementing drops any count left by an earlier model; a mixed
            // model, for one, closes without lowering it.
            level = 1;
            return go(S::elementGroupStart, R::groupOpen);
        }
        break;
    case S::elementGroupStart:
    case S::elementGroupItem:
        switch (token) {
        case T::poundName:
            // The two states share this code, but #PCDATA is accepted only directly after the
            // first parenthesis. In ((#PCDATA)) the second parenthesis has already led to
            // elementGroupItem, so it is an error.
            if (state == S::elementGroupStart && poundIs("PCDATA"))
                return go(S::elementMixed, R::contentPcdata);
            break;
        case T::openParen:
            // The old state is read before go() replaces it. The start state is entered with level
            // 1, so its second parenthesis makes 2; deeper ones add one, and (((a))) reaches 3.
            level = state == S::elementGroupStart ? 2 : level + 1;
            return go(S::elementGroupItem, R::groupOpen);
        case T::name:
        case T::prefixedName:
            return go(S::elementAfterItem, R::contentElement);
        case T::nameQuestion:
            return go(S::elementAfterItem, R::contentElementOpt);
        case T::nameAsterisk:
            return go(S::elementAfterItem, R::contentElementRep);
        case T::namePlus:
            return go(S::elementAfterItem, R::contentElementPlus);
        default:
            break;
        }
        break;
    // Mixed content cannot nest, so its closes end the model directly without going through the
    // level count.
    case S::elementMixed:
        if (token == T::closeParen)
            return close(R::elementNone, R::groupClose);
        if (token == T::closeParenAsterisk)
            return close(R::elementNone, R::groupCloseRep);
        if (token == T::verticalBar)
            return go(S::elementMixedName, R::elementNone);
        break;
    case S::elementMixedName:
        if (anyName)
            return go(S::elementMixedNext, R::contentElement);
        break;
    case S::elementMixedNext:
        // Once a name has been listed the asterisk is required: (#PCDATA|a)* is accepted and
        // (#PCDATA|a) is not, while (#PCDATA) alone may go without.
        if (token == T::closeParenAsterisk)
            return close(R::elementNone, R::groupCloseRep);
        if (token == T::verticalBar)
            return go(S::elementMixedName, R::elementNone);
        break;
    case S::elementAfterItem:
        switch (token) {
        // The role reports just the separator read now; the state keeps no record of which
        // separator the group used before.
        case T::verticalBar:
            return go(S::elementGroupItem, R::groupChoice);
        case T::comma:
            return go(S::elementGroupItem, R::groupSequence);
        case T::closeParen:
            return groupClose(R::groupClose);
        case T::closeParenQuestion:
            return groupClose(R::groupCloseOpt);
        case T::closeParenAsterisk:
            return groupClose(R::groupCloseRep);
        case T::closeParenPlus:
            return groupClose(R::groupClosePlus);
        default:
            break;
        }
        break;
    case S::conditionalStart:
        // The keyword may come from a parameter entity, as in <![%draft;[, because the fallback
        // answers the reference and stays in this state.
        if (nameIs("INCLUDE"))
            return go(S::conditionalInclude, R::none);
        if (nameIs("IGNORE"))
            return go(S::conditionalIgnore, R::none);
        break;
    case S::conditionalInclude:
        if (token == T::openBracket) {
            // Nested INCLUDE sections are counted, and their contents are read as ordinary
            // external subset declarations until the matching close lowers the count.
            ++includeLevel;
            return go(S::externalSubset, R::none);
        }
        break;
    case S::conditionalIgnore:
        // An ignored section is not counted and the state is already back in the subset. The
        // caller must therefore skip the contents and their close before passing the next token;
        // otherwise they would be read as live declarations.
        if (token == T::openBracket)
            return go(S::externalSubset, R::ignoreSection);
        break;
    case S::declarationClose:
        // White space leaves the state unchanged, so any amount of it may precede the closing
        // bracket.
        if (token == T::prologSpace)
            return whitespaceRole;
        if (token == T::declarationClose)
            return go(subset(), whitespaceRole);
        if (token == T::parameterEntityReference && !documentEntity)
            return R::innerParamEntityRef;
        return go(S::error, R::error);
    // This state is final until the machine is initialised again. Answering none means a failure
    // is reported once, on the token that caused it, and not repeated for those that follow.
    case S::error:
        return R::none;
    }
    // Cases that left the switch without returning did not accept the token and share this ending.
    return fallback();
}

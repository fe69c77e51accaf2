// The prolog role state machine over token sequences of representative
// prologs, internal and external subsets, in one-byte and two-byte encodings.
#include "xmlparser/prologrole.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

using T = XML_TokenCode;

// Keyword comparison of an encoding with units of `unit` bytes, the ASCII
// byte first (little-endian UTF-16 for 2).
template <int unit>
int equalsWord(const XML_Encoding*, const char* start, const char* end, const char* word) {
    // The word ends at its NUL and the text at `end`, so the lengths are settled as the loop goes.
    // Each round takes one word character and one unit of text: "ID" held as 49 00 44 00 takes two
    // rounds of the two-byte form and leaves start at end.
    for (; *word; ++word, start += unit) {
        // The space left is tested before the byte is read, so the text "ID" compared with the
        // word "IDREF" gives 0 after two characters without a read past `end`. In the two-byte
        // form a single leftover byte also counts as too short.
        if (end - start < unit || *start != *word)
            return 0;
        // Empty for one-byte units. For two, the high byte must be zero, so U+0149 (bytes 49 01)
        // is not taken for the letter I, whose low byte is the same.
        for (int i = 1; i < unit; ++i)
            if (start[i] != 0)
                return 0;
    }
    // The word is used up here, but the text may go on: "IDREFS" compared with "IDREF" leaves one
    // unit and gives 0. Several attribute types are prefixes of others, so a prefix match must not
    // count.
    return start == end;
}

// Builds a record by hand with the two fields the roles are tested with. The others keep what the
// empty braces give them, so a state machine that came to use another field of the encoding would
// need it set here too.
template <int unit>
XML_Encoding makeEncoding() {
    XML_Encoding e{};
    // The comparison and minUnitBytes below take the same template argument and have to agree,
    // because equalsWord steps through the text in units of that width.
    e.equalsAsciiWord = equalsWord<unit>;
    e.minUnitBytes = unit;
    return e;
}

// One token as it is handed to the state machine, with the role expected back. No scanner runs in
// these tests, so code and text are set independently of each other and have to be matched by
// hand.
struct Step {
    T token;
    // ASCII text ending in NUL. runCase widens it by adding a zero byte to each character, which
    // gives UTF-16 for ASCII only. The empty text of noToken and byteOrderMark becomes a range
    // with start equal to end.
    const char* text;
    // The number of the XML_Role, not its enumerator, so renumbering that enumeration fails these
    // cases. Error cases expect -1, and the steps that a few of them feed after the error expect
    // 0.
    int role;
};
using Steps = std::vector<Step>;

// The left side is taken by value and grown, so internalSubsetOpen can begin many cases without
// being changed by any of them.
Steps operator+(Steps a, const Steps& b) {
    // Since `a` is a copy, it is a different vector from `b` even when the same sequence stands on
    // both sides, and growing it cannot invalidate the range being inserted.
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Brings a fresh document state to the point where declarations of the internal subset are
// accepted. It has to be defined above the case table, which adds to it while being initialised;
// objects in one source file are initialised in the order of their definition.
const Steps internalSubsetOpen = {
    {T::declarationOpen, "<!DOCTYPE", 3}, {T::prologSpace, " ", 3}, {T::name, "d", 4},
    {T::prologSpace, " ", 3}, {T::openBracket, "[", 7},
};
// Leaves the subset and goes on to the document element, which also checks that the declarations
// before it were finished. The > here is answered 8 as the end of the DOCTYPE, while one that ends
// an entity declaration is answered 11 or 15.
const Steps internalSubsetClose = {
    {T::closeBracket, "]", 3}, {T::prologSpace, " ", 3}, {T::declarationClose, ">", 8},
    {T::instanceStart, "<d", 2},
};
// For sequences of complete declarations. Cases that stop in the middle of one, mostly at an
// error, put internalSubsetOpen in front themselves and leave out the closing steps.
Steps inInternalSubset(const Steps& s) { return internalSubsetOpen + s + internalSubsetClose; }

// A row of the table below, run once in each of the two unit widths.
struct Case {
    // Also becomes part of the test's name, so GoogleTest needs it to be unique in the table, not
    // empty, and made of letters and digits.
    const char* name;
    bool external;  // a parser of the external subset
    // Fed in order to a single state. The index in a failure message counts from the start of this
    // vector: behind internalSubsetOpen, which has five steps, a case's own first token is step 5.
    Steps steps;
};

// Space is answered by its surroundings: 3 in a DOCTYPE, 11 in an ENTITY, 17 in a NOTATION, 33 in
// an ATTLIST, 39 in an ELEMENT declaration and 0 outside them. Some rows leave the space out, as
// the other roles do not depend on it. The closing > can depend on what came before: an entity
// with only a system identifier ends with 15, one with NDATA with 11. Two INCLUDE sections opened
// and one closed make the end of input an error; one opened and one closed does not.
const Case cases[] = {
    {"XmlDeclarationMiscAndDocumentElement", false,
     {{T::xmlDeclaration, "<?xml version='1.0'?>", 1}, {T::prologSpace, "\n", 0},
      {T::comment, "<!--c-->", 56}, {T::processingInstruction, "<?pi?>", 55},
      {T::byteOrderMark, "", 0}, {T::instanceStart, "<d", 2},
      {T::comment, "<!--x-->", 0}}},
    {"ByteOrderMarkKeepsPrologStart", false,
     {{T::byteOrderMark, "", 0}, {T::xmlDeclaration, "<?xml version='1.0'?>", 1},
      {T::instanceStart, "<d", 2}}},
    {"DoctypePublicIdNoSubset", false,
     {{T::declarationOpen, "<!DOCTYPE", 3}, {T::prologSpace, " ", 3}, {T::prefixedName, "p:d", 4},
      {T::prologSpace, " ", 3}, {T::name, "PUBLIC", 3}, {T::prologSpace, " ", 3},
      {T::literal, "'-//p'", 6}, {T::prologSpace, " ", 3}, {T::literal, "'s.dtd'", 5},
      {T::declarationClose, ">", 8}, {T::prologSpace, "\n", 0}, {T::processingInstruction, "<?p?>", 55},
      {T::comment, "<!--c-->", 56}, {T::instanceStart, "<d", 2}}},
    {"DoctypeSystemIdWithSubset", false,
     {{T::declarationOpen, "<!DOCTYPE", 3}, {T::name, "d", 4}, {T::name, "SYSTEM", 3},
      {T::literal, "'s.dtd'", 5}, {T::prologSpace, " ", 3}, {T::openBracket, "[", 7},
      {T::noToken, "", 0}, {T::prologSpace, " ", 0}, {T::processingInstruction, "<?p?>", 55},
      {T::comment, "<!--c-->", 56}, {T::closeBracket, "]", 3}, {T::declarationClose, ">", 8}}},
    {"DoctypeNameOnly", false,
     {{T::declarationOpen, "<!DOCTYPE", 3}, {T::name, "d", 4}, {T::declarationClose, ">", 8},
      {T::instanceStart, "<d", 2}}},
    {"GeneralEntities", false,
     inInternalSubset({
         {T::declarationOpen, "<!ENTITY", 11}, {T::prologSpace, " ", 11}, {T::name, "e", 9},
         {T::prologSpace, " ", 11}, {T::literal, "'v'", 12}, {T::prologSpace, " ", 11},
         {T::declarationClose, ">", 11},
         {T::declarationOpen, "<!ENTITY", 11}, {T::name, "x", 9}, {T::name, "SYSTEM", 11},
         {T::prologSpace, " ", 11}, {T::literal, "'x.xml'", 13}, {T::prologSpace, " ", 11},
         {T::declarationClose, ">", 15},
         {T::declarationOpen, "<!ENTITY", 11}, {T::name, "u", 9}, {T::name, "PUBLIC", 11},
         {T::literal, "'-//u'", 14}, {T::literal, "'u.gif'", 13}, {T::prologSpace, " ", 11},
         {T::name, "NDATA", 11}, {T::prologSpace, " ", 11}, {T::name, "gif", 16},
         {T::prologSpace, " ", 11}, {T::declarationClose, ">", 11},
     })},
    {"ParameterEntities", false,
     inInternalSubset({
         {T::declarationOpen, "<!ENTITY", 11}, {T::prologSpace, " ", 11}, {T::percent, "%", 11},
         {T::prologSpace, " ", 11}, {T::name, "p", 10}, {T::prologSpace, " ", 11},
         {T::literal, "'v'", 12}, {T::declarationClose, ">", 11},
         {T::declarationOpen, "<!ENTITY", 11}, {T::percent, "%", 11}, {T::name, "q", 10},
         {T::name, "PUBLIC", 11}, {T::prologSpace, " ", 11}, {T::literal, "'-//q'", 14},
         {T::prologSpace, " ", 11}, {T::literal, "'q.ent'", 13}, {T::prologSpace, " ", 11},
         {T::declarationClose, ">", 15},
         {T::declarationOpen, "<!ENTITY", 11}, {T::percent, "%", 11}, {T::name, "r", 10},
         {T::name, "SYSTEM", 11}, {T::literal, "'r.ent'", 13}, {T::declarationClose, ">", 15},
         {T::parameterEntityReference, "%p;", 60},
     })},
    {"Notations", false,
     inInternalSubset({
         {T::declarationOpen, "<!NOTATION", 17}, {T::prologSpace, " ", 17}, {T::name, "a", 18},
         {T::prologSpace, " ", 17}, {T::name, "PUBLIC", 17}, {T::prologSpace, " ", 17},
         {T::literal, "'-//a'", 21}, {T::prologSpace, " ", 17}, {T::declarationClose, ">", 20},
         {T::declarationOpen, "<!NOTATION", 17}, {T::name, "b", 18}, {T::name, "PUBLIC", 17},
         {T::literal, "'-//b'", 21}, {T::prologSpace, " ", 17}, {T::literal, "'b'", 19},
         {T::prologSpace, " ", 17}, {T::declarationClose, ">", 17},
         {T::declarationOpen, "<!NOTATION", 17}, {T::name, "c", 18}, {T::name, "SYSTEM", 17},
         {T::prologSpace, " ", 17}, {T::literal, "'c'", 19}, {T::declarationClose, ">", 17},
     })},
    {"AttributeListTypesAndDefaults", false,
     inInternalSubset({
         {T::declarationOpen, "<!ATTLIST", 33}, {T::prologSpace, " ", 33}, {T::prefixedName, "p:e", 34},
         {T::prologSpace, " ", 33},
         {T::name, "a", 22}, {T::name, "CDATA", 23}, {T::poundName, "#IMPLIED", 35},
         {T::name, "b", 22}, {T::name, "ID", 24}, {T::poundName, "#REQUIRED", 36},
         {T::name, "c", 22}, {T::name, "IDREF", 25}, {T::literal, "'x'", 37},
         {T::name, "d", 22}, {T::name, "IDREFS", 26}, {T::poundName, "#FIXED", 33},
         {T::prologSpace, " ", 33}, {T::literal, "'y'", 38},
         {T::prefixedName, "p:f", 22}, {T::name, "ENTITY", 27}, {T::poundName, "#IMPLIED", 35},
         {T::name, "g", 22}, {T::name, "ENTITIES", 28}, {T::poundName, "#IMPLIED", 35},
         {T::name, "h", 22}, {T::name, "NMTOKEN", 29}, {T::poundName, "#IMPLIED", 35},
         {T::name, "i", 22}, {T::name, "NMTOKENS", 30}, {T::poundName, "#IMPLIED", 35},
         {T::name, "j", 22}, {T::prologSpace, " ", 33}, {T::openParen, "(", 33},
         {T::prologSpace, " ", 33}, {T::nameToken, "1a", 31}, {T::prologSpace, " ", 33},
         {T::verticalBar, "|", 33}, {T::name, "b", 31}, {T::verticalBar, "|", 33},
         {T::prefixedName, "c:d", 31}, {T::closeParen, ")", 33}, {T::prologSpace, " ", 33},
         {T::literal, "'b'", 37},
         {T::name, "k", 22}, {T::name, "NOTATION", 33}, {T::prologSpace, " ", 33},
         {T::openParen, "(", 33}, {T::name, "n1", 32}, {T::prologSpace, " ", 33},
         {T::verticalBar, "|", 33}, {T::name, "n2", 32}, {T::closeParen, ")", 33},
         {T::poundName, "#REQUIRED", 36},
         {T::prologSpace, " ", 33}, {T::declarationClose, ">", 33},
         {T::declarationOpen, "<!ATTLIST", 33}, {T::name, "e", 34}, {T::declarationClose, ">", 33},
     })},
    {"ElementContentModels", false,
     inInternalSubset({
         {T::declarationOpen, "<!ELEMENT", 39}, {T::prologSpace, " ", 39}, {T::name, "a", 40},
         {T::prologSpace, " ", 39}, {T::name, "EMPTY", 42}, {T::prologSpace, " ", 39},
         {T::declarationClose, ">", 39},
         {T::declarationOpen, "<!ELEMENT", 39}, {T::prefixedName, "p:b", 40}, {T::name, "ANY", 41},
         {T::declarationClose, ">", 39},
         {T::declarationOpen, "<!ELEMENT", 39}, {T::name, "c", 40}, {T::openParen, "(", 44},
         {T::prologSpace, " ", 39}, {T::poundName, "#PCDATA", 43}, {T::prologSpace, " ", 39},
         {T::closeParen, ")", 45}, {T::declarationClose, ">", 39},
         {T::declarationOpen, "<!ELEMENT", 39}, {T::name, "d", 40}, {T::openParen, "(", 44},
         {T::poundName, "#PCDATA", 43}, {T::verticalBar, "|", 39}, {T::prologSpace, " ", 39},
         {T::name, "a", 51}, {T::prologSpace, " ", 39}, {T::verticalBar, "|", 39},
         {T::prefixedName, "p:b", 51}, {T::closeParenAsterisk, ")*", 46},
         {T::declarationClose, ">", 39},
         {T::declarationOpen, "<!ELEMENT", 39}, {T::name, "m", 40}, {T::openParen, "(", 44},
         {T::poundName, "#PCDATA", 43}, {T::closeParenAsterisk, ")*", 46},
         {T::declarationClose, ">", 39},
         // The worked example: ((a|b),c)
         {T::declarationOpen, "<!ELEMENT", 39}, {T::name, "e", 40}, {T::prologSpace, " ", 39},
         {T::openParen, "(", 44}, {T::openParen, "(", 44}, {T::name, "a", 51},
         {T::verticalBar, "|", 49}, {T::name, "b", 51}, {T::closeParen, ")", 45},
         {T::comma, ",", 50}, {T::name, "c", 51}, {T::closeParen, ")", 45},
         {T::declarationClose, ">", 39},
         {T::declarationOpen, "<!ELEMENT", 39}, {T::name, "f", 40}, {T::openParen, "(", 44},
         {T::nameQuestion, "a?", 53}, {T::comma, ",", 50}, {T::prologSpace, " ", 39},
         {T::nameAsterisk, "b*", 52}, {T::comma, ",", 50}, {T::namePlus, "c+", 54},
         {T::comma, ",", 50}, {T::openParen, "(", 44}, {T::openParen, "(", 44},
         {T::name, "d", 51}, {T::closeParenQuestion, ")?", 47}, {T::verticalBar, "|", 49},
         {T::name, "e", 51}, {T::closeParenAsterisk, ")*", 46}, {T::closeParenPlus, ")+", 48},
         {T::prologSpace, " ", 39}, {T::declarationClose, ">", 39},
         {T::declarationOpen, "<!ELEMENT", 39}, {T::name, "g", 40}, {T::openParen, "(", 44},
         {T::nameQuestion, "a?", 53}, {T::closeParenQuestion, ")?", 47}, {T::declarationClose, ">", 39},
         {T::declarationOpen, "<!ELEMENT", 39}, {T::name, "h", 40}, {T::openParen, "(", 44},
         {T::name, "a", 51}, {T::closeParenPlus, ")+", 48}, {T::declarationClose, ">", 39},
     })},
    {"ParameterEntityReferenceInsideInternalDeclarationIsAnError", false,
     internalSubsetOpen + Steps{
         {T::parameterEntityReference, "%p;", 60}, {T::declarationOpen, "<!ELEMENT", 39},
         {T::prologSpace, " ", 39}, {T::parameterEntityReference, "%p;", -1},
         {T::name, "e", 0}, {T::declarationClose, ">", 0}}},
    {"SecondDoctypeIsAnError", false,
     {{T::declarationOpen, "<!DOCTYPE", 3}, {T::name, "d", 4}, {T::declarationClose, ">", 8},
      {T::declarationOpen, "<!DOCTYPE", -1}, {T::instanceStart, "<d", 0}}},
    {"UnknownDeclarationKeywordIsAnError", false,
     {{T::declarationOpen, "<!DOCTYP", -1}}},
    {"DoctypeKeywordIsCaseSensitive", false,
     {{T::declarationOpen, "<!doctype", -1}}},
    {"DeclarationOutsideDoctypeIsAnError", false,
     {{T::declarationOpen, "<!ELEMENT", -1}}},
    {"ConditionalSectionInInternalSubsetIsAnError", false,
     internalSubsetOpen + Steps{{T::conditionalSectionOpen, "<![", -1}}},
    {"BadContentKeywordIsAnError", false,
     internalSubsetOpen + Steps{{T::declarationOpen, "<!ELEMENT", 39}, {T::name, "e", 40},
                                {T::name, "empty", -1}}},
    {"PcdataOnlyFirstInGroup", false,
     internalSubsetOpen + Steps{{T::declarationOpen, "<!ELEMENT", 39}, {T::name, "e", 40},
                                {T::openParen, "(", 44}, {T::openParen, "(", 44},
                                {T::poundName, "#PCDATA", -1}}},
    {"MixedContentWithNamesNeedsStar", false,
     internalSubsetOpen + Steps{{T::declarationOpen, "<!ELEMENT", 39}, {T::name, "e", 40},
                                {T::openParen, "(", 44}, {T::poundName, "#PCDATA", 43},
                                {T::verticalBar, "|", 39}, {T::name, "a", 51},
                                {T::closeParen, ")", -1}}},
    {"UnknownAttributeTypeIsAnError", false,
     internalSubsetOpen + Steps{{T::declarationOpen, "<!ATTLIST", 33}, {T::name, "e", 34},
                                {T::name, "a", 22}, {T::name, "STRING", -1}}},
    {"PrefixedEntityNameIsAnError", false,
     internalSubsetOpen + Steps{{T::declarationOpen, "<!ENTITY", 11},
                                {T::prefixedName, "a:b", -1}}},
    {"InternalEntityTakesNoNdata", false,
     internalSubsetOpen + Steps{{T::declarationOpen, "<!ENTITY", 11}, {T::name, "e", 9},
                                {T::literal, "'v'", 12}, {T::name, "NDATA", -1}}},
    {"ParameterEntityTakesNoNdata", false,
     internalSubsetOpen + Steps{{T::declarationOpen, "<!ENTITY", 11}, {T::percent, "%", 11},
                                {T::name, "p", 10}, {T::name, "SYSTEM", 11},
                                {T::literal, "'p'", 13}, {T::name, "NDATA", -1}}},
    {"EndOfInputInsideInternalSubsetIsNoError", false,
     internalSubsetOpen + Steps{{T::noToken, "", 0}}},

    // External subset and external parameter entities.
    {"TextDeclarationThenDeclarations", true,
     {{T::xmlDeclaration, "<?xml encoding='UTF-8'?>", 57}, {T::prologSpace, "\n", 0},
      {T::declarationOpen, "<!ELEMENT", 39}, {T::name, "e", 40}, {T::name, "EMPTY", 42},
      {T::declarationClose, ">", 39}, {T::parameterEntityReference, "%p;", 60},
      {T::noToken, "", 0}}},
    {"FirstTokenWithoutTextDeclaration", true,
     {{T::declarationOpen, "<!ENTITY", 11}, {T::name, "e", 9}, {T::literal, "'v'", 12},
      {T::declarationClose, ">", 11}, {T::xmlDeclaration, "<?xml encoding='UTF-8'?>", -1}}},
    {"SpaceFirstLeavesTheStartState", true,
     {{T::prologSpace, "\n", 0}, {T::xmlDeclaration, "<?xml encoding='UTF-8'?>", -1}}},
    {"ParameterEntityReferencesInsideDeclarations", true,
     {{T::declarationOpen, "<!ELEMENT", 39}, {T::prologSpace, " ", 39},
      {T::parameterEntityReference, "%name;", 59}, {T::prologSpace, " ", 39},
      {T::name, "e", 40}, {T::parameterEntityReference, "%model;", 59}, {T::name, "ANY", 41},
      {T::parameterEntityReference, "%tail;", 59}, {T::prologSpace, " ", 39},
      {T::declarationClose, ">", 39},
      {T::declarationOpen, "<!ATTLIST", 33}, {T::name, "e", 34},
      {T::parameterEntityReference, "%atts;", 59}, {T::declarationClose, ">", 33}}},
    {"NestedIncludeSections", true,
     {{T::conditionalSectionOpen, "<![", 0}, {T::prologSpace, " ", 0}, {T::name, "INCLUDE", 0},
      {T::prologSpace, " ", 0}, {T::openBracket, "[", 0},
      {T::conditionalSectionOpen, "<![", 0}, {T::name, "INCLUDE", 0}, {T::openBracket, "[", 0},
      {T::declarationOpen, "<!ELEMENT", 39}, {T::name, "e", 40}, {T::name, "EMPTY", 42},
      {T::declarationClose, ">", 39},
      {T::conditionalSectionClose, "]]>", 0}, {T::noToken, "", -1}}},
    {"IncludeSectionsCloseInTurn", true,
     {{T::conditionalSectionOpen, "<![", 0}, {T::name, "INCLUDE", 0}, {T::openBracket, "[", 0},
      {T::conditionalSectionClose, "]]>", 0}, {T::noToken, "", 0},
      {T::conditionalSectionClose, "]]>", -1}}},
    {"IgnoreSection", true,
     {{T::conditionalSectionOpen, "<![", 0}, {T::prologSpace, " ", 0}, {T::name, "IGNORE", 0},
      {T::prologSpace, " ", 0}, {T::openBracket, "[", 58}, {T::noToken, "", 0}}},
    // The reference answers 59; the parser then feeds its replacement text.
    {"ConditionalKeywordThroughParameterEntity", true,
     {{T::conditionalSectionOpen, "<![", 0}, {T::parameterEntityReference, "%draft;", 59},
      {T::name, "INCLUDE", 0}, {T::openBracket, "[", 0}, {T::conditionalSectionClose, "]]>", 0},
      {T::noToken, "", 0}}},
    {"OpenBracketBeforeConditionalKeywordIsAnError", true,
     {{T::conditionalSectionOpen, "<![", 0}, {T::openBracket, "[", -1}}},
    {"UnknownConditionalKeywordIsAnError", true,
     {{T::conditionalSectionOpen, "<![", 0}, {T::name, "include", -1}}},
    {"SectionCloseWithoutIncludeIsAnError", true,
     {{T::conditionalSectionClose, "]]>", -1}, {T::conditionalSectionOpen, "<![", 0}}},
    {"CloseBracketInExternalSubsetIsAnError", true,
     {{T::closeBracket, "]", -1}}},
    {"ParameterEntityReferenceAfterEntityValue", true,
     {{T::declarationOpen, "<!ENTITY", 11}, {T::name, "e", 9}, {T::literal, "'v'", 12},
      {T::parameterEntityReference, "%p;", 59}, {T::prologSpace, " ", 11},
      {T::name, "x", -1}}},
};

// GoogleTest finds this by the namespace of Case and prints the name when it shows a parameter.
// Without it a failing test would show the struct as a dump of its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Holds nothing of its own. It fixes the type that GetParam returns, and the state under test is
// created afresh in runCase.
class PrologRoleTest : public ::testing::TestWithParam<Case> {};

// Feeds every step's text, one byte per character or widened to two-byte
// little-endian units, and compares every role.
template <int unit>
void runCase(const Case& c) {
    // Has to live as long as the loop below, since its address goes into each tokenRole call.
    const XML_Encoding enc = makeEncoding<unit>();
    // One state serves the whole sequence, because the same token means different things by what
    // came earlier: a name is answered 40 after <!ELEMENT and 9 after <!ENTITY.
    XML_PrologState state;
    // The start decides how the same tokens are answered. An XML declaration in first place gives
    // 1 for a document and 57 for the external subset, and a parameter entity reference inside a
    // declaration gives -1 in the internal subset but 59 in the external one.
    if (c.external)
        state.initExternal();
    else
        state.init();
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        const Step& s = c.steps[i];
        // Built anew for each step, so the range passed on covers this token alone and not the
        // text of its neighbours.
        std::string bytes;
        for (const char* p = s.text; *p; ++p) {
            bytes += *p;
            // Low byte first, then zero, which is the layout equalsWord<2> reads: "ANY" becomes
            // the six bytes 41 00 4E 00 59 00.
            if (unit == 2)
                bytes += '\0';
        }
        XML_Role role = state.tokenRole(s.token, bytes.data(), bytes.data() + bytes.size(), &enc);
        // A wrong role means that the state has probably left the expected path, so the steps
        // after it would only add misleading failures. ASSERT_EQ returns from the function it
        // stands in, which is why runCase has to return void.
        ASSERT_EQ(static_cast<int>(role), s.role)
            << "step " << i << ": token " << static_cast<int>(s.token) << " '" << s.text << "'";
    }
}

// The baseline, with one byte for each character. A case failing both here and in the two-byte
// test points to the state machine or the table, not to the width.
TEST_P(PrologRoleTest, RolesInOneByteEncoding) { runCase<1>(GetParam()); }
// Uses the same table, as roles must not depend on the width. A role decision that compared plain
// ASCII bytes instead of calling equalsAsciiWord could pass the one-byte test but would miss its
// keywords here.
TEST_P(PrologRoleTest, RolesInTwoByteEncoding) { runCase<2>(GetParam()); }

// Names each instance after its case, for example
// Prologs/PrologRoleTest.RolesInOneByteEncoding/Notations, so one case can be picked with a test
// filter. Without the lambda the instances would be numbered by their place in the table.
INSTANTIATE_TEST_SUITE_P(Prologs, PrologRoleTest, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Checks the fields directly, where the table sees just the roles that follow from them.
TEST(PrologState, InitialStates) {
    XML_PrologState s;
    s.init();
    EXPECT_EQ(s.state, XML_PrologStateId::prologStart);
    EXPECT_EQ(s.documentEntity, 1);
    EXPECT_EQ(s.includeLevel, 0u);
    // Called on the object that init() has already set, so it must overwrite both the state and
    // the documentEntity flag and not rely on a fresh object.
    s.initExternal();
    EXPECT_EQ(s.state, XML_PrologStateId::externalSubsetStart);
    EXPECT_EQ(s.documentEntity, 0);
}

// Follows the parenthesis count behind the content model roles through (((a))): it goes up to 3,
// then back through 2 to 0, and the state after a closing parenthesis depends on whether it has
// reached 0.
TEST(PrologState, ContentModelLevelFollowsParentheses) {
    const XML_Encoding enc = makeEncoding<1>();
    XML_PrologState s;
    s.init();
    // Enters the subset directly instead of feeding the DOCTYPE steps. From the state init() sets,
    // <!ELEMENT would be an error, as the case DeclarationOutsideDoctypeIsAnError shows.
    s.state = XML_PrologStateId::internalSubset;
    // Measures the text with strlen, which fits the one-byte record made above. It works on `s` by
    // reference, so each call moves the same state on; the returned roles are not looked at here.
    auto feed = [&](T t, const char* text) { return s.tokenRole(t, text, text + std::strlen(text), &enc); };
    feed(T::declarationOpen, "<!ELEMENT");
    feed(T::name, "e");
    feed(T::openParen, "(");
    EXPECT_EQ(s.level, 1u);
    feed(T::openParen, "(");
    feed(T::openParen, "(");
    EXPECT_EQ(s.level, 3u);
    feed(T::name, "a");
    feed(T::closeParen, ")");
    // The innermost group is closed and two are still open. The group just closed now counts as an
    // item of the one around it, so the state is the one that follows an item.
    EXPECT_EQ(s.level, 2u);
    EXPECT_EQ(s.state, XML_PrologStateId::elementAfterItem);
    feed(T::closeParen, ")");
    feed(T::closeParen, ")");
    // The last open group is closed, so the content model is complete and the state moves on to
    // wait for the end of the declaration.
    EXPECT_EQ(s.level, 0u);
    EXPECT_EQ(s.state, XML_PrologStateId::declarationClose);
    // The declarationClose state does not say which kind of declaration is ending, so the state
    // object must still carry the role for space in an element declaration.
    EXPECT_EQ(s.whitespaceRole, XML_Role::elementNone);
}

}  // namespace

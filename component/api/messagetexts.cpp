// The message templates, one table per domain, exact to the character; and
// their lookups with the clamping and fallback of each table.
#include "component/api/messagetexts.h"

#include "xmlparser/xmlparse.h"

#include <iterator>

namespace MOK_T_NMT {

namespace {
// Marks a row whose text is the XML parser's own text for that code.
const char kParserText[] = "";

// Transformer templates ("KYRXSLT"), rows 0 to 112.
const char* const kTransformer[113] = {
    /* 0 */ "No Error",
    /* 1 */ "Generic Error",
    /* 2 */ "kKYRXSLTransformerErr_XML",
    /* 3 */ "Illegal character for encoding '{0}'",
    /* 4 */ "Cannot open file '{0}'",
    /* 5 */ "Not enough memory to open processor",
    /* 6 */ "Unsupported XSL instruction '{0}",
    /* 7 */ "Non-XSL instruction",
    /* 8 */ "Missing required XSLT attribute",
    /* 9 */ "Unexpected attribute '{0}'",
    /* 10 */ "Unknown axis '{0}'",
    /* 11 */ "Wrong expression syntax",
    /* 12 */ "Number in bad format",
    /* 13 */ "Illegal variable name",
    /* 14 */ "Missing right delimiter of a literal",
    /* 15 */ "'(' expected",
    /* 16 */ "')' expected",
    /* 17 */ "'(' or '[' expected",
    /* 18 */ "']' expected",
    /* 19 */ "Pattern empty",
    /* 20 */ "Token '{0}' not recognized",
    /* 21 */ "Illegal axis in pattern",
    /* 22 */ "Invalid pattern",
    /* 23 */ "Match pattern contains a variable reference",
    /* 24 */ "Invalid namespace prefix '{0}'",
    /* 25 */ "'{0}' contains two colons",
    /* 26 */ "XSL element '{0}' must be empty",
    /* 27 */ "XSL element '{0}' can only contain XSL elements",
    /* 28 */ "Element '{0}' cannot contain element '{1}' at this point",
    /* 29 */ "Element '{0}' must contain PCDATA only",
    /* 30 */ "Element '{0}' can only be used at top level",
    /* 31 */ "Bad element content",
    /* 32 */ "Duplicate rule name '{0}'",
    /* 33 */ nullptr,
    /* 34 */ "Non-existent attribute set name '{0}'",
    /* 35 */ "Circular reference to attribute set '{0}'",
    /* 36 */ "Duplicate key '{0}'",
    /* 37 */ "Key '{0}' not found",
    /* 38 */ "Option '{0}' specified twice",
    /* 39 */ "Option '{0}' must be a single character",
    /* 40 */ "Duplicate decimal-format name '{0}'",
    /* 41 */ "Decimal-format '{0}' not defined",
    /* 42 */ "Invalid format string",
    /* 43 */ "Value '{0}' invalid for attribute level of xsl:number",
    /* 44 */ "Value '{0}' invalid for attribute letter-value of xsl:number",
    /* 45 */ "Circular inclusion of '{0}'",
    /* 46 */ "Variable '{0}' not found",
    /* 47 */ "Circular reference to variable '{0}'",
    /* 48 */ "Expression is not a node set",
    /* 49 */ "Invalid number of function arguments",
    /* 50 */ "Illegal argument type",
    /* 51 */ "Function '{0}' not supported",
    /* 52 */ "Called non-existent rule '{0}'",
    /* 53 */ "Conflicting variable bindings '{0}'",
    /* 54 */ "Attribute '{0}' must have a yes/no value",
    /* 55 */ "Attribute '{0}' created after a child has been added",
    /* 56 */ "Attribute '{0}' created with no parent element",
    /* 57 */ "Character '{0}' is illegal in the output encoding",
    /* 58 */ "Invalid processing instruction target '{0}'",
    /* 59 */ "Element created inside a comment, processing instruction or attribute",
    /* 60 */ "xsl:message '{0}' terminating",
    /* 61-62 */ nullptr, nullptr,
    /* 63 */ "Template nesting too deep for the stack",
    /* 64 */ "Key '{0}' used while it is being built",
    /* 65-67 */ nullptr, nullptr, nullptr,
    /* 68 */ "Invalid handler type",
    /* 69 */ "Unknown encoding '{0}'",
    /* 70 */ nullptr,
    /* 71 */ "No error",
    /* 72 */ "Excluded prefix '{0}' is not bound to any namespace",
    /* 73 */ "Invalid sequence in PI data",
    /* 74 */ "Extension element '{0}' not supported",
    /* 75 */ "Required attribute '{0}' is missing",
    /* 76 */ nullptr,
    /* 77 */ "Function lang() not supported, returning false",
    /* 78 */ "The included or imported stylesheet '{0}' contains no xsl:stylesheet or xsl:transform element",
    /* 79 */ "Conflicting registration of a '{0}' handler ignored",
    /* 80 */ "'{0}' handler not registered",
    /* 81 */ "The obsolete XSLT namespace URI '{0}' not recognized",
    /* 82 */ "Namespace URI '{0}' bound to 'xsl' is not the current XSLT URI",
    /* 83 */ "Conflicting attribute '{0}' on xsl:output, using last",
    /* 84 */ "Output escaping cannot be disabled on a non-text node",
    /* 85 */ "Output encoding '{0}' not supported, using 'UTF-8'",
    /* 86 */ "Ignoring unsupported XSL instruction '{0}'",
    /* 87 */ "Non-terminating xsl:message '{0}'",
    /* 88 */ "Unknown data type '{0}', sorting as text",
    /* 89 */ "Invalid sort order '{0}', using ascending sort",
    /* 90 */ "Invalid case order '{0}', using default",
    /* 91 */ "Unsupported language '{0}' on xsl:sort",
    /* 92 */ "International sorting unavailable on this system - sorting naively",
    /* 93 */ "Document starts with unrecognizable sequence",
    /* 94 */ "No valid value of attribute grouping-size or grouping-separator of xsl:number -- ignoring",
    /* 95 */ "Number is not positive -- using absolute value or 1",
    /* 96 */ "Attribute '{0}' redefined in attribute set '{1}'",
    /* 97 */ "Alias '{0}' redefinition",
    /* 98 */ "'{0}' is not a valid QName",
    /* 99 */ "'{0}' is not a valid NCName",
    /* 100 */ "XPath expression too long: more than 3000 tokens",
    /* 101 */ "Warning - no error",
    /* 102 */ "xml-stylesheet PI Syntax error: '{0}'",
    /* 103 */ "Unsupported xsl:output method '{0}'; using xml output",
    /* 104 */ "Duplicate attribute '{0}'",
    /* 105 */ "Invalid operand type in comparison",
    /* 106 */ "Text format specified by 'xsl:output method=' is not appropriate for a DOM.",
    /* 107 */ "Usage Error: Client failed to provide ENTITY RESOLVER.",
    /* 108 */ "Unsupported feature: embedded stylesheet in xml-stylesheet PI.",
    /* 109 */ nullptr,
    /* 110 */ "Attribute '{0}' misplaced",
    /* 111 */ "Client Error: User Handler Abort.",
    /* 112 */ nullptr,
};

// System templates ("KYRSystem"), rows 0 to 129.
const char* const kSystem[130] = {
    /* 0 */ "No Error",
    /* 1-7 */ nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    /* 8 */ "Out of memory: the buffer manager cannot provide any more buffers",
    /* 9-24 */ nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    /* 25 */ "Could not open file: {0}",
    /* 26-30 */ nullptr, nullptr, nullptr, nullptr, nullptr,
    /* 31 */ "Could not read data from file",
    /* 32-38 */ nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    /* 39 */ "Could not open external entity '{0}'",
    /* 40-109 */ nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr,
    /* 110 */ "{0}/{1}: A transcoder reported an error. The U.S. English error message is: {2}",
    /* 111 */ "{0}/{1}: KYR reported an internal error. The U.S. English error message is: {2}",
    /* 112 */ "{0}/{1}: MOK reported an internal error. The U.S. English error message is: {2}",
    /* 113 */ "{0}/{1}: An unknown error was reported. The U.S. English error message is: {2}",
    /* 114 */ "Could not write data to output",
    /* 115 */ "{0}/{1}: KYR reported an internal DOM error. The U.S. English error message is: {2}",
    /* 116 */ "{0}/{1}: KYR reported an internal XPath error. The U.S. English error message is: {2}",
    /* 117 */ "{0}/{1}: KYR reported an internal XSLT error. The U.S. English error message is: {2}",
    /* 118-129 */ nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr,
};

// Parser templates ("KYRParser"), rows 0 to 157.
const char* const kParserFirst[158] = {
    /* 0 */ "No Error",
    /* 1-22 */ nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr,
    /* 23 */ "Expected a 'version=', 'encoding=', or 'standalone=' declaration",
    /* 24 */ nullptr,
    /* 25 */ "Unsupported XML version, '{0}'",
    /* 26-37 */ nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr,
    /* 38 */ "Expected end of tag '{0}'",
    /* 39-41 */ nullptr, nullptr, nullptr,
    /* 42 */ "Expected comment or processing instruction",
    /* 43-59 */ nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    /* 60 */ "Invalid character reference",
    /* 61-62 */ nullptr, nullptr,
    /* 63 */ "Entity '{0}' was not found",
    /* 64 */ "Unparsed entity references, '{0}', not valid here",
    /* 65 */ nullptr,
    /* 66 */ "Recursive entity expansion",
    /* 67-83 */ nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    /* 84 */ "The attribute '{0}' is already used in element '{1}'",
    /* 85-114 */ nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    /* 115 */ "The start and the end tag were in different entities",
    /* 116 */ "The main XML document cannot be empty",
    /* 117-120 */ nullptr, nullptr, nullptr, nullptr,
    /* 121 */ "The XML or Text declaration must start at line/column 1/1",
    /* 122-157 */ nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr,
};

// Parser templates, rows 1000 to 1047: the parser's own codes plus 1000.
const char* const kParserSecond[48] = {
    /* 1000 */ nullptr,
    /* 1001 */ "Out of memory",
    /* 1002 */ "Syntax error occurred",
    /* 1003 */ "No element found",
    /* 1004 */ "Invalid token, not well-formed",
    /* 1005 */ "Unclosed token found",
    /* 1006 */ "Partial character encountered",
    /* 1007 */ "Mismatched tag encountered",
    /* 1008 */ "Found duplicate attribute",
    /* 1009 */ "Junk after document element",
    /* 1010 */ "Illegal parameter entity reference",
    /* 1011 */ "Undefined entity referenced",
    /* 1012 */ "Recursive entity reference",
    /* 1013 */ "Asynchronous entity referenced",
    /* 1014 */ "Reference to invalid character number",
    /* 1015 */ "Parseable reference to unparsed entity",
    /* 1016 */ "Reference to external entity in attribute",
    /* 1017 */ "Text declaration not at start of external entity",
    /* 1018 */ "Unknown encoding found",
    /* 1019 */ "Encoding specified in the XML declaration is incorrect",
    /* 1020 */ "Unclosed CDATA section found",
    /* 1021 */ "Error in resolving external entity reference",
    /* 1022 */ "Document in not standalone",
    /* 1023 */ "unexpected parser state - please send a bug report",
    /* 1024 */ "entity declared in parameter entity",
    /* 1025 */ "requested feature requires XML_DTD support in Ostrel",
    /* 1026 */ "cannot change setting once parsing has begun",
    /* 1027 */ kParserText,
    /* 1028 */ "User abort from limit handler",
    /* 1029 */ kParserText,
    /* 1030 */ kParserText,
    /* 1031 */ kParserText,
    /* 1032 */ kParserText,
    /* 1033-1035 */ nullptr, nullptr, nullptr,
    /* 1036 */ kParserText,
    /* 1037-1040 */ nullptr, nullptr, nullptr, nullptr,
    /* 1041 */ kParserText,
    /* 1042 */ nullptr,
    /* 1043 */ kParserText,
    /* 1044-1045 */ nullptr, nullptr,
    /* 1046 */ kParserText,
    /* 1047 */ kParserText,
};

// Parser templates, rows 2000 to 2002.
const char* const kParserThird[3] = {
    /* 2000 */ nullptr,
    /* 2001 */ "Expected keyword {0}, found a match with the wrong case, please correct",
    /* 2002 */ nullptr,
};

// The test is for a null pointer, not for an empty string: a null row means the table has no text
// for that code and yields the fallback, while a non-null row is passed on by address. Nothing is
// allocated or copied, so the result must not be freed or changed. The lookups below pass a string
// literal as fallback, so what they return through here is never null.
const char* orFallback(const char* text, const char* fallback) { return text ? text : fallback; }
}  // namespace

// Clamps the code into 0 to 112, reads that row and swaps a null row for the fallback. The two
// ends differ in effect: row 0 holds a text, so -5 reads "No Error", whereas row 112 is null, so
// 112, 113 and 5000 give "[undefined transformer message]". Placeholders such as {0} come back
// unreplaced, so the result is a template and not yet a finished message.
const char* transformerMessageTemplate(std::int32_t code)
{
    // The clamp keeps the index inside the 113 entries of kTransformer. The limit 112 is written
    // out and not derived from the array, so adding rows means changing the array size and this
    // number together; otherwise codes for the new rows would still read row 112.
    std::int32_t row = code < 0 ? 0 : code > 112 ? 112 : code;
    // Gaps inside the range take the fallback as well: 33, 61 and 70 are valid indexes whose
    // entries are null. Code 4, by contrast, gives "Cannot open file '{0}'".
    return orFallback(kTransformer[row], "[undefined transformer message]");
}

// Hands out the raw row, so a caller can tell a code without a text from one that has it, a
// difference systemMessageTemplate hides behind its fallback. The result has to be checked for
// null before it is used as a string: 25 gives "Could not open file: {0}", 26 gives null.
const char* systemMessageRow(std::int32_t code)
{
    // Negative codes go to row 1 and not to row 0. Row 1 is null while row 0 holds "No Error", so
    // -1 counts as undefined and does not read as success. Row 129 is null too, so 130 and above
    // are undefined as well. Putting a text into row 1 or row 129 would also give it to the
    // out-of-range codes on that side.
    std::int32_t row = code > 129 ? 129 : code < 0 ? 1 : code;
    return kSystem[row];
}

// Goes through systemMessageRow, so both share one clamp and cannot disagree about which row a
// code reads; only the treatment of a null row differs.
const char* systemMessageTemplate(std::int32_t code)
{
    // Code 31 gives "Could not read data from file"; codes 9, -1 and 500 reach the null rows 9, 1
    // and 129 and give the fallback.
    return orFallback(systemMessageRow(code), "[undefined system message]");
}

// The numbering is sparse, so three tables cover it and the range of the code picks one. Both
// upper ranges have to be tested before the clamp of the last branch: with the clamp first, 1004
// would turn into row 157 and lose its text. Each branch only sets the row's text, possibly null,
// and the single return at the end applies the fallback.
const char* parserMessageTemplate(std::int32_t code)
{
    const char* text = nullptr;
    // The bound is exclusive: with 48 rows it is 1048, so 1047 is the last code taken here. It
    // follows the size of kParserSecond, so rows added there become reachable without a change to
    // this line. The cast keeps the comparison between signed numbers, as std::size gives an
    // unsigned one.
    if (code >= 1000 && code < 1000 + std::int32_t(std::size(kParserSecond))) {
        // The index runs from 0 to 47. Row 0 is null, so 1000 itself ends in the fallback, as do
        // the gaps such as 1033 to 1035.
        text = kParserSecond[code - 1000];
        // Compares addresses, not characters. kParserText is a named array with its own address,
        // so only rows that name it match; a row written as a separate empty literal would not,
        // and would be returned as an empty text. The offset into the table is the XML parser's
        // own code, so 1027 asks XML_GetErrorText for code 27. Should that call answer null, the
        // fallback below still applies.
        if (text == kParserText)
            text = XML_GetErrorText(static_cast<XML_ErrorCode>(code - 1000));
    } else if (code >= 2000 && code <= 2002) {
        // Index 0 to 2, of which only 2001 has a text; 2000 and 2002 are null and give the
        // fallback. The limits in the condition are literals, so they have to change along with
        // the size of kParserThird.
        text = kParserThird[code - 2000];
    } else {
        // Takes the codes outside the two upper ranges, including the gaps between them: 158 to
        // 999, 1048 to 1999 and those above 2002 all read row 157. Rows 1 and 157 are null, so a
        // clamped code is reported as undefined, and "No Error" in row 0 is reached by code 0
        // alone.
        text = kParserFirst[code > 157 ? 157 : code < 0 ? 1 : code];
    }
    // Covers the null rows of all three tables at once, so a new branch above needs no fallback of
    // its own.
    return orFallback(text, "[undefined parser message]");
}

// The code is ignored, hence the unnamed parameter; the signature matches the other template
// lookups, and the result is never null.
const char* xpathMessageTemplate(std::int32_t) { return "[undefined XPath message]"; }

}  // namespace MOK_T_NMT

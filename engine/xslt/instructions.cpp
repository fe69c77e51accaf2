// The instruction-rule table: one row per XSLT operation, in operation order.
#include "engine/xslt/instructions.h"

namespace {

// The braces fill AttributeRule by position: code, required, isTemplate, kind. All four are 32-bit
// integers, so reordering the struct's fields would still compile and silently swap their meanings
// here and in the two helpers below.
constexpr AttributeRule lit(int code, int required = 0) { return {code, required, 0, AK_LITERAL}; }
constexpr AttributeRule expr(int code, int kind, int required = 0) { return {code, required, 0, kind}; }
constexpr AttributeRule avt(int code, int required = 0) { return {code, required, 1, AK_STRING}; }

// C++ has no arrays of length zero, so this one placeholder gives bare rows a valid pointer. Their
// attributeCount is 0, so findAttributeRule never reads it.
constexpr AttributeRule kNone[1] = {{XSLA_NONE, 0, 0, AK_LITERAL}};
constexpr AttributeRule kApplyTemplates[] = {expr(XSLA_SELECT, AK_NODESET), lit(XSLA_MODE)};
constexpr AttributeRule kAttribute[] = {avt(XSLA_NAME, 1), avt(XSLA_NAMESPACE)};
constexpr AttributeRule kAttributeSet[] = {lit(XSLA_NAME, 1), lit(XSLA_USE_ATTRIBUTE_SETS)};
constexpr AttributeRule kCallTemplate[] = {lit(XSLA_NAME, 1)};
constexpr AttributeRule kCopy[] = {lit(XSLA_USE_ATTRIBUTE_SETS)};
constexpr AttributeRule kCopyOf[] = {expr(XSLA_SELECT, AK_ANY, 1)};
constexpr AttributeRule kDecimalFormat[] = {
    lit(XSLA_NAME),        lit(XSLA_DECIMAL_SEPARATOR), lit(XSLA_GROUPING_SEPARATOR), lit(XSLA_INFINITY),
    lit(XSLA_MINUS_SIGN),  lit(XSLA_NAN),               lit(XSLA_PERCENT),            lit(XSLA_PER_MILLE),
    lit(XSLA_ZERO_DIGIT),  lit(XSLA_DIGIT),             lit(XSLA_PATTERN_SEPARATOR),
};
constexpr AttributeRule kElement[] = {avt(XSLA_NAME, 1), avt(XSLA_NAMESPACE), lit(XSLA_USE_ATTRIBUTE_SETS)};
constexpr AttributeRule kForEach[] = {expr(XSLA_SELECT, AK_NODESET, 1)};
// Shared by the import and include rows, so a change here alters both; kElements and kTest each
// serve two rows in the same way.
constexpr AttributeRule kHref[] = {lit(XSLA_HREF, 1)};
constexpr AttributeRule kKey[] = {lit(XSLA_NAME, 1), expr(XSLA_MATCH, AK_PATTERN, 1), expr(XSLA_USE, AK_ANY, 1)};
constexpr AttributeRule kMessage[] = {lit(XSLA_TERMINATE)};
constexpr AttributeRule kNamespaceAlias[] = {lit(XSLA_STYLESHEET_PREFIX, 1), lit(XSLA_RESULT_PREFIX, 1)};
constexpr AttributeRule kNumber[] = {
    lit(XSLA_LEVEL),           expr(XSLA_COUNT, AK_PATTERN), expr(XSLA_FROM, AK_PATTERN), expr(XSLA_VALUE, AK_NUMBER),
    avt(XSLA_FORMAT),          avt(XSLA_LANG),               avt(XSLA_LETTER_VALUE),      avt(XSLA_GROUPING_SEPARATOR),
    avt(XSLA_GROUPING_SIZE),
};
constexpr AttributeRule kOutput[] = {
    lit(XSLA_METHOD),  lit(XSLA_VERSION),        lit(XSLA_ENCODING),       lit(XSLA_OMIT_XML_DECLARATION),
    lit(XSLA_STANDALONE), lit(XSLA_DOCTYPE_PUBLIC), lit(XSLA_DOCTYPE_SYSTEM), lit(XSLA_CDATA_SECTION_ELEMENTS),
    lit(XSLA_INDENT),  lit(XSLA_MEDIA_TYPE),
};
// xsl:param, xsl:variable and xsl:with-param.
constexpr AttributeRule kBinding[] = {lit(XSLA_NAME, 1), expr(XSLA_SELECT, AK_ANY)};
constexpr AttributeRule kElements[] = {lit(XSLA_ELEMENTS, 1)};
constexpr AttributeRule kPI[] = {avt(XSLA_NAME, 1)};
constexpr AttributeRule kSort[] = {
    expr(XSLA_SELECT, AK_STRING), avt(XSLA_LANG), avt(XSLA_DATA_TYPE), avt(XSLA_ORDER), avt(XSLA_CASE_ORDER),
};
// xsl:stylesheet and xsl:transform.
constexpr AttributeRule kStylesheet[] = {
    lit(XSLA_ID), lit(XSLA_EXTENSION_ELEMENT_PREFIXES), lit(XSLA_EXCLUDE_RESULT_PREFIXES), lit(XSLA_VERSION, 1),
};
constexpr AttributeRule kTemplate[] = {
    expr(XSLA_MATCH, AK_PATTERN), lit(XSLA_NAME), lit(XSLA_PRIORITY), lit(XSLA_MODE),
};
constexpr AttributeRule kText[] = {lit(XSLA_DISABLE_OUTPUT_ESCAPING)};
constexpr AttributeRule kValueOf[] = {expr(XSLA_SELECT, AK_STRING, 1), lit(XSLA_DISABLE_OUTPUT_ESCAPING)};
constexpr AttributeRule kTest[] = {expr(XSLA_TEST, AK_BOOLEAN, 1)};

// N is deduced from the array, so attributeCount can't drift from the list. The required argument
// is typed by hand and must equal the number of entries whose required is 1: kNamespaceAlias has
// two, so its row passes 2. The static_assert below doesn't check that sum, so change both
// together.
template <std::size_t N>
constexpr InstructionRule row(int op, std::uint32_t flags, std::uint32_t required, const AttributeRule (&atts)[N])
{
    return {static_cast<std::uint32_t>(op), flags, required, static_cast<std::uint32_t>(N), atts};
}
constexpr InstructionRule bare(int op, std::uint32_t flags) { return {static_cast<std::uint32_t>(op), flags, 0, 0, kNone}; }

}  // namespace

// The header's extern declaration gives this table external linkage; a constexpr array alone would
// be private to this source file. Flags are sums of RuleFlag bits: 0x4A for param is 0x40 + 0x8 +
// 0x2, so it holds template content and may stand as a leading child or at the top level. A row
// with 0x4 alone has no content bit, so that element must be empty.
constexpr InstructionRule kInstructionRules[kXslOpCount] = {
    bare(XSL_APPLY_IMPORTS, 0x4),
    row(XSL_APPLY_TEMPLATES, 0x84, 0, kApplyTemplates),
    row(XSL_ATTRIBUTE, 0x44, 1, kAttribute),
    row(XSL_ATTRIBUTE_SET, 0x82, 1, kAttributeSet),
    row(XSL_CALL_TEMPLATE, 0x84, 1, kCallTemplate),
    bare(XSL_CHOOSE, 0x84),
    bare(XSL_COMMENT, 0x44),
    row(XSL_COPY, 0x44, 0, kCopy),
    row(XSL_COPY_OF, 0x4, 1, kCopyOf),
    row(XSL_DECIMAL_FORMAT, 0x2, 0, kDecimalFormat),
    row(XSL_ELEMENT, 0x44, 1, kElement),
    bare(XSL_FALLBACK, 0x44),
    row(XSL_FOR_EACH, 0xC4, 1, kForEach),
    row(XSL_IF, 0x44, 1, kTest),
    row(XSL_IMPORT, 0x2, 1, kHref),
    row(XSL_INCLUDE, 0x2, 1, kHref),
    row(XSL_KEY, 0x2, 3, kKey),
    row(XSL_MESSAGE, 0x44, 0, kMessage),
    row(XSL_NAMESPACE_ALIAS, 0x2, 2, kNamespaceAlias),
    row(XSL_NUMBER, 0x4, 0, kNumber),
    bare(XSL_OTHERWISE, 0x48),
    row(XSL_OUTPUT, 0x2, 0, kOutput),
    row(XSL_PARAM, 0x4A, 1, kBinding),
    row(XSL_PRESERVE_SPACE, 0x2, 1, kElements),
    row(XSL_PROCESSING_INSTRUCTION, 0x44, 1, kPI),
    row(XSL_SORT, 0x8, 0, kSort),
    row(XSL_STRIP_SPACE, 0x2, 1, kElements),
    row(XSL_STYLESHEET, 0x1A8, 1, kStylesheet),
    row(XSL_TEMPLATE, 0xC2, 0, kTemplate),
    row(XSL_TEXT, 0x14, 0, kText),
    row(XSL_TRANSFORM, 0x1A8, 1, kStylesheet),
    row(XSL_VALUE_OF, 0x4, 1, kValueOf),
    row(XSL_VARIABLE, 0x46, 1, kBinding),
    row(XSL_WHEN, 0x48, 1, kTest),
    row(XSL_WITH_PARAM, 0x48, 1, kBinding),
    bare(XSL_FORWARD, 0xC6),
};

// Each row's op is its index.
static_assert([] {
    // instructionRule indexes the table by op without a search, so a misplaced row would hand out
    // another element's rules. A swapped pair stops the build here, and so does a missing row: the
    // tail would be zero-filled, and op 0 differs from its index.
    for (int i = 0; i < kXslOpCount; ++i)
        if (kInstructionRules[i].op != static_cast<std::uint32_t>(i))
            return false;
    return true;
}());

// Looks only in the given row, because one code can have different rules: XSLA_GROUPING_SEPARATOR
// is a plain literal for decimal-format but a value template for number. The result points into
// the constant table, so it stays valid and must not be freed.
const AttributeRule* findAttributeRule(const InstructionRule& rule, int code)
{
    for (std::uint32_t i = 0; i < rule.attributeCount; ++i)
        if (rule.attributes[i].code == code)
            return &rule.attributes[i];
    return nullptr;
}

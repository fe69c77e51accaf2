// The instruction rules of XSLT: for every XSLOp where the element may
// stand, what it may contain and which attributes it takes, how each value
// is compiled and which are required. One constant table, read by the checks.
#pragma once

#include <cstdint>

#include "engine/base/xslcodes.h"

// The expected kind of an attribute value: the ValueType codes 0 to 3, a
// pattern, a literal (never compiled) or any. Only pattern and literal change
// how the value is treated; the others compile an ordinary expression.
enum AttributeKind : std::int32_t {
    AK_NUMBER = 0,
    AK_STRING = 1,
    AK_BOOLEAN = 2,
    AK_NODESET = 3,
    AK_PATTERN = 4,
    AK_LITERAL = 5,
    AK_ANY = 8,
};

// Flag bits of an InstructionRule. An element whose flags hold none of
// RULE_PCDATA, RULE_HOLDS_TOPLEVEL, RULE_TEMPLATE_CONTENT and
// RULE_LEADING_CHILDREN must be empty.
enum RuleFlag : std::uint32_t {
    RULE_TOPLEVEL = 0x2,            // may stand at the top level of a stylesheet
    RULE_INSTRUCTION = 0x4,         // may stand in template content
    RULE_GIVEN_CHILD = 0x8,         // only as a named leading child of certain instructions
    RULE_PCDATA = 0x10,             // text only
    RULE_HOLDS_TOPLEVEL = 0x20,     // its children are top-level elements
    RULE_TEMPLATE_CONTENT = 0x40,   // its children are template content
    RULE_LEADING_CHILDREN = 0x80,   // has a rule for leading children
    RULE_STYLESHEET = 0x100,        // xsl:stylesheet or xsl:transform
};
inline constexpr std::uint32_t kRuleContentMask =
    RULE_PCDATA | RULE_HOLDS_TOPLEVEL | RULE_TEMPLATE_CONTENT | RULE_LEADING_CHILDREN;

struct AttributeRule {
    std::int32_t code;      // XSLAttributeCode
    std::int32_t required;  // 0 or 1
    std::int32_t isTemplate;  // 1: an attribute value template
    std::int32_t kind;      // AttributeKind
};

struct InstructionRule {
    std::uint32_t op;  // equal to the row index
    std::uint32_t flags;
    std::uint32_t requiredCount;
    std::uint32_t attributeCount;
    const AttributeRule* attributes;
};

// One row per operation 0 to 35 (35: an unknown instruction in forwards-compatible mode).
extern const InstructionRule kInstructionRules[kXslOpCount];

// The row of op (0 to 35).
inline const InstructionRule& instructionRule(int op) { return kInstructionRules[op]; }
// The rule of that attribute code in the row, or null.
const AttributeRule* findAttributeRule(const InstructionRule& rule, int code);

// The two name tables of XSLT: instruction names (an element's XSLOp is the
// index of its local name) and attribute names (an attribute's
// XSLAttributeCode), both read through the lookups below.
#pragma once

// Operation codes that the tree itself acts on; the rest are table indexes.
enum XSLOp : int {
    XSL_APPLY_IMPORTS = 0,
    XSL_ATTRIBUTE_SET = 3,
    XSL_COPY = 7,
    XSL_ELEMENT = 10,
    XSL_FALLBACK = 11,
    XSL_IMPORT = 14,
    XSL_INCLUDE = 15,
    XSL_STYLESHEET = 27,
    XSL_TEMPLATE = 28,
    XSL_TEXT = 29,
    XSL_TRANSFORM = 30,
    XSL_VARIABLE = 32,
    XSL_FORWARD = 35,  // an unknown instruction accepted in forwards-compatible mode
    XSL_NONE = 36,     // no instruction name
};
inline constexpr int kXslOpCount = 36;

enum XSLAttributeCode : int {
    XSLA_EXCLUDE_RESULT_PREFIXES = 11,
    XSLA_EXTENSION_ELEMENT_PREFIXES = 12,
    XSLA_SELECT = 39,
    XSLA_USE_ATTRIBUTE_SETS = 45,
    XSLA_VERSION = 47,
    XSLA_NONE = 49,
};
inline constexpr int kXslAttCount = 49;

// Null-terminated tables: 36 instruction names in alphabetical order (entry
// 35 is "&forward-compatible", which no element name can equal) and 49
// attribute names.
extern const char* const xslOpNames[kXslOpCount + 1];
extern const char* const xslAttNames[kXslAttCount + 1];

// The op of an XSLT element's local name; XSL_NONE for an unknown name.
int lookupXslOp(const char* local);
// The code of an attribute's local name; XSLA_NONE for an unknown name.
int lookupXslAttribute(const char* local);

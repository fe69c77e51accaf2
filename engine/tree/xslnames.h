// The two name tables of XSLT: instruction names (an element's XSLOp is the
// index of its local name) and attribute names (an attribute's
// XSLAttributeCode), both read through the lookups below.
#pragma once

#include "engine/base/xslcodes.h"

// Null-terminated tables: 36 instruction names in alphabetical order (entry
// 35 is "&forward-compatible", which no element name can equal) and 49
// attribute names.
extern const char* const xslOpNames[kXslOpCount + 1];
extern const char* const xslAttNames[kXslAttCount + 1];

// The op of an XSLT element's local name; XSL_NONE for an unknown name.
int lookupXslOp(const char* local);
// The code of an attribute's local name; XSLA_NONE for an unknown name.
int lookupXslAttribute(const char* local);

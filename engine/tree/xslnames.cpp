// The instruction-name and attribute-name tables of XSLT and their lookups.
#include "engine/tree/xslnames.h"

#include <cstring>

// Maps XSLT local names to integer codes, the code being the position of the name in its table.
// Moving or inserting an entry therefore changes codes, so the tables must stay in step with the
// XSL_ and XSLA_ constants. Both lookups compare exact bytes, so case matters, and a name that is
// not found gives the NONE value.
const char* const xslOpNames[kXslOpCount + 1] = {
    "apply-imports", "apply-templates", "attribute", "attribute-set", "call-template", "choose",
    "comment", "copy", "copy-of", "decimal-format", "element", "fallback",
    "for-each", "if", "import", "include", "key", "message",
    "namespace-alias", "number", "otherwise", "output", "param", "preserve-space",
    "processing-instruction", "sort", "strip-space", "stylesheet", "template", "text",
    "transform", "value-of", "variable", "when", "with-param", "&forward-compatible",
    nullptr,
};

const char* const xslAttNames[kXslAttCount + 1] = {
    "case-order", "cdata-section-elements", "count", "data-type", "decimal-separator", "digit",
    "disable-output-escaping", "doctype-public", "doctype-system", "elements", "encoding",
    "exclude-result-prefixes", "extension-element-prefixes", "format", "from", "grouping-separator",
    "grouping-size", "href", "id", "indent", "infinity", "lang", "letter-value", "level", "match",
    "media-type", "method", "minus-sign", "mode", "name", "namespace", "NaN", "omit-xml-declaration",
    "order", "pattern-separator", "percent", "per-mille", "priority", "result-prefix", "select",
    "standalone", "stylesheet-prefix", "terminate", "test", "use", "use-attribute-sets", "value",
    "version", "zero-digit", nullptr,
};

int lookupXslOp(const char* local)
{
    // Binary search over the 35 real names (byte order is their order).
    int lo = 0, hi = XSL_FORWARD - 1;
    // The range still to search is lo to hi, both included. For "if" the middles are 17, 8, 12, 14
    // and then 13, the match.
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const int c = std::strcmp(local, xslOpNames[mid]);
        if (c == 0)
            return mid;
        if (c < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return XSL_NONE;
}

int lookupXslAttribute(const char* local)
{
    // A linear scan, because this table is not in byte order: "NaN" stands after "namespace",
    // while strcmp puts capitals first.
    for (int i = 0; i < kXslAttCount; ++i)
        if (std::strcmp(local, xslAttNames[i]) == 0)
            return i;
    return XSLA_NONE;
}

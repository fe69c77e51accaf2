// Priority texts and default priorities of patterns.
#include "engine/xslt/priority.h"

#include <cmath>

#include "engine/base/ctext.h"
#include "engine/base/str.h"
#include "engine/xpath/expression.h"

namespace {

bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Accepts an optional minus and digits with at most one point, between optional blanks: "-1.5",
// ".5" and "5." pass, while "+1", "1e3" and "." give 1. Empty or blank text gives 0. out is set
// only on success.
int parsePriority(const Str& text, double& out)
{
    const char* p = text;
    const char* end = p + text.length();
    while (p < end && isXmlSpace(*p))
        ++p;
    while (end > p && isXmlSpace(end[-1]))
        --end;
    if (p == end) {
        out = 0;
        return 0;
    }
    const char* start = p;
    if (*p == '-')
        ++p;
    const char* digits = p;
    while (p < end && isDigit(*p))
        ++p;
    const bool whole = p > digits;
    bool fraction = false;
    if (p < end && *p == '.') {
        ++p;
        const char* after = p;
        while (p < end && isDigit(*p))
            ++p;
        fraction = p > after;
    }
    if (p != end || !(whole || fraction))
        return 1;
    // The accepted texts are valid strtod input in the C locale.
    Str number;
    // Copies the trimmed part, minus included, so that the conversion sees a terminated text
    // without the trailing blanks.
    number.assignBytes(start, static_cast<int>(end - start));
    const double value = cStrtod(number, nullptr);
    // A very long run of digits passes the syntax check but overflows to infinity, and is refused
    // here.
    if (!std::isfinite(value))
        return 1;
    out = value;
    return 0;
}

double patternPriority(const Expression* pattern)
{
    if (!pattern)
        return 0;
    if (pattern->kind == EX_PATH)
        return defaultPriority(*pattern);
    if (pattern->kind != EX_UNION)
        return 0;
    double best = 0;
    for (int i = 0; i < pattern->args.count(); ++i) {
        const Expression* alternative = pattern->args[i];
        const double p = alternative->kind == EX_PATH ? defaultPriority(*alternative) : 0;
        // The first alternative always sets best; otherwise the starting 0 would beat negative
        // priorities, and -0.5 with -0.25 would give 0 instead of -0.25.
        if (i == 0 || p > best)
            best = p;
    }
    return best;
}

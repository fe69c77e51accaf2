// Template priorities: the priority attribute's number syntax and the
// default priority of a match pattern.
#pragma once

class Expression;
class Str;

// A priority as written: XML white space at both ends, then an optional "-"
// and Digits ('.' Digits?)? or '.' Digits; the empty value is 0. Converted
// without regard to the process locale. 0, or 1 for any other text and for
// a value that is not finite (nothing is written then).
int parsePriority(const Str& text, double& out);
// The default priority of a compiled pattern: a location path's, for a union
// the largest of its alternatives', 0 for anything else (and for null).
double patternPriority(const Expression* pattern);

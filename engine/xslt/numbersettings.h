// The attributes of one xsl:number execution: level, format, lang,
// letter-value and grouping read into a settings record at the
// instruction's context, and the whole instruction's text made from them.
#pragma once

#include <cstdint>

#include "engine/base/str.h"
#include "engine/tree/clist.h"

class Element;
class Situation;
struct NumberCache;

struct NumberSettings {
    int level = 0;  // NumberLevel; read only without a value attribute
    Str format{"1"};
    Str lang;
    int letterValue = 0;  // 0 alphabetic, 1 traditional
    Str groupingSeparator;
    int groupingSize = 0;  // 0: no grouping
};

// Reads the settings of an xsl:number element, its attribute value
// templates evaluated at the instruction's context. Errors 43 (level, only
// without value) and 44 (letter-value); warning 96 when grouping-size or
// grouping-separator is given without a size above 0 and a one-character
// separator (no grouping then). Messages are placed at the element. 0, or 1
// after an error.
int readNumberSettings(Situation& situation, Element& element, Context& context, int resolvingGlobals,
                       NumberSettings& out);

// The text of an xsl:number execution at the context's current node: the
// value attribute's number (Number::toInt), or the counted numbers (the
// instruction's cache, when given, makes numbering in document order cheap),
// formatted with the settings. 0, or 1 after an error.
int makeNumberText(Situation& situation, Element& element, Context& context, int resolvingGlobals,
                   NumberCache* cache, DStr& out);

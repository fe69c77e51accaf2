// Decimal formats and format-number(): DecimalFormat holds the ten symbols of
// one xsl:decimal-format (or the unnamed format), parses format patterns and
// formats numbers with them; DecimalFormatList holds the formats of a run.
#pragma once

#include <cstdint>

#include "engine/base/list.h"
#include "engine/base/names.h"
#include "engine/base/str.h"
#include "engine/base/xslcodes.h"
#include "engine/xpath/number.h"

class Element;
class Situation;

// One symbol of a format: the explicit symbol counts once set is on.
struct DecimalFormatEntry {
    Str defaultSymbol;
    Str explicitSymbol;
    std::uint32_t set = 0;
    std::uint32_t oneCharacter = 0;  // the value must be exactly one UTF-8 character
    std::uint32_t code = XSLA_NONE;  // the XSLAttributeCode of the symbol's attribute
};

// The counts one sub-pattern of a format pattern gives.
struct PatternPart {
    DStr prefix;
    DStr suffix;
    int multiplier = 1;  // 1, 100 (percent) or 1000 (per-mille)
    int minIntegerDigits = 0;
    int maxFractionDigits = 0;
    int minFractionDigits = 0;
    int groupingSize = 0;  // 0: no grouping
};

class DecimalFormat : public Allocated {
public:
    // The ten entries at their defaults; name copied (empty parts: the unnamed format).
    explicit DecimalFormat(const EQName& name);

    static constexpr int kEntries = 10;

    const EQName& name() const { return name_; }
    // The entry of that attribute code; null for a code that names no symbol.
    DecimalFormatEntry* getEntry(int code);
    const DecimalFormatEntry* getEntry(int code) const;
    // The entry's symbol (explicit when set); the empty text for a code without entry.
    const Str& getSymbol(int code) const;

    // Sets the symbol of the attribute with that code. 0, or 1 after error 38
    // (a second, different value) or 39 (not exactly one character for a
    // one-character symbol); a code without entry is ignored (0).
    int setItem(Situation& situation, int code, const Str& value);

    // The class of the pattern character of length bytes at text: the code of
    // the first pattern symbol it equals (digit, zero-digit, grouping-separator,
    // decimal-separator, pattern-separator, percent, per-mille), else XSLA_NONE.
    int classifyChar(const char* text, int length) const;

    // Reads one sub-pattern from cursor into part; with negative set it is
    // the part after the pattern separator. The cursor ends behind the
    // pattern separator that closed the part, or at the end of the text.
    // 0, or 1 after error 42.
    int parsePattern(Situation& situation, const char*& cursor, int negative, PatternPart& part) const;

    // format-number(x, pattern) with this format's symbols into result. 0, or
    // 1 after error 42 (result is then left unchanged).
    int format(Situation& situation, const Number& x, const Str& pattern, Str& result) const;

private:
    // The symbols' texts and byte lengths by entry, kept with the entries.
    void refreshSymbol(int i);

    EQName name_;
    DecimalFormatEntry entries_[kEntries];
    const char* symbolText_[kEntries];
    int symbolLength_[kEntries];
};

// The formats of a run, owned. Messages go to the situation's current place,
// which the caller sets (the declaring element, the calling expression).
class DecimalFormatList : public PList<DecimalFormat*> {
public:
    DecimalFormatList() : PList<DecimalFormat*>(2) {}
    ~DecimalFormatList() override { freeAll(); }

    // The unnamed format is made by the next find; asked for before every run.
    void requestDefault() { defaultPending_ = 1; }
    // The index of the format with the name's namespace URI and local part
    // (prefixes play no part), or -1.
    int find(const EQName& name);
    // The format of that name, added when absent. Answers 0.
    int add(Situation& situation, const EQName& name, DecimalFormat*& out);
    // xsl:decimal-format: the format of that name with every attribute of the
    // element that names a symbol set on it (setItem by the attribute's code),
    // errors placed at the element. 0, or 1 after an error.
    int declare(Situation& situation, Element& element, const EQName& name);
    // format-number() with the format of that name. 0, or 1 after error 41
    // (no such format) or an error of DecimalFormat::format.
    int formatNumber(Situation& situation, const EQName& name, const Number& x, const Str& pattern, Str& result);

private:
    std::uint32_t defaultPending_ = 0;
};

// Encoding converters that decode input to UTF-8 before it reaches the XML
// parser: built-in tables for ISO-8859-2 and windows-1250, and for every
// other encoding a handler registered on the situation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/base/list.h"
#include "engine/base/memory.h"
#include "engine/base/situation.h"
#include "engine/base/str.h"

// Results of a conversion step.
enum ConvResult : int {
    CONV_DONE = 0,        // all input taken
    CONV_PARTIAL = 1,     // the input ends inside a character; keep the rest for the next call
    CONV_OUTPUT_FULL = 2, // take the output and call again with the rest
    CONV_ILLEGAL = 3,     // a character that cannot be converted; the converter is closed
};

// One open converter.
struct ConvInfo : Allocated {
    enum Kind : int { TABLE = 1, HANDLER = 2, NONE = 3 };
    int kind = NONE;
    const std::uint16_t* table = nullptr;  // TABLE
    EncHandle handle = 0;                  // HANDLER: what the handler's open answered
    EncConvertProc convert = nullptr;      // HANDLER: taken from the record at open
    EncCloseProc close = nullptr;
    void* userData = nullptr;
};

// The open converters of one situation; owns the records.
class ConvInfoList : public PList<ConvInfo*> {
public:
    ConvInfoList();
    // Frees the item block only; closeAll frees the records.
    ~ConvInfoList() override;

    // Answers 0 with *converter set (and kept in this list), or 1 after
    // reporting error 69 with the encoding name.
    int open(Situation& situation, const Str& name, int toUtf8, ConvInfo** converter);
    int openForInput(Situation& situation, const Str& name, ConvInfo** converter)
    {
        return open(situation, name, 1, converter);
    }
    // Converts what it can; always answers 0, the outcome goes to *result
    // (not written for a closed converter). Output bytes are the decrease of
    // *outputLeft.
    int convert(Situation& situation, ConvInfo* converter, const char** input, std::size_t* inputLeft,
                char** output, std::size_t* outputLeft, int* result);
    // Ends the converter (its handler's close, once) and frees its record;
    // converter is set to null. Answers 0.
    int close(Situation& situation, ConvInfo*& converter);
    // Closes every converter still open, frees every record, empties the list.
    void closeAll(Situation& situation);

    // 1 for "UTF-8", "UTF-16", "ISO-8859-1" and "US-ASCII" (ASCII case ignored).
    static int needsNoConversion(const char* name);

private:
    // Calls the handler's close once and marks the record closed.
    static void shut(Situation& situation, ConvInfo* converter);
};

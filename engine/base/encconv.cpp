// Converters to UTF-8: table decoding of the two built-in single-byte
// encodings and the road through registered encoding handlers.
#include "engine/base/encconv.h"

#include "engine/base/convtables.h"
#include "engine/base/utf8.h"

#include <exception>

// Decodes other encodings to UTF-8 through converter records that the list owns. open picks a
// built-in table or a handler registered on the situation and notes the choice in the record's
// kind; convert branches on that kind and advances the caller's pointers and counts. close and
// closeAll take a record out of the list, end its handler through shut and free it. Kind NONE
// means there is no handler left to end, so shut can be called again without effect. closeAll has
// to run before the list is destroyed, because the destructor does not free records.
ConvInfoList::ConvInfoList() : PList<ConvInfo*>(2) {}

ConvInfoList::~ConvInfoList() = default;

int ConvInfoList::needsNoConversion(const char* name)
{
    static const char* const names[] = {"UTF-8", "UTF-16", "ISO-8859-1", "US-ASCII", nullptr};
    // The four names sit at indexes 0 to 3, so a result below 4 is a match. Adding a name means
    // raising this bound as well.
    return name && findInTableNoCase(name, names) < 4 ? 1 : 0;
}

int ConvInfoList::open(Situation& situation, const Str& name, int toUtf8, ConvInfo** converter)
{
    ConvInfo* record = new ConvInfo;
    try {
        const char* text = name;
        // The tables only decode, so a request for the other direction goes to a handler even for
        // ISO-8859-2.
        if (toUtf8) {
            if (equalsNoCase(text, "ISO-8859-2"))
                record->table = iso8859_2Table;
            else if (equalsNoCase(text, "windows-1250"))
                record->table = windows1250Table;
            if (record->table)
                record->kind = ConvInfo::TABLE;
        }
        Processor* processor = situation.getProcessor();
        // A built-in table takes precedence over a handler registered for the same name. Without a
        // processor no handler is looked up, and the open ends in error 69.
        if (record->kind == ConvInfo::NONE && processor) {
            void* userData = nullptr;
            EncHandler* handler = situation.getHandler(text, toUtf8 ? 0 : 1, &userData);
            // A record without all three procedures cannot serve a converter.
            if (handler && handler->open && handler->convert && handler->close) {
                EncHandle handle = handler->open(userData, processor, toUtf8 ? 0 : 1, text);
                if (handle != kFailedHandle) {
                    record->kind = ConvInfo::HANDLER;
                    record->handle = handle;
                    record->convert = handler->convert;
                    record->close = handler->close;
                    record->userData = userData;
                }
            }
        }
        if (record->kind == ConvInfo::NONE) {
            // The record is freed and the pointer nulled before the message goes out. If
            // reportMessage throws, the catch block finds null and does not free the record a
            // second time.
            delete record;
            record = nullptr;
            situation.reportMessage(MT_ERROR, 69, name, Str());
            return 1;
        }
        // This is the last step that can throw, so the catch block never deletes a record the list
        // already holds.
        append(record);
    } catch (...) {
        // A handler opened before a failed append is closed again.
        if (record) {
            shut(situation, record);
            delete record;
        }
        throw;
    }
    *converter = record;
    return 0;
}

int ConvInfoList::convert(Situation& situation, ConvInfo* converter, const char** input, std::size_t* inputLeft,
                          char** output, std::size_t* outputLeft, int* result)
{
    if (!converter)
        return 0;
    if (converter->kind == ConvInfo::TABLE) {
        const unsigned char* in = reinterpret_cast<const unsigned char*>(*input);
        std::size_t left = *inputLeft;
        char* out = *output;
        std::size_t room = *outputLeft;
        int outcome = CONV_DONE;
        while (left) {
            const unsigned char byte = *in;
            if (byte < 0x80) {
                if (room < 1) {
                    outcome = CONV_OUTPUT_FULL;
                    break;
                }
                *out++ = static_cast<char>(byte);
                --room;
            } else {
                // The table covers only the upper half: byte 0xA1 reads entry 0x21.
                const std::uint16_t code = converter->table[byte - 0x80];
                if (code == kNoMapping) {
                    outcome = CONV_ILLEGAL;
                    break;
                }
                // The character is encoded aside first, so it is written whole or not at all. With
                // one byte of room and a two-byte character, the loop stops with the input still
                // at that byte, and the next call resumes there. A 16-bit code needs at most three
                // bytes.
                char bytes[4];
                const std::size_t n = static_cast<std::size_t>(utf8FromCharCode(bytes, code));
                if (room < n) {
                    outcome = CONV_OUTPUT_FULL;
                    break;
                }
                for (std::size_t i = 0; i < n; ++i)
                    *out++ = bytes[i];
                room -= n;
            }
            ++in;
            --left;
        }
        *input = reinterpret_cast<const char*>(in);
        *inputLeft = left;
        *output = out;
        *outputLeft = room;
        *result = outcome;
        return 0;
    }
    if (converter->kind == ConvInfo::HANDLER) {
        const int answer = converter->convert(converter->userData, situation.getProcessor(), converter->handle, input,
                                              inputLeft, output, outputLeft);
        if (answer == CONV_DONE || answer == CONV_PARTIAL || answer == CONV_OUTPUT_FULL) {
            *result = answer;
        } else {
            // 3, and any answer outside the protocol, is input that cannot be converted.
            *result = CONV_ILLEGAL;
            // Shutting sets the kind to NONE, so a later convert call skips both branches and
            // leaves *result unwritten. The record stays in the list until close or closeAll frees
            // it.
            shut(situation, converter);
        }
    }
    return 0;
}

void ConvInfoList::shut(Situation& situation, ConvInfo* converter)
{
    if (converter->kind != ConvInfo::HANDLER)
        return;
    // The kind changes before the handler is called, so a close procedure that throws is not
    // called a second time for the same handle.
    converter->kind = ConvInfo::NONE;
    converter->close(converter->userData, situation.getProcessor(), converter->handle);
}

int ConvInfoList::close(Situation& situation, ConvInfo*& converter)
{
    if (!converter)
        return 0;
    ConvInfo* record = converter;
    // The caller's pointer is cleared first, so it cannot dangle even when the handler's close
    // throws.
    converter = nullptr;
    for (int i = count() - 1; i >= 0; --i) {
        if ((*this)[i] == record) {
            removeAt(i);
            break;
        }
    }
    // The record leaves the list before the handler is called, so a throwing
    // close procedure cannot leave a freed record behind in the list.
    struct Free {
        ConvInfo* record;
        ~Free() { delete record; }
    } release{record};
    shut(situation, record);
    return 0;
}

void ConvInfoList::closeAll(Situation& situation)
{
    // In list order; each record leaves the list before its handler is
    // called, and a throwing close procedure does not keep the others open.
    std::exception_ptr failure;
    while (count()) {
        ConvInfo* record = (*this)[0];
        removeAt(0);
        try {
            shut(situation, record);
        } catch (...) {
            // Only the first failure is kept; it is rethrown once every record is freed and the
            // list is empty.
            if (!failure)
                failure = std::current_exception();
        }
        delete record;
    }
    clear();
    if (failure)
        std::rethrow_exception(failure);
}

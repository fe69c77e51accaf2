// OutputSerializer: turns the outputter's decisions into the bytes of one
// output data line (declaration, DOCTYPE, tags, text, CDATA, comments, PIs),
// escaped by table per method and place, indented, and buffered in 1088 bytes.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/base/memory.h"
#include "engine/base/names.h"
#include "engine/base/outputdef.h"
#include "engine/base/str.h"

class DataLine;
class Situation;
struct EscapeTable;

// Escaping modes of OutputSerializer::write.
enum EscapeMode : int {
    ESCAPE_RAW = 0,
    ESCAPE_NS_URI = 1,          // a URI in xml output (the DOCTYPE system identifier)
    ESCAPE_ATTRIBUTE = 2,       // attribute values and namespace declarations
    ESCAPE_TEXT = 3,
    ESCAPE_URI = 4,             // URI-valued attributes in html and xhtml output
    ESCAPE_HTML_ATTRIBUTE = 5,  // other attribute values in html output
};

// Whether an html element of this local part keeps its text unescaped
// (script and style, ASCII case ignored).
bool isHtmlUnescapedElement(const Str& local);

class OutputSerializer : public Allocated {
public:
    static constexpr int kBufferSize = 1088;
    // The buffer goes to the data line once it holds more than this.
    static constexpr int kFlushAt = 1024;

    // Neither the line nor the definition is owned; both outlive the serialiser.
    OutputSerializer(DataLine& line, OutputDefinition& definition);
    OutputSerializer(const OutputSerializer&) = delete;
    OutputSerializer& operator=(const OutputSerializer&) = delete;

    // Takes the method (OUTPUT_UNKNOWN counts as xml until set again) and
    // the indent flag from the definition's settings, margin and indent unit
    // from the situation. Called again once an open method is decided.
    void initialise(Situation& situation, int method);

    // Every byte of output goes through here. Answers 0, or 1 once a write to
    // the data line has failed (then and for every later call, without
    // touching the buffer).
    int write(Situation& situation, const char* bytes, int length, int mode);
    int write(Situation& situation, const Str& text, int mode);
    int writeChars(Situation& situation, const char* text, int mode);
    // Character data (ESCAPE_TEXT, or ESCAPE_RAW unescaped): as write, and
    // what follows is no longer right after markup.
    int writeText(Situation& situation, const char* bytes, int length, int mode);

    // The XML declaration (with the margin first when it is omitted and indent is on).
    int writeProlog(Situation& situation);
    int writeDoctype(Situation& situation, const EQName& root, const Str& publicId, const Str& systemId);
    // The element's own bindings are stack[first] to the top.
    int writeStartTag(Situation& situation, const EQName& name, const NamespaceStack& stack, int first,
                      const EQNameStr* const* attributes, int attributeCount, int empty);
    // Nothing when alreadyClosed (the start tag was written as empty).
    int writeEndTag(Situation& situation, const EQName& name, int alreadyClosed);
    int writeComment(Situation& situation, const Str& text);
    int writeCDATA(Situation& situation, const Str& text);
    int writePI(Situation& situation, const Str& target, const Str& data);
    // A newline and the margin, in every method but text.
    int writeFinalNewline(Situation& situation);
    // Hands what the buffer holds to the data line.
    int flush(Situation& situation);

    int method() const { return method_; }
    int depth() const { return depth_; }
    int failed() const { return failed_; }

private:
    // Appends to the buffer, handing it to the line once it holds more than
    // kFlushAt bytes; the common case of a piece that fits is inline.
    int append(Situation& situation, const char* bytes, int length)
    {
        if (!failed_ && buffered_ + length <= kFlushAt) {
            std::memcpy(buffer_ + buffered_, bytes, static_cast<std::size_t>(length));
            buffered_ += length;
            return 0;
        }
        return appendSlow(situation, bytes, length);
    }
    int appendSlow(Situation& situation, const char* bytes, int length);
    int spaces(Situation& situation, std::uint64_t count);
    int indentation(Situation& situation);
    int writeQName(Situation& situation, const EQName& name);
    int save(Situation& situation);

    DataLine& line_;
    OutputDefinition& definition_;
    int method_ = OUTPUT_XML;
    int indent_ = 0;
    int afterMarkup_ = 0;
    std::int32_t depth_ = 0;
    int failed_ = 0;
    int defaultDeclared_ = 0;
    std::uint32_t margin_ = 0;
    std::uint32_t indentUnit_ = 2;
    int buffered_ = 0;
    // The escaping table of each mode for this method.
    const EscapeTable* tables_[6] = {};
    char buffer_[kBufferSize];
};

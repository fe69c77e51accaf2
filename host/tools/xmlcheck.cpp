// kyr-xmlcheck: tells whether an XML file is well-formed, reading its
// external entities, and with --canonical streams its canonical form to
// standard output (a document found not well-formed may leave part of it).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/tools/xmlload.h"

namespace {

// Parses one XML file and tells the outcome by exit status: 0 for well-formed, 1 for not
// well-formed, 2 for bad usage, an unreadable file or failed output. For canonical output,
// CanonicalWriter turns parser events into text as they arrive and sends it through a
// BufferedWriter to standard output. Notation declarations are the exception: they are gathered
// from the DTD tokens and written when the doctype closes. Plain checking runs the base parser
// with no events. main flushes the writer after parsing and reports a parse failure ahead of a
// write failure.
constexpr std::int32_t tokenLiteral = 27;
constexpr std::int32_t roleDoctypeName = 4;
constexpr std::int32_t roleDoctypeClose = 8;
constexpr std::int32_t roleNotationName = 18;
constexpr std::int32_t roleNotationSystemId = 19;
constexpr std::int32_t roleNotationPublicId = 21;

// Output to a stdio stream through a buffer of its own; a failed write is
// remembered and ends further writing.
class BufferedWriter {
public:
    // The stream is borrowed and there is no flushing destructor, so the owner must call flush()
    // at the end or lose what is still buffered.
    explicit BufferedWriter(std::FILE* to) : to_(to) {}
    BufferedWriter(const BufferedWriter&) = delete;
    BufferedWriter& operator=(const BufferedWriter&) = delete;

    BufferedWriter& operator+=(char c) {
        if (used_ == sizeof buffer_)
            flush();
        buffer_[used_++] = c;
        return *this;
    }
    BufferedWriter& operator+=(std::string_view text) {
        write(text.data(), text.size());
        return *this;
    }
    void write(const char* text, std::size_t length) {
        // With 65530 bytes used, a text of 10 does not fit in the 6 left, so the buffer is written
        // first and the text starts a new one. A text larger than the whole buffer goes straight
        // out, after the flush so that the order holds.
        if (length > sizeof buffer_ - used_) {
            flush();
            if (length > sizeof buffer_) {
                put(text, length);
                return;
            }
        }
        std::memcpy(buffer_ + used_, text, length);
        used_ += length;
    }
    // Writes what is buffered; false once any write failed.
    bool flush() {
        put(buffer_, used_);
        used_ = 0;
        return !failed_ && std::fflush(to_) == 0;
    }

private:
    void put(const char* text, std::size_t length) {
        // After the first short write later data is dropped, while flush() still resets the fill
        // count so the buffer cannot overrun.
        if (!failed_ && length && std::fwrite(text, 1, length, to_) != length)
            failed_ = true;
    }

    std::FILE* to_;
    std::size_t used_ = 0;
    bool failed_ = false;
    char buffer_[65536];
};

// The replacement of a byte that canonical text escapes, or null.
const char* escapeOf(char c) {
    switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    case '\t': return "&#9;";
    case '\n': return "&#10;";
    case '\r': return "&#13;";
    default: return nullptr;
    }
}

// Writes text escaped, runs of plain bytes at once.
void escape(BufferedWriter& out, const char* text, std::size_t length) {
    // run marks the start of plain bytes not yet written. For "a&b" the loop writes "a" and the
    // replacement, sets run to 2, and the write after the loop sends "b".
    std::size_t run = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const char* replacement = escapeOf(text[i]);
        if (!replacement)
            continue;
        out.write(text + run, i - run);
        out += replacement;
        run = i + 1;
    }
    out.write(text + run, length - run);
}

// "uri`local`prefix" or "uri`local" or a plain name, as prefix:local.
std::string qualifiedName(const char* joined) {
    // Attribute names arrive joined by the separator that parseFile gives the parser, unlike
    // element names, whose prefix comes apart. "u`a`p" becomes "p:a", "u`a" becomes "a", and a
    // name without a separator is kept.
    const char* first = std::strchr(joined, '`');
    if (!first)
        return joined;
    const char* local = first + 1;
    const char* second = std::strchr(local, '`');
    if (!second)
        return local;
    return std::string(second + 1) + ":" + std::string(local, second);
}

std::string unquote(const char* literal) {
    std::size_t length = std::strlen(literal);
    // Drops the first and last byte without looking at them, so the caller has to pass a quoted
    // literal. A text shorter than two bytes is returned unchanged.
    if (length >= 2)
        return std::string(literal + 1, length - 2);
    return literal;
}

std::string normalizeSpace(const std::string& text) {
    std::string out;
    for (char c : text) {
        bool space = c == ' ' || c == '\t' || c == '\r' || c == '\n';
        if (space) {
            // The test for an empty result drops leading space and the test on the last character
            // folds runs, so " a \n b " becomes "a b". At most one space can then be left at the
            // end, which the check after the loop removes.
            if (!out.empty() && out.back() != ' ')
                out += ' ';
        } else {
            out += c;
        }
    }
    if (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

class CanonicalWriter : public XmlFileParser {
public:
    CanonicalWriter(std::int32_t chunkSize, BufferedWriter& output)
        : XmlFileParser(chunkSize), output(output) {}
    BufferedWriter& output;

protected:
    void startElement(const char* prefix, const char* local, const char** attributes) override {
        output += '<';
        appendName(prefix, local);
        sorted_.clear();
        // The list alternates name and value and ends with a null name. The values are kept as
        // borrowed pointers, which is enough because they are written before this call returns.
        for (const char** a = attributes; *a; a += 2)
            sorted_.emplace_back(qualifiedName(a[0]), a[1]);
        // Orders by the rebuilt prefix:local name, so the order in the source does not show in the
        // output.
        std::sort(sorted_.begin(), sorted_.end(),
                  [](const auto& x, const auto& y) { return x.first < y.first; });
        for (const auto& [name, value] : sorted_) {
            output += ' ';
            output += name;
            output += "=\"";
            escape(output, value, std::strlen(value));
            output += '"';
        }
        output += '>';
    }
    void endElement(const char* prefix, const char* local) override {
        output += "</";
        appendName(prefix, local);
        output += '>';
    }
    void characters(const char* text, std::int32_t length) override {
        escape(output, text, static_cast<std::size_t>(length));
    }
    void processingInstruction(const char* target, const char* data) override {
        output += "<?";
        output += target;
        // The space is written even when data is empty.
        output += ' ';
        output += data;
        output += "?>";
    }
    void dtdToken(std::int32_t tokenCode, std::int32_t role, const char* text) override {
        switch (role) {
        case roleDoctypeName:
            doctypeName_ = text;
            break;
        case roleNotationName:
            notation_ = text;
            // A name seen before clears notation_, which makes the identifier tokens that follow
            // skip their cases and leaves the first declaration as it was.
            if (!notations_.count(notation_))
                notations_[notation_] = Notation{};
            else
                notation_.clear();  // only the first declaration counts
            break;
        case roleNotationPublicId:
            // The role alone is not enough: unquote() may only be given a literal token. Public
            // identifiers also have their white space folded, while system identifiers are kept as
            // written.
            if (!notation_.empty() && tokenCode == tokenLiteral) {
                notations_[notation_].publicId = normalizeSpace(unquote(text));
                notations_[notation_].hasPublic = true;
            }
            break;
        case roleNotationSystemId:
            if (!notation_.empty() && tokenCode == tokenLiteral) {
                notations_[notation_].systemId = unquote(text);
                notations_[notation_].hasSystem = true;
            }
            break;
        case roleDoctypeClose:
            writeDoctype();
            break;
        default:
            break;
        }
    }

private:
    struct Notation {
        std::string publicId;
        std::string systemId;
        bool hasPublic = false;
        bool hasSystem = false;
    };

    void appendName(const char* prefix, const char* local) {
        if (prefix) {
            output += prefix;
            output += ':';
        }
        output += local;
    }

    void writeDoctype() {
        // A document without notations gets no doctype at all, even if its source has one.
        if (notations_.empty())
            return;
        output += "<!DOCTYPE ";
        output += doctypeName_;
        output += " [\n";
        // The map is ordered by name, so notations come out sorted and not in the order they were
        // declared.
        for (const auto& [name, n] : notations_) {
            output += "<!NOTATION ";
            output += name;
            // With a public identifier the system one is optional and follows without a keyword of
            // its own: N with only the public "p" gives NOTATION N PUBLIC 'p'.
            if (n.hasPublic) {
                output += " PUBLIC '";
                output += n.publicId;
                output += "'";
                if (n.hasSystem) {
                    output += " '";
                    output += n.systemId;
                    output += "'";
                }
            } else {
                output += " SYSTEM '";
                output += n.systemId;
                output += "'";
            }
            output += ">\n";
        }
        output += "]>\n";
    }

    std::vector<std::pair<std::string, const char*>> sorted_;  // one start tag's attributes
    std::string doctypeName_;
    std::string notation_;
    std::map<std::string, Notation> notations_;
};

int usage() {
    std::fputs("usage: kyr-xmlcheck [--canonical] [--chunk N] FILE\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    bool canonical = false;
    long chunk = 16384;
    const char* file = nullptr;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--canonical") {
            canonical = true;
        } else if (arg == "--chunk") {
            if (++i >= argc)
                return usage();
            char* end = nullptr;
            chunk = std::strtol(argv[i], &end, 10);
            // Rejects trailing characters as in "10x". An empty argument converts to 0 and fails
            // the lower bound, and an overflowing number is clamped by strtol and fails the upper
            // one. The bounds also let the value fit the 32-bit cast and keep feedFile from
            // dividing by zero.
            if (*end != '\0' || chunk < 1 || chunk > (1L << 30))
                return usage();
        } else if (!file && (arg.empty() || arg[0] != '-')) {
            // Takes a single name: a second one, or one that starts with a dash, ends in the usage
            // message.
            file = argv[i];
        } else {
            return usage();
        }
    }
    if (!file)
        return usage();
    XmlFileParser::Result result;
    XmlFileParser::Error error;
    bool written = true;
    if (canonical) {
        BufferedWriter output(stdout);
        CanonicalWriter parser(static_cast<std::int32_t>(chunk), output);
        result = parser.parseFile(file);
        // Copied out because the parser is gone at the end of this block, while the message is
        // printed after it.
        error = parser.error();
        written = output.flush();
    } else {
        // Checking alone: no events, nothing of the document kept.
        XmlFileParser parser(static_cast<std::int32_t>(chunk), 0);
        result = parser.parseFile(file);
        error = parser.error();
    }
    // The parse result is judged before the write result, so a document that is not well-formed
    // gives status 1 even when the output failed too.
    if (result == XmlFileParser::unreadable) {
        std::fprintf(stderr, "%s: cannot read the file\n", file);
        return 2;
    }
    if (result == XmlFileParser::notWellFormed) {
        const XmlFileParser::Error& e = error;
        std::fprintf(stderr, "%s:%u:%u: error %d: %s\n", e.file.c_str(), e.line, e.column, e.code,
                     e.text.c_str());
        return 1;
    }
    if (!written) {
        std::fputs("kyr-xmlcheck: cannot write the canonical form\n", stderr);
        return 2;
    }
    return 0;
}

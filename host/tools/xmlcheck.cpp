// kyr-xmlcheck: tells whether an XML file is well-formed, reading its
// external entities, and with --canonical writes its canonical form.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "host/tools/xmlload.h"

namespace {

constexpr std::int32_t tokenLiteral = 27;
constexpr std::int32_t roleDoctypeName = 4;
constexpr std::int32_t roleDoctypeClose = 8;
constexpr std::int32_t roleNotationName = 18;
constexpr std::int32_t roleNotationSystemId = 19;
constexpr std::int32_t roleNotationPublicId = 21;

void escape(std::string& out, const char* text, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        char c = text[i];
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\t': out += "&#9;"; break;
        case '\n': out += "&#10;"; break;
        case '\r': out += "&#13;"; break;
        default: out += c; break;
        }
    }
}

// "uri`local`prefix" or "uri`local" or a plain name, as prefix:local.
std::string qualifiedName(const char* joined) {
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
    if (length >= 2)
        return std::string(literal + 1, length - 2);
    return literal;
}

std::string normalizeSpace(const std::string& text) {
    std::string out;
    for (char c : text) {
        bool space = c == ' ' || c == '\t' || c == '\r' || c == '\n';
        if (space) {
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
    explicit CanonicalWriter(std::int32_t chunkSize) : XmlFileParser(chunkSize) {}
    std::string output;

protected:
    void startElement(const char* prefix, const char* local, const char** attributes) override {
        output += '<';
        appendName(prefix, local);
        std::vector<std::pair<std::string, const char*>> sorted;
        for (const char** a = attributes; *a; a += 2)
            sorted.emplace_back(qualifiedName(a[0]), a[1]);
        std::sort(sorted.begin(), sorted.end(),
                  [](const auto& x, const auto& y) { return x.first < y.first; });
        for (const auto& [name, value] : sorted) {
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
            if (!notations_.count(notation_))
                notations_[notation_] = Notation{};
            else
                notation_.clear();  // only the first declaration counts
            break;
        case roleNotationPublicId:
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
        if (notations_.empty())
            return;
        output += "<!DOCTYPE " + doctypeName_ + " [\n";
        for (const auto& [name, n] : notations_) {
            output += "<!NOTATION " + name;
            if (n.hasPublic) {
                output += " PUBLIC '" + n.publicId + "'";
                if (n.hasSystem)
                    output += " '" + n.systemId + "'";
            } else {
                output += " SYSTEM '" + n.systemId + "'";
            }
            output += ">\n";
        }
        output += "]>\n";
    }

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
            if (*end != '\0' || chunk < 1 || chunk > (1L << 30))
                return usage();
        } else if (!file && (arg.empty() || arg[0] != '-')) {
            file = argv[i];
        } else {
            return usage();
        }
    }
    if (!file)
        return usage();
    CanonicalWriter parser(static_cast<std::int32_t>(chunk));
    XmlFileParser::Result result = parser.parseFile(file);
    if (result == XmlFileParser::unreadable) {
        std::fprintf(stderr, "%s: cannot read the file\n", file);
        return 2;
    }
    if (result == XmlFileParser::notWellFormed) {
        const XmlFileParser::Error& e = parser.error();
        std::fprintf(stderr, "%s:%u:%u: error %d: %s\n", e.file.c_str(), e.line, e.column, e.code,
                     e.text.c_str());
        return 1;
    }
    if (canonical)
        std::fwrite(parser.output.data(), 1, parser.output.size(), stdout);
    return 0;
}

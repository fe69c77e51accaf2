// The file loader behind kyr-xmlcheck and the conformance runner: a
// namespace parser set up as the tree builder sets it up, fed in chunks,
// with external entities read from regular local files at most 64 deep.
#include "host/tools/xmlload.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Bytes read at a time while chunks are smaller.
constexpr std::size_t blockBytes = 65536;

// An open file, read-only, closed when the holder goes.
class OpenFile {
public:
    // Drives the XML parser over files on disk, including the external entities they name.
    // parseFile sets up a parser and feedFile hands it chunks; the parser calls back into the
    // static functions, which reach the object through its client data and pass events to virtual
    // methods. An external entity gets a child parser and its own feedFile call, so files nest by
    // recursion, sharing one depth count and one error record. readFile and resolve need no parser
    // and also serve other callers. O_NONBLOCK lets a pipe open without waiting, so that
    // regularSize can then refuse it.
    explicit OpenFile(const std::string& path)
        : fd_(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {}
    ~OpenFile() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    // The size in bytes of a regular file; -1 when the file did not open or
    // is anything else (a device or a pipe is refused without blocking).
    long long regularSize() const {
        struct stat info {};
        // Asks about the open descriptor and not the path, so the answer holds for the very file
        // that is read afterwards.
        if (fd_ < 0 || ::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode))
            return -1;
        return static_cast<long long>(info.st_size);
    }
    // Reads until n bytes are in or the file ends: the count read, or -1.
    long long fill(char* to, std::size_t n) const {
        std::size_t got = 0;
        // A single read may give less than asked. Looping until the block is full lets readFile
        // and feedFile take a short count as the end of the file.
        while (got < n) {
            ssize_t r = ::read(fd_, to + got, n - got);
            if (r < 0)
                return -1;
            if (r == 0)
                break;
            got += static_cast<std::size_t>(r);
        }
        return static_cast<long long>(got);
    }

private:
    int fd_;
};

}  // namespace

bool XmlFileParser::readFile(const std::string& path, std::string& content) {
    OpenFile file(path);
    // The test stands before the clear, so a refused file leaves the caller's content as it was. A
    // read error later on leaves the part read so far.
    if (file.regularSize() < 0)
        return false;
    content.clear();
    char buffer[blockBytes];
    for (;;) {
        long long n = file.fill(buffer, sizeof buffer);
        if (n < 0)
            return false;
        content.append(buffer, static_cast<std::size_t>(n));
        // A file of exactly 65536 bytes fills the first block and needs a second round, which
        // reads 0 bytes and ends here.
        if (static_cast<std::size_t>(n) < sizeof buffer)
            return true;
    }
}

std::string XmlFileParser::resolve(const char* base, const char* systemId) {
    std::string id = systemId;
    std::size_t colon = id.find(':');
    // A colon marks a scheme only after a letter followed by letters, digits, plus, minus or dot.
    // "a/b:c" has a slash before the colon and is taken as a path.
    if (colon != std::string::npos && colon > 0 && std::isalpha(static_cast<unsigned char>(id[0]))) {
        bool scheme = true;
        for (std::size_t i = 1; i < colon; ++i) {
            char c = id[i];
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
                scheme = false;
        }
        if (scheme) {
            // Any other scheme gives an empty string, which onExternalEntity and the resolver in
            // fileclients.cpp take as a refusal.
            if (id.compare(0, 5, "file:") != 0)
                return std::string();
            id.erase(0, 5);
            if (id.compare(0, 2, "//") == 0) {
                std::size_t slash = id.find('/', 2);
                // Drops the host part: "//host/a.xml" becomes "/a.xml". An identifier such as
                // "file:a.xml" has no host and goes on as the relative "a.xml".
                id.erase(0, slash == std::string::npos ? id.size() : slash);
            }
        }
    }
    if (!id.empty() && id[0] == '/')
        return id;
    std::string dir;
    // Keeps the base up to its last slash: "/d/a.xml" with "b.xml" gives "/d/b.xml". With no base,
    // or one without a slash, the identifier stays relative to the working directory.
    if (base) {
        std::string b = base;
        std::size_t slash = b.rfind('/');
        if (slash != std::string::npos)
            dir = b.substr(0, slash + 1);
    }
    return dir + id;
}

// The handlers do nothing by default, so a subclass overrides just those it needs and the class
// can be used by itself for checking.
void XmlFileParser::startElement(const char*, const char*, const char**) {}
void XmlFileParser::endElement(const char*, const char*) {}
void XmlFileParser::characters(const char*, std::int32_t) {}
void XmlFileParser::processingInstruction(const char*, const char*) {}
void XmlFileParser::dtdToken(std::int32_t, std::int32_t, const char*) {}

void XmlFileParser::onStart(void* arg, const XML_Char* prefix, const XML_Char* local,
                            const XML_Char** attributes) {
    static_cast<XmlFileParser*>(arg)->startElement(prefix, local, attributes);
}

void XmlFileParser::onEnd(void* arg, const XML_Char* prefix, const XML_Char* local) {
    static_cast<XmlFileParser*>(arg)->endElement(prefix, local);
}

void XmlFileParser::onCharacters(void* arg, const XML_Char* text, std::int32_t length) {
    static_cast<XmlFileParser*>(arg)->characters(text, length);
}

void XmlFileParser::onProcessingInstruction(void* arg, const XML_Char* target,
                                            const XML_Char* data) {
    static_cast<XmlFileParser*>(arg)->processingInstruction(target, data);
}

std::int32_t XmlFileParser::onDtdToken(void* arg, std::int32_t tokenCode, std::int32_t role,
                                       const XML_Char* text) {
    static_cast<XmlFileParser*>(arg)->dtdToken(tokenCode, role, text);
    return 1;
}

std::int32_t XmlFileParser::onExternalEntity(XML_ParserHandle parser, const XML_Char* context,
                                             const XML_Char* base, const XML_Char* systemId,
                                             const XML_Char* publicId) {
    (void)publicId;
    // This callback is given the parser handle and not the client data, so it has to fetch the
    // object that setUp stored.
    auto* self = static_cast<XmlFileParser*>(XML_GetClientData(parser));
    // depth_ counts the entity files now being fed. At the limit the entity is refused before its
    // file is opened, which bounds the recursion through feedFile.
    if (!self || self->depth_ >= maxEntityDepth)
        return 0;
    std::string path = resolve(base, systemId);
    if (path.empty())
        return 0;
    XML_ParserHandle child = XML_CreateEntityParser(parser, context, nullptr);
    if (!child)
        return 0;
    ++self->depth_;
    // The child's base is its own path, so relative identifiers inside the entity resolve against
    // the entity's directory and not the main document's.
    bool ok = XML_SetBaseUri(child, path.c_str()) && self->feedFile(child, path) == Fed::parsed;
    --self->depth_;
    XML_DestroyParser(child);
    // An entity file that cannot be read and one that fails to parse both answer 0. The depth has
    // been restored and the child destroyed in either case.
    return ok ? 1 : 0;
}

void XmlFileParser::setUp(XML_ParserHandle parser) {
    XML_SetNameTriplets(parser, 1);
    XML_SetParameterEntityMode(parser, XML_ParameterEntityMode::always);
    XML_SetClientData(parser, this);
    // Callbacks are installed only for the event kinds asked for. The external entity callback
    // below is outside the mask, because entities have to be read even when no events are wanted.
    if (events_ & elementEvents)
        XML_SetElementCallbacks(parser, onStart, onEnd);
    if (events_ & characterEvents)
        XML_SetCharacterDataCallback(parser, onCharacters);
    if (events_ & processingInstructionEvents)
        XML_SetProcessingInstructionCallback(parser, onProcessingInstruction);
    if (events_ & dtdEvents)
        XML_SetDTDTokenCallback(parser, onDtdToken);
    XML_SetExternalEntityCallback(parser, onExternalEntity);
}

void XmlFileParser::recordError(XML_ParserHandle parser, const std::string& file) {
    // The first error wins. A fault inside an entity is recorded with that entity's file and line,
    // and a failure the outer parser reports as a result must not replace it.
    if (errorSet_)
        return;
    errorSet_ = true;
    error_.file = file;
    error_.line = XML_GetLineNumber(parser);
    error_.column = XML_GetColumnNumber(parser);
    XML_ErrorCode code = XML_GetLastError(parser);
    error_.code = static_cast<int>(code);
    error_.text = XML_GetErrorText(code);
}

XmlFileParser::Fed XmlFileParser::feedFile(XML_ParserHandle parser, const std::string& path) {
    OpenFile file(path);
    long long size = file.regularSize();
    if (size < 0)
        return Fed::unreadable;
    // A block holds whole chunks: small chunks share a block of about
    // blockBytes, a larger chunk is a block of its own, no larger than the file.
    auto chunk = static_cast<std::size_t>(chunkSize_);
    // The division rounds down to whole chunks: a chunk of 10000 gives a block of 60000. The chunk
    // size must be at least 1 here.
    std::size_t block = blockBytes / chunk * chunk;
    // A chunk of a million bytes for a file of 300 gets a block of 300. An empty file gets 1 byte,
    // because a block of 0 would never count as short and the loop would not end.
    if (chunk >= blockBytes)
        block = std::min(chunk, std::max<std::size_t>(static_cast<std::size_t>(size), 1));
    auto buffer = std::make_unique_for_overwrite<char[]>(block);
    for (;;) {
        long long n = file.fill(buffer.get(), block);
        if (n < 0)
            return Fed::unreadable;
        auto got = static_cast<std::size_t>(n);
        // With 25000 bytes read and a chunk of 10000, the parser is handed 10000, 10000 and 5000.
        for (std::size_t offset = 0; offset < got; offset += chunk) {
            std::size_t length = std::min(chunk, got - offset);
            if (XML_ParseChunk(parser, buffer.get() + offset, static_cast<std::int32_t>(length), 0) !=
                XML_ParseStatus::success) {
                recordError(parser, path);
                return Fed::failed;
            }
        }
        if (got < block)
            break;
    }
    // The empty last chunk tells the parser that the input is over. Only then can it find that a
    // document stops too early, such as one with an element left open.
    if (XML_ParseChunk(parser, nullptr, 0, 1) != XML_ParseStatus::success) {
        recordError(parser, path);
        return Fed::failed;
    }
    return Fed::parsed;
}

XmlFileParser::Result XmlFileParser::parseFile(const std::string& path) {
    XML_ParserHandle parser = XML_CreateNamespaceParser(nullptr, '`');
    if (!parser)
        return unreadable;
    setUp(parser);
    // Resetting the error and the depth lets one object parse several files in turn.
    errorSet_ = false;
    depth_ = 0;
    Fed fed = XML_SetBaseUri(parser, path.c_str()) ? feedFile(parser, path) : Fed::failed;
    // Covers a base that could not be set. If feedFile has already recorded an error this changes
    // nothing. It must come before the parser is destroyed, since the position and code are read
    // from it.
    if (fed == Fed::failed)
        recordError(parser, path);
    XML_DestroyParser(parser);
    // Stands for the main file alone: an entity that cannot be read is reported to its parent
    // parser by the callback's 0.
    if (fed == Fed::unreadable)
        return unreadable;
    return fed == Fed::parsed ? wellFormed : notWellFormed;
}

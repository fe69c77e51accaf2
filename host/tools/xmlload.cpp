// The file loader behind kyr-xmlcheck and the conformance runner: a
// namespace parser set up as the tree builder sets it up, fed in chunks,
// with external entities read from regular local files at most 64 deep.
#include "host/tools/xmlload.h"

#include <cctype>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool XmlFileParser::readFile(const std::string& path, std::string& content) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return false;
    }
    content.clear();
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        content.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

std::string XmlFileParser::resolve(const char* base, const char* systemId) {
    std::string id = systemId;
    std::size_t colon = id.find(':');
    if (colon != std::string::npos && colon > 0 && std::isalpha(static_cast<unsigned char>(id[0]))) {
        bool scheme = true;
        for (std::size_t i = 1; i < colon; ++i) {
            char c = id[i];
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
                scheme = false;
        }
        if (scheme) {
            if (id.compare(0, 5, "file:") != 0)
                return std::string();
            id.erase(0, 5);
            if (id.compare(0, 2, "//") == 0) {
                std::size_t slash = id.find('/', 2);
                id.erase(0, slash == std::string::npos ? id.size() : slash);
            }
        }
    }
    if (!id.empty() && id[0] == '/')
        return id;
    std::string dir;
    if (base) {
        std::string b = base;
        std::size_t slash = b.rfind('/');
        if (slash != std::string::npos)
            dir = b.substr(0, slash + 1);
    }
    return dir + id;
}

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
    auto* self = static_cast<XmlFileParser*>(XML_GetClientData(parser));
    if (!self || self->depth_ >= maxEntityDepth)
        return 0;
    std::string path = resolve(base, systemId);
    std::string content;
    if (path.empty() || !readFile(path, content))
        return 0;
    XML_ParserHandle child = XML_CreateEntityParser(parser, context, nullptr);
    if (!child)
        return 0;
    ++self->depth_;
    bool ok = XML_SetBaseUri(child, path.c_str()) && self->feed(child, content, path);
    --self->depth_;
    XML_DestroyParser(child);
    return ok ? 1 : 0;
}

void XmlFileParser::setUp(XML_ParserHandle parser) {
    XML_SetNameTriplets(parser, 1);
    XML_SetParameterEntityMode(parser, XML_ParameterEntityMode::always);
    XML_SetClientData(parser, this);
    XML_SetElementCallbacks(parser, onStart, onEnd);
    XML_SetCharacterDataCallback(parser, onCharacters);
    XML_SetProcessingInstructionCallback(parser, onProcessingInstruction);
    XML_SetDTDTokenCallback(parser, onDtdToken);
    XML_SetExternalEntityCallback(parser, onExternalEntity);
}

void XmlFileParser::recordError(XML_ParserHandle parser, const std::string& file) {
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

bool XmlFileParser::feed(XML_ParserHandle parser, const std::string& content,
                         const std::string& file) {
    std::size_t size = content.size();
    for (std::size_t offset = 0; offset < size; offset += static_cast<std::size_t>(chunkSize_)) {
        std::size_t length = size - offset;
        if (length > static_cast<std::size_t>(chunkSize_))
            length = static_cast<std::size_t>(chunkSize_);
        if (XML_ParseChunk(parser, content.data() + offset, static_cast<std::int32_t>(length), 0) !=
            XML_ParseStatus::success) {
            recordError(parser, file);
            return false;
        }
    }
    if (XML_ParseChunk(parser, nullptr, 0, 1) != XML_ParseStatus::success) {
        recordError(parser, file);
        return false;
    }
    return true;
}

XmlFileParser::Result XmlFileParser::parseFile(const std::string& path) {
    std::string content;
    if (!readFile(path, content))
        return unreadable;
    XML_ParserHandle parser = XML_CreateNamespaceParser(nullptr, '`');
    if (!parser)
        return unreadable;
    setUp(parser);
    errorSet_ = false;
    depth_ = 0;
    bool ok = XML_SetBaseUri(parser, path.c_str()) && feed(parser, content, path);
    if (!ok)
        recordError(parser, path);
    XML_DestroyParser(parser);
    return ok ? wellFormed : notWellFormed;
}

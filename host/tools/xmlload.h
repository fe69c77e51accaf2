// Parses a local XML file with the project's parser, streaming it and the
// external entities it reads from regular local files, and hands the events
// it was asked for to virtual hooks. Shared by kyr-xmlcheck and the
// conformance runner.
#pragma once

#include <cstdint>
#include <string>

#include "xmlparser/xmlparse.h"

class XmlFileParser {
public:
    struct Error {
        std::string file;
        std::uint32_t line = 0;
        std::uint32_t column = 0;
        int code = 0;
        std::string text;
    };

    // Result of parseFile.
    enum Result { wellFormed = 0, notWellFormed = 1, unreadable = 2 };

    // The events a subclass receives; the parser is given only their
    // callbacks, so a subclass that wants none has a document checked alone.
    enum Events : unsigned {
        elementEvents = 1,
        characterEvents = 2,
        processingInstructionEvents = 4,
        dtdEvents = 8,
        allEvents = 15,
    };

    explicit XmlFileParser(std::int32_t chunkSize = 16384, unsigned events = allEvents)
        : chunkSize_(chunkSize), events_(events) {}
    virtual ~XmlFileParser() = default;
    XmlFileParser(const XmlFileParser&) = delete;
    XmlFileParser& operator=(const XmlFileParser&) = delete;

    Result parseFile(const std::string& path);
    // The failure of the innermost failing entity; valid after notWellFormed.
    const Error& error() const { return error_; }

    // Reads a regular local file whole; false for anything else (a device or
    // a pipe is refused without blocking).
    static bool readFile(const std::string& path, std::string& content);
    // The path of a system identifier relative to the base of the entity that
    // declared it; empty for a scheme other than file.
    static std::string resolve(const char* base, const char* systemId);

protected:
    virtual void startElement(const char* prefix, const char* local, const char** attributes);
    virtual void endElement(const char* prefix, const char* local);
    virtual void characters(const char* text, std::int32_t length);
    virtual void processingInstruction(const char* target, const char* data);
    virtual void dtdToken(std::int32_t tokenCode, std::int32_t role, const char* text);

private:
    static constexpr int maxEntityDepth = 64;

    enum class Fed { parsed, failed, unreadable };

    void setUp(XML_ParserHandle parser);
    // Reads the regular file path in blocks and parses it in chunks of
    // chunkSize_ bytes; no more than a block is held at a time.
    Fed feedFile(XML_ParserHandle parser, const std::string& path);
    void recordError(XML_ParserHandle parser, const std::string& file);

    static void onStart(void* arg, const XML_Char* prefix, const XML_Char* local,
                        const XML_Char** attributes);
    static void onEnd(void* arg, const XML_Char* prefix, const XML_Char* local);
    static void onCharacters(void* arg, const XML_Char* text, std::int32_t length);
    static void onProcessingInstruction(void* arg, const XML_Char* target, const XML_Char* data);
    static std::int32_t onDtdToken(void* arg, std::int32_t tokenCode, std::int32_t role,
                                   const XML_Char* text);
    static std::int32_t onExternalEntity(XML_ParserHandle parser, const XML_Char* context,
                                         const XML_Char* base, const XML_Char* systemId,
                                         const XML_Char* publicId);

    std::int32_t chunkSize_;
    unsigned events_;
    int depth_ = 0;
    bool errorSet_ = false;
    Error error_;
};

// The events of one level of the output chain (elements, attributes,
// namespace declarations, text, comments, processing instructions), as the
// tree's copy and execute operations and the executor write them; and the
// SAXHandler table through which an outputter hands its events on.
#pragma once

#include <cstdint>

#include "engine/base/memory.h"
#include "engine/base/names.h"
#include "engine/base/str.h"

class Processor;
class Situation;

// Ten output callbacks; each receives the table's user data and the run's
// processor first. Texts are zero-terminated UTF-8; an attribute array is
// name, value, name, value, ..., null.
struct SAXHandler {
    void (*startDocument)(void* userData, Processor* processor);
    void (*startElement)(void* userData, Processor* processor, const char* name, const char** attributes);
    void (*endElement)(void* userData, Processor* processor, const char* name);
    void (*startNamespace)(void* userData, Processor* processor, const char* prefix, const char* uri);
    void (*endNamespace)(void* userData, Processor* processor, const char* prefix);
    void (*comment)(void* userData, Processor* processor, const char* text);
    void (*processingInstruction)(void* userData, Processor* processor, const char* target, const char* data);
    void (*characters)(void* userData, Processor* processor, const char* text, std::int32_t length);
    void (*endDocument)(void* userData, Processor* processor);
    // Called only for handler kind 3.
    void (*startNamespaceWithHidden)(void* userData, Processor* processor, const char* prefix, const char* uri,
                                     std::uint32_t hidden);
    // Called only for handler kind 3, in place of characters, for text whose
    // output escaping is disabled; null: characters.
    void (*charactersUnescaped)(void* userData, Processor* processor, const char* text, std::int32_t length);
};

// Handler kinds given with a SAXHandler table.
enum SAXHandlerKind : std::uint32_t {
    SAX_STYLESHEET_BUILDER = 1,  // a tree builder building a stylesheet tree
    SAX_HOST_BRIDGE = 2,         // the host layer's bridges: names as prefix:local
    SAX_FRAGMENT_BUILDER = 3,    // a tree builder building a result tree fragment
};

// One level of the output chain. Every event answers 0, or 1 after a failure
// reported through the situation; the caller then stops. Names are expanded
// names with texts (prefix, uri, local); an empty prefix is no prefix.
// Comment text, processing-instruction data and attribute values arrive
// through writeText between their start and end events.
class OutputterEvents : public Allocated {
public:
    virtual ~OutputterEvents();

    // Hands further events to a table as well (null: none).
    virtual void setSAXHandler(const SAXHandler* table, void* userData, std::uint32_t kind) = 0;

    virtual int beginOutput(Situation& situation) = 0;
    virtual int endOutput(Situation& situation) = 0;
    virtual int writeFinalNewline(Situation& situation) = 0;

    virtual int startElement(Situation& situation, const EQName& name) = 0;
    virtual int endElement(Situation& situation, const EQName& name) = 0;
    // An empty prefix declares the default namespace.
    virtual int addNamespace(Situation& situation, const Str& prefix, const Str& uri, std::uint32_t hidden) = 0;
    virtual int startAttribute(Situation& situation, const EQName& name) = 0;
    virtual int endAttribute(Situation& situation) = 0;
    virtual int writeText(Situation& situation, const Str& text) = 0;
    virtual int writeTextChars(Situation& situation, const char* text) = 0;
    // The next text goes out unescaped.
    virtual int disableEscaping(Situation& situation) = 0;
    virtual int startComment(Situation& situation) = 0;
    virtual int endComment(Situation& situation) = 0;
    virtual int startProcessingInstruction(Situation& situation, const Str& target) = 0;
    virtual int endProcessingInstruction(Situation& situation) = 0;
};

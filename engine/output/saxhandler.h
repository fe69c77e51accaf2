// SAXHandler: the table of ten callbacks through which result events leave
// an outputter, to a tree builder or to the host layer's bridges.
#pragma once

#include <cstdint>

class Processor;

// Every callback gets the handler's user data and the run's processor first;
// texts are zero-terminated UTF-8. The attribute array is name, value, name,
// value, ..., null. Results are not looked at.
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
    // Called only for handler kind 3; a host table may leave it null.
    void (*startNamespaceWithHidden)(void* userData, Processor* processor, const char* prefix, const char* uri,
                                     std::uint32_t hidden);
};

// Who receives the events, which decides the name form and the bindings sent.
enum SAXHandlerKind : std::uint32_t {
    // A tree builder making a stylesheet tree; names as uri`local`prefix,
    // every binding through startNamespace.
    SAX_STYLESHEET_BUILDER = 1,
    // The host layer's bridges; names as prefix:local, bindings that are not
    // hidden only.
    SAX_HOST_BRIDGE = 2,
    // A tree builder making a result-tree fragment; names as for kind 1,
    // every binding through startNamespaceWithHidden.
    SAX_FRAGMENT_BUILDER = 3,
};

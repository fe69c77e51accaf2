// The nine forwarders to a client's XML output handler.
#include "component/api/saxforwarders.h"

#include "component/api/clientobjects.h"

#include <cstdio>

namespace MOK_T_NMT {

namespace {
// Passes the engine's output events on to a client's XML output handler. Each forwarder hands its
// user data to handlerOf, which throws on null and otherwise casts without a check, so the table
// must be used with a WKYRXMLOutputHandler as its user data. The wrapper's method then calls the
// client, except for the start of a namespace, which goes through the client's procedure table
// directly. The forwarders keep no state of their own.
WKYRXMLOutputHandler& handlerOf(void* userData, const char* event)
{
    if (!userData) {
        // The longest text, for StartNamespace, takes 53 characters and the ending null; snprintf
        // would cut a longer one.
        char message[64];
        std::snprintf(message, sizeof message, "NULL user data passed to KYR_SAXHandler%s", event);
        throwNewError(message, "KYR", 6);
    }
    return *static_cast<WKYRXMLOutputHandler*>(userData);
}
}  // namespace

void KYR_SAXHandlerStartDocument(void* userData, Processor*) { handlerOf(userData, "StartDocument").startDocument(); }

void KYR_SAXHandlerStartElement(void* userData, Processor*, const char* name, const char** attributes)
{
    handlerOf(userData, "StartElement").startElement(name, attributes);
}

void KYR_SAXHandlerEndElement(void* userData, Processor*, const char* name)
{
    handlerOf(userData, "EndElement").endElement(name);
}

void KYR_SAXHandlerStartNamespace(void* userData, Processor*, const char* prefix, const char* uri)
{
    // The wrapper has no operation for this event: entry 7 is called directly.
    WKYRXMLOutputHandler& handler = handlerOf(userData, "StartNamespace");
    // Without a client object the event is dropped silently, whereas a client object that lacks
    // the procedure is an error.
    if (!handler.hasContainer())
        return;
    auto proc = kyr::mok::procAs<KYRXMLOutputPairProc>(handler.procedures()[KYR_XOH_START_NAMESPACE]);
    if (!proc)
        throwNewError("WKYRXMLOutputHandler::startNamespace, client procedure missing", "KYR", 2);
    checkHostError(proc(handler.container(), prefix, uri));
}

void KYR_SAXHandlerEndNamespace(void* userData, Processor*, const char* prefix)
{
    handlerOf(userData, "EndNamespace").endNamespace(prefix);
}

void KYR_SAXHandlerComment(void* userData, Processor*, const char* text)
{
    handlerOf(userData, "Comment").comment(text);
}

void KYR_SAXHandlerPI(void* userData, Processor*, const char* target, const char* data)
{
    handlerOf(userData, "PI").processingInstruction(target, data);
}

void KYR_SAXHandlerCharacters(void* userData, Processor*, const char* text, std::int32_t length)
{
    handlerOf(userData, "Characters").characters(text, static_cast<std::int64_t>(length));
}

void KYR_SAXHandlerEndDocument(void* userData, Processor*) { handlerOf(userData, "EndDocument").endDocument(); }

// Entries count by position. EndElement, EndNamespace and Comment share one signature, as do
// StartNamespace and PI, so swapping them would compile and misroute events.
const SAXHandler kXMLOutputForwarders = {
    KYR_SAXHandlerStartDocument, KYR_SAXHandlerStartElement,  KYR_SAXHandlerEndElement,
    KYR_SAXHandlerStartNamespace, KYR_SAXHandlerEndNamespace, KYR_SAXHandlerComment,
    KYR_SAXHandlerPI,             KYR_SAXHandlerCharacters,   KYR_SAXHandlerEndDocument,
    nullptr,                      nullptr,
};

}  // namespace MOK_T_NMT

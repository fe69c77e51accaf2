// The output-event forwarders: a SAXHandler table (handler kind 2) whose user
// data is a WKYRXMLOutputHandler, handing each result event to the client's
// XML output handler.
#pragma once

#include "engine/tree/outputevents.h"

namespace MOK_T_NMT {

// Each throws CMOKError("NULL user data passed to KYR_SAXHandler...", "KYR", 6)
// for null user data; the processor is not used.
void KYR_SAXHandlerStartDocument(void* userData, Processor* processor);
void KYR_SAXHandlerStartElement(void* userData, Processor* processor, const char* name, const char** attributes);
void KYR_SAXHandlerEndElement(void* userData, Processor* processor, const char* name);
void KYR_SAXHandlerStartNamespace(void* userData, Processor* processor, const char* prefix, const char* uri);
void KYR_SAXHandlerEndNamespace(void* userData, Processor* processor, const char* prefix);
void KYR_SAXHandlerComment(void* userData, Processor* processor, const char* text);
void KYR_SAXHandlerPI(void* userData, Processor* processor, const char* target, const char* data);
void KYR_SAXHandlerCharacters(void* userData, Processor* processor, const char* text, std::int32_t length);
void KYR_SAXHandlerEndDocument(void* userData, Processor* processor);

// Entries 0 to 8 are the forwarders above.
extern const SAXHandler kXMLOutputForwarders;

}  // namespace MOK_T_NMT

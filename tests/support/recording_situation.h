// A Situation for engine tests: records every message with its arguments and
// place, sets the error code for every message that is not a warning (as the
// host situations do), records information-list entries and resource
// requests, and can carry a processor pointer before a processor exists.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/base/situation.h"

struct RecordedMessage {
    int type;
    int code;
    std::string arg1, arg2;
    std::string file;  // the situation's place when the message came
    std::uint32_t line, column;
};

struct RecordedRequest {
    std::string uri;
    ResourceKind kind;
    std::string publicId;  // empty for a null identifier
    bool hasPublicId;
    int quiet;
};

class RecordingSituation : public Situation {
public:
    explicit RecordingSituation(int noConverters = 0) : Situation(noConverters) {}

    void reportMessage(int type, int code, const Str& arg1, const Str& arg2) override;
    void addInfo(int list, const Str& text) override;
    void clearInfo() override;
    // Opens a MemoryDataLine over resources[uri] when there is one, else, with
    // serveFiles set, over the file a "file://" URI names when it can be
    // read; records the request.
    DataLine* openExternalResource(const Str& uri, ResourceKind kind, const char* publicId, int quiet) override;

    // A processor pointer that is not null and must never be used as a
    // processor: enough for the roads that only hand the pointer on.
    static Processor* fakeProcessor();
    void useFakeProcessor() { setProcessor(fakeProcessor()); }

    // Messages of one type and code, in order.
    int count(int type, int code) const;
    bool hasMessage(int type, int code) const { return count(type, code) > 0; }

    std::vector<RecordedMessage> messages;
    std::vector<std::pair<int, std::string>> info;  // addInfo calls since the last clearInfo
    int clearInfoCalls = 0;
    std::map<std::string, std::string> resources;   // texts served by openExternalResource
    bool serveFiles = false;
    std::vector<RecordedRequest> requests;
};

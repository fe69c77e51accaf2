// An outputter for tree tests: records every event as one line of text
// ("start p:a {uri}", "ns p=uri", "attr a", "text x", ...), and can be made to
// fail at the n-th event.
#pragma once

#include <string>
#include <vector>

#include "engine/base/situation.h"
#include "engine/tree/outputevents.h"

// Turns each call into one line in events, so a test can compare a whole copy with a list of
// strings. The overrides that return a status pass on the answer of add, which is where a failure
// asked for through failAt arises. Names are put together by text, so start and end events of an
// element show them alike.
class RecordingOutputter : public OutputterEvents {
public:
    void setSAXHandler(const SAXHandler*, void*, std::uint32_t kind) override { add("sax " + std::to_string(kind)); }
    int beginOutput(Situation&) override { return add("begin"); }
    int endOutput(Situation&) override { return add("end"); }
    int writeFinalNewline(Situation&) override { return add("newline"); }
    int startElement(Situation&, const EQName& name) override { return add("start " + text(name)); }
    int endElement(Situation&, const EQName& name) override { return add("/" + text(name)); }
    int addNamespace(Situation&, const Str& prefix, const Str& uri, std::uint32_t hidden) override
    {
        return add(std::string("ns ") + (const char*)prefix + "=" + (const char*)uri + (hidden ? " hidden" : ""));
    }
    int startAttribute(Situation&, const EQName& name) override { return add("attr " + text(name)); }
    int endAttribute(Situation&) override { return add("/attr"); }
    int writeText(Situation&, const Str& t) override { return add(std::string("text ") + (const char*)t); }
    int writeTextChars(Situation&, const char* t) override { return add(std::string("text ") + t); }
    int disableEscaping(Situation&) override { return add("noescape"); }
    int startComment(Situation&) override { return add("comment"); }
    int endComment(Situation&) override { return add("/comment"); }
    int startProcessingInstruction(Situation&, const Str& target) override
    {
        return add(std::string("pi ") + (const char*)target);
    }
    int endProcessingInstruction(Situation&) override { return add("/pi"); }

    std::vector<std::string> events;
    // The index counts from 0, and the default -1 matches no list size, so nothing fails.
    int failAt = -1;  // index of the event that answers 1

private:
    int add(std::string line)
    {
        // The failing event is not stored, so the size stays at failAt and every later event fails
        // too.
        if (static_cast<int>(events.size()) == failAt)
            return 1;
        events.push_back(std::move(line));
        return 0;
    }
    // Leaves out empty parts: prefix p, local name a and URI u give "p:a {u}", while a bare local
    // name gives just "a".
    static std::string text(const EQName& n)
    {
        std::string out;
        if (n.prefix.length())
            out += std::string((const char*)n.prefix) + ":";
        out += (const char*)n.local;
        if (n.uri.length())
            out += std::string(" {") + (const char*)n.uri + "}";
        return out;
    }
};

// Test helpers for the output chain: a situation with margin and indent
// unit, an event driver over an OutputterObj, and a SAX table that records
// every callback as a line of text.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/base/outputdef.h"
#include "engine/output/outputter.h"
#include "tests/support/memory_dataline.h"
#include "tests/support/recording_situation.h"

class OutputSituation : public RecordingSituation {
public:
    std::uint32_t getMargin() override { return margin; }
    std::uint32_t getIndent() override { return indent; }
    std::uint32_t margin = 0;
    std::uint32_t indent = 2;
};

inline EQName makeName(const std::string& qname, const std::string& uri = "")
{
    EQName name;
    std::size_t colon = qname.find(':');
    if (colon == std::string::npos) {
        name.local = qname.c_str();
    } else {
        name.prefix = qname.substr(0, colon).c_str();
        name.local = qname.substr(colon + 1).c_str();
    }
    name.uri = uri.c_str();
    return name;
}

// Drives an outputter with events, keeping the open element names so that
// end() needs none. Every call records whether the event failed.
class Events {
public:
    Events(OutputterObj& out, Situation& situation) : out_(out), s_(situation) {}

    Events& el(const std::string& qname, const std::string& uri = "")
    {
        names_.push_back(makeName(qname, uri));
        note(out_.startElement(s_, names_.back()));
        return *this;
    }
    Events& end()
    {
        EQName name = names_.back();
        names_.pop_back();
        note(out_.endElement(s_, name));
        return *this;
    }
    Events& att(const std::string& qname, const std::string& value, const std::string& uri = "")
    {
        note(out_.startAttribute(s_, makeName(qname, uri)));
        note(out_.writeTextChars(s_, value.c_str()));
        note(out_.endAttribute(s_));
        return *this;
    }
    Events& ns(const std::string& prefix, const std::string& uri, std::uint32_t hidden = 0)
    {
        note(out_.addNamespace(s_, Str(prefix.c_str()), Str(uri.c_str()), hidden));
        return *this;
    }
    Events& text(const std::string& t)
    {
        note(out_.writeTextBytes(s_, t.data(), static_cast<int>(t.size())));
        return *this;
    }
    Events& raw(const std::string& t)
    {
        note(out_.disableEscaping(s_));
        return text(t);
    }
    Events& comment(const std::string& t)
    {
        note(out_.startComment(s_));
        text(t);
        note(out_.endComment(s_));
        return *this;
    }
    Events& pi(const std::string& target, const std::string& data)
    {
        note(out_.startProcessingInstruction(s_, Str(target.c_str())));
        text(data);
        note(out_.endProcessingInstruction(s_));
        return *this;
    }

    int failures = 0;

private:
    void note(int result) { failures += result != 0; }

    OutputterObj& out_;
    Situation& s_;
    std::vector<EQName> names_;
};

// One serialising run as the processor makes it: initialise, begin, the
// events, final newline, end. Answers the bytes written.
struct OutputRun {
    OutputSituation situation;
    MemoryDataLine line{"~OUTPUT"};
    OutputDefinition definition;
    int result = 0;  // nonzero when some event or the end failed

    OutputRun& set(int code, const char* value)
    {
        definition.setStringItem(situation, code, Str(value), 0);
        return *this;
    }
    OutputRun& method(const char* name)
    {
        definition.setNameItem(situation, XSLA_METHOD, makeName(name), 0);
        return *this;
    }
    OutputRun& cdata(const std::string& qname, const std::string& uri = "")
    {
        definition.setNameItem(situation, XSLA_CDATA_SECTION_ELEMENTS, makeName(qname, uri), 0);
        return *this;
    }
    std::string run(const std::function<void(Events&)>& body, OutputRunInputs* inputs = nullptr)
    {
        OutputterObj out;
        result = out.initialise(situation, &line, &definition, inputs);
        result |= out.beginOutput(situation);
        Events events(out, situation);
        body(events);
        result |= events.failures;
        result |= out.writeFinalNewline(situation);
        result |= out.endOutput(situation);
        return line.written;
    }
};

// A SAX table that writes each callback as one line: "start a [x=1]",
// "ns p=urn", "nsh p=urn 1", "end a", "endns p", "chars t", "comment t",
// "pi t d", "startdoc", "enddoc".
struct SAXRecorder {
    std::vector<std::string> lines;
    Processor* lastProcessor = nullptr;

    static SAXHandler table(bool withHidden = true);
};

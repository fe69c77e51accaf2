// A processor on a recording situation for the processor tests, with
// stylesheets and documents served from memory and helpers that compile,
// parse and transform texts through the entry functions.
#pragma once

#include <memory>
#include <string>

#include "engine/base/holder.h"
#include "engine/tree/tree.h"
#include "engine/tree/vertex.h"
#include "engine/xslt/entries.h"
#include "engine/xslt/processor.h"
#include "tests/engine/xslt/checks_fixture.h"
#include "tests/support/memory_dataline.h"
#include "tests/support/recording_situation.h"

class ProcessorSituation : public RecordingSituation {
public:
    void createProcessor(Processor** out) override
    {
        *out = new Processor();
        setProcessor(*out);
        (*out)->attachSituation(*this, 1);
    }
};

struct Job {
    ProcessorSituation s;
    std::unique_ptr<Processor> p;

    Job()
    {
        Processor* made = nullptr;
        s.createProcessor(&made);
        p.reset(made);
    }

    // The stylesheet text as a compiled tree kept in p's data lines; null after an error.
    Tree* compile(const std::string& text, const char* name = "file:///t/main.xsl")
    {
        MemoryDataLine line(name, text);
        Tree* out = nullptr;
        engineCompileStylesheet(s, *p, line, out);
        return out;
    }

    // stylesheet over source through engineTransform; the output in out.
    std::uint32_t transform(const std::string& stylesheet, const std::string& source, std::string& out)
    {
        MemoryDataLine sheetLine("file:///t/main.xsl", stylesheet);
        MemoryDataLine sourceLine("file:///t/in.xml", source);
        MemoryDataLine outLine("file:///t/out.xml");
        const std::uint32_t code = engineTransform(s, *p, sheetLine, sourceLine, outLine);
        out = outLine.written;
        return code;
    }

    // "code arg1" of the first error, "" when there was none.
    std::string error() const
    {
        for (const RecordedMessage& m : s.messages)
            if (m.type == MT_ERROR)
                return std::to_string(m.code) + (m.arg1.empty() ? "" : " " + m.arg1);
        return "";
    }
};

inline const Element* firstElement(const Daddy& daddy)
{
    for (int i = 0; i < daddy.children.count(); ++i)
        if (daddy.children.item(i)->kind() == VT_ELEMENT)
            return static_cast<const Element*>(daddy.children.item(i));
    return nullptr;
}

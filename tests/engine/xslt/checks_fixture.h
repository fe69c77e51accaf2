// Builds stylesheet trees for the check tests: a stylesheet Tree with the
// stylesheet layer's hooks, read through the tree builder from text, and the
// first error of the build as text.
#pragma once

#include <memory>
#include <string>

#include "engine/base/xslcodes.h"
#include "engine/tree/tree.h"
#include "engine/tree/treebuilder.h"
#include "engine/tree/vertex.h"
#include "engine/xslt/stylesheethooks.h"
#include "tests/support/memory_dataline.h"
#include "tests/support/recording_situation.h"

inline const char kSheetBase[] = "file:///sheets/main.xsl";

struct Sheet {
    RecordingSituation s;
    std::unique_ptr<Tree> t;
    int result = -1;

    explicit Sheet(const std::string& bytes)
    {
        t = std::make_unique<Tree>(Str(kSheetBase), 1);
        t->setHooks(StylesheetHooks::instance());
        MemoryDataLine line("main.xsl", bytes);
        TreeBuilder builder(s);
        Str base(kSheetBase);
        result = builder.parseDataLine(s, t.get(), &line, &base);
    }

    // "code arg1 arg2" of the first error, "" when there was none.
    std::string error() const
    {
        for (const RecordedMessage& m : s.messages)
            if (m.type == MT_ERROR)
                return std::to_string(m.code) + (m.arg1.empty() ? "" : " " + m.arg1) + (m.arg2.empty() ? "" : " " + m.arg2);
        return "";
    }
    const RecordedMessage* firstError() const
    {
        for (const RecordedMessage& m : s.messages)
            if (m.type == MT_ERROR)
                return &m;
        return nullptr;
    }

    // The element at a path of child indexes from the root.
    Element* at(std::initializer_list<int> path) const
    {
        Vertex* v = &t->getRoot();
        for (int i : path)
            v = toD(v)->children.item(i);
        return toE(v);
    }
};

// The XSLT namespace declaration for xsl: and a stylesheet element around body.
inline std::string xslns() { return std::string("xmlns:xsl='") + kXsltNamespace + "'"; }
inline std::string sheet(const std::string& body, const std::string& version = "1.0")
{
    return "<xsl:stylesheet " + xslns() + " version='" + version + "'>" + body + "</xsl:stylesheet>";
}

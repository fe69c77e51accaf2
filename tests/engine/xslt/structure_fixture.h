// Compiles stylesheets for the structure tests through the stylesheet
// factory, with the modules they import and include served from memory by
// URI, and reads source documents to choose rules for.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "engine/tree/clist.h"
#include "engine/tree/tree.h"
#include "engine/tree/vertex.h"
#include "engine/xslt/stylesheet.h"
#include "engine/xslt/stylesheethooks.h"
#include "tests/support/memory_dataline.h"
#include "tests/support/recording_situation.h"

inline const char kMainSheet[] = "file:///s/main.xsl";

inline std::string xslNamespace() { return std::string("xmlns:xsl='") + kXsltNamespace + "'"; }
// A stylesheet element around body; extra goes into its start tag.
inline std::string module(const std::string& body, const std::string& extra = "")
{
    return "<xsl:stylesheet " + xslNamespace() + " version='1.0' " + extra + ">" + body + "</xsl:stylesheet>";
}

struct Compiled {
    RecordingSituation s;
    std::unique_ptr<Tree> t;
    Stylesheet* sheet = nullptr;
    int result = -1;

    // Reads main (named name) with files served by absolute URI.
    explicit Compiled(const std::string& main, std::map<std::string, std::string> files = {},
                      StylesheetHooks* hooks = nullptr, int xmlStylesheet = 0, const char* name = kMainSheet)
    {
        s.resources = std::move(files);
        t.reset(Stylesheet::createTree(Str(name), hooks));
        t->xmlStylesheetWrapper = static_cast<std::uint32_t>(xmlStylesheet);
        sheet = Stylesheet::of(*t);
        MemoryDataLine line(name, main);
        result = t->parse(s, &line);
    }

    // "code arg1 arg2" of the first message of that type, "" when none.
    std::string first(int type = MT_ERROR) const
    {
        for (const RecordedMessage& m : s.messages)
            if (m.type == type)
                return std::to_string(m.code) + (m.arg1.empty() ? "" : " " + m.arg1) +
                       (m.arg2.empty() ? "" : " " + m.arg2);
        return "";
    }
    const RecordedMessage* firstOf(int type) const
    {
        for (const RecordedMessage& m : s.messages)
            if (m.type == type)
                return &m;
        return nullptr;
    }
    QName name(const char* local, const char* uri = nullptr)
    {
        QName q;
        q.local = t->cstrToId(local);
        if (uri)
            q.uri = t->cstrToId(uri);
        return q;
    }
};

// The text of a template's first child, which the tests use as its label.
inline std::string label(const Element* e)
{
    if (!e)
        return "none";
    for (int i = 0; i < e->children.count(); ++i)
        if (e->children.item(i)->kind() == VT_TEXT) {
            const Str& text = toText(e->children.item(i))->textStr();
            return std::string(static_cast<const char*>(text), static_cast<std::size_t>(text.length()));
        }
    return "";
}

// A source document read from text.
struct Source {
    std::unique_ptr<Tree> t;
    Source(Situation& s, const std::string& text)
    {
        t = std::make_unique<Tree>(Str("file:///s/doc.xml"), 0);
        MemoryDataLine line("file:///s/doc.xml", text);
        t->parse(s, &line);
    }
    // The first element of that local name in document order.
    Element* find(const char* local)
    {
        Element* found = nullptr;
        walkSubtree(&t->getRoot(), WALK_NO_NAMESPACES, false, [&](Vertex* v, bool entering) {
            if (entering && v->kind() == VT_ELEMENT && t->idToStr(toE(v)->name.local) == local) {
                found = toE(v);
                return 1;
            }
            return 0;
        });
        return found;
    }
};

// The label of the rule chosen for node (see Stylesheet::findBestRule).
inline std::string chosen(Compiled& c, Vertex* node, const QName* mode = nullptr, int applyImports = 0,
                          const SubtreeInfo* module = nullptr)
{
    Context context(reinterpret_cast<NodeHandle>(node));
    context.set(reinterpret_cast<NodeHandle>(node));
    XSLElement* out = nullptr;
    if (c.sheet->findBestRule(c.s, context, mode, applyImports, module, out))
        return "error";
    return label(out);
}

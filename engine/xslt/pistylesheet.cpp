// The stylesheet made for a source's xml-stylesheet references: one
// xsl:import per reference, read from a data line over the generated text.
#include "engine/base/dataline.h"
#include "engine/base/situation.h"
#include "engine/tree/tree.h"
#include "engine/xslt/entries.h"
#include "engine/xslt/processor.h"

namespace {

// A reading line over a text it holds.
class PrivPIDataLine : public DataLine {
public:
    explicit PrivPIDataLine(const DStr& text) : text_(text) {}
    int close(Situation&) override { return 0; }
    int save(Situation&, const char*, int) override { return 1; }
    int get(Situation&, char* buffer, int size) override
    {
        const int left = text_.length() - position_;
        const int n = left < size ? left : size;
        if (n > 0) {
            const char* from = text_;
            for (int i = 0; i < n; ++i)
                buffer[i] = from[position_ + i];
        }
        position_ += n > 0 ? n : 0;
        buffer[n > 0 ? n : 0] = 0;
        return n > 0 ? n : 0;
    }

private:
    Str text_;
    int position_ = 0;
};

// The reference inside an apostrophe-delimited attribute: the characters
// that would end it or change it on reading become character references.
void appendEscapedHref(DStr& out, const Str& href)
{
    const char* p = href;
    for (int i = 0, n = href.length(); i < n; ++i) {
        switch (p[i]) {
        case '&': out += "&#38;"; break;
        case '<': out += "&#60;"; break;
        case '"': out += "&#34;"; break;
        case '\'': out += "&#39;"; break;
        case '\t': out += "&#9;"; break;
        case '\r': out += "&#13;"; break;
        case '\n': out += "&#10;"; break;
        default: out += p[i];
        }
    }
}

}  // namespace

int engineLoadPIStylesheet(Situation& situation, Processor& processor, DataLine& source)
{
    if (!processor.references_.count()) {
        situation.reportMessage(MT_ERROR, 106, Str("No xml-stylesheet processing instructions found."), Str());
        return 1;
    }
    DStr text("<?xml version='1.0' encoding='UTF-8'?>\n<xsl:stylesheet version='1.0' xmlns:xsl='");
    text += kXsltNamespace;
    text += "'>\n";
    for (int i = 0; i < processor.references_.count(); ++i) {
        text += "<xsl:import href='^^";
        appendEscapedHref(text, *processor.references_[i]);
        text += "' />\n";
    }
    text += "</xsl:stylesheet>";
    PrivPIDataLine line(text);
    line.setName(source.getName().length() ? source.getName() : Str("~XSL"));
    Tree* tree = nullptr;
    if (processor.loadTree(situation, line, true, tree, 1))
        return 1;
    processor.installStylesheet(*tree);
    return 0;
}

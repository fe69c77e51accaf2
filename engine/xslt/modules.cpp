// Imports and includes: resolving and opening the reference, reading the
// module's tree, checking its stylesheet element, and copying its content
// into the stylesheet tree through an outputter and the tree builder.
#include "engine/xslt/modules.h"

#include <cstring>

#include "engine/base/dataline.h"
#include "engine/base/holder.h"
#include "engine/base/situation.h"
#include "engine/base/uri.h"
#include "engine/base/xslcodes.h"
#include "engine/output/outputter.h"
#include "engine/tree/tree.h"
#include "engine/tree/treebuilder.h"
#include "engine/tree/vertex.h"
#include "engine/xslt/listparsers.h"
#include "engine/xslt/processor.h"
#include "engine/xslt/stylesheethooks.h"

// With a processor the tree is kept by the processor and owned stays 0; without one it is parsed
// here and owned becomes 1, so the caller must delete it. Either way line is taken over and
// closed, and tree is null on failure.
int StylesheetHooks::readModuleTree(Situation& situation, DataLine* line, const Str& uri, Tree*& tree, int& owned)
{
    tree = nullptr;
    owned = 0;
    if (Processor* processor = situation.getProcessor())
        return processor->readModuleTree(situation, line, uri, tree);
    Holder<DataLine> lineHolder(line);
    Holder<Tree> loaded(new Tree(uri, 0));
    // The stylesheet's own parse goes on after this one.
    const int running = situation.isParseRunning();
    int failed;
    {
        TreeBuilder builder(situation);
        try {
            failed = builder.parseDataLine(situation, loaded.get(), line, &uri);
        } catch (...) {
            situation.setParseRunning(running);
            throw;
        }
    }
    situation.setParseRunning(running);
    if (line->close(situation))
        failed = 1;
    if (failed)
        return 1;
    tree = loaded.release();
    owned = 1;
    return 0;
}

namespace {

int reportAt(Situation& situation, Vertex& vertex, int code, const Str& arg1)
{
    vertex.report(situation, MT_ERROR, code, arg1, Str());
    return 1;
}

// The value of the element's attribute in no namespace named local, or null.
const Attribute* plainAttribute(const Element& element, const char* local)
{
    for (int i = 0; i < element.atts.count(); ++i) {
        const Attribute* a = element.atts.att(i);
        if (a->name.uri == kNoNameId && element.tree->idToStr(a->name.local) == local)
            return a;
    }
    return nullptr;
}

int moduleDepth(const Tree& tree)
{
    // Counts the links back to the main module, which has depth 0: a module imported by an import
    // of the main module gives 2 while it is being built.
    int depth = 0;
    for (const SubtreeInfo* m = tree.getCurrentModule(); m && m->previous; m = m->previous)
        ++depth;
    return depth;
}

// Copies the module's content (steps after the element's removal): the
// module is started, the builder attached, the prefix lists applied and the
// children copied with the module's own version and xml:space in force.
int copyModule(Situation& situation, Tree& tree, TreeBuilder& builder, Tree& loaded, Element& top, int op,
               const Str& absolute)
{
    const Str& base = loaded.module(0)->baseURI;
    // Checked before startModule: at depth 63 one more module may start, at 64 it is error 45.
    // This also ends a chain of modules that include each other.
    if (moduleDepth(tree) >= kMaxModuleDepth) {
        situation.reportMessage(MT_ERROR, 45, base, Str());
        return 1;
    }
    OutputterObj out;
    if (out.initialise(situation, nullptr, nullptr))
        return 1;
    if (tree.startModule(situation, base, op, 0))
        return 1;
    struct ModuleEnd {
        Tree& t;
        // Ends the module on each way out after startModule, also when the builder cannot be
        // attached.
        ~ModuleEnd() { t.endModule(); }
    } moduleEnd{tree};
    // top itself is not copied, so its namespaces are handed over here; the prefix lists below and
    // the children depend on them.
    if (builder.beginOutputSubtree(situation, &out, absolute, 1, &loaded, &top.namespaces()))
        return 1;
    // An exception passing through ends the whole build, which takes the
    // builder and the tree with it: only failures reported here unwind.
    int failed = 0;
    const char* const prefixLists[2] = {"exclude-result-prefixes", "extension-element-prefixes"};
    const int codes[2] = {XSLA_EXCLUDE_RESULT_PREFIXES, XSLA_EXTENSION_ELEMENT_PREFIXES};
    for (int i = 0; i < 2 && !failed; ++i)
        if (const Attribute* list = plainAttribute(top, prefixLists[i]))
            failed = parsePrefixList(situation, tree, list->textStr(), codes[i]);
    int space = 0, forwards = -1;
    if (top.kind() == VT_ELEMENT) {
        // forwards stays -1 when there is no version. The texts are compared byte by byte: "1.0"
        // gives 0, "1.1" and "2.0" give 1.
        if (const Attribute* version = plainAttribute(top, "version"))
            forwards = std::strcmp(version->text(), "1.0") > 0 ? 1 : 0;
        for (int i = 0; i < top.atts.count(); ++i) {
            const Attribute* a = top.atts.att(i);
            if (a->name.uri == loaded.standardName(STD_XML_NS) && loaded.idToStr(a->name.local) == "space")
                space = std::strcmp(a->text(), "preserve") == 0 ? 1 : 0;
        }
    }
    if (!failed) {
        // The settings hold for just the copied children and are popped when the copy returns a
        // failure too. isError catches an error that was reported without a failing return.
        builder.pushModuleSettings(space, forwards);
        failed = top.children.copy(situation, out) || situation.isError();
        builder.popModuleSettings();
    }
    if (builder.endOutputSubtree(situation, &out, 1))
        failed = 1;
    return failed || situation.isError() ? 1 : 0;
}

}  // namespace

// The reference is resolved, opened, read and checked while element still exists, so that errors
// can be reported at it; only then is it destroyed and the content copied under its parent. A
// failure in the copy therefore leaves the element already gone.
int loadModule(Situation& situation, Tree& tree, XSLElement& element, TreeBuilder* builder)
{
    // Copied because element is destroyed before copyModule needs it.
    const int op = element.op;
    const Attribute* hrefAtt = element.atts.find(XSLA_HREF);
    const Str written = hrefAtt ? Str(hrefAtt->textStr()) : Str();
    // "^^" marks an xml-stylesheet reference only in the main module's
    // imports of the stylesheet made for such references.
    const bool xmlStylesheet = op == XSL_IMPORT && tree.xmlStylesheetWrapper && element.module == tree.module(0) &&
                               written.length() >= 2 && written[0] == '^' && written[1] == '^';
    Str href;
    // "^^a.xsl" gives "a.xsl"; the mark must go before the address is resolved.
    if (xmlStylesheet)
        href.assignBytes(static_cast<const char*>(written) + 2, written.length() - 2);
    else
        href = written;

    // The href's own module, when it has one, takes precedence over the element's as the source of
    // the base.
    Str base = (hrefAtt && hrefAtt->getModule() ? hrefAtt->getModule() : element.module)->baseURI;
    if (situation.getProcessor()) {
        Str mapped;
        tree.hooks().mapBaseURI(situation, base, mapped);
        base = mapped;
    }
    Str absolute;
    makeAbsoluteURI(situation, href, base, absolute);

    DataLine* line;
    if (xmlStylesheet) {
        line = situation.openExternalResource(absolute, ResourceKind::XmlStylesheet, nullptr, 0);
    } else {
        if (absolute.length() == 0)
            return reportAt(situation, element, 75, Str("href"));
        line = situation.openExternalResource(absolute, op == XSL_IMPORT ? ResourceKind::Import : ResourceKind::Include,
                                              nullptr, 0);
        situation.addInfo(op == XSL_IMPORT ? 1 : 2, absolute);
    }
    if (!line) {
        // Error 1 is added only when no error stands in the situation yet.
        if (!situation.isError())
            reportAt(situation, element, 1, Str());
        return 1;
    }
    if (!builder) {
        // readModuleTree would have taken over the line; leaving before that call means deleting
        // it here.
        delete line;
        return reportAt(situation, element, 1, Str());
    }

    Tree* read = nullptr;
    int owned = 0;
    StylesheetHooks* hooks = dynamic_cast<StylesheetHooks*>(&tree.hooks());
    const int readFailed = hooks ? hooks->readModuleTree(situation, line, absolute, read, owned)
                                 : StylesheetHooks::instance().readModuleTree(situation, line, absolute, read, owned);
    if (readFailed)
        return 1;
    // The holder deletes the tree only if owned is set; otherwise the processor keeps it.
    Holder<Tree> loaded(read, owned != 0);

    // A stylesheet element needs a version attribute in no namespace, else error 8. Without such
    // an element, a version attribute in the XSLT namespace makes the whole document the content,
    // copied from its root; with neither it is error 80.
    Element* top = Tree::findStylesheet(&loaded->getRoot());
    if (top) {
        if (!tree.hasVersionAtt(*loaded, 0))
            return reportAt(situation, element, 8, Str());
    } else if (tree.hasVersionAtt(*loaded, STD_XSLT_NS)) {
        top = &loaded->getRoot();
    } else {
        return reportAt(situation, element, 80, xmlStylesheet ? href : written);
    }

    // The element goes; its parent receives the module's content.
    Daddy* parent = element.parent;
    // The situation and the tree move to the parent before element is freed, so that neither goes
    // on pointing at it.
    situation.setCurrentVertexAndFile(parent);
    tree.setCurrentParent(parent);
    // Saved first, as the slot is removed only after the element is destroyed; element must not be
    // used below.
    const std::uint32_t index = element.index;
    destroyVertex(&element);
    parent->children.removeVertex(static_cast<int>(index));

    // Raised before the copy when a whole document is taken over, and withdrawn below if that copy
    // fails.
    if (top->kind() == VT_ROOT)
        tree.simplifiedPending = 1;
    const int failed = copyModule(situation, tree, *builder, *loaded, *top, op, absolute);
    if (failed)
        tree.simplifiedPending = 0;
    return failed;
}

// Reading the trees of a job: stylesheets and sources through data lines,
// documents asked for by document() (each read once per run), and the
// installation of the job's trees.
#include "engine/base/dataline.h"
#include "engine/base/situation.h"
#include "engine/base/uri.h"
#include "engine/tree/tree.h"
#include "engine/tree/vertex.h"
#include "engine/xslt/processor.h"
#include "engine/xslt/stylesheet.h"
#include "engine/xslt/stylesheethooks.h"
#include "engine/xslt/variables.h"

namespace {

// A new tree for a document the processor reads: the stylesheet layer's
// hooks route the builder's calls (current builder, xml-stylesheet
// references) to the processor.
Tree* newDocumentTree(const Str& name)
{
    Tree* tree = new Tree(name, 0);
    tree->setHooks(StylesheetHooks::instance());
    return tree;
}

}  // namespace

// Common path of the loaders that are given a line: parse, close, check a stylesheet's version,
// then file the tree in dataLines_. out stays null unless all of it succeeds, and the holder
// deletes a tree that fails. The line stays the caller's.
int Processor::loadTree(Situation& situation, DataLine& line, bool isStylesheet, Tree*& out, std::uint32_t wrapper)
{
    out = nullptr;
    Holder<Tree> tree(isStylesheet ? Stylesheet::createTree(line.getName()) : newDocumentTree(line.getName()));
    tree->xmlStylesheetWrapper = wrapper;
    int failed = tree->parse(situation, &line);
    // The line is closed after a failed parse too, and a failing close rejects a tree that parsed
    // well.
    if (line.close(situation))
        failed = 1;
    if (failed)
        return 1;
    if (isStylesheet && Stylesheet::checkVersion(situation, *tree, line.getName()))
        return 1;
    // out is taken before release() empties the holder. dataLines_ gets null for the line, which
    // belongs to the caller.
    out = tree.get();
    dataLines_.add(situation, nullptr, tree.release(), isStylesheet ? 1 : 0);
    return 0;
}

int Processor::readTreeFromDataLine(Situation& situation, Tree*& slot, DataLine& line, const Str& name,
                                    int isStylesheet)
{
    line.setName(name);
    return loadTree(situation, line, isStylesheet != 0, slot);
}

// Takes over line and reads the module as a plain document tree (isStylesheet 0), so the version
// check is left to loadModule. The tree is kept in dataLines_, so the caller must not delete it.
int Processor::readModuleTree(Situation& situation, DataLine* line, const Str& uri, Tree*& out)
{
    Holder<DataLine> owned(line);
    // The including stylesheet's parse goes on after this one.
    struct Outer {
        Processor& p;
        Situation& s;
        TreeBuilder* builder;
        int running;
        // The nested parse may change the current builder and the running flag; both are put back
        // on success, failure and exception alike.
        ~Outer()
        {
            p.currentBuilder_ = builder;
            s.setParseRunning(running);
        }
    } outer{*this, situation, currentBuilder_, situation.isParseRunning()};
    return readTreeFromDataLine(situation, out, *line, uri, 0);
}

// Renews together what depends on the stylesheet: the variables list, the root's owner, then keys
// and formats, whose old set is freed before the new one is made.
void Processor::installStylesheet(Tree& tree)
{
    stylesheetTree_ = &tree;
    vars_.assign(new VarsList(tree), true);
    rootOwner_.assign(new ElementOwner(tree.getRoot()), true);
    freeKeysAndFormats();
    makeKeysAndFormats();
}

int Processor::loadFromDataLine(Situation& situation, DataLine& line, bool isStylesheet)
{
    Tree* tree = nullptr;
    if (loadTree(situation, line, isStylesheet, tree))
        return 1;
    if (isStylesheet)
        installStylesheet(*tree);
    else
        sourceTree_ = tree;
    return 0;
}

int Processor::parseToTree(Situation& situation, DataLine& line, bool isStylesheet, Tree*& out)
{
    return loadTree(situation, line, isStylesheet, out);
}

int Processor::loadStylesheetAndSource(Situation& situation, DataLine& stylesheet, DataLine& source)
{
    Tree* sheet = nullptr;
    // The source goes straight into sourceTree_, which loadTree nulls first: a failing source
    // leaves it null, while a failing stylesheet leaves it as it was, because the source is then
    // not read. Installation waits until both have loaded.
    if (loadTree(situation, stylesheet, true, sheet) || loadTree(situation, source, false, sourceTree_))
        return 1;
    installStylesheet(*sheet);
    return 0;
}

int Processor::readTreeFromURI(Situation& situation, Tree*& out, const Str& uri, const SubtreeInfo* base,
                               int isStylesheet, int silent)
{
    out = nullptr;
    // Without a base the main module of the installed stylesheet serves; without a stylesheet
    // either, uri is resolved against an empty base.
    if (!base && stylesheetTree_)
        base = stylesheetTree_->module(0);
    Str absolute;
    makeAbsoluteURI(situation, uri, base ? static_cast<const char*>(base->baseURI) : "", absolute);
    // One tree per document and kind in a run, found without the fragment.
    Str key = absolute;
    // Cut at the first '#': "a.xml#x" and "a.xml#y" both give the key "a.xml" and so share one
    // tree.
    for (int i = 0, n = absolute.length(); i < n; ++i)
        if (absolute[i] == '#') {
            key.assignBytes(absolute, i);
            break;
        }
    if (Tree* known = documents_.find(key, isStylesheet)) {
        out = known;
        return 0;
    }
    if (absolute.length() == 0) {
        // silent suppresses the message, not the failure.
        if (!silent)
            situation.reportMessage(MT_ERROR, 75, Str("document() URI"), Str());
        return 1;
    }
    // A copy, since the parse may change the situation's current file. It is declared before
    // restore, whose destructor still reads it through a reference.
    const Str file = situation.getCurrentFile();
    const std::uint32_t line = situation.getCurrentLine(), column = situation.getCurrentColumn();
    struct Restore {
        Situation& s;
        const Str& file;
        std::uint32_t line, column;
        ~Restore()
        {
            s.setCurrentFile(file);
            s.setCurrentLine(line);
            s.setCurrentColumn(column);
        }
    } restore{situation, file, line, column};
    Holder<DataLine> opened(situation.openExternalResource(key, ResourceKind::Document, nullptr, silent));
    if (!opened.get())
        return 1;
    Holder<Tree> tree(isStylesheet ? Stylesheet::createTree(key) : newDocumentTree(key));
    int failed = tree->parse(situation, opened.get());
    if (opened->close(situation))
        failed = 1;
    if (failed)
        return 1;
    tree->generateIdNumber = nextTreeNumber();
    out = tree.get();
    // Unlike in loadTree the line was opened here, so dataLines_ receives it along with the tree.
    dataLines_.add(situation, opened.release(), tree.release(), isStylesheet ? 1 : 0);
    dataLines_.last()->situation = nullptr;  // closed already
    documents_.add(key, isStylesheet, out);
    // Source documents alone are stripped, and only when first read, because later requests are
    // answered from documents_.
    if (!isStylesheet && stripSourceSpace(situation, *out))
        return 1;
    return 0;
}

const SubtreeInfo* Processor::getVertexModule(Situation&, const Vertex& vertex) const
{
    return vertex.getModule();
}

void Processor::mapBaseURI(Situation&, const Str& base, Str& out) const
{
    out = base;
}

int Processor::setSourceTree(Situation& situation, Tree* tree)
{
    // A null tree is error 1 and leaves the present source in place.
    if (!tree) {
        situation.reportMessage(MT_ERROR, 1, Str(), Str());
        return 1;
    }
    sourceTree_ = tree;
    return 0;
}

int Processor::setStylesheetTree(Situation& situation, Tree* tree)
{
    if (!tree) {
        situation.reportMessage(MT_ERROR, 1, Str(), Str());
        return 1;
    }
    installStylesheet(*tree);
    return 0;
}

// The processor's life cycle: construction, the cleanup after every run, the
// data lines that own the trees it reads, and the run's document index.
#include "engine/xslt/processor.h"

#include "engine/base/dataline.h"
#include "engine/base/situation.h"
#include "engine/output/outputter.h"
#include "engine/tree/tree.h"
#include "engine/xpath/expression.h"
#include "engine/xslt/variables.h"

// Holds the trees a run reads and releases the run's state when it ends. Each tree sits with its
// data line in an item that owns both, while the document index points at the same trees without
// owning them, which is why the index is emptied before the items are deleted. cleanupAfterRun
// works through the per-run state and leaves the processor ready for another job; the destructor
// calls it too when something of a run is left.
DataLineItem::~DataLineItem()
{
    Holder<DataLine> ownedLine(line);
    Holder<Tree> ownedTree(tree);
    if (line && situation)
        line->close(*situation);
}

int DataLinesList::add(Situation& situation, DataLine* line, Tree* tree, int kind)
{
    Holder<DataLine> ownedLine(line);
    Holder<Tree> ownedTree(tree);
    // Made with null pointers because the holders still own line and tree: if this allocation
    // throws, they delete both, and afterwards release() hands each over without a moment of two
    // owners.
    auto* item = new DataLineItem(nullptr, nullptr, kind, &situation);
    item->line = ownedLine.release();
    item->tree = ownedTree.release();
    appendOwned(item);
    return 0;
}

namespace {

std::uint32_t hashText(const Str& text, int kind)
{
    // FNV-1a over the bytes and the kind.
    std::uint32_t h = 2166136261u ^ static_cast<std::uint32_t>(kind);
    const char* p = text;
    for (int i = 0, n = text.length(); i < n; ++i) {
        h ^= static_cast<unsigned char>(p[i]);
        h *= 16777619u;
    }
    return h;
}

}  // namespace

DocumentIndex::~DocumentIndex()
{
    entries_.freeAll();
}

Tree* DocumentIndex::find(const Str& uri, int kind) const
{
    const int n = slots_.count();
    if (!n)
        return nullptr;
    const std::uint32_t h = hashText(uri, kind);
    // The slot count is a power of two, so the mask picks the start slot: with 16 slots a hash of
    // 35 starts at 3. add keeps at least half of the slots free, so the probe ends at a null one.
    for (int i = static_cast<int>(h & static_cast<std::uint32_t>(n - 1));; i = (i + 1) & (n - 1)) {
        const Entry* e = slots_[i];
        if (!e)
            return nullptr;
        if (e->hash == h && e->kind == kind && e->uri == uri)
            return e->tree;
    }
}

void DocumentIndex::rehash(int slots)
{
    slots_.clear();
    for (int i = 0; i < slots; ++i)
        slots_.append(nullptr);
    for (int j = 0; j < entries_.count(); ++j) {
        Entry* e = entries_[j];
        int i = static_cast<int>(e->hash & static_cast<std::uint32_t>(slots - 1));
        while (slots_[i])
            i = (i + 1) & (slots - 1);
        slots_[i] = e;
    }
}

void DocumentIndex::add(const Str& uri, int kind, Tree* tree)
{
    Entry* e = new Entry;
    e->uri = uri;
    e->kind = kind;
    e->hash = hashText(uri, kind);
    e->tree = tree;
    entries_.appendOwned(e);
    // The new entry is already counted: the ninth gives 18 > 16, the table grows to 32 slots and
    // rehash places it along with the others.
    if (entries_.count() * 2 > slots_.count())
        rehash(slots_.count() ? slots_.count() * 2 : 16);
    else {
        const int n = slots_.count();
        int i = static_cast<int>(e->hash & static_cast<std::uint32_t>(n - 1));
        while (slots_[i])
            i = (i + 1) & (n - 1);
        slots_[i] = e;
    }
}

void DocumentIndex::clear()
{
    entries_.freeAll();
    slots_.clear();
}

Processor::Processor() = default;

Processor::~Processor()
{
    // State 2 alone is not enough, as variables, outputters or modes may have been made since the
    // last cleanup. A processor that never ran has state 0 and is cleaned up here as well.
    if (cleanupState_ != 2 || vars_.get() || outputters_.count() || modes_.count())
        cleanupAfterRun(nullptr);
    freeDataLines(nullptr);
}

void Processor::attachSituation(Situation& situation, int notOwned)
{
    situation_ = &situation;
    situationNotOwned_ = notOwned;
}

int Processor::freeDataLines(Situation* situation)
{
    // Items keep the situation they were made with for closing their line.
    (void)situation;
    documents_.clear();
    dataLines_.freeAll();
    return 0;
}

void Processor::reset()
{
    sourceTree_ = nullptr;
    stylesheetTree_ = nullptr;
}

void Processor::freeRunState()
{
    vars_.reset();
    rootOwner_.reset();
    freeKeysAndFormats();
}

void Processor::cleanupAfterRun(Situation* situation)
{
    cleanupState_ = 1;
    sourceTree_ = nullptr;
    stylesheetTree_ = nullptr;
    freeRunState();
    freeDataLines(situation);
    for (int i = 0; i < modes_.count(); ++i)
        delete modes_[i];
    modes_.clear();
    outputters_.freeAll();
    targets_.clear();
    stripped_.clear();
    if (situation)
        situation->clearError();
    arena_.freeAll();
    queryFlag_ = 0;
    references_.freeAll();
    // Number 1 belongs to the stylesheet tree, so the next run counts from 2 again. prefixCounter_
    // is deliberately not part of this cleanup.
    treeCounter_ = 2;
    cleanupState_ = 2;
}

void Processor::pushMode(QName* mode)
{
    // A failed append throws with the name still the caller's.
    modes_.append(mode);
}

void Processor::popMode()
{
    if (!modes_.count())
        return;
    // A null entry stands for no mode, and deleting it does nothing.
    delete modes_.last();
    modes_.removeLast();
}

const QName* Processor::getCurrentMode() const
{
    return modes_.count() ? modes_.last() : nullptr;
}

void Processor::makeNamespacePrefix(Str& out)
{
    DStr text("ns_");
    text += static_cast<int>(prefixCounter_++);
    out = text;
}

void Processor::addStylesheetReference(const Str& href)
{
    references_.appendOwned(new Str(href));
}

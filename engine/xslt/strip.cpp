// Whitespace stripping of source trees by the stylesheet's xsl:strip-space
// and xsl:preserve-space tests. A tree this job did not read (a parsed
// source shared between jobs) is stripped in a copy made for the run, so
// that no later run sees what this one removed.
#include "engine/base/situation.h"
#include "engine/output/outputter.h"
#include "engine/tree/idindex.h"
#include "engine/tree/tree.h"
#include "engine/tree/treebuilder.h"
#include "engine/tree/vertex.h"
#include "engine/xslt/processor.h"
#include "engine/xslt/stylesheet.h"

namespace {

// Whether an element of that name loses its whitespace-only text children:
// a strip test matches and no preserve test of higher precedence (a
// smaller number), or of equal precedence and a score not below, does.
bool strips(const Stylesheet& sheet, const EQName& name)
{
    std::uint32_t stripPrecedence = 0, preservePrecedence = 0;
    int stripScore = 0, preserveScore = 0;
    if (!sheet.findStripSpaceRule(name, stripPrecedence, stripScore))
        return false;
    if (!sheet.findPreserveSpaceRule(name, preservePrecedence, preserveScore))
        return true;
    if (preservePrecedence != stripPrecedence)
        return preservePrecedence > stripPrecedence;
    return preserveScore < stripScore;
}

}  // namespace

int Processor::stripSourceSpace(Situation& situation, Tree& tree)
{
    if (situation.hasFlag(0x8) || tree.whitespaceStripped || !stylesheetTree_)
        return 0;
    Stylesheet* sheet = Stylesheet::of(*stylesheetTree_);
    if (!sheet || (!sheet->hasAnyStripSpace() && !sheet->hasAnyPreserveSpace()))
        return 0;
    Tree* target = &tree;
    bool ownTree = false;
    for (int i = 0; i < dataLines_.count() && !ownTree; ++i)
        ownTree = dataLines_[i]->tree == &tree;
    if (!ownTree) {
        for (int i = 0; i < stripped_.count(); ++i)
            if (stripped_[i] == &tree)
                return 0;
        // The run's own copy, which the data lines free at its end.
        Holder<Tree> copy(new Tree(tree.getName(), 0));
        copy->generateIdNumber = tree.generateIdNumber;
        Holder<TreeBuilder> builder(new TreeBuilder(situation));
        OutputterObj out;
        if (out.initialise(situation, nullptr, nullptr) ||
            builder->attachToOutputter(situation, copy.get(), &out, SAX_FRAGMENT_BUILDER) ||
            tree.getRoot().copy(situation, out) || out.endOutput(situation))
            return 1;
        if (const IdIndex* ids = tree.idIndex()) {
            copy->setIdIndex(new IdIndex(*ids));
            copy->idIndex()->build(*copy);
        }
        target = copy.get();
        dataLines_.add(situation, nullptr, copy.release(), 0);
        stripped_.append(&tree);
        if (sourceTree_ == &tree)
            sourceTree_ = target;
    }
    if (stripSpace(situation, target->getRoot()))
        return 1;
    target->whitespaceStripped = 1;
    return 0;
}

int Processor::stripSpace(Situation& situation, Daddy& top)
{
    (void)situation;
    Stylesheet* sheet = stylesheetTree_ ? Stylesheet::of(*stylesheetTree_) : nullptr;
    if (!sheet)
        return 0;
    // Depth first without recursion: documents may nest very deep.
    List<Daddy*> pending{4};
    pending.append(&top);
    while (pending.count()) {
        Daddy* daddy = pending.last();
        pending.removeLast();
        if (daddy->kind() == VT_ELEMENT) {
            auto* element = static_cast<Element*>(daddy);
            if (!element->preserveSpace()) {
                element->tree->expandQName(element->name, scratchName_);
                if (strips(*sheet, scratchName_))
                    daddy->children.strip();
            }
        }
        for (int i = daddy->children.count() - 1; i >= 0; --i) {
            Vertex* child = daddy->children.item(i);
            if (child->isElementKind())
                pending.append(static_cast<Daddy*>(child));
        }
    }
    return 0;
}

// The tree builder's side of the output chain: the SAXHandler table through
// which an outputter's events build vertices, and attaching to outputters
// for result-tree fragments and for the copied elements of imported modules.
#include <cstdint>

#include "engine/base/situation.h"
#include "engine/tree/outputevents.h"
#include "engine/tree/tree.h"
#include "engine/tree/treebuilder.h"

namespace {

// Lets a TreeBuilder receive an outputter's events: the callbacks of a shared SAXHandler table
// turn their user data back into the builder and call its building methods. The builder attaches
// either to a whole tree or, between beginOutputSubtree and endOutputSubtree, to a part of the
// current one, with an event source, a base URI and optionally a prefix scope stacked for that
// time. These stacks are unwound on failure as well.
TreeBuilder& builder(void* userData) { return *static_cast<TreeBuilder*>(userData); }

}  // namespace

void TreeBuilder::onOutputStartDocument(void* self, Processor*)
{
    TreeBuilder& b = builder(self);
    if (!b.situation_->isError())
        b.namespaceCounts_.append(0);
}

void TreeBuilder::onOutputEndDocument(void* self, Processor*)
{
    TreeBuilder& b = builder(self);
    // Text after the last element would otherwise stay pending, unseen.
    if (b.tree_)
        b.tree_->flushPendingText();
    // The bottom entry is never removed here, even when end events outnumber the starts.
    if (!b.situation_->isError() && b.namespaceCounts_.count() > 1)
        b.namespaceCounts_.removeLast();
}

const SAXHandler& TreeBuilder::outputEventTable()
{
    // The entries are positional and must follow the member order of SAXHandler. One static table
    // serves all builders, because the builder itself arrives as user data.
    static const SAXHandler table = {
        onOutputStartDocument,
        [](void* u, Processor*, const char* name, const char** attributes) {
            builder(u).startElement(nullptr, name, attributes);
        },
        [](void* u, Processor*, const char*) { builder(u).endElement(); },
        [](void* u, Processor*, const char* prefix, const char* uri) { builder(u).startNamespace(prefix, uri, 0); },
        [](void* u, Processor*, const char*) { builder(u).endNamespace(); },
        [](void* u, Processor*, const char* text) { builder(u).comment(text); },
        [](void* u, Processor*, const char* target, const char* data) { builder(u).processingInstruction(target, data); },
        [](void* u, Processor*, const char* text, std::int32_t length) { builder(u).characters(text, length); },
        onOutputEndDocument,
        [](void* u, Processor*, const char* prefix, const char* uri, std::uint32_t hidden) {
            builder(u).startNamespace(prefix, uri, hidden);
        },
        [](void* u, Processor*, const char* text, std::int32_t length) { builder(u).charactersUnescaped(text, length); },
    };
    return table;
}

int TreeBuilder::attachToOutputter(Situation& situation, Tree* tree, OutputterEvents* out, std::uint32_t kind)
{
    tree_ = tree;
    clearNameCache();
    dataLine_ = nullptr;
    out->setSAXHandler(&outputEventTable(), this, kind);
    return out->beginOutput(situation) ? 1 : 0;
}

int TreeBuilder::beginOutputSubtree(Situation& situation, OutputterEvents* out, const Str& base, int withPrefixScope,
                                    Tree* sourceTree, const NSList* sourceNamespaces)
{
    eventSources_.append(1);
    // The list holds a copy made for it, which popOutputSource deletes.
    baseURIs_.appendOwned(new Str(base));
    if (withPrefixScope && tree_->pushPrefixScope(situation, *sourceTree, *sourceNamespaces)) {
        // The scope was not pushed, so 0 keeps popOutputSource from removing one that belongs to
        // an outer level.
        popOutputSource(0);
        return 1;
    }
    out->setSAXHandler(&outputEventTable(), this, SAX_STYLESHEET_BUILDER);
    if (out->beginOutput(situation)) {
        // Everything pushed above is taken back here, so after an answer of 1 the caller must not
        // call endOutputSubtree.
        popOutputSource(withPrefixScope);
        return 1;
    }
    return 0;
}

// A failed end still returns the builder to the positions it had before.
int TreeBuilder::endOutputSubtree(Situation& situation, OutputterEvents* out, int withPrefixScope)
{
    int failed = out->endOutput(situation);
    // withPrefixScope must be the value given to beginOutputSubtree, or the tree's prefix scopes
    // no longer match the pushes.
    popOutputSource(withPrefixScope);
    return failed ? 1 : 0;
}

void TreeBuilder::popOutputSource(int withPrefixScope)
{
    eventSources_.removeLast();
    delete baseURIs_.last();
    baseURIs_.removeLast();
    if (withPrefixScope)
        tree_->popPrefixScope();
}

void TreeBuilder::charactersUnescaped(const char* text, int length)
{
    if (situation_->isError())
        return;
    // A text vertex of its own, joined with no escaped text on either side.
    tree_->flushPendingText();
    Text* made = nullptr;
    if (tree_->appendText(*situation_, text, length, &made) || !made)
        return;
    // The flag is added to the type code, whose other bits stay as they are.
    made->type |= VT_UNESCAPED_FLAG;
    // Without this second flush, characters that follow could join the marked vertex and count as
    // unescaped too.
    tree_->flushPendingText();
}

void TreeBuilder::pushModuleSettings(int preserveSpace, int forwardsCompatible)
{
    // Both stacks must keep the same depth, so the first push is undone when the second one
    // throws.
    xmlSpace_.append(preserveSpace);
    try {
        forwardsCompatible_.append(forwardsCompatible);
    } catch (...) {
        xmlSpace_.removeLast();
        throw;
    }
}

void TreeBuilder::popModuleSettings()
{
    if (xmlSpace_.count())
        xmlSpace_.removeLast();
    if (forwardsCompatible_.count())
        forwardsCompatible_.removeLast();
}

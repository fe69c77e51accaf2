// The import levels of a stylesheet: rule choice, named templates, the
// whitespace name tests and the numbering of import precedences.
#include "engine/xslt/structure.h"

#include <cstring>

#include "engine/base/situation.h"
#include "engine/tree/clist.h"
#include "engine/tree/domprovider.h"
#include "engine/tree/hooks.h"
#include "engine/tree/tree.h"
#include "engine/tree/vertex.h"
#include "engine/xslt/ruleindex.h"

// Answers which template rule, named template or whitespace test applies, by asking one import
// level first and then the levels it imports, depth first. A level that gives an answer ends the
// walk, so an imported level is heard only when those before it found nothing. Template matching
// narrows the candidates with a rule index built from the level's rules, then tests them from the
// last to the first. The numbering of precedences runs the other way, imports before their
// importer, and has to be done before the precedence reported for a whitespace test means
// anything.
bool matchSpaceName(const SpaceNameList& list, const EQName& name, int& score)
{
    score = -1000;
    bool matched = false;
    for (int i = 0; i < list.count(); ++i) {
        const EQName& test = *list[i];
        // A wildcard match does not end the scan, since a closer test may follow. For p:a, the
        // list "*", "p:*" raises the score from -1000 to -50 and then to -25; an exact p:a after
        // them would make it 0.
        if (test.local == "*") {
            int s;
            if (test.uri.length() == 0)
                s = -50;
            else if (test.uri == name.uri)
                s = -25;
            else
                continue;
            matched = true;
            if (s > score)
                score = s;
        } else if (test.uri == name.uri && test.local == name.local) {
            score = 0;
            return true;
        }
    }
    return matched;
}

// The lists hold pointers, so what they own is released here. Freeing the imports runs this
// destructor for each level below.
StylesheetStructure::~StylesheetStructure()
{
    delete index_;
    imports.freeAll();
    stripNames.freeAll();
    preserveNames.freeAll();
}

namespace {

bool sameMode(const QName* a, const QName* b)
{
    // With a null on either side the modes agree only if both are null: a rule without a mode does
    // not serve a named mode, nor the reverse. Prefixes play no part in the comparison below.
    if (!a || !b)
        return a == b;
    return a->uri == b->uri && a->local == b->local;
}

}  // namespace

namespace {

// The local name of an element or attribute node, for the rule index.
class NodeLocalName {
public:
    NodeLocalName(DOMProvider& provider, NodeHandle node, int type) : provider_(provider), node_(node)
    {
        // Other node types keep named false and text null, which leaves them the generic rules
        // alone.
        if (type != DOM_ELEMENT && type != DOM_ATTRIBUTE)
            return;
        named = true;
        // The provider is first asked for a name that needs no freeing. Only the fallback copy is
        // kept in copy_, and the destructor hands it back to the same provider.
        text = provider.getNodeNameLocalNoCopy(node);
        if (!text)
            text = copy_ = provider.getNodeNameLocal(node);
    }
    ~NodeLocalName()
    {
        if (copy_)
            provider_.freeName(node_, copy_);
    }
    // A copied object would free the same name a second time.
    NodeLocalName(const NodeLocalName&) = delete;
    NodeLocalName& operator=(const NodeLocalName&) = delete;

    bool named = false;         // only the name's rules and the generic ones can match
    const char* text = nullptr;  // null: not known, every rule is tested

private:
    DOMProvider& provider_;
    NodeHandle node_;
    char* copy_ = nullptr;
};

}  // namespace

int StylesheetStructure::findBestRule(Situation& situation, Context& context, const QName* mode, int skipOwnRules,
                                      XSLElement*& out)
{
    out = nullptr;
    // The skip holds for this level alone: the calls for the imports below pass 0, so their own
    // rules do take part.
    if (!skipOwnRules && rules.count()) {
        // A changed rule count is the only sign that the index is out of date. Rebuilding it also
        // drops the type answers remembered so far.
        if (!index_ || index_->ruleCount() != rules.count()) {
            delete index_;
            // Cleared first, so that if building the new index throws, the destructor does not
            // delete the old one again.
            index_ = nullptr;
            index_ = new RuleIndex(rules);
        }
        const NodeHandle node = context.current();
        DOMProvider& dom = domProviderOf(situation);
        const int type = dom.getNodeType(node);
        const List<int>& generic = index_->generic();
        const List<int>* named = nullptr;
        bool everyRule = false;
        // Only an even handle above 1 is taken as the address of a Vertex. Other handles must go
        // through the provider, because the cast below would be invalid for them.
        if (index_->hasNamed() && (type == DOM_ELEMENT || type == DOM_ATTRIBUTE) && node > 1 && !(node & 1)) {
            // A node of this engine's trees: its name id holds its text's hash.
            const Vertex* v = reinterpret_cast<const Vertex*>(node);
            const NameId id = v->getName().local;
            const Str& text = v->tree->idToStr(id);
            named = index_->namedById(id, text, text.length());
        } else if (index_->hasNamed()) {
            // The name may be freed when this block ends; after it only the list of rule numbers
            // is used, not the text.
            NodeLocalName local(dom, node, type);
            if (local.named && local.text)
                named = index_->named(local.text, static_cast<int>(std::strlen(local.text)));
            everyRule = local.named && !local.text;
        }
        // Both lists ascend like the rules: merged from their ends, the first
        // match is the last match of the highest priority.
        int n = named ? named->count() - 1 : -1, g = generic.count() - 1, all = rules.count() - 1;
        // Each turn takes the higher rule number left in the two lists. With named rules 2, 7 and
        // generic rules 3, 5 the order is 7, 5, 3, 2, and the loop ends when both lists are used
        // up.
        for (;;) {
            int i;
            if (everyRule) {
                if (all < 0)
                    break;
                i = all--;
            } else if (n >= 0 && (g < 0 || (*named)[n] > generic[g])) {
                i = (*named)[n--];
            } else if (g >= 0) {
                i = generic[g--];
            } else {
                break;
            }
            RuleItem* rule = rules[i];
            // Rules without a match pattern, or in another mode, are passed over before any
            // pattern is evaluated.
            if (!rule->match || !rule->match->expression() || !sameMode(rule->mode, mode))
                continue;
            // Patterns that test the type alone answer once per node type.
            int matched = node > 1 ? index_->typeAnswer(i, type) : -1;
            if (matched < 0) {
                matched = 0;
                // A nonzero return is an error, not a mismatch, and ends the whole search with out
                // still null; the match itself comes back in matched.
                if (rule->match->expression()->matchesPattern(situation, context, matched))
                    return 1;
                if (node > 1)
                    index_->rememberTypeAnswer(i, type, matched != 0);
            }
            if (matched) {
                out = rule->templ;
                return 0;
            }
        }
    }
    for (int i = 0; i < imports.count(); ++i) {
        if (imports[i]->findBestRule(situation, context, mode, 0, out))
            return 1;
        // A return of 0 also covers "no match", so out tells whether this import settled the
        // choice.
        if (out)
            return 0;
    }
    return 0;
}

XSLElement* StylesheetStructure::findRuleByName(const QName& name) const
{
    if (XSLElement* found = rules.findByName(name))
        return found;
    for (int i = 0; i < imports.count(); ++i)
        if (XSLElement* found = imports[i]->findRuleByName(name))
            return found;
    return nullptr;
}

int StylesheetStructure::findSpaceRule(int strip, const EQName& name, std::uint32_t& precedence, int& score) const
{
    // The nearest level wins whatever its score: a "*" here (-50) hides an exact name (0) in an
    // import. When nothing matches, precedence is left unchanged but score has been overwritten.
    if (matchSpaceName(strip ? stripNames : preserveNames, name, score)) {
        precedence = importPrecedence;
        return 1;
    }
    for (int i = 0; i < imports.count(); ++i)
        if (imports[i]->findSpaceRule(strip, name, precedence, score))
            return 1;
    return 0;
}

bool StylesheetStructure::hasSpaceNames(int strip) const
{
    if ((strip ? stripNames : preserveNames).count())
        return true;
    for (int i = 0; i < imports.count(); ++i)
        if (imports[i]->hasSpaceNames(strip))
            return true;
    return false;
}

void StylesheetStructure::assignPrecedences(std::uint32_t& counter)
{
    // The list holds the last import first, so it is walked backwards. If the main level imports A
    // and then B and counter is 65535, A gets 65535, B 65534 and the main level 65533, the
    // strongest of the three.
    for (int i = imports.count() - 1; i >= 0; --i)
        imports[i]->assignPrecedences(counter);
    importPrecedence = counter;
    // Stops at 0, because wrapping round would give the next level the largest number and so the
    // weakest precedence.
    if (counter)
        --counter;
    precedenceAssigned = 1;
}

int StylesheetStructure::countLevels() const
{
    // Starts at 1 for this level itself, so a level with two plain imports counts 3.
    int n = 1;
    for (int i = 0; i < imports.count(); ++i)
        n += imports[i]->countLevels();
    return n;
}

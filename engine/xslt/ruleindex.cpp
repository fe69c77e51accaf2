// The name index of an import level's rules.
#include "engine/xslt/ruleindex.h"

#include <cstring>

#include "engine/base/hashtable.h"
#include "engine/tree/tree.h"
#include "engine/tree/vertex.h"
#include "engine/xpath/expression.h"
#include "engine/xslt/compiledexpression.h"
#include "engine/xslt/rules.h"

namespace {

// The local name the last step of a location path tests, or null when the
// step tests anything else (a wildcard, a node type) or is no plain
// child or attribute step.
const Str* lastNameTest(const Expression& path, const Tree& tree)
{
    if (path.kind != EX_PATH || path.args.count() == 0)
        return nullptr;
    const Expression* last = path.args[path.args.count() - 1];
    const LocationStep* step = last->step;
    // Predicates and earlier steps play no part: "a[1]/b" is listed under b, because the index
    // only narrows the candidates and leaves the full match to its user.
    if (!step || step->nodeTest != NT_NAME || (step->axis != AXIS_CHILD && step->axis != AXIS_ATTRIBUTE))
        return nullptr;
    const Str& local = tree.idToStr(step->name.local);
    // A "*" fits any local name, so no single bucket could serve it.
    return local == "*" ? nullptr : &local;
}

// Whether the path matches a node by its type alone: one step without
// predicates on the child, attribute or root axis whose test is node(),
// text(), comment(), processing-instruction() without target, or * without
// prefix. Matching such a step never looks past the node itself.
bool testsTypeOnly(const Expression& path, const Tree& tree)
{
    if (path.kind != EX_PATH || path.args.count() != 1)
        return false;
    const LocationStep* step = path.args[0]->step;
    if (!step || step->predicates.count() ||
        (step->axis != AXIS_CHILD && step->axis != AXIS_ATTRIBUTE && step->axis != AXIS_ROOT))
        return false;
    switch (step->nodeTest) {
    case NT_NODE:
    case NT_TEXT:
    case NT_COMMENT:
        return true;
    case NT_PI:
        return step->literal.length() == 0;
    case NT_NAME:
        // A prefixed "p:*" also depends on the node's namespace, so one answer per node type would
        // not hold for it.
        return step->name.prefix == kNoNameId && tree.idToStr(step->name.local) == "*";
    default:
        return false;
    }
}

// A union qualifies only when each alternative does: "text() | comment()" passes, "text() | a"
// fails, and a union without alternatives fails too.
bool patternTestsTypeOnly(const Expression& pattern, const Tree& tree)
{
    if (pattern.kind != EX_UNION)
        return testsTypeOnly(pattern, tree);
    for (int a = 0; a < pattern.args.count(); ++a)
        if (!testsTypeOnly(*pattern.args[a], tree))
            return false;
    return pattern.args.count() > 0;
}

}  // namespace

// Rules are recorded by their position in the list, so the index fits only the list as it stands
// now. A rule with a pattern ends up either in generic_ or under its names, never in both; one
// without a pattern is in neither.
RuleIndex::RuleIndex(const RuleSList& rules) : ruleCount_(rules.count())
{
    // The destructor does not run for an object whose constructor throws, so whatever was
    // allocated so far has to be freed here.
    try {
        const std::size_t answers = static_cast<std::size_t>(rules.count()) * kTypes;
        typeAnswers_ = static_cast<std::int8_t*>(allocateMemory(answers ? answers : 1));
        std::memset(typeAnswers_, kNotTypeOnly, answers);
        for (int i = 0; i < rules.count(); ++i) {
            const RuleItem& rule = *rules[i];
            if (!rule.match || !rule.match->expression())
                continue;
            const Expression* pattern = xpathExpression(rule.match->expression());
            const Tree& tree = *rule.templ->tree;
            // This is separate from the grouping below: a type-only rule has no name test, so it
            // is also listed in generic_.
            if (pattern && patternTestsTypeOnly(*pattern, tree))
                std::memset(typeAnswers_ + static_cast<std::size_t>(i) * kTypes, kUnknown, kTypes);
            bool indexable =
                pattern && (pattern->kind == EX_PATH || (pattern->kind == EX_UNION && pattern->args.count()));
            // One alternative without a name test makes the whole rule generic. Were "a | text()"
            // listed under a alone, a lookup by name would miss it for text nodes.
            if (indexable && pattern->kind == EX_UNION)
                for (int a = 0; a < pattern->args.count() && indexable; ++a)
                    indexable = lastNameTest(*pattern->args[a], tree) != nullptr;
            else if (indexable)
                indexable = lastNameTest(*pattern, tree) != nullptr;
            if (!indexable)
                generic_.append(i);
            else if (pattern->kind == EX_PATH)
                add(*lastNameTest(*pattern, tree), i);
            else
                for (int a = 0; a < pattern->args.count(); ++a)
                    add(*lastNameTest(*pattern->args[a], tree), i);
        }
    } catch (...) {
        freeBuckets();
        throw;
    }
}

RuleIndex::~RuleIndex() { freeBuckets(); }

// Only an unknown entry is written, so the first answer stays and a rule not marked type-only is
// left alone. Each rule has a row of 16 entries: rule 2, type 3 is entry 35.
void RuleIndex::rememberTypeAnswer(int rule, int type, bool matched)
{
    if (type < 0 || type >= kTypes)
        return;
    std::int8_t& answer = typeAnswers_[rule * kTypes + type];
    if (answer == kUnknown)
        answer = matched ? 1 : 0;
}

// Serves both the destructor and the failed constructor. A bucket sits in exactly one slot, so it
// is deleted once.
void RuleIndex::freeBuckets()
{
    releaseMemory(typeAnswers_);
    typeAnswers_ = nullptr;
    for (int i = 0; i < size_; ++i)
        delete slots_[i];
    releaseMemory(slots_);
    slots_ = nullptr;
    size_ = used_ = 0;
}

RuleIndex::Bucket* RuleIndex::find(const char* local, int n, std::uint32_t hash) const
{
    // Without slots the mask below would be all ones and the probe would read through a null
    // table.
    if (!size_)
        return nullptr;
    // Slots are placed by the low bits of the hash (the table stays below
    // 2^24 slots), so 24 bits of it find a bucket as well as all 32.
    const std::uint32_t mask = std::uint32_t(size_ - 1);
    hash &= HashTable::kIdHashBits;
    // The probe ends because add() keeps at least half of the slots empty.
    for (std::uint32_t at = hash & mask;; at = (at + 1) & mask) {
        Bucket* b = slots_[at];
        if (!b)
            return nullptr;
        // Different names can share the 24 bits, so length and bytes decide. The length is
        // compared first, which keeps memcmp within both texts.
        if ((b->hash & HashTable::kIdHashBits) == hash && b->local.length() == n &&
            std::memcmp(static_cast<const char*>(b->local), local, static_cast<std::size_t>(n)) == 0)
            return b;
    }
}

void RuleIndex::grow()
{
    const int size = size_ ? size_ * 2 : 16;
    // Allocated before any member changes, so a failure here leaves the old table intact.
    Bucket** fresh = static_cast<Bucket**>(allocateMemory(sizeof(Bucket*) * static_cast<std::size_t>(size)));
    const std::uint32_t mask = std::uint32_t(size - 1);
    for (int i = 0; i < size; ++i)
        fresh[i] = nullptr;
    for (int i = 0; i < size_; ++i) {
        Bucket* b = slots_[i];
        if (!b)
            continue;
        // The mask has changed, so each bucket is placed anew. The names are distinct already, and
        // only a free slot has to be found.
        std::uint32_t at = b->hash & mask;
        while (fresh[at])
            at = (at + 1) & mask;
        fresh[at] = b;
    }
    releaseMemory(slots_);
    slots_ = fresh;
    size_ = size;
}

// The constructor adds rules in ascending order, which keeps each bucket's list ascending and
// makes a look at its last entry enough to spot a repeat: for rule 4 with "a | b | a", the second
// a finds 4 already there.
void RuleIndex::add(const Str& local, int rule)
{
    const std::uint32_t hash = HashTable::hash(local, local.length());
    Bucket* b = find(local, local.length(), hash);
    if (!b) {
        // Keeps the table at most half full: the first name makes 16 slots, and the ninth (18 >
        // 16) doubles them to 32.
        if ((used_ + 1) * 2 > size_)
            grow();
        b = new Bucket;
        try {
            b->local = local;
        } catch (...) {
            // The bucket is in no slot yet, so freeBuckets() would not reach it.
            delete b;
            throw;
        }
        b->hash = hash;
        const std::uint32_t mask = std::uint32_t(size_ - 1);
        // Probed only now, since grow() may have moved the buckets and changed the mask.
        std::uint32_t at = hash & mask;
        while (slots_[at])
            at = (at + 1) & mask;
        slots_[at] = b;
        ++used_;
    }
    // A union naming one local twice lists the rule once.
    if (!b->rules.count() || b->rules.last() != rule)
        b->rules.append(rule);
}

const List<int>* RuleIndex::named(const char* local, int n) const
{
    const Bucket* b = find(local, n, HashTable::hash(local, n));
    return b ? &b->rules : nullptr;
}

const List<int>* RuleIndex::namedById(NameId id, const char* local, int n) const
{
    // An unset id carries no hash, so the text has to be hashed after all.
    if (id == kNoNameId)
        return named(local, n);
    const Bucket* b = find(local, n, id);
    return b ? &b->rules : nullptr;
}

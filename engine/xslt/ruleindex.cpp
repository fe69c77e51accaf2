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
    if (!step || step->nodeTest != NT_NAME || (step->axis != AXIS_CHILD && step->axis != AXIS_ATTRIBUTE))
        return nullptr;
    const Str& local = tree.idToStr(step->name.local);
    return local == "*" ? nullptr : &local;
}

}  // namespace

RuleIndex::RuleIndex(const RuleSList& rules) : ruleCount_(rules.count())
{
    try {
        for (int i = 0; i < rules.count(); ++i) {
            const RuleItem& rule = *rules[i];
            if (!rule.match || !rule.match->expression())
                continue;
            const Expression* pattern = xpathExpression(rule.match->expression());
            const Tree& tree = *rule.templ->tree;
            bool indexable =
                pattern && (pattern->kind == EX_PATH || (pattern->kind == EX_UNION && pattern->args.count()));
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

void RuleIndex::freeBuckets()
{
    for (int i = 0; i < size_; ++i)
        delete slots_[i];
    releaseMemory(slots_);
    slots_ = nullptr;
    size_ = used_ = 0;
}

RuleIndex::Bucket* RuleIndex::find(const char* local, int n, std::uint32_t hash) const
{
    if (!size_)
        return nullptr;
    const std::uint32_t mask = std::uint32_t(size_ - 1);
    for (std::uint32_t at = hash & mask;; at = (at + 1) & mask) {
        Bucket* b = slots_[at];
        if (!b)
            return nullptr;
        if (b->hash == hash && b->local.length() == n &&
            std::memcmp(static_cast<const char*>(b->local), local, static_cast<std::size_t>(n)) == 0)
            return b;
    }
}

void RuleIndex::grow()
{
    const int size = size_ ? size_ * 2 : 16;
    Bucket** fresh = static_cast<Bucket**>(allocateMemory(sizeof(Bucket*) * static_cast<std::size_t>(size)));
    const std::uint32_t mask = std::uint32_t(size - 1);
    for (int i = 0; i < size; ++i)
        fresh[i] = nullptr;
    for (int i = 0; i < size_; ++i) {
        Bucket* b = slots_[i];
        if (!b)
            continue;
        std::uint32_t at = b->hash & mask;
        while (fresh[at])
            at = (at + 1) & mask;
        fresh[at] = b;
    }
    releaseMemory(slots_);
    slots_ = fresh;
    size_ = size;
}

void RuleIndex::add(const Str& local, int rule)
{
    const std::uint32_t hash = HashTable::hash(local, local.length());
    Bucket* b = find(local, local.length(), hash);
    if (!b) {
        if ((used_ + 1) * 2 > size_)
            grow();
        b = new Bucket;
        try {
            b->local = local;
        } catch (...) {
            delete b;
            throw;
        }
        b->hash = hash;
        const std::uint32_t mask = std::uint32_t(size_ - 1);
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

// RuleIndex: the rules of one import level grouped by the local name that
// the last step of their pattern tests, so that rule choice tests only the
// rules that can match a node's name, and the rules of any other pattern;
// and the remembered answers of patterns that depend on the node type alone.
#pragma once

#include <cstdint>

#include "engine/base/list.h"
#include "engine/base/names.h"
#include "engine/base/str.h"

class RuleSList;

class RuleIndex : public Allocated {
public:
    explicit RuleIndex(const RuleSList& rules);
    ~RuleIndex();
    RuleIndex(const RuleIndex&) = delete;
    RuleIndex& operator=(const RuleIndex&) = delete;

    // Ascending list indexes of the rules whose every alternative ends in a
    // test of the local name (n bytes at local), or null when there are none.
    const List<int>* named(const char* local, int n) const;
    // The same for a local name whose dictionary id is known: the id carries
    // the low 24 bits of the text's hash, so the text is not hashed again.
    const List<int>* namedById(NameId id, const char* local, int n) const;
    // Ascending list indexes of the other rules with a pattern.
    const List<int>& generic() const { return generic_; }
    // Whether some rule is listed by name.
    bool hasNamed() const { return used_ != 0; }
    // The number of rules the index was built over.
    int ruleCount() const { return ruleCount_; }
    // For a rule whose pattern tests the node type alone (every alternative
    // one step without predicates: node(), text(), comment(), *, @*, /, ...):
    // the answer for nodes of that type once known (0 or 1), else -1.
    int typeAnswer(int rule, int type) const
    {
        return type >= 0 && type < kTypes ? typeAnswers_[rule * kTypes + type] : -1;
    }
    // Remembers the answer of such a rule for the type (other rules: nothing).
    void rememberTypeAnswer(int rule, int type, bool matched);

private:
    struct Bucket : Allocated {
        Str local;
        std::uint32_t hash;
        List<int> rules{1};
    };
    // The bucket of the local name whose hash agrees with hash in its low 24 bits.
    Bucket* find(const char* local, int n, std::uint32_t hash) const;
    void add(const Str& local, int rule);
    void grow();

    void freeBuckets();

    static constexpr int kTypes = 16;  // node types 0..15 (DOM_NAMESPACE is 13)
    static constexpr std::int8_t kUnknown = -1, kNotTypeOnly = -2;
    // kTypes answers per rule: kUnknown or 0/1 for type-only rules, else kNotTypeOnly.
    std::int8_t* typeAnswers_ = nullptr;

    Bucket** slots_ = nullptr;  // open addressing; size_ (a power of two) slots
    int size_ = 0;
    int used_ = 0;
    List<int> generic_{3};
    int ruleCount_;
};

// RuleIndex: the rules of one import level grouped by the local name that
// the last step of their pattern tests, so that rule choice tests only the
// rules that can match a node's name, and the rules of any other pattern.
#pragma once

#include <cstdint>

#include "engine/base/list.h"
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
    // Ascending list indexes of the other rules with a pattern.
    const List<int>& generic() const { return generic_; }
    // The number of rules the index was built over.
    int ruleCount() const { return ruleCount_; }

private:
    struct Bucket : Allocated {
        Str local;
        std::uint32_t hash;
        List<int> rules{1};
    };
    Bucket* find(const char* local, int n, std::uint32_t hash) const;
    void add(const Str& local, int rule);
    void grow();

    void freeBuckets();

    Bucket** slots_ = nullptr;  // open addressing; size_ (a power of two) slots
    int size_ = 0;
    int used_ = 0;
    List<int> generic_{3};
    int ruleCount_;
};

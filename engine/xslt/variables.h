// VarsList: every variable and parameter binding of one run, scoped by the
// variable level (one per template instantiation) and the call level (raised
// while a result-tree fragment is built), with a stack of bindings per name.
#pragma once

#include "engine/base/list.h"
#include "engine/base/memory.h"
#include "engine/base/names.h"

class Expression;
class HashTable;
class Situation;
class Tree;

// Error code of a second binding of one name at one level.
constexpr int kConflictingBindings = 53;

// One binding. The item owns its value unless it borrows it: a parameter
// reading the value of its caller's with-param, which outlives it.
struct VarBindingItem : Allocated {
    VarBindingItem(Expression* v, int l, int c, int p, int s)
        : value(v), level(l), callLevel(c), prebinding(p), segment(s)
    {
    }
    ~VarBindingItem();
    VarBindingItem(const VarBindingItem&) = delete;
    VarBindingItem& operator=(const VarBindingItem&) = delete;

    Expression* value;
    int level;
    int callLevel;
    // 1 for xsl:with-param and host parameters, which wait to be taken by a
    // parameter; 0 for real bindings.
    int prebinding;
    // The saved level it was made in (0 outside every saveLevel): template
    // levels of different segments never see each other.
    int segment;
    int logIndex = -1;  // the item's record in its log, -1 when none
    int lowLog = 0;     // 1: the record is in the log of levels 0 and 1
    int borrowed = 0;   // 1: value belongs to another item
};

// The bindings of one expanded name, made on its first binding; the list owns it.
struct VarBindings : Allocated {
    explicit VarBindings(const QName& n) : name(n) {}
    ~VarBindings() { items.freeAll(); }
    VarBindings(const VarBindings&) = delete;
    VarBindings& operator=(const VarBindings&) = delete;

    QName name;  // ids of the list's dictionary
    PList<VarBindingItem*> items{2};  // a stack: the last item is the top
    int evaluating = 0;  // 1 while a global of this name is being evaluated
};

class VarsList : public Allocated {
public:
    // Names are ids of the tree's dictionary (not owned; it outlives the list).
    explicit VarsList(Tree& tree);
    ~VarsList();
    VarsList(const VarsList&) = delete;
    VarsList& operator=(const VarsList&) = delete;

    // Lookup by the ids of the list's own dictionary (a hash), or of another
    // dictionary (names compared as texts); null when the name has no entry.
    VarBindings* find(const QName& name) const;
    VarBindings* find(const QName& name, const HashTable& dictionary) const;
    VarBindings& findOrAdd(const QName& name);

    // Both take over the value in every case (a refused value is deleted).
    // addBinding: 1 after error 53 (the name is bound at this level already)
    // or after the failed copy of a passed parameter value; a parameter
    // (isVariable 0) takes the value of a with-param of the caller's level.
    // A binding at level 1 (a global) goes below every binding of a
    // template level and above a host parameter's prebinding, so that it
    // hides no template's local of its name.
    int addBinding(Situation& situation, const QName& name, Expression* value, int isVariable);
    // Whether a parameter of that name bound now would take a value passed
    // to it (a with-param of the caller's level, a host parameter) rather
    // than its own: its own is then neither made nor used.
    bool passedValueWaits(const QName& name) const;
    // 1 after error 53 (the name is prebound at this level and call level already).
    int addPrebinding(Situation& situation, const QName& name, Expression* value);

    // The value a template at the current level sees: its own level's
    // bindings first, else a global (level 1); null when neither.
    Expression* getBinding(const VarBindings& bindings) const;
    Expression* getValue(const QName& name) const;
    Expression* getValue(const QName& name, const HashTable& dictionary) const;

    // Levels. closeLevel unbinds what the current level bound at this call
    // level or above; it touches only those bindings.
    void openLevel() { ++level_; }
    void closeLevel();
    // closeLevel, then also the prebindings of the level below (the
    // with-params of the call that opened the level).
    void closeLevelWithPrebindings();
    void raiseCallLevel() { ++callLevel_; }
    void lowerCallLevel() { --callLevel_; }
    // Drops the prebindings of the current level and call level or above
    // that no parameter took.
    void removePrebindings();
    // Runs at another level and call level until restoreLevel; saves nest.
    // Inside, template levels are new scopes: they neither see nor unbind
    // nor conflict with the bindings of the same level numbers outside.
    void saveLevel(int level, int callLevel);
    void restoreLevel();
    // Pops the top binding of the name (a name without bindings is skipped).
    void removeBinding(const QName& name);
    // The name's entry, marked while its global is evaluated.
    VarBindings& markEvaluating(const QName& name);
    void unmarkEvaluating(VarBindings& bindings) { bindings.evaluating = 0; }

    int level() const { return level_; }
    int callLevel() const { return callLevel_; }
    Tree& tree() const { return tree_; }

private:
    // The bindings in the order they were made, so that closing a level
    // finds the level's bindings at the end of a log: levels 0 and 1 (host
    // parameters, globals, attribute sets) in one, which bindings made from
    // any depth join, the template levels in the other, where saveLevel
    // marks a boundary (entry null). item is null once the binding has gone
    // another way.
    struct LogRecord {
        VarBindings* entry;
        VarBindingItem* item;
    };
    enum class Close { level, levelAndPrebindings, prebindings };
    struct SavedLevel {
        int level;
        int callLevel;
        int segment;
    };

    List<LogRecord>& logFor(int level) { return level <= 1 ? lowLog_ : log_; }
    int placeOf(const VarBindings& entry) const;
    // The prebinding that a parameter bound at place at of entry takes, or null.
    const VarBindingItem* passedValueAt(const VarBindings& entry, int at) const;
    // Binds value at the current level; the new item owns it unless borrowed.
    void push(VarBindings& entry, Expression* value, int prebinding, int borrowed = 0);
    void popTop(VarBindings& entry);
    // Frees an unbound item's value and keeps the item for the next binding.
    void recycle(VarBindingItem* item);
    // Pops the records at the end of the log of that level while they
    // match, unbinding their items; stops at a boundary.
    void popLog(Close what, int level);
    static void trimDead(List<LogRecord>& log);
    bool matches(const VarBindingItem& item, Close what) const;
    // Whether the item belongs to the scopes seen from here: levels 0 and 1
    // everywhere, template levels within their segment.
    bool inScope(const VarBindingItem& item) const { return item.level <= 1 || item.segment == segment_; }
    void conflict(Situation& situation, const QName& name) const;

    static std::uint32_t hashOf(const QName& name);
    void rehash(int slots);

    Tree& tree_;
    int level_ = 0;
    int callLevel_ = 0;
    int segment_ = 0;
    int segments_ = 0;  // segments made so far
    List<SavedLevel> savedLevels_{2};
    PList<VarBindings*> entries_{3};  // owned
    List<VarBindings*> index_{4};     // open addressing; null marks a free slot
    List<LogRecord> log_{4};
    List<LogRecord> lowLog_{4};
    // Unbound items, without values, for reuse (at most kSpareItems); owned.
    static constexpr int kSpareItems = 256;
    PList<VarBindingItem*> spare_{4};
};

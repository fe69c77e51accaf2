// VarsList: bindings found through a hash of the names' dictionary ids, and
// logs of the bindings in the order they were made, which closing a level
// reads from their end.
#include "engine/xslt/variables.h"

#include "engine/base/holder.h"
#include "engine/base/situation.h"
#include "engine/tree/clist.h"
#include "engine/tree/tree.h"
#include "engine/xpath/expression.h"

VarBindingItem::~VarBindingItem()
{
    if (!borrowed)
        deleteOwned(value);
}

VarsList::VarsList(Tree& tree) : tree_(tree) {}

VarsList::~VarsList()
{
    entries_.freeAll();
    spare_.freeAll();
}

std::uint32_t VarsList::hashOf(const QName& name)
{
    // Dictionary ids carry 24 bits of their text's hash already.
    std::uint32_t h = name.local * 0x9E3779B1u ^ (name.uri + 0x7F4A7C15u);
    return h ^ (h >> 15);
}

void VarsList::rehash(int slots)
{
    index_.clear();
    for (int i = 0; i < slots; ++i)
        index_.append(nullptr);
    const std::uint32_t mask = static_cast<std::uint32_t>(slots - 1);
    for (int i = 0; i < entries_.count(); ++i) {
        std::uint32_t at = hashOf(entries_[i]->name) & mask;
        while (index_[static_cast<int>(at)])
            at = (at + 1) & mask;
        index_[static_cast<int>(at)] = entries_[i];
    }
}

VarBindings* VarsList::find(const QName& name) const
{
    if (!index_.count())
        return nullptr;
    const std::uint32_t mask = static_cast<std::uint32_t>(index_.count() - 1);
    for (std::uint32_t at = hashOf(name) & mask;; at = (at + 1) & mask) {
        VarBindings* entry = index_[static_cast<int>(at)];
        if (!entry)
            return nullptr;
        if (entry->name.local == name.local && entry->name.uri == name.uri)
            return entry;
    }
}

VarBindings* VarsList::find(const QName& name, const HashTable& dictionary) const
{
    if (&dictionary == &tree_.dict())
        return find(name);
    // Names of another dictionary (a query's): compared as texts.
    for (int i = 0; i < entries_.count(); ++i)
        if (tree_.cmpQNamesForeign(entries_[i]->name, dictionary, name))
            return entries_[i];
    return nullptr;
}

VarBindings& VarsList::findOrAdd(const QName& name)
{
    if (VarBindings* entry = find(name))
        return *entry;
    // At most half the slots in use.
    if ((entries_.count() + 1) * 2 > index_.count())
        rehash(index_.count() ? index_.count() * 2 : 16);
    QName key;
    key.uri = name.uri;
    key.local = name.local;
    entries_.appendOwned(new VarBindings(key));
    VarBindings* entry = entries_.last();
    const std::uint32_t mask = static_cast<std::uint32_t>(index_.count() - 1);
    std::uint32_t at = hashOf(key) & mask;
    while (index_[static_cast<int>(at)])
        at = (at + 1) & mask;
    index_[static_cast<int>(at)] = entry;
    return *entry;
}

void VarsList::push(VarBindings& entry, Expression* value, int prebinding, int borrowed)
{
    Holder<Expression> held(value, !borrowed);
    const int at = placeOf(entry);
    List<LogRecord>& log = logFor(level_);
    trimDead(log);
    // The record first, so that a failure leaves no binding without one.
    log.append(LogRecord{&entry, nullptr});
    try {
        VarBindingItem* made;
        if (spare_.count()) {
            made = spare_.last();
            spare_.removeLast();
            made->level = level_;
            made->callLevel = callLevel_;
            made->prebinding = prebinding;
            made->segment = segment_;
            made->lowLog = 0;
        } else {
            made = new VarBindingItem(nullptr, level_, callLevel_, prebinding, segment_);
        }
        made->value = held.release();
        made->borrowed = borrowed;
        entry.items.appendOwned(made);
    } catch (...) {
        log.removeLast();
        throw;
    }
    VarBindingItem* item = entry.items.last();
    item->logIndex = log.count() - 1;
    item->lowLog = &log == &lowLog_;
    log.last().item = item;
    for (int i = entry.items.count() - 1; i > at; --i)
        entry.items.swap(i, i - 1);
}

// Where a new item of the current level goes in the entry: the top, or for
// level 1 above the level-0 items at the bottom.
int VarsList::placeOf(const VarBindings& entry) const
{
    int n = entry.items.count();
    if (level_ != 1)
        return n;
    int at = 0;
    while (at < n && entry.items[at]->level == 0)
        ++at;
    return at;
}

void VarsList::popTop(VarBindings& entry)
{
    VarBindingItem* item = entry.items.last();
    if (item->logIndex >= 0)
        (item->lowLog ? lowLog_ : log_)[item->logIndex].item = nullptr;
    entry.items.removeLast();
    recycle(item);
}

void VarsList::recycle(VarBindingItem* item)
{
    if (!item->borrowed)
        deleteOwned(item->value);
    item->value = nullptr;
    item->borrowed = 0;
    item->logIndex = -1;
    if (spare_.count() >= kSpareItems) {
        deleteOwned(item);
        return;
    }
    try {
        spare_.append(item);
    } catch (...) {
        deleteOwned(item);
    }
}

void VarsList::trimDead(List<LogRecord>& log)
{
    while (log.count() && log.last().entry && !log.last().item)
        log.removeLast();
}

void VarsList::conflict(Situation& situation, const QName& name) const
{
    situation.reportMessage(MT_ERROR, kConflictingBindings, tree_.idToStr(name.local), Str());
}

int VarsList::addBinding(Situation& situation, const QName& name, Expression* value, int isVariable)
{
    Holder<Expression> held(value);
    VarBindings& entry = findOrAdd(name);
    int at = placeOf(entry);
    // The item the new one goes above, and the one it would go below.
    VarBindingItem* previous = at ? entry.items[at - 1] : nullptr;
    VarBindingItem* above = at < entry.items.count() ? entry.items[at] : nullptr;
    if ((previous && previous->level == level_ && inScope(*previous)) || (above && above->level == level_)) {
        conflict(situation, name);
        return 1;
    }
    if (isVariable || !passedValueAt(entry, at)) {
        push(entry, held.release(), 0);
        return 0;
    }
    ExpressionOwner* owner = value->getOwner();
    held.reset();
    // A template's parameter reads an evaluated value passed by its caller
    // in place: the with-param's binding outlives the template's level,
    // and every template instantiated with it reads the same value.
    if (level_ >= 2 && previous->value->kind == EX_ATOM) {
        push(entry, previous->value, 0, 1);
        return 0;
    }
    // Otherwise it takes a copy (a fragment is read as a node set).
    Expression* copy = new Expression(owner, EX_NONE);
    push(entry, copy, 0);
    Context none;
    return previous->value->evaluate(situation, *copy, none, 0);
}

const VarBindingItem* VarsList::passedValueAt(const VarBindings& entry, int at) const
{
    const VarBindingItem* previous = at ? entry.items[at - 1] : nullptr;
    if (!previous || !previous->prebinding || previous->level != level_ - 1 || previous->callLevel != callLevel_ ||
        !inScope(*previous))
        return nullptr;
    return previous;
}

bool VarsList::passedValueWaits(const QName& name) const
{
    const VarBindings* entry = find(name);
    return entry && passedValueAt(*entry, placeOf(*entry));
}

int VarsList::addPrebinding(Situation& situation, const QName& name, Expression* value)
{
    Holder<Expression> held(value);
    VarBindings& entry = findOrAdd(name);
    if (entry.items.count()) {
        const VarBindingItem& top = *entry.items.last();
        if (top.prebinding && top.level == level_ && top.callLevel == callLevel_ && inScope(top)) {
            conflict(situation, name);
            return 1;
        }
    }
    push(entry, held.release(), 1);
    return 0;
}

Expression* VarsList::getBinding(const VarBindings& bindings) const
{
    const PList<VarBindingItem*>& items = bindings.items;
    for (int i = items.count() - 1; i >= 0 && items[i]->level == level_ && inScope(*items[i]); --i)
        if (!items[i]->prebinding)
            return items[i]->value;
    // A global: the bottom item, or the one above a host parameter's prebinding.
    if (items.count() >= 1 && items[0]->level == 1)
        return items[0]->value;
    if (items.count() >= 2 && items[1]->level == 1)
        return items[1]->value;
    return nullptr;
}

Expression* VarsList::getValue(const QName& name) const
{
    const VarBindings* entry = find(name);
    return entry ? getBinding(*entry) : nullptr;
}

Expression* VarsList::getValue(const QName& name, const HashTable& dictionary) const
{
    const VarBindings* entry = find(name, dictionary);
    return entry ? getBinding(*entry) : nullptr;
}

bool VarsList::matches(const VarBindingItem& item, Close what) const
{
    switch (what) {
    case Close::level:
        return item.level == level_ && item.callLevel >= callLevel_;
    case Close::levelAndPrebindings:
        return item.level == level_ - 1 && item.prebinding;
    default:
        return item.prebinding && item.level == level_ && item.callLevel >= callLevel_;
    }
}

void VarsList::popLog(Close what, int level)
{
    List<LogRecord>& log = logFor(level);
    while (log.count()) {
        LogRecord record = log.last();
        if (!record.entry)
            return;  // the boundary of a saved level
        if (record.item) {
            if (!matches(*record.item, what))
                return;
            // Bindings are made and unbound last in, first out, so the
            // item is its entry's top; one that is not stays bound.
            if (record.entry->items.last() == record.item)
                popTop(*record.entry);
            else
                record.item->logIndex = -1;
        }
        log.removeLast();
    }
}

void VarsList::closeLevel()
{
    popLog(Close::level, level_);
    --level_;
}

void VarsList::closeLevelWithPrebindings()
{
    popLog(Close::level, level_);
    popLog(Close::levelAndPrebindings, level_ - 1);
    --level_;
}

void VarsList::removePrebindings() { popLog(Close::prebindings, level_); }

void VarsList::saveLevel(int level, int callLevel)
{
    log_.append(LogRecord{nullptr, nullptr});
    try {
        savedLevels_.append(SavedLevel{level_, callLevel_, segment_});
    } catch (...) {
        log_.removeLast();
        throw;
    }
    level_ = level;
    callLevel_ = callLevel;
    segment_ = ++segments_;
}

void VarsList::restoreLevel()
{
    // What the saved level left bound at template levels (only after a
    // failure) stays bound without a record.
    while (log_.count() && log_.last().entry) {
        if (VarBindingItem* item = log_.last().item)
            item->logIndex = -1;
        log_.removeLast();
    }
    if (log_.count())
        log_.removeLast();
    const SavedLevel& saved = savedLevels_.last();
    level_ = saved.level;
    callLevel_ = saved.callLevel;
    segment_ = saved.segment;
    savedLevels_.removeLast();
}

void VarsList::removeBinding(const QName& name)
{
    VarBindings* entry = find(name);
    if (entry && entry->items.count())
        popTop(*entry);
}

VarBindings& VarsList::markEvaluating(const QName& name)
{
    VarBindings& entry = findOrAdd(name);
    entry.evaluating = 1;
    return entry;
}

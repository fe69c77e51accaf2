// Situation: job state, neutral host hooks and the encoding-handler registry.
#include "engine/base/situation.h"

#include "engine/base/encconv.h"

// Entity leaves the switch for the null at the end, as does a value outside the enum.
const char* resourcePurpose(ResourceKind kind)
{
    switch (kind) {
    case ResourceKind::Document:
        return "document()";
    case ResourceKind::XmlStylesheet:
        return "xml-stylesheet";
    case ResourceKind::Import:
        return "xsl:import";
    case ResourceKind::Include:
        return "xsl:include";
    case ResourceKind::Entity:
        break;
    }
    return nullptr;
}

Situation::Situation(int noConverters) : piLines_(2), piColumns_(2)
{
    for (std::uint64_t& limit : limits_)
        limit = kUnlimited;
    // Both lists exist or neither does, and noConverters decides it once for the object's life. If
    // the second allocation fails, no destructor runs, hence the delete in the catch.
    if (!noConverters) {
        convInfoList_ = new ConvInfoList;
        try {
            handlers_ = new PList<EncHandler*>(2);
        } catch (...) {
            delete convInfoList_;
            throw;
        }
    }
}

Situation::~Situation()
{
    if (convInfoList_) {
        try {
            // Runs while handlers_ still stands; the derived part is already destroyed, so a hook
            // called from here reaches the base version. An exception leaving a destructor would
            // end the program.
            convInfoList_->closeAll(*this);
        } catch (...) {
            // A failing close procedure of the host cannot stop the teardown.
        }
        delete convInfoList_;
    }
    if (handlers_) {
        handlers_->freeAll();
        delete handlers_;
    }
    if (domProvider_)
        releaseDOMProvider_(domProvider_);
}

std::uint32_t Situation::getMargin() { return 0; }
std::uint32_t Situation::getIndent() { return 2; }
// Non-zero lets the parse go on when no host listens.
int Situation::dispatchDTDToken(int, int, const char*) { return 1; }
void Situation::startDocumentParse() {}
void* Situation::getMemoryHooks() { return nullptr; }
void Situation::addInfo(int, const Str&) {}
void Situation::clearInfo() {}
// Drops the message and leaves errorCode_ alone, so isError stays false unless a derived class
// calls setErrorCode.
void Situation::reportMessage(int, int, const Str&, const Str&) {}
DataLine* Situation::openExternalResource(const Str&, ResourceKind, const char*, int) { return nullptr; }
// The pointer behind the argument is left unwritten, so a caller has to initialize it.
void Situation::createProcessor(Processor**) {}

int Situation::resolveUnboundPrefix(NameId, NameId* uri)
{
    *uri = kNoNameId;
    return 0;
}

std::uint64_t Situation::limitReached(int) { return 0; }
void Situation::setLimit(int, std::uint64_t) {}

// The stack limit, the parse flag and the processor also stay as they were.
void Situation::clearError()
{
    errorCode_ = 0;
    currentVertex_ = nullptr;
    currentFile_.empty();
    currentLine_ = currentColumn_ = copyLine_ = copyColumn_ = 0;
    piLines_.clear();
    piColumns_.clear();
    clearInfo();
    clearFlag(SITUATION_COLLECT_PI);
}

std::uint64_t Situation::getLiveLimit(int kind) const
{
    return kind >= 0 && kind < kLimitKinds ? limits_[kind] : kUnlimited;
}

void Situation::setLiveLimit(int kind, std::uint64_t value)
{
    if (kind >= 0 && kind < kLimitKinds)
        limits_[kind] = value;
}

int Situation::registerHandler(EncOpenProc open, EncConvertProc convert, EncCloseProc close, const char* name,
                               std::uint32_t type, void* userData)
{
    if (type != 0 || !handlers_)
        return 1;
    EncHandler* record = new EncHandler;
    try {
        record->open = open;
        record->convert = convert;
        record->close = close;
        record->type = type;
        record->userData = userData;
        record->name = name;
        // Append first, so that a failed append leaves the registry as it was;
        // then drop the record it replaces (removal never allocates).
        const int old = findHandler(name, type);
        // Searching after the append would let a new name find its own record and delete it. With
        // records A and B, registering "a" finds 0, appends at 2 and removes 0, leaving B and the
        // new record.
        handlers_->append(record);
        if (old >= 0) {
            EncHandler* replaced = (*handlers_)[old];
            handlers_->removeAt(old);
            delete replaced;
        }
    } catch (...) {
        delete record;
        throw;
    }
    return 0;
}

int Situation::findHandler(const char* name, std::uint32_t type) const
{
    if (type != 0 || !handlers_ || !name)
        return -1;
    for (int i = 0; i < handlers_->count(); ++i) {
        const EncHandler* record = (*handlers_)[i];
        if (record->type == type && equalsNoCase(record->name, name))
            return i;
    }
    return -1;
}

// On a miss *userData is not written. The record stays owned by the list, and registering the same
// name again deletes it, so the pointer must not be kept across that.
EncHandler* Situation::getHandler(const char* name, std::uint32_t type, void** userData) const
{
    const int index = findHandler(name, type);
    if (index < 0)
        return nullptr;
    EncHandler* record = (*handlers_)[index];
    if (userData)
        *userData = record->userData;
    return record;
}

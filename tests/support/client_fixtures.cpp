// The client fixtures' procedures: each finds its object through the
// container's primary instance and records or answers as its fields say.
#include "client_fixtures.h"

#include "host/broker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace kyr::test {

namespace {
// Dereferences the current broker without a check, so a broker must exist whenever a fixture, a
// ClientString or textOf is used.
host::StandInBroker& b() { return *host::StandInBroker::current(); }

// Finds the fixture behind a container. The instance must have been stored as a ClientBase
// pointer, because void* can only be turned back into the type it came from; the second cast then
// goes down to T. Neither cast is checked, so T must be the fixture's real type.
template <typename T>
T* self(MOKContainer c)
{
    void* instance = nullptr;
    MOKError e = b().getInstance(&instance, c);
    b().releaseError(e);
    return static_cast<T*>(static_cast<ClientBase*>(instance));
}

// Stores procedures of different signatures under one pointer type; the caller has to cast back to
// the real signature. Lambdas are passed with a leading + because only a plain function pointer
// can be cast this way.
template <typename F>
MOKProc asProc(F f)
{
    return reinterpret_cast<MOKProc>(f);
}

void* lookup(const char* i, const char* m, const char* p) { return host::StandInBroker::lookup(i, m, p); }

MOKError fail(const std::string& message)
{
    return b().newError(("fixture: " + message).c_str(), "FIXTURE", 9, nullptr, nullptr);
}

// Copies the texts at the time of the call, so the record stays valid after the containers are
// released. The order is system, then public, the reverse of the resolver's requests.
void recordIDs(std::vector<std::pair<std::string, std::string>>& calls, MOKContainer system, MOKContainer pub)
{
    calls.emplace_back(textOf(system), textOf(pub));
}

// The fixture owning the ClientString must outlive the caller's use of the answer, and the string
// must not be reset meanwhile.
MOKError getID(MOKContainer* out, const ClientString& id)
{
    *out = id.get();  // borrowed: the client keeps its reference
    return nullptr;
}
}  // namespace

// Builds a method table of a chosen length, to play clients older or newer than the known
// interface. With nine known procedures, length 3 keeps the first three, and length 10 fills index
// 9 with neverCalled().
ProcTable::ProcTable(const std::vector<MOKProc>& full, std::size_t length, const std::vector<std::size_t>& nulls)
{
    for (std::size_t i = 0; i < length; ++i)
        procs_.push_back(i < full.size() ? full[i] : neverCalled());
    // Blanks chosen slots after the filling, so a null can replace a known procedure or a filler;
    // indexes at or beyond the length are ignored.
    for (std::size_t i : nulls)
        if (i < procs_.size())
            procs_[i] = nullptr;
    // The closing null comes on top of the length, so the table has length + 1 entries.
    procs_.push_back(nullptr);
}

// Reports a test failure when its slot is called. Besides slots past the known ones, the tables
// below use it for known slots that are expected to stay unused.
MOKProc neverCalled()
{
    return asProc(+[] { ADD_FAILURE() << "a procedure beyond the known table was called"; });
}

// reset looks at container_ before setting it, so the member must already be null here.
ClientString::ClientString(const char* text) { reset(text); }

// Releases the reference through the broker, so the string has to be destroyed while the broker is
// still current.
ClientString::~ClientString() { reset(nullptr); }

// Replaces the held string. Null text leaves no container at all, while "" makes a real string of
// length 0.
void ClientString::reset(const char* text)
{
    if (container_)
        b().releaseContainer(container_);
    // Cleared before either early exit below, so the released container can be neither handed out
    // nor released again.
    container_ = nullptr;
    if (!text)
        return;
    auto make = reinterpret_cast<KYRNewStringUTF8Proc>(
        lookup(KYR_NEW_STRING_INTERFACE, "NewUTF8", "KYRNewString_NewUTF8"));
    // ASSERT_NE returns from this function on failure, which compiles only because reset returns
    // void; the container then stays null.
    ASSERT_NE(make, nullptr) << "no string factory";
    b().releaseError(make(&container_, text, std::strlen(text), KYR_CHARSEL_UTF8));
}

// Reads a string in two steps: ask for its size in UTF-8, then copy into a buffer of that size.
std::string textOf(MOKContainer string)
{
    // A visible marker keeps a null container apart from an empty string in recorded calls.
    if (!string)
        return "<null>";
    auto size = reinterpret_cast<KYRStringGetSizeProc>(lookup(KYR_STRING_INTERFACE, "getSize", "KYRString_getSizeMeth"));
    auto copy = reinterpret_cast<KYRStringCopyUTF8Proc>(lookup(KYR_STRING_INTERFACE, "copyUTF8", "KYRString_copyUTF8Meth"));
    std::uint64_t n = 0;
    b().releaseError(size(&n, string, KYR_CHARSEL_UTF8));
    std::string text(n, '\0');
    std::uint64_t copied = 0;
    b().releaseError(copy(&copied, string, text.data(), n));
    // Trims the buffer to what the copy reports, so no filler zeros remain if that is less than
    // the size asked for.
    text.resize(copied);
    return text;
}

// Fails once per message: the message is cleared before the error is returned, so the next call
// succeeds unless the test sets it again. An empty message means no failure.
MOKError ClientBase::maybeFail()
{
    if (failMessage.empty())
        return nullptr;
    std::string m = failMessage;
    failMessage.clear();
    return fail(m);
}

// The delete procedure shared by the fixtures. It counts the call first, since the object may be
// gone afterwards, and deletes only objects marked heapOwned; a fixture on the test's stack is
// merely counted. Deletion goes through the base pointer, so ClientBase needs a virtual
// destructor.
MOKProc ClientBase::deleteProc()
{
    return asProc(+[](void* instance) {
        auto* c = static_cast<ClientBase*>(instance);
        ++c->deleted;
        if (c->heapOwned)
            delete c;
    });
}

// ---- input stream

FixtureInputStream::FixtureInputStream(std::string text, std::uint32_t chunkSize) : data(std::move(text)), chunk(chunkSize)
{
}

namespace {
MOKError inCurPos(std::uint64_t* out, MOKContainer c)
{
    *out = self<FixtureInputStream>(c)->position;
    return nullptr;
}
MOKError inIsPositionable(char* out, MOKContainer) { return *out = 'T', nullptr; }
MOKError inReadBytes(std::uint32_t* out, MOKContainer c, void* buffer, std::uint32_t size)
{
    auto* s = self<FixtureInputStream>(c);
    // Logged before the possible failure, so failed reads show up in the list too. A failed read
    // leaves the position and the answer alone.
    s->reads.push_back(size);
    if (MOKError e = s->maybeFail())
        return e;
    std::uint64_t left = s->data.size() - s->position;
    // The smallest of the remaining data, the request and the chunk limit. With 10 bytes of data,
    // position 8, size 16 and chunk 4 this is 2; at the end of the data it is 0.
    std::uint32_t n = static_cast<std::uint32_t>(std::min<std::uint64_t>({left, size, s->chunk}));
    std::memcpy(buffer, s->data.data() + s->position, n);
    // Moves only by the bytes really copied. The answer adds extra, so a nonzero extra claims more
    // bytes than were delivered.
    s->position += n;
    *out = n + s->extra;
    return nullptr;
}
// Stored as given. inReadBytes subtracts the position from the data size in unsigned arithmetic,
// so it must not lie beyond that size.
MOKError inSetPos(MOKContainer c, std::uint64_t position)
{
    self<FixtureInputStream>(c)->position = position;
    return nullptr;
}
MOKError inPublicID(MOKContainer* out, MOKContainer c) { return getID(out, self<FixtureInputStream>(c)->publicId); }
MOKError inSystemID(MOKContainer* out, MOKContainer c) { return getID(out, self<FixtureInputStream>(c)->systemId); }
// Only records the call; the IDs that the getters answer stay as the test set them.
MOKError inSetIDs(MOKContainer c, MOKContainer system, MOKContainer pub)
{
    recordIDs(self<FixtureInputStream>(c)->setIDsCalls, system, pub);
    return nullptr;
}
MOKError inProgress(std::uint32_t* out, MOKContainer c, std::uint32_t)
{
    *out = self<FixtureInputStream>(c)->progressAnswer;
    return nullptr;
}
MOKError inSelfDestruct(MOKContainer)
{
    ADD_FAILURE() << "selfDestruct is never called";
    return nullptr;
}
// The order is the interface's slot order and must match kRegisteredMethodNames index for index,
// because RegisteredInputStreams pairs the two lists.
const std::vector<MOKProc>& inputProcs()
{
    static const std::vector<MOKProc> procs = {asProc(inSelfDestruct), asProc(inCurPos),   asProc(inIsPositionable),
                                               asProc(inReadBytes),    asProc(inSetPos),   asProc(inPublicID),
                                               asProc(inSystemID),     asProc(inSetIDs),   asProc(inProgress)};
    return procs;
}
}  // namespace

ProcTable FixtureInputStream::methods(std::size_t length, const std::vector<std::size_t>& nulls) const
{
    return ProcTable(inputProcs(), length, nulls);
}

// ---- output stream

namespace {
MOKError outWrite(std::uint32_t* out, MOKContainer c, const void* bytes, std::uint32_t count)
{
    auto* s = self<FixtureOutputStream>(c);
    // The zero-based number of this call, taken before it is logged. A call that fails still uses
    // up a number, which matters for zeroAtCall and overAtCall.
    int call = static_cast<int>(s->calls.size());
    s->calls.push_back(count);
    if (MOKError e = s->maybeFail())
        return e;
    if (call == s->zeroAtCall) {
        *out = 0;
        return nullptr;
    }
    // Accepts at most perCall bytes, to force partial writes. With count 10 and perCall 4, four
    // bytes are kept and the answer is 4; at call overAtCall the answer is 11 instead, more than
    // was offered.
    std::uint32_t n = std::min(count, s->perCall);
    s->written.append(static_cast<const char*>(bytes), n);
    *out = call == s->overAtCall ? count + 1 : n;
    return nullptr;
}
MOKError outClose(MOKContainer c)
{
    auto* s = self<FixtureOutputStream>(c);
    ++s->closes;
    // Unlike maybeFail this does not clear the message, so every close fails while it is set.
    return s->closeFailMessage.empty() ? nullptr : fail(s->closeFailMessage);
}
MOKError outPublicID(MOKContainer* out, MOKContainer c) { return getID(out, self<FixtureOutputStream>(c)->publicId); }
MOKError outSystemID(MOKContainer* out, MOKContainer c) { return getID(out, self<FixtureOutputStream>(c)->systemId); }
MOKError outSetIDs(MOKContainer c, MOKContainer system, MOKContainer pub)
{
    recordIDs(self<FixtureOutputStream>(c)->setIDsCalls, system, pub);
    return nullptr;
}
}  // namespace

ProcTable FixtureOutputStream::methods(std::size_t length, const std::vector<std::size_t>& nulls) const
{
    static const std::vector<MOKProc> procs = {neverCalled(),       asProc(outWrite),    asProc(outClose),
                                               asProc(outPublicID), asProc(outSystemID), asProc(outSetIDs)};
    return ProcTable(procs, length, nulls);
}

// ---- resolver

namespace {
// Answers with a new stream when the system ID names a known document. An unknown one gives a null
// stream and no error, which differs from a failed call.
MOKError resolve(void** out, MOKContainer c, MOKContainer pub, MOKContainer system)
{
    auto* r = self<FixtureResolver>(c);
    r->requests.emplace_back(textOf(pub), textOf(system));
    *out = nullptr;
    if (MOKError e = r->maybeFail())
        return e;
    // Looks up by the exact text of the system ID; a null ID is looked up as "<null>".
    auto it = r->documents.find(textOf(system));
    if (it == r->documents.end())
        return nullptr;
    // Each request gets its own stream with its own position. heapOwned lets the delete procedure
    // free it, so the receiver has to call that. It is handed out as a ClientBase pointer, the
    // type that self and deleteProc cast from.
    auto* stream = new FixtureInputStream(it->second);
    stream->heapOwned = true;
    // Without a set ID the stream's systemId is left untouched.
    if (!r->streamSystemId.empty())
        stream->systemId.reset(r->streamSystemId.c_str());
    *out = static_cast<ClientBase*>(stream);
    return nullptr;
}
}  // namespace

ProcTable FixtureResolver::methods(std::size_t length, const std::vector<std::size_t>& nulls) const
{
    static const std::vector<MOKProc> procs = {asProc(resolve)};
    return ProcTable(procs, length, nulls);
}

// ---- error handler

namespace {
// Common part of the three handler procedures: notes the kind, message, component and ID as
// copies, then releases the error. The reading must come before the release. Its result comes from
// maybeFail, so a test can let the handler itself fail.
MOKError see(const char* kind, MOKContainer c, MOKError error)
{
    auto* h = self<FixtureErrorHandler>(c);
    auto getMessage = reinterpret_cast<MOKErrorGetMessageProc>(lookup(MOK_ERROR_INTERFACE, "GetErrorMessage", "MOKErrorGetMessageProc"));
    auto getComponent = reinterpret_cast<MOKErrorGetComponentProc>(lookup(MOK_ERROR_INTERFACE, "GetComponent", "MOKErrorGetComponentProc"));
    auto getID = reinterpret_cast<MOKErrorGetIDProc>(lookup(MOK_ERROR_INTERFACE, "GetID", "MOKErrorGetIDProc"));
    h->seen.push_back({kind, b().atomText(getMessage(error)), b().atomText(getComponent(error)), getID(error)});
    b().releaseError(error);  // the reference handed over
    return h->maybeFail();
}
MOKError onWarning(MOKContainer c, MOKError e) { return see("warning", c, e); }
MOKError onError(MOKContainer c, MOKError e) { return see("error", c, e); }
MOKError onFatal(MOKContainer c, MOKError e) { return see("fatalError", c, e); }
}  // namespace

ProcTable FixtureErrorHandler::methods(std::size_t length, const std::vector<std::size_t>& nulls) const
{
    static const std::vector<MOKProc> procs = {asProc(onWarning), asProc(onError), asProc(onFatal), neverCalled()};
    return ProcTable(procs, length, nulls);
}

// ---- transcoder

namespace {
// The answer is written even when the call then fails.
MOKError tQuery(char* out, MOKContainer c, std::uint32_t value)
{
    auto* t = self<FixtureTranscoder>(c);
    t->queries.push_back(value);
    *out = t->queryAnswer;
    return t->maybeFail();
}
MOKError tOpen(void* result, MOKContainer c, std::uint32_t direction)
{
    auto* t = self<FixtureTranscoder>(c);
    // Keeps the address itself and writes nothing through it, so a test can check which pointer
    // was passed along with the direction.
    t->opens.emplace_back(result, direction);
    return t->maybeFail();
}
MOKError tClose(MOKContainer c)
{
    auto* t = self<FixtureTranscoder>(c);
    ++t->closes;
    return t->closeFailMessage.empty() ? nullptr : fail(t->closeFailMessage);
}
// Converts nothing and leaves both buffers alone; it reports the count and status set by the test,
// so they can contradict the data.
MOKError tConvert(std::uint64_t* out, MOKContainer c, const void*, std::uint32_t, void*, std::uint32_t,
                  std::uint32_t* produced)
{
    auto* t = self<FixtureTranscoder>(c);
    *produced = t->produced;
    *out = t->status;
    return t->maybeFail();
}
}  // namespace

ProcTable FixtureTranscoder::methods(std::size_t length, const std::vector<std::size_t>& nulls) const
{
    static const std::vector<MOKProc> procs = {asProc(tQuery), neverCalled(),   asProc(tOpen),
                                               asProc(tClose), neverCalled(),   asProc(tConvert)};
    return ProcTable(procs, length, nulls);
}

// ---- XML output handler

namespace {
FixtureOutputHandler* handler(MOKContainer c) { return self<FixtureOutputHandler>(c); }
// Adds the event before the possible failure, so the event that fails is the last one in the list.
MOKError record(MOKContainer c, std::string event)
{
    handler(c)->events.push_back(std::move(event));
    return handler(c)->maybeFail();
}
std::string orNull(const char* text) { return text ? text : "<null>"; }
MOKError xCharacters(MOKContainer c, const char* text, std::int64_t length)
{
    // The text is taken by its length and not up to a terminating zero; the length is appended, so
    // "ab" is recorded as "characters ab 2".
    return record(c, "characters " + std::string(text, static_cast<std::size_t>(length)) + " " + std::to_string(length));
}
MOKError xEndDocument(MOKContainer c) { return record(c, "endDocument"); }
MOKError xEndElement(MOKContainer c, const char* name) { return record(c, "endElement " + orNull(name)); }
MOKError xEndNamespace(MOKContainer c, const char* prefix) { return record(c, "endNamespace " + orNull(prefix)); }
MOKError xPI(MOKContainer c, const char* target, const char* data)
{
    return record(c, "processingInstruction " + orNull(target) + " " + orNull(data));
}
MOKError xStartDocument(MOKContainer c) { return record(c, "startDocument"); }
MOKError xStartElement(MOKContainer c, const char* name, const char** atts)
{
    std::string e = "startElement " + orNull(name);
    // Attributes come as name and value pairs ended by a null name; a null list means none. The
    // pairs {"a", "1"} on element x give "startElement x a=1".
    for (; atts && atts[0]; atts += 2)
        e.append(" ").append(orNull(atts[0])).append("=").append(orNull(atts[1]));
    return record(c, e);
}
MOKError xStartNamespace(MOKContainer c, const char* prefix, const char* uri)
{
    return record(c, "startNamespace " + orNull(prefix) + " " + orNull(uri));
}
MOKError xComment(MOKContainer c, const char* text) { return record(c, "comment " + orNull(text)); }
}  // namespace

ProcTable FixtureOutputHandler::methods(std::size_t length, const std::vector<std::size_t>& nulls) const
{
    static const std::vector<MOKProc> procs = {asProc(xCharacters),     asProc(xEndDocument),    asProc(xEndElement),
                                               asProc(xEndNamespace),   asProc(xPI),             asProc(xStartDocument),
                                               asProc(xStartElement),   asProc(xStartNamespace), asProc(xComment)};
    return ProcTable(procs, length, nulls);
}

// ---- a transcoder of '*' into 'A'

namespace {
MOKError starQuery(char* out, MOKContainer, std::uint32_t)
{
    *out = 'T';
    return nullptr;
}
MOKError starOpen(void*, MOKContainer c, std::uint32_t)
{
    ++self<StarTranscoder>(c)->opens;
    return nullptr;
}
MOKError starClose(MOKContainer c)
{
    ++self<StarTranscoder>(c)->closes;
    return nullptr;
}
// Copies byte for byte, turning '*' into 'A': "a*b" becomes "aAb". It stops at the smaller of
// input and room, and extra makes the reported count larger than what was written.
MOKError starConvert(std::uint64_t* status, MOKContainer c, const void* in, std::uint32_t n, void* out,
                     std::uint32_t room, std::uint32_t* produced)
{
    auto* t = self<StarTranscoder>(c);
    ++t->converts;
    std::uint32_t count = n < room ? n : room;
    for (std::uint32_t i = 0; i < count; ++i) {
        char ch = static_cast<const char*>(in)[i];
        static_cast<char*>(out)[i] = ch == '*' ? 'A' : ch;
    }
    *produced = count + t->extra;
    *status = 0;
    return nullptr;
}
}  // namespace

ProcTable StarTranscoder::methods() const
{
    static const std::vector<MOKProc> procs = {asProc(starQuery), neverCalled(), asProc(starOpen),
                                               asProc(starClose), neverCalled(), asProc(starConvert)};
    // A length above the six known slots would be filled with neverCalled().
    return ProcTable(procs, KYR_TRANSCODER_METHODS);
}

// ---- registered input streams

namespace {
// Must stay in the order of inputProcs.
const char* const kRegisteredMethodNames[KYR_IN_METHODS] = {"selfDestruct", "curPos",      "isPositionable",
                                                            "readBytes",    "setPos",      "getPublicID",
                                                            "getSystemID",  "setIDs",      "progressInBytes"};
}  // namespace

// Registers the stream procedures with the broker one by one, skipping the names in leaveOut, so a
// test can offer an incomplete interface. For readBytes the procedure name becomes
// "KYRBinInputStream_readBytesMeth". Delete is registered whatever is left out.
RegisteredInputStreams::RegisteredInputStreams(const std::vector<std::string>& leaveOut)
{
    for (std::size_t i = 0; i < KYR_IN_METHODS; ++i) {
        std::string method = kRegisteredMethodNames[i];
        if (std::find(leaveOut.begin(), leaveOut.end(), method) != leaveOut.end())
            continue;
        b().registerProc(KYR_BIN_INPUT_STREAM_INTERFACE, method.c_str(), ("KYRBinInputStream_" + method + "Meth").c_str(),
                         inputProcs()[i]);
    }
    registerDelete();
}

void RegisteredInputStreams::registerDelete()
{
    b().registerProc(KYR_NEW_BIN_INPUT_STREAM_INTERFACE, "Delete", KYR_NEW_BIN_INPUT_STREAM_DELETE,
                     ClientBase::deleteProc());
}

// The broker may already be gone, in which case there is nothing to undo. Otherwise both
// interfaces are dropped as a whole, including procedures that someone else registered under them.
RegisteredInputStreams::~RegisteredInputStreams()
{
    if (host::StandInBroker* broker = host::StandInBroker::current()) {
        broker->unregisterInterface(KYR_BIN_INPUT_STREAM_INTERFACE);
        broker->unregisterInterface(KYR_NEW_BIN_INPUT_STREAM_INTERFACE);
    }
}

}  // namespace kyr::test

// The recording situation of the engine tests.
#include "tests/support/recording_situation.h"

#include <fstream>
#include <sstream>

#include "tests/support/memory_dataline.h"

namespace {
// Keeps what the engine reports or asks for as plain strings, copied by length, so that tests can
// inspect them after the engine's own strings are gone.
std::string text(const Str& s) { return std::string(static_cast<const char*>(s), static_cast<std::size_t>(s.length())); }
}  // namespace

void RecordingSituation::reportMessage(int type, int code, const Str& arg1, const Str& arg2)
{
    // The place is read now, because the situation moves on after the message.
    messages.push_back({type, code, text(arg1), text(arg2), text(getCurrentFile()), getCurrentLine(),
                        getCurrentColumn()});
    if (type != MT_WARNING)
        setErrorCode(static_cast<std::uint32_t>(code));
}

void RecordingSituation::addInfo(int list, const Str& entry) { info.emplace_back(list, text(entry)); }

void RecordingSituation::clearInfo()
{
    info.clear();
    ++clearInfoCalls;
}

DataLine* RecordingSituation::openExternalResource(const Str& uri, ResourceKind kind, const char* publicId, int quiet)
{
    // Recorded before any lookup, so refused requests show up too. A null publicId is stored as
    // empty text, and the flag tells it from a truly empty one.
    requests.push_back({text(uri), kind, publicId ? publicId : "", publicId != nullptr, quiet});
    const std::string name = text(uri);
    auto found = resources.find(name);
    if (found != resources.end())
        return new MemoryDataLine(found->first.c_str(), found->second);
    if (!serveFiles || name.compare(0, 7, "file://") != 0)
        return nullptr;
    std::ifstream file(name.substr(7), std::ios::binary);
    if (!file)
        return nullptr;
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return new MemoryDataLine(name.c_str(), bytes.str());
}

Processor* RecordingSituation::fakeProcessor()
{
    // Only the address of this byte matters: it is not null and stays the same for every call.
    static char token;
    return reinterpret_cast<Processor*>(&token);
}

int RecordingSituation::count(int type, int code) const
{
    int n = 0;
    for (const RecordedMessage& m : messages)
        n += m.type == type && m.code == code;
    return n;
}

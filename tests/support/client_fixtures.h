// Client objects for host-layer tests, implemented as a client would: each
// hands out its instance, a factory table and a method table of any length
// (shorter, exact, or longer than the library knows, with null entries where
// asked), and records what the library does with it. Everything runs against
// the current stand-in broker.
#pragma once

#include "kyr/clients.h"
#include "kyr/strings.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kyr::test {

// A procedure table as a client builds it: the first length entries of the
// full table (entries past it are dummies that must never be called), then
// the null end. Entries listed in nulls are left null.
class ProcTable {
public:
    ProcTable(const std::vector<MOKProc>& full, std::size_t length, const std::vector<std::size_t>& nulls = {});
    const MOKProc* get() const { return procs_.data(); }

private:
    std::vector<MOKProc> procs_;
};

// A procedure that fails the test when called.
MOKProc neverCalled();

// A string container of the current string factory, made and released
// through the broker as a client would; null text gives no container.
class ClientString {
public:
    explicit ClientString(const char* text = nullptr);
    ~ClientString();
    ClientString(const ClientString&) = delete;
    ClientString& operator=(const ClientString&) = delete;
    void reset(const char* text);
    MOKContainer get() const { return container_; }

private:
    MOKContainer container_ = nullptr;
};
// The UTF-8 text of any string container ("<null>" for none).
std::string textOf(MOKContainer string);

struct ClientBase {
    virtual ~ClientBase() = default;
    int deleted = 0;  // Delete calls
    bool heapOwned = false;  // Delete destroys it (streams a resolver made)
    // Answered by the next calls of the procedure that checks it.
    std::string failMessage;  // non-empty: the next call answers an error "fixture: <message>"
    MOKError maybeFail();
    static MOKProc deleteProc();
    const MOKProc* factory() const { return factory_.data(); }

private:
    std::vector<MOKProc> factory_{deleteProc(), nullptr};
};

class FixtureInputStream : public ClientBase {
public:
    explicit FixtureInputStream(std::string data = "", std::uint32_t chunk = 1u << 30);
    ProcTable methods(std::size_t length = KYR_IN_METHODS, const std::vector<std::size_t>& nulls = {}) const;

    std::string data;
    std::uint32_t chunk;       // at most this many bytes a read
    std::uint32_t extra = 0;   // added to every count answered (an over-long read)
    std::uint64_t position = 0;
    ClientString systemId;     // borrowed by the library when asked
    ClientString publicId;
    std::vector<std::uint32_t> reads;  // the size of every read asked
    std::vector<std::pair<std::string, std::string>> setIDsCalls;  // (system, public) texts
    std::uint32_t progressAnswer = 7;
};

class FixtureOutputStream : public ClientBase {
public:
    ProcTable methods(std::size_t length = KYR_OUT_METHODS, const std::vector<std::size_t>& nulls = {}) const;

    std::string written;
    std::uint32_t perCall = 1u << 30;      // at most this many bytes taken a call
    int zeroAtCall = -1;                   // this call (0-based) takes nothing
    int overAtCall = -1;                   // this call answers one more than it was given
    std::vector<std::uint32_t> calls;      // the count of every write
    int closes = 0;
    std::string closeFailMessage;          // non-empty: close answers an error
    ClientString systemId;
    ClientString publicId;
    std::vector<std::pair<std::string, std::string>> setIDsCalls;
};

class FixtureResolver : public ClientBase {
public:
    ProcTable methods(std::size_t length = KYR_RESOLVER_METHODS, const std::vector<std::size_t>& nulls = {}) const;

    std::map<std::string, std::string> documents;  // system identifier -> text
    std::vector<std::pair<std::string, std::string>> requests;  // (public, system) texts
    std::string streamSystemId;  // given to every stream made (none when empty)
};

class FixtureErrorHandler : public ClientBase {
public:
    ProcTable methods(std::size_t length = KYR_HANDLER_METHODS, const std::vector<std::size_t>& nulls = {}) const;
    struct Seen {
        std::string kind;  // "warning", "error", "fatalError"
        std::string message;
        std::string component;
        int code;
    };
    std::vector<Seen> seen;
};

class FixtureTranscoder : public ClientBase {
public:
    ProcTable methods(std::size_t length = KYR_TRANSCODER_METHODS, const std::vector<std::size_t>& nulls = {}) const;

    std::vector<std::uint32_t> queries;
    char queryAnswer = 'T';
    std::vector<std::pair<const void*, std::uint32_t>> opens;  // (result pointer, direction)
    int closes = 0;
    std::string closeFailMessage;
    std::uint32_t produced = 0;  // answered as the produced count
    std::uint64_t status = 0;
};

class FixtureOutputHandler : public ClientBase {
public:
    ProcTable methods(std::size_t length = KYR_XOH_METHODS, const std::vector<std::size_t>& nulls = {}) const;
    std::vector<std::string> events;
};

// A transcoder that copies its input, each '*' becoming 'A'; counts its calls.
struct StarTranscoder : ClientBase {
    int opens = 0;
    int closes = 0;
    int converts = 0;
    std::uint32_t extra = 0;  // added to the count it answers
    ProcTable methods() const;
};

// Registers "ZKYRBinInputStreamInterface" (methods served by
// FixtureInputStream instances) and the Delete of
// "ZKYRNewBinInputStreamInterface" with the current broker; unregisters both.
class RegisteredInputStreams {
public:
    explicit RegisteredInputStreams(const std::vector<std::string>& leaveOut = {});
    ~RegisteredInputStreams();
    RegisteredInputStreams(const RegisteredInputStreams&) = delete;
    RegisteredInputStreams& operator=(const RegisteredInputStreams&) = delete;
    // Registers the Delete procedure again (after an unregistration of it).
    static void registerDelete();
};

}  // namespace kyr::test

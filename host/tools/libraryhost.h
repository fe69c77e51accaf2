// The library as the command-line programs reach it: libkyrtransformer.so
// loaded from beside the program, started over the stand-in broker in lean
// memory mode, its procedures looked up by name, string containers, and the
// printing of the errors and warnings it answers.
#pragma once

#include "host/broker.h"
#include "kyr/broker.h"

#include <memory>
#include <string>

class LibraryHost {
public:
    LibraryHost();
    // Stops the library when it started and unloads it.
    ~LibraryHost();
    LibraryHost(const LibraryHost&) = delete;
    LibraryHost& operator=(const LibraryHost&) = delete;

    // Loads the library from the program's bin/ or the build's lib/
    // directory and starts it; false after a message naming what failed.
    bool start(const char* program);

    // A registered procedure; null when the library did not register it.
    template <typename P>
    static P proc(const char* interfaceName, const char* method, const char* procName)
    {
        return reinterpret_cast<P>(kyr::host::StandInBroker::lookup(interfaceName, method, procName));
    }

    // A UTF-8 string container of the library's, with its one reference.
    MOKContainer newString(const std::string& text);
    // The UTF-8 text of a string container ("" for none).
    static std::string text(MOKContainer string);
    static void release(MOKContainer container);
    static void release(MOKError error);
    // The instance a client object's container holds.
    static void* instance(MOKContainer container);
    static MOKError newError(const char* message);

    // "FILE:LINE:COLUMN: [warning ]DOMAIN CODE: TEXT" from the error's
    // location record, "[warning ]DOMAIN CODE: TEXT" without one.
    static std::string describe(MOKError error, bool warning);

private:
    std::unique_ptr<kyr::host::StandInBroker> broker_;
    void* library_ = nullptr;
    bool started_ = false;
};

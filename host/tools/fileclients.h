// The client objects kyr-xslt hands to the library: streams over local files
// that answer their file URI as system identifier, a resolver that opens
// local files by the same rules, and an error handler that prints warnings.
#pragma once

#include "host/tools/libraryhost.h"

#include <cstdio>
#include <string>

// A client object's three arguments.
struct ClientArgs {
    void* instance;
    const MOKProc* factory;
    const MOKProc* methods;
};

// A whole local file served in chunks; its system identifier is its URI.
class FileInputStream {
public:
    // path: the file the content was read from.
    FileInputStream(LibraryHost& host, std::string content, const std::string& path);
    ~FileInputStream();
    FileInputStream(const FileInputStream&) = delete;
    FileInputStream& operator=(const FileInputStream&) = delete;
    ClientArgs args();

    // Reads a regular local file whole; null for anything else.
    static FileInputStream* open(LibraryHost& host, const std::string& path);

    std::string content;
    std::size_t position = 0;
    MOKContainer systemId = nullptr;
    bool heapOwned = false;  // the library's Delete destroys it
};

// The result: standard output, or a file opened at the first write (or at
// close when nothing was written), so that a source of the same name has
// been read by then.
class FileOutputStream {
public:
    FileOutputStream(LibraryHost& host, const std::string& path);
    ~FileOutputStream();
    FileOutputStream(const FileOutputStream&) = delete;
    FileOutputStream& operator=(const FileOutputStream&) = delete;
    ClientArgs args();

    // Whether the file can be made or replaced.
    bool writable() const;
    // Flushes and closes; false when a write or the close failed.
    bool finish();
    // Removes the file after a failed run, when it was opened.
    void discard();

    bool openFile();
    std::string path;  // empty: standard output
    std::FILE* out = nullptr;
    bool failed = false;
    MOKContainer systemId = nullptr;
};

// Resolves file URIs to local files read whole.
class FileResolver {
public:
    explicit FileResolver(LibraryHost& host) : host(host) {}
    ClientArgs args();
    // The tables of the streams it answers.
    static const MOKProc* streamFactory();
    static const MOKProc* streamMethods();
    LibraryHost& host;
};

// Prints each warning it is handed; errors are printed by the caller from
// the handle the call answers, so that each is printed once.
class PrintingErrorHandler {
public:
    ClientArgs args();
};

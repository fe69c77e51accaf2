// The procedures of kyr-xslt's client objects: each finds its object as the
// instance of the container it is called with.
#include "host/tools/fileclients.h"

#include "host/tools/xmlload.h"
#include "kyr/clients.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// Gives the library its way to local files: procedure tables for a source held in memory, a result
// written through stdio, a resolver and an error handler. An args() call pairs an object with its
// tables, and the procedures in them get back to that object through self(). A procedure answers
// null for success or an error handle otherwise. The output file is opened late, by the first of
// outWrite, outClose or finish() to need it, and the run then ends with either finish() or
// discard(). A write failure is kept in the stream's failed flag until finish() reports it.
template <typename F>
MOKProc asProc(F f)
{
    return reinterpret_cast<MOKProc>(f);
}

// The cast is unchecked because the instance arrives as a bare void pointer. T has to be the class
// whose args() or stream tables went with the container, so a procedure must not be put in another
// class's table.
template <typename T>
T* self(MOKContainer c)
{
    return static_cast<T*>(LibraryHost::instance(c));
}

MOKError noID(MOKContainer* out, MOKContainer)
{
    *out = nullptr;
    return nullptr;
}
MOKError ignoreIDs(MOKContainer, MOKContainer, MOKContainer) { return nullptr; }
MOKError neverCalled(MOKContainer) { return LibraryHost::newError("kyr-xslt: selfDestruct is not expected"); }

// ---- input stream

MOKError inCurPos(std::uint64_t* out, MOKContainer c)
{
    *out = self<FileInputStream>(c)->position;
    return nullptr;
}
MOKError inIsPositionable(char* out, MOKContainer)
{
    *out = 'T';
    return nullptr;
}
MOKError inReadBytes(std::uint32_t* out, MOKContainer c, void* buffer, std::uint32_t size)
{
    auto* s = self<FileInputStream>(c);
    // Cuts the request to what is left: with 10 bytes of content, position 8 and size 4, n is 2.
    // At the end n is 0, which is answered as a count of 0 and not as an error. The subtraction
    // relies on position not exceeding the content size.
    std::size_t n = std::min<std::size_t>(size, s->content.size() - s->position);
    std::memcpy(buffer, s->content.data() + s->position, n);
    s->position += n;
    *out = static_cast<std::uint32_t>(n);
    return nullptr;
}
MOKError inSetPos(MOKContainer c, std::uint64_t position)
{
    auto* s = self<FileInputStream>(c);
    // A position past the end becomes the end without an error. This keeps the subtraction in
    // inReadBytes from wrapping round to a huge count.
    s->position = std::min<std::size_t>(position, s->content.size());
    return nullptr;
}
MOKError inSystemID(MOKContainer* out, MOKContainer c)
{
    *out = self<FileInputStream>(c)->systemId;  // borrowed
    return nullptr;
}
void inDelete(void* instance)
{
    auto* s = static_cast<FileInputStream*>(instance);
    // Only open() sets the flag, so a stream built directly by its owner is left alone here.
    if (s->heapOwned)
        delete s;
}
const MOKProc inputFactory[] = {asProc(inDelete), nullptr};
// The entries carry no names, so a procedure is known by its place alone. Keep the order and the
// closing null when changing a table.
const MOKProc inputMethods[] = {asProc(neverCalled), asProc(inCurPos),   asProc(inIsPositionable),
                                asProc(inReadBytes), asProc(inSetPos),   asProc(noID),
                                asProc(inSystemID),  asProc(ignoreIDs),  nullptr};

// ---- output stream

MOKError outWrite(std::uint32_t* out, MOKContainer c, const void* bytes, std::uint32_t count)
{
    auto* s = self<FileOutputStream>(c);
    *out = 0;
    // The open comes first so that fwrite is not handed a null stream. A short write counts as a
    // failure and leaves the answered count at 0, even if some bytes went out.
    if (!s->openFile() || std::fwrite(bytes, 1, count, s->out) != count) {
        s->failed = true;
        return LibraryHost::newError((s->path + ": cannot write the file").c_str());
    }
    *out = count;
    return nullptr;
}
MOKError outClose(MOKContainer c)
{
    auto* s = self<FileOutputStream>(c);
    // Flushes but leaves the file open, since finish() does the closing. Opening here makes an
    // empty result still produce a file. A failure is only noted in the flag, and the call itself
    // answers no error.
    if (!s->openFile() || std::fflush(s->out) != 0)
        s->failed = true;
    return nullptr;
}
MOKError outSystemID(MOKContainer* out, MOKContainer c)
{
    *out = self<FileOutputStream>(c)->systemId;
    return nullptr;
}
// The args() methods hand out this factory for objects that belong to their creator, so a delete
// request must not free them.
void keep(void*) {}
const MOKProc stackFactory[] = {asProc(keep), nullptr};
const MOKProc outputMethods[] = {asProc(neverCalled), asProc(outWrite),    asProc(outClose),
                                 asProc(noID),        asProc(outSystemID), asProc(ignoreIDs), nullptr};

// ---- resolver

MOKError resolve(void** out, MOKContainer c, MOKContainer, MOKContainer systemId)
{
    auto* r = self<FileResolver>(c);
    *out = nullptr;
    // There is no base, so a relative identifier stays relative to the working directory. An
    // identifier with a scheme other than file comes back empty and is answered with a null stream
    // and no error.
    const std::string path = XmlFileParser::resolve(nullptr, LibraryHost::text(systemId).c_str());
    if (path.empty())
        return nullptr;
    // A file that cannot be read also leaves the answer null without an error. The stream is a raw
    // heap pointer that inDelete frees, so it has to be used with the tables from streamFactory()
    // and streamMethods().
    if (FileInputStream* stream = FileInputStream::open(r->host, path))
        *out = stream;
    return nullptr;
}
const MOKProc resolverMethods[] = {asProc(resolve), nullptr};

// ---- error handler

MOKError onWarning(MOKContainer, MOKError error)
{
    std::fprintf(stderr, "%s\n", LibraryHost::describe(error, true).c_str());
    // The handler gives up the handle it was passed, so the text has to be built before this line.
    // onError does the same without printing.
    LibraryHost::release(error);
    return nullptr;
}
MOKError onError(MOKContainer, MOKError error)
{
    LibraryHost::release(error);
    return nullptr;
}
const MOKProc handlerMethods[] = {asProc(onWarning), asProc(onError), asProc(onError), nullptr};

// A URI for a local path: file:// and the absolute path.
std::string fileURI(const std::string& path)
{
    char resolved[PATH_MAX];
    // realpath needs an existing path and resolves symbolic links on the way. When it fails, the
    // path is answered as it came, without the file scheme.
    if (realpath(path.c_str(), resolved))
        return std::string("file://") + resolved;
    return path;
}

}  // namespace

FileInputStream::FileInputStream(LibraryHost& host, std::string text, const std::string& path)
    : content(std::move(text)), systemId(host.newString(fileURI(path)))
{
}

FileInputStream::~FileInputStream() { LibraryHost::release(systemId); }

ClientArgs FileInputStream::args() { return {this, stackFactory, inputMethods}; }

FileInputStream* FileInputStream::open(LibraryHost& host, const std::string& path)
{
    std::string text;
    if (!XmlFileParser::readFile(path, text))
        return nullptr;
    auto* stream = new FileInputStream(host, std::move(text), path);
    // Marks the stream for inDelete, which would otherwise leave it allocated.
    stream->heapOwned = true;
    return stream;
}

FileOutputStream::FileOutputStream(LibraryHost& host, const std::string& file) : path(file)
{
    if (!path.empty()) {
        // The URI the file will have: its directory exists already.
        std::string dir = path.find('/') == std::string::npos ? "." : path.substr(0, path.rfind('/') + 1);
        // Without a slash rfind gives npos, and adding 1 wraps to 0, so the whole path is the
        // name. For "out/x.html" the directory is "out/" and the name "x.html".
        std::string name = path.substr(path.rfind('/') + 1);
        std::string base = fileURI(dir.empty() ? "/" : dir);
        // The directory is resolved instead of the file, which may not exist yet. realpath drops a
        // trailing slash except for the root, hence the test before one is added.
        systemId = host.newString(base + (base.back() == '/' ? "" : "/") + name);
    } else {
        out = stdout;
    }
}

FileOutputStream::~FileOutputStream()
{
    // Catches a stream that neither finish() nor discard() closed. Standard output is not this
    // object's to close.
    if (out && out != stdout)
        std::fclose(out);
    LibraryHost::release(systemId);
}

ClientArgs FileOutputStream::args() { return {this, stackFactory, outputMethods}; }

bool FileOutputStream::writable() const
{
    if (path.empty())
        return true;
    // An existing file is only asked about, so its content stays untouched by the test.
    if (access(path.c_str(), F_OK) == 0)
        return access(path.c_str(), W_OK) == 0;
    // A file that does not exist yet is made and removed again.
    int probe = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    // O_EXCL makes the open fail if a file has appeared since the check, so only a file made by
    // this call goes on to be unlinked.
    if (probe < 0)
        return false;
    ::close(probe);
    ::unlink(path.c_str());
    return true;
}

bool FileOutputStream::openFile()
{
    // Mode "wb" empties an existing file, so this must happen once per run. Later calls reuse the
    // handle, but after finish() has cleared it a further write would open and empty the file
    // again.
    if (!out)
        out = std::fopen(path.c_str(), "wb");
    return out != nullptr;
}

bool FileOutputStream::finish()
{
    if (!openFile())
        return false;
    bool ok = std::fflush(out) == 0 && !failed;
    if (out != stdout) {
        // fclose stands first so that it runs even when ok is already false. Clearing the handle
        // afterwards keeps the destructor from closing it twice.
        ok = std::fclose(out) == 0 && ok;
        out = nullptr;
    }
    return ok;
}

void FileOutputStream::discard()
{
    // Works while the file is still open: once finish() has cleared the handle, this returns
    // without removing anything.
    if (path.empty() || !out)
        return;  // a file never opened was not touched
    std::fclose(out);
    out = nullptr;
    std::remove(path.c_str());
}

ClientArgs FileResolver::args() { return {this, stackFactory, resolverMethods}; }
const MOKProc* FileResolver::streamFactory() { return inputFactory; }
const MOKProc* FileResolver::streamMethods() { return inputMethods; }

ClientArgs PrintingErrorHandler::args() { return {this, stackFactory, handlerMethods}; }

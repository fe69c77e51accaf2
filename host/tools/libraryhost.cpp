// Loading and starting the library, strings and error lines.
#include "host/tools/libraryhost.h"

#include "kyr/messages.h"
#include "kyr/strings.h"
#include "kyr/transformer.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>

namespace {
using kyr::host::StandInBroker;

// Loads the transformer's shared library, starts it over a broker and wraps the procedures it
// registers for strings and error texts. The constructor makes the broker, start() loads and
// initialises the library, and the destructor undoes this in reverse. The static helpers go
// through the current broker and not through a member, so client procedures can use them without a
// LibraryHost at hand, but a broker has to exist. Error handles that the string helpers receive
// are released on the spot and turned into a null or empty result.
StandInBroker& broker() { return *StandInBroker::current(); }

// The directory of the running program, with its final slash.
std::string programDirectory()
{
    char path[PATH_MAX];
    // readlink does not end the string, so one byte is held back for the null written at path[n].
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return "";
    path[n] = 0;
    std::string dir(path);
    return dir.substr(0, dir.rfind('/') + 1);
}

std::string shownFile(const char* name)
{
    if (!name)
        return "";
    return std::strncmp(name, "file://", 7) == 0 ? name + 7 : name;
}

bool isPlaceholder(const char* name)
{
    return name && (!std::strcmp(name, "~XML") || !std::strcmp(name, "~XSL") || !std::strcmp(name, "~OUTPUT"));
}
}  // namespace

LibraryHost::LibraryHost() : broker_(std::make_unique<StandInBroker>(kyr::host::MemoryMode::Lean)) {}

LibraryHost::~LibraryHost()
{
    // The library must stop while it is still loaded, so this comes before dlclose. The broker is
    // a member and is destroyed after this body, so it is still there while the library shuts
    // down.
    if (started_)
        reinterpret_cast<decltype(&KYR_TransformerTerminate)>(dlsym(library_, "KYR_TransformerTerminate"))();
    if (library_)
        dlclose(library_);
}

bool LibraryHost::start(const char* program)
{
    const std::string dir = programDirectory();
    for (const char* place : {"../lib/", ""}) {
        // Looks first in the lib directory next to the program's own, then beside the program.
        // RTLD_NOW makes a library with an unresolved function fail here and not in the middle of
        // a run.
        library_ = dlopen((dir + place + "libkyrtransformer.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library_)
            break;
    }
    if (!library_) {
        std::fprintf(stderr, "%s: cannot load libkyrtransformer.so from %s../lib or %s\n", program, dir.c_str(),
                     dir.c_str());
        return false;
    }
    auto init = reinterpret_cast<decltype(&KYR_TransformerInit)>(dlsym(library_, "KYR_TransformerInit"));
    int32_t version = 0;
    // Success is exactly 1. On failure started_ stays false, so the destructor unloads the library
    // without calling its terminate procedure.
    if (!init || init(&StandInBroker::lookup, nullptr, &version) != 1) {
        std::fprintf(stderr, "%s: libkyrtransformer.so did not start\n", program);
        return false;
    }
    started_ = true;
    return true;
}

MOKContainer LibraryHost::newString(const std::string& text)
{
    auto make = proc<KYRNewStringUTF8Proc>(KYR_NEW_STRING_INTERFACE, "NewUTF8", "KYRNewString_NewUTF8");
    MOKContainer out = nullptr;
    // A missing procedure is turned into an error of our own, so both failures take the same path.
    // Without the procedure the answer is null.
    if (MOKError e = make ? make(&out, text.data(), text.size(), KYR_CHARSEL_UTF8) : newError("no strings"))
        release(e);
    return out;
}

std::string LibraryHost::text(MOKContainer string)
{
    if (!string)
        return "";
    auto cStr = proc<KYRStringCStrProc>(KYR_STRING_INTERFACE, "c_str", "KYRString_c_strMeth");
    const char* bytes = nullptr;
    // A failed call, a missing procedure and a null container all come out as an empty string. The
    // bytes are copied into the result, so it outlives the container.
    if (MOKError e = cStr ? cStr(&bytes, string) : nullptr)
        release(e);
    return bytes ? bytes : "";
}

void LibraryHost::release(MOKContainer container)
{
    if (container)
        broker().releaseContainer(container);
}

void LibraryHost::release(MOKError error)
{
    if (error)
        broker().releaseError(error);
}

void* LibraryHost::instance(MOKContainer container)
{
    void* out = nullptr;
    // Passes the answer straight to release(), which ignores the null of a successful call.
    release(broker().getInstance(&out, container));
    return out;
}

MOKError LibraryHost::newError(const char* message)
{
    return broker().newError(message, "KYR-XSLT", 1, nullptr, nullptr);
}

std::string LibraryHost::describe(MOKError error, bool warning)
{
    auto message = proc<MOKErrorGetMessageProc>(MOK_ERROR_INTERFACE, "GetErrorMessage", "MOKErrorGetMessageProc");
    auto component = proc<MOKErrorGetComponentProc>(MOK_ERROR_INTERFACE, "GetComponent", "MOKErrorGetComponentProc");
    auto id = proc<MOKErrorGetIDProc>(MOK_ERROR_INTERFACE, "GetID", "MOKErrorGetIDProc");
    auto info = proc<MOKGetErrorInfoProc>(MOK_ERROR_INTERFACE, "GetErrorInfo", "MOKGetErrorInfoProc");
    auto atom = proc<MOKGetCStringProc>(MOK_STRING_INTERFACE, "GetCString", "MOKGetCStringProc");
    auto textOf = [&](MOKStringAtom a) -> std::string {
        const char* t = a ? atom(a) : nullptr;
        return t ? t : "";
    };
    const std::string domain = textOf(component(error));
    std::string line = std::string(warning ? "warning " : "") + domain + " " + std::to_string(id(error)) + ": " +
                       textOf(message(error));
    auto* place = static_cast<const KYRErrorLocation*>(info(error));
    // A record of another size has a layout this code does not know, so it is not read and the
    // line goes out without a place.
    if (!place || place->size != sizeof(KYRErrorLocation))
        return line;
    const char* file = place->firstName;
    // Outside the XSLT domain, a first name that is missing, empty or a placeholder gives way to
    // the second. XSLT errors keep the first name whatever it holds.
    if (domain != KYR_DOMAIN_XSLT && (!file || !*file || isPlaceholder(file)))
        file = place->secondName;
    return shownFile(file) + ":" + std::to_string(place->line) + ":" + std::to_string(place->column) + ": " + line;
}

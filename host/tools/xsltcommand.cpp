// The transformation programs' command line and their large-stack thread.
#include "host/tools/xsltcommand.h"

#include "host/tools/xmlload.h"

#include <pthread.h>

#include <cstdio>
#include <cstring>

// Turns the arguments into an XsltCommand, reads the inputs it names and runs a program's body on
// a deep stack. Options and file names may be mixed in any order, and the number of names picks
// the mode: two are a stylesheet and a source, one is a source alone. readXsltInputs relies on the
// withStylesheet flag set that way. runOnBigStack shares one Run with its thread, on the caller's
// frame until the join.
bool parseXsltCommand(int argc, char** argv, XsltCommand& command)
{
    std::vector<std::string> files;
    bool good = true;
    for (int i = 1; good && i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "-o") == 0) {
            // Refused when no argument follows or an output path is already set.
            good = i + 1 < argc && command.outputPath.empty();
            if (good)
                command.outputPath = argv[++i];
        } else if (std::strcmp(arg, "--stringparam") == 0) {
            good = i + 2 < argc;
            if (good)
                command.params.emplace_back(argv[i + 1], argv[i + 2]);
            i += 2;
        } else if (arg[0] == '-' && arg[1] != 0) {
            // A lone "-" does not get here; it is taken as a file name.
            good = false;
        } else {
            files.emplace_back(arg);
        }
    }
    if (good && files.size() == 2) {
        command.withStylesheet = true;
        command.stylesheet = files[0];
        command.source = files[1];
    } else if (good && files.size() == 1) {
        command.source = files[0];
    } else {
        std::fputs("usage: kyr-xslt [-o FILE] [--stringparam NAME VALUE]... [STYLESHEET] SOURCE\n", stderr);
        return false;
    }
    return true;
}

bool readXsltInputs(const XsltCommand& command, std::string& stylesheet, std::string& source)
{
    const std::string* unread = nullptr;
    if (command.withStylesheet && !XmlFileParser::readFile(command.stylesheet, stylesheet))
        unread = &command.stylesheet;
    else if (!XmlFileParser::readFile(command.source, source))
        unread = &command.source;
    if (unread)
        std::fprintf(stderr, "%s: cannot read the file\n", unread->c_str());
    return !unread;
}

namespace {
struct Run {
    int (*body)(void*);
    void* argument;
    int status;
};
void* runBody(void* run)
{
    auto* r = static_cast<Run*>(run);
    r->status = r->body(r->argument);
    return nullptr;
}
}  // namespace

int runOnBigStack(int (*body)(void*), void* argument)
{
    static const std::size_t kSizes[] = {std::size_t(1) << 30, std::size_t(256) << 20, std::size_t(64) << 20};
    Run run{body, argument, 0};
    for (std::size_t size : kSizes) {
        pthread_attr_t attributes;
        if (pthread_attr_init(&attributes) != 0)
            break;
        pthread_t thread;
        // If 1 GiB is refused, 256 MiB and then 64 MiB are tried. The first thread made is joined
        // and ends the loop, so body runs once.
        const bool made = pthread_attr_setstacksize(&attributes, size) == 0 &&
                          pthread_create(&thread, &attributes, runBody, &run) == 0;
        pthread_attr_destroy(&attributes);
        if (made) {
            pthread_join(thread, nullptr);
            return run.status;
        }
    }
    runBody(&run);
    return run.status;
}

// kyr-xslt: runs an XSLT stylesheet over an XML file (or the stylesheets its
// xml-stylesheet instructions name) and writes the result to standard
// output or a file. Local files only; messages are printed as they come.
#include <pthread.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/dataline.h"
#include "engine/base/holder.h"
#include "engine/base/situation.h"
#include "engine/xslt/entries.h"
#include "engine/xslt/processor.h"
#include "host/tools/textline.h"
#include "host/tools/xmlload.h"

namespace {

void* mallocOrNull(std::size_t size) { return std::malloc(size ? size : 1); }
void* reallocOrNull(void* block, std::size_t size) { return std::realloc(block, size ? size : 1); }
[[noreturn]] void outOfMemory()
{
    std::fputs("kyr-xslt: out of memory\n", stderr);
    std::_Exit(3);
}
const MemoryHook kHook = {mallocOrNull, reallocOrNull, std::free, outOfMemory};

std::string text(const Str& s) { return std::string(static_cast<const char*>(s), static_cast<std::size_t>(s.length())); }

// The result, written to a stream opened later; closing flushes it (twice is harmless).
class OutputLine : public DataLine {
public:
    int save(Situation&, const char* bytes, int count) override
    {
        if (!out)
            return 1;
        return std::fwrite(bytes, 1, static_cast<std::size_t>(count), out) == static_cast<std::size_t>(count) ? 0 : 1;
    }
    int close(Situation&) override { return out && std::fflush(out) != 0 ? 1 : 0; }
    std::FILE* out = nullptr;
};

// A URI for a local path: file:// and the absolute path.
std::string fileURI(const std::string& path)
{
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved))
        return std::string("file://") + resolved;
    return path;
}

std::string shownFile(const std::string& uri)
{
    return uri.compare(0, 7, "file://") == 0 ? uri.substr(7) : uri;
}

class ToolSituation : public Situation {
public:
    void reportMessage(int type, int code, const Str& arg1, const Str& arg2) override
    {
        if (type != MT_WARNING)
            setErrorCode(static_cast<std::uint32_t>(code));
        const char* kind = type == MT_WARNING ? "warning" : "error";
        const std::string file = shownFile(text(getCurrentFile()));
        std::string place = file.empty() ? std::string("kyr-xslt")
                                         : file + ":" + std::to_string(getCurrentLine()) + ":" +
                                               std::to_string(getCurrentColumn());
        std::string first = text(arg1), second = text(arg2);
        if (code == 2 && type != MT_WARNING) {
            // A parse error: the parser's code and text.
            std::fprintf(stderr, "%s: %s %s: %s\n", place.c_str(), kind, first.c_str(), second.c_str());
            return;
        }
        std::string args = first;
        if (!second.empty())
            args += args.empty() ? second : " " + second;
        std::fprintf(stderr, "%s: %s %d: %s\n", place.c_str(), kind, code, args.c_str());
    }

    DataLine* openExternalResource(const Str& uri, ResourceKind, const char*, int quiet) override
    {
        const std::string name = text(uri);
        std::string path = XmlFileParser::resolve(nullptr, name.c_str());
        std::string content;
        if (path.empty() || !XmlFileParser::readFile(path, content)) {
            // "Cannot open file", named by its URI.
            if (!quiet)
                reportMessage(MT_ERROR, 4, uri, Str());
            return nullptr;
        }
        auto* line = new TextLine(std::move(content));
        line->setName(uri);
        return line;
    }

    void createProcessor(Processor** out) override
    {
        *out = new Processor();
        setProcessor(*out);
        (*out)->attachSituation(*this, 1);
    }
};

int usage()
{
    std::fputs("usage: kyr-xslt [-o FILE] [--stringparam NAME VALUE]... [STYLESHEET] SOURCE\n", stderr);
    return 2;
}

struct Job {
    std::string outputPath;
    std::vector<std::pair<std::string, std::string>> params;
    std::string stylesheet, source;
    bool withStylesheet = false;
    int status = 0;
};

int transform(Job& job)
{
    std::string sheetText, sourceText;
    if (job.withStylesheet && !XmlFileParser::readFile(job.stylesheet, sheetText)) {
        std::fprintf(stderr, "%s: cannot read the file\n", job.stylesheet.c_str());
        return 2;
    }
    if (!XmlFileParser::readFile(job.source, sourceText)) {
        std::fprintf(stderr, "%s: cannot read the file\n", job.source.c_str());
        return 2;
    }
    OutputLine out;
    out.setName(Str(job.outputPath.empty() ? "~OUTPUT" : job.outputPath.c_str()));
    if (job.outputPath.empty()) {
        out.out = stdout;
    } else {
        out.out = std::fopen(job.outputPath.c_str(), "wb");
        if (!out.out) {
            std::fprintf(stderr, "%s: cannot write the file\n", job.outputPath.c_str());
            return 2;
        }
    }

    ToolSituation situation;
    Processor* made = nullptr;
    situation.createProcessor(&made);
    Holder<Processor> processor(made);
    for (const auto& [name, value] : job.params)
        engineAddParam(situation, *processor, name.c_str(), value.c_str());
    TextLine source(std::move(sourceText));
    source.setName(Str(fileURI(job.source).c_str()));
    std::uint32_t code;
    if (job.withStylesheet) {
        TextLine sheet(std::move(sheetText));
        sheet.setName(Str(fileURI(job.stylesheet).c_str()));
        code = engineTransform(situation, *processor, sheet, source, out);
    } else {
        code = engineTransformWithPI(situation, *processor, source, out);
    }
    if (!job.outputPath.empty()) {
        const bool closed = std::fclose(out.out) == 0;
        if (code || !closed)
            std::remove(job.outputPath.c_str());
        if (!closed && !code) {
            std::fprintf(stderr, "%s: cannot write the file\n", job.outputPath.c_str());
            return 2;
        }
    } else {
        std::fflush(stdout);
    }
    return code ? 1 : 0;
}

void* runJob(void* argument)
{
    auto* job = static_cast<Job*>(argument);
    job->status = transform(*job);
    return nullptr;
}

// Deep template recursion needs a deep stack: a thread of its own with
// 1 GiB, else less, else the calling thread.
int runOnBigStack(Job& job)
{
    static const std::size_t kSizes[] = {std::size_t(1) << 30, std::size_t(256) << 20, std::size_t(64) << 20};
    for (std::size_t size : kSizes) {
        pthread_attr_t attributes;
        if (pthread_attr_init(&attributes) != 0)
            break;
        pthread_t thread;
        const bool made = pthread_attr_setstacksize(&attributes, size) == 0 &&
                          pthread_create(&thread, &attributes, runJob, &job) == 0;
        pthread_attr_destroy(&attributes);
        if (made) {
            pthread_join(thread, nullptr);
            return job.status;
        }
    }
    runJob(&job);
    return job.status;
}

}  // namespace

int main(int argc, char** argv)
{
    installMemoryHook(&kHook);
    Job job;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "-o") == 0) {
            if (i + 1 >= argc || !job.outputPath.empty())
                return usage();
            job.outputPath = argv[++i];
        } else if (std::strcmp(arg, "--stringparam") == 0) {
            if (i + 2 >= argc)
                return usage();
            job.params.emplace_back(argv[i + 1], argv[i + 2]);
            i += 2;
        } else if (arg[0] == '-' && arg[1] != 0) {
            return usage();
        } else {
            files.emplace_back(arg);
        }
    }
    if (files.size() == 2) {
        job.withStylesheet = true;
        job.stylesheet = files[0];
        job.source = files[1];
    } else if (files.size() == 1) {
        job.source = files[0];
    } else {
        return usage();
    }
    return runOnBigStack(job);
}

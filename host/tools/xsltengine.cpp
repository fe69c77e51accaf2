// kyr-xslt-engine: the transformation program over the engine directly, kept
// to compare the library's speed with (bench/perf.sh PROGRAM=...). Runs an
// XSLT stylesheet over an XML file; local files only.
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
#include "host/tools/xsltcommand.h"

namespace {

// Runs one transformation by calling the engine in this process and exits with 0 on success, 1
// when the transformation fails, 2 for bad arguments or a file that cannot be read or written, and
// 3 when memory runs out. main installs the memory hook before any engine object exists, then runs
// transform on the big-stack thread. transform reads the inputs, opens the output and gives the
// engine a ToolSituation, which prints messages as they are reported, opens external files and
// makes the Processor. The result goes out through OutputLine while the engine works, so a failed
// run has to remove its file afterwards.
void* mallocOrNull(std::size_t size) { return std::malloc(size ? size : 1); }
// Asking for at least one byte keeps null for one meaning, that memory ran out.
void* reallocOrNull(void* block, std::size_t size) { return std::realloc(block, size ? size : 1); }
// Ends the process from whichever thread runs out, without unwinding: no destructor runs, and the
// clean-up at the end of transform is not reached.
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
    // Answers 0 when every byte was taken and 1 for a short write or when no stream has been set.
    int save(Situation&, const char* bytes, int count) override
    {
        if (!out)
            return 1;
        return std::fwrite(bytes, 1, static_cast<std::size_t>(count), out) == static_cast<std::size_t>(count) ? 0 : 1;
    }
    // Only flushes. The FILE stays open, because transform opened it and closes it itself to learn
    // whether the last bytes were written.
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
        // A warning is printed but sets no error code, so it does not by itself mark the run as
        // failed.
        if (type != MT_WARNING)
            setErrorCode(static_cast<std::uint32_t>(code));
        const char* kind = type == MT_WARNING ? "warning" : "error";
        const std::string file = shownFile(text(getCurrentFile()));
        // For example "/tmp/a.xml:3:7", or the program's name when no file is current.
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

    // Links the situation and the new processor to each other. The caller takes over the pointer;
    // transform puts it in a Holder.
    void createProcessor(Processor** out) override
    {
        *out = new Processor();
        setProcessor(*out);
        (*out)->attachSituation(*this, 1);
    }
};

using Job = XsltCommand;

int transform(Job& job)
{
    std::string sheetText, sourceText;
    if (!readXsltInputs(job, sheetText, sourceText))
        return 2;
    OutputLine out;
    out.setName(Str(job.outputPath.empty() ? "~OUTPUT" : job.outputPath.c_str()));
    if (job.outputPath.empty()) {
        out.out = stdout;
    } else {
        // Mode "wb" empties an existing file, so this waits until both inputs are in memory. An
        // unreadable input leaves the old output untouched, and the output may even be the source
        // file.
        out.out = std::fopen(job.outputPath.c_str(), "wb");
        if (!out.out) {
            std::fprintf(stderr, "%s: cannot write the file\n", job.outputPath.c_str());
            return 2;
        }
    }

    // Declared before the processor's Holder, as is out, so both outlive the processor that uses
    // them.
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
        // fclose writes the last buffered bytes, so its failure means an incomplete result. The
        // file is removed if either the engine or the close failed; when both did, the engine's
        // failure decides the status, 1.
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

int runJob(void* job) { return transform(*static_cast<Job*>(job)); }

}  // namespace

int main(int argc, char** argv)
{
    installMemoryHook(&kHook);
    Job job;
    if (!parseXsltCommand(argc, argv, job))
        return 2;
    // The thread is joined before this returns, so job can live on main's frame.
    return runOnBigStack(runJob, &job);
}

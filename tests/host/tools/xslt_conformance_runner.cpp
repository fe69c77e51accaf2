// Runs a transformation program with the kyr-xslt interface over the XSLT
// conformance cases and scores its results against the expected ones.
//
// Usage: xslt_conformance_runner [options] PROGRAM CONFORMANCE_XSLT_DIR EXPECTED_DIFFERENCES
//   --timeout SECONDS   a case running longer fails (default 60)
//   --only TEXT         runs only the cases whose name contains TEXT
//   --jobs N            cases run at once (default: the processor count)
//   --write-failures F  writes every failing case to F in the form of the
//                       expected-differences file, for review
//   --verbose           lists the failures that are expected as well
//   --xml-only          runs only the cases whose result is xml
//
// A case is every conf-gold/GROUP/NAME.out with conf/GROUP/NAME.xsl and
// conf/GROUP/NAME.xml beside it; it is named GROUP/NAME. The runner runs
// `PROGRAM conf/GROUP/NAME.xsl conf/GROUP/NAME.xml` and reads its standard
// output; each `NAME=VALUE` line of conf/GROUP/NAME.param (if there is one;
// `#` starts a comment line) comes before them as `--stringparam NAME VALUE`; the case passes when the program exits with 0 and its output equals
// the expected result for the kind of result:
// - the kind is the method of the stylesheet's xsl:output (its includes and
//   imports read too); without one it is html when the expected result starts
//   with an html element (any case), else xml;
// - xml results are read with the project's parser and compared as trees:
//   names by namespace URI and local name, attributes in any order, the
//   namespaces in scope of each element by URI (except those that a name on
//   the element's ancestor-or-self chain uses: how they are declared is the
//   serialiser's choice), text exactly, comments and
//   processing instructions; white space alone beside an element, comment or
//   processing instruction does not count. A result may be a document or any
//   well-formed content (text, several elements). An expected result that is
//   not well-formed is compared as text;
// - html and text results are compared as text with every run of white space
//   folded into one space and none kept at either end; in html white space
//   between the end of one tag and the start of the next does not count.
//
// EXPECTED_DIFFERENCES lists the cases known to fail, one a line:
// `GROUP/NAME reason`; `#` starts a comment line. The exit status is 1 when a
// case that is not listed fails or a listed case passes (the list is then out
// of date), 2 for a usage error, else 0.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/tools/xmlload.h"
#include "tests/host/tools/result_compare.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Case {
    std::string name;  // GROUP/NAME
    std::string stylesheet, source, expected;
    std::vector<std::string> params;  // --stringparam NAME VALUE, in order
};

struct Outcome {
    bool passed = false;
    bool skipped = false;  // not run: its result is not xml (--xml-only)
    std::string reason;  // why it failed
};

struct Options {
    std::string program, dir, expectedFile, only, writeFailures;
    int timeoutSeconds = 60;
    unsigned jobs = 0;
    bool verbose = false;
    bool xmlOnly = false;
};

// A temporary file, removed at once; the descriptor is closed by the destructor.
class TempFile {
public:
    TempFile()
    {
        std::string path = (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + std::string("/kyr-conf-XXXXXX");
        fd_ = mkstemp(path.data());
        if (fd_ >= 0)
            unlink(path.c_str());
    }
    ~TempFile()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    int fd() const { return fd_; }
    std::string readAll() const
    {
        std::string text;
        if (lseek(fd_, 0, SEEK_SET) != 0)
            return text;
        char buffer[65536];
        ssize_t n;
        while ((n = read(fd_, buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<std::size_t>(n));
        return text;
    }

private:
    int fd_ = -1;
};

struct Run {
    std::string failure;  // empty when the program ran and exited with 0
    std::string out;
};

std::string firstLine(const std::string& text)
{
    std::string line = text.substr(0, text.find('\n'));
    return line.size() > 200 ? line.substr(0, 200) + "..." : line;
}

Run runCase(const Options& options, const Case& c)
{
    Run run;
    TempFile out, err;
    if (out.fd() < 0 || err.fd() < 0) {
        run.failure = "cannot make a temporary file";
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out.fd(), 1);
    posix_spawn_file_actions_adddup2(&actions, err.fd(), 2);
    std::vector<std::string> args = {options.program};
    args.insert(args.end(), c.params.begin(), c.params.end());
    args.push_back(c.stylesheet);
    args.push_back(c.source);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        run.failure = "cannot run " + options.program + ": " + std::strerror(rc);
        return run;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
    int status = 0;
    bool timedOut = false;
    for (;;) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR))
            break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            timedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    run.out = out.readAll();
    if (timedOut)
        run.failure = "no result within " + std::to_string(options.timeoutSeconds) + " s";
    else if (WIFSIGNALED(status))
        run.failure = "stopped by signal " + std::to_string(WTERMSIG(status)) + ": " + firstLine(err.readAll());
    else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        run.failure = "exit " + std::to_string(WEXITSTATUS(status)) + ": " + firstLine(err.readAll());
    return run;
}

Outcome score(const Options& options, const Case& c)
{
    Outcome outcome;
    std::string expected;
    if (!XmlFileParser::readFile(c.expected, expected)) {
        outcome.reason = "cannot read " + c.expected;
        return outcome;
    }
    const ResultKind kind = resultKindOf(c.stylesheet, expected);
    if (options.xmlOnly && kind != ResultKind::xml) {
        outcome.skipped = true;
        return outcome;
    }
    Run run = runCase(options, c);
    if (!run.failure.empty()) {
        outcome.reason = run.failure;
        return outcome;
    }
    outcome.reason = compareResults(kind, expected, run.out);
    outcome.passed = outcome.reason.empty();
    return outcome;
}

// The NAME=VALUE lines of a case's parameter file as --stringparam arguments.
std::vector<std::string> readParams(const fs::path& path)
{
    std::vector<std::string> params;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::size_t equals = line.find('=');
        if (line.empty() || line[0] == '#' || equals == std::string::npos)
            continue;
        params.insert(params.end(), {"--stringparam", line.substr(0, equals), line.substr(equals + 1)});
    }
    return params;
}

std::vector<Case> listCases(const std::string& dir, const std::string& only)
{
    std::vector<Case> cases;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(dir) / "conf-gold", error)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".out")
            continue;
        fs::path relative = fs::relative(entry.path(), fs::path(dir) / "conf-gold").replace_extension();
        Case c;
        c.name = relative.generic_string();
        if (!only.empty() && c.name.find(only) == std::string::npos)
            continue;
        c.stylesheet = (fs::path(dir) / "conf" / relative).string() + ".xsl";
        c.source = (fs::path(dir) / "conf" / relative).string() + ".xml";
        c.expected = entry.path().string();
        c.params = readParams((fs::path(dir) / "conf" / relative).string() + ".param");
        if (fs::is_regular_file(c.stylesheet) && fs::is_regular_file(c.source))
            cases.push_back(c);
    }
    std::sort(cases.begin(), cases.end(), [](const Case& a, const Case& b) { return a.name < b.name; });
    return cases;
}

bool readExpected(const std::string& path, std::map<std::string, std::string>& out)
{
    std::ifstream in(path);
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::size_t space = line.find(' ');
        out[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
    }
    return true;
}

int usage()
{
    std::fputs("usage: xslt_conformance_runner [--timeout S] [--only TEXT] [--jobs N] [--write-failures FILE] "
               "[--verbose] [--xml-only] PROGRAM CONFORMANCE_XSLT_DIR EXPECTED_DIFFERENCES\n",
               stderr);
    return 2;
}

bool parseOptions(int argc, char** argv, Options& o)
{
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        bool hasValue = i + 1 < argc;
        if (a == "--verbose")
            o.verbose = true;
        else if (a == "--xml-only")
            o.xmlOnly = true;
        else if (a == "--timeout" && hasValue)
            o.timeoutSeconds = std::atoi(argv[++i]);
        else if (a == "--jobs" && hasValue)
            o.jobs = static_cast<unsigned>(std::atoi(argv[++i]));
        else if (a == "--only" && hasValue)
            o.only = argv[++i];
        else if (a == "--write-failures" && hasValue)
            o.writeFailures = argv[++i];
        else if (a.compare(0, 2, "--") == 0)
            return false;
        else
            positional.push_back(a);
    }
    if (positional.size() != 3 || o.timeoutSeconds <= 0)
        return false;
    o.program = positional[0];
    o.dir = positional[1];
    o.expectedFile = positional[2];
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parseOptions(argc, argv, options))
        return usage();
    if (access(options.program.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "xslt_conformance_runner: %s is not an executable program\n", options.program.c_str());
        return 2;
    }
    std::map<std::string, std::string> listed;
    if (!readExpected(options.expectedFile, listed)) {
        std::fprintf(stderr, "xslt_conformance_runner: cannot read %s\n", options.expectedFile.c_str());
        return 2;
    }
    std::vector<Case> cases = listCases(options.dir, options.only);
    if (cases.empty()) {
        std::fprintf(stderr, "xslt_conformance_runner: no cases under %s/conf-gold\n", options.dir.c_str());
        return 2;
    }

    std::vector<Outcome> outcomes(cases.size());
    std::atomic<std::size_t> next{0};
    unsigned jobs = options.jobs ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> threads;
    for (unsigned j = 0; j < jobs; ++j)
        threads.emplace_back([&] {
            for (std::size_t i; (i = next++) < cases.size();)
                outcomes[i] = score(options, cases[i]);
        });
    for (std::thread& t : threads)
        t.join();

    std::size_t passed = 0, expectedFailures = 0, unexpectedFailures = 0, unexpectedPasses = 0, skipped = 0;
    std::map<std::string, bool> seen;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const Outcome& o = outcomes[i];
        auto entry = listed.find(c.name);
        seen[c.name] = true;
        if (o.skipped) {
            ++skipped;
            if (entry != listed.end())
                std::printf("note: %s is listed but its result is not xml\n", c.name.c_str());
        } else if (o.passed) {
            ++passed;
            if (entry != listed.end()) {
                ++unexpectedPasses;
                std::printf("PASS %s, listed as an expected difference (%s)\n", c.name.c_str(), entry->second.c_str());
            }
        } else if (entry != listed.end()) {
            ++expectedFailures;
            if (options.verbose)
                std::printf("fail %s (expected: %s): %s\n", c.name.c_str(), entry->second.c_str(), o.reason.c_str());
        } else {
            ++unexpectedFailures;
            std::printf("FAIL %s: %s\n", c.name.c_str(), o.reason.c_str());
        }
    }
    if (options.only.empty())
        for (const auto& [name, reason] : listed)
            if (!seen.count(name))
                std::printf("note: %s is listed but is not a case\n", name.c_str());
    if (!options.writeFailures.empty()) {
        std::ofstream out(options.writeFailures);
        for (std::size_t i = 0; i < cases.size(); ++i)
            if (!outcomes[i].passed && !outcomes[i].skipped)
                out << cases[i].name << ' ' << outcomes[i].reason << '\n';
    }
    const std::size_t scored = cases.size() - skipped;
    if (skipped)
        std::printf("%zu cases skipped: their result is not xml\n", skipped);
    std::printf("%zu cases: %zu pass (%.1f%%); %zu fail, %zu of them listed; %zu listed cases pass\n", scored,
                passed, 100.0 * static_cast<double>(passed) / static_cast<double>(scored ? scored : 1),
                expectedFailures + unexpectedFailures, expectedFailures, unexpectedPasses);
    return unexpectedFailures || unexpectedPasses ? 1 : 0;
}

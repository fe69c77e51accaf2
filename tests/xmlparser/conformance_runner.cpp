// Runs kyr-xmlcheck over the XML conformance cases listed in xmlconf.xml,
// which it reads with the project's own parser: valid and invalid cases must
// be accepted, not-wf cases rejected, OUTPUT files matched byte for byte, and
// each case again in chunks of one byte.
// Usage: conformance_runner KYR_XMLCHECK CONFORMANCE_XML_DIR EXPECTED_DIFFERENCES
#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/tools/xmlload.h"
#include "tests/xmlparser/run_program.h"

namespace {

// Namespace URI, local name and prefix joined by a backquote, the form in which the parser hands
// over xml:base. It is used as a map key, so it has to match character for character, or the base
// directories would be ignored.
constexpr char xmlBaseName[] = "http://www.w3.org/XML/1998/namespace`base`xml";

// Both path and output are already resolved against the base in force at the TEST element, so
// check() can use them as they are.
struct Case {
    std::string id;
    std::string type;
    std::string path;
    std::string output;  // empty when the case has none
};

// Collects the cases while the list is parsed. Set rootDir before parsing, since the first element
// takes its base from it.
class CaseList : public XmlFileParser {
public:
    std::vector<Case> cases;
    std::string rootDir;

protected:
    void startElement(const char*, const char* local, const char** attributes) override {
        // The attributes come as name, value, name, value, ended by a null name. In the map, a
        // missing attribute reads as an empty string through operator[], so the comparisons below
        // need no separate test for it.
        std::map<std::string, std::string> att;
        for (const char** a = attributes; *a; a += 2)
            att[a[0]] = a[1];
        // An element starts from its parent's base, and its own xml:base is resolved against that,
        // so nested bases build on each other.
        std::string base = bases_.empty() ? rootDir : bases_.back();
        auto xmlBase = att.find(xmlBaseName);
        if (xmlBase != att.end())
            base = resolve(base.c_str(), xmlBase->second.c_str());
        // This push must come before the returns below: endElement pops once for each element,
        // including the skipped ones.
        bases_.push_back(base);
        if (std::string(local) != "TEST")
            return;
        if (att["VERSION"] == "1.1" || att["NAMESPACE"] == "no")
            return;
        // Looked up with find because a missing EDITION keeps the case, while a list without the
        // word 4 drops it: "1 2 3 4" stays, "5" goes.
        auto edition = att.find("EDITION");
        if (edition != att.end()) {
            std::istringstream editions(edition->second);
            std::string e;
            bool four = false;
            while (editions >> e)
                four = four || e == "4";
            if (!four)
                return;
        }
        Case c;
        c.id = att["ID"];
        c.type = att["TYPE"];
        c.path = resolve(base.c_str(), att["URI"].c_str());
        if (att.count("OUTPUT") && !att["OUTPUT"].empty())
            c.output = resolve(base.c_str(), att["OUTPUT"].c_str());
        cases.push_back(c);
    }
    void endElement(const char*, const char*) override { bases_.pop_back(); }

private:
    std::vector<std::string> bases_;
};

// A failure message for one way of running the case, or empty.
std::string check(const std::string& program, const Case& c, const char* chunk) {
    // The program name is the first argument; a null chunk runs the document whole.
    std::vector<std::string> args = {program};
    if (chunk) {
        args.push_back("--chunk");
        args.push_back(chunk);
    }
    if (!c.output.empty())
        args.push_back("--canonical");
    args.push_back(c.path);
    ProgramRun result = runProgram(args);
    int status = result.status;
    const std::string& out = result.out;
    // Only not-wf cases expect status 1; invalid ones expect 0 like valid ones. The comparison is
    // exact, so a status of 2 fails a not-wf case too and does not pass for a rejection.
    int expected = c.type == "not-wf" ? 1 : 0;
    if (status != expected)
        return "exit " + std::to_string(status) + ", expected " + std::to_string(expected);
    if (!c.output.empty()) {
        std::string gold;
        if (!XmlFileParser::readFile(c.output, gold))
            return "cannot read " + c.output;
        if (out != gold)
            return "canonical form differs from " + c.output;
    }
    return std::string();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: conformance_runner KYR_XMLCHECK CONFORMANCE_XML_DIR EXPECTED\n", stderr);
        return 2;
    }
    std::string program = argv[1];
    std::string dir = argv[2];
    // The directory is put directly in front of file names, so it needs its closing slash.
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    std::map<std::string, std::string> expectedDifferences;
    {
        std::ifstream in(argv[3]);
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#')
                continue;
            // A line holds a case ID, a space and a reason. With no space, find gives npos, and
            // substr(0, npos) takes the whole line as the ID.
            std::size_t space = line.find(' ');
            expectedDifferences[line.substr(0, space)] =
                space == std::string::npos ? "" : line.substr(space + 1);
        }
    }
    CaseList list;
    list.rootDir = dir;
    if (list.parseFile(dir + "xmlconf.xml") != XmlFileParser::wellFormed) {
        const XmlFileParser::Error& e = list.error();
        std::fprintf(stderr, "cannot read the case list: %s:%u:%u: error %d: %s\n", e.file.c_str(),
                     e.line, e.column, e.code, e.text.c_str());
        return 1;
    }
    std::map<std::string, int> counts;
    int withOutput = 0;
    // Pointers into list.cases, so that vector must not change from here on.
    std::vector<const Case*> scored;
    for (const Case& c : list.cases) {
        // XML leaves it to the processor whether to report these errors, so neither outcome could
        // be scored.
        if (c.type == "error")
            continue;
        ++counts[c.type];
        withOutput += !c.output.empty();
        scored.push_back(&c);
    }
    std::printf("%zu cases: %d valid, %d invalid, %d not-wf; %d with an OUTPUT\n", scored.size(),
                counts["valid"], counts["invalid"], counts["not-wf"], withOutput);
    // One slot per case, allocated before the threads start. A worker writes only to the slot
    // whose index it drew, so the strings need no lock.
    std::vector<std::string> failures(scored.size());
    std::atomic<std::size_t> nextCase{0};
    unsigned workers = std::thread::hardware_concurrency();
    if (workers == 0)
        workers = 4;
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < workers; ++w) {
        threads.emplace_back([&] {
            // The atomic increment hands each index to exactly one worker, and a worker stops when
            // it draws one past the end.
            for (std::size_t i; (i = nextCase++) < scored.size();) {
                std::string whole = check(program, *scored[i], nullptr);
                std::string bytes = check(program, *scored[i], "1");
                if (!whole.empty())
                    failures[i] = whole;
                else if (!bytes.empty())
                    failures[i] = "with --chunk 1: " + bytes;
            }
        });
    }
    // All workers must be done before failures is read below.
    for (std::thread& t : threads)
        t.join();
    int failed = 0;
    int expectedFailed = 0;
    for (std::size_t i = 0; i < scored.size(); ++i) {
        const Case& c = *scored[i];
        bool listed = expectedDifferences.count(c.id) != 0;
        if (failures[i].empty()) {
            if (listed)
                std::printf("note: %s is listed as an expected difference but passes\n", c.id.c_str());
            continue;
        }
        // A listed difference is counted apart and leaves the exit status alone.
        if (listed) {
            ++expectedFailed;
            continue;
        }
        ++failed;
        std::printf("FAIL %s (%s, %s): %s\n", c.id.c_str(), c.type.c_str(), c.path.c_str(),
                    failures[i].c_str());
    }
    std::printf("%d failed, %d expected differences\n", failed, expectedFailed);
    // A run that scored no case fails, so an empty list cannot look like success.
    return failed == 0 && !scored.empty() ? 0 : 1;
}

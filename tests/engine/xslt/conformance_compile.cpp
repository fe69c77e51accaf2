// Compiles every main stylesheet of the XSLT conformance cases (a .xsl file
// with a .xml file of the same name beside it) through the stylesheet
// factory, with the other files of the suite served by URI, and compares the
// failures with the expected-differences file.
// Usage: conformance_compile CONF_DIR EXPECTED_DIFFERENCES
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/tree/tree.h"
#include "engine/xslt/stylesheet.h"
#include "tests/support/memory_dataline.h"
#include "tests/support/recording_situation.h"
#include "tests/support/test_memory.h"

namespace fs = std::filesystem;

namespace {

// "code arg1 arg2" of the first error, or "" after a clean compile.
std::string compile(const fs::path& file)
{
    RecordingSituation s;
    s.serveFiles = true;
    const std::string uri = "file://" + file.string();
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    MemoryDataLine line(uri.c_str(), bytes.str());
    Tree* read = nullptr;
    int failed = Stylesheet::read(s, &line, Str(uri.c_str()), read);
    std::unique_ptr<Tree> tree(read);
    if (!failed)
        failed = Stylesheet::checkVersion(s, *tree, Str(uri.c_str()));
    for (const RecordedMessage& m : s.messages)
        if (m.type == MT_ERROR)
            return std::to_string(m.code) + (m.arg1.empty() ? "" : " " + m.arg1) +
                   (m.arg2.empty() ? "" : " " + m.arg2);
    return failed ? "failed without a message" : "";
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s CONF_DIR EXPECTED_DIFFERENCES\n", argv[0]);
        return 2;
    }
    TestMemory memory;
    const fs::path root = fs::canonical(argv[1]);
    // The expected differences: "group/name.xsl reason", '#' comments.
    std::map<std::string, std::string> expected;
    std::ifstream list(argv[2]);
    for (std::string entry; std::getline(list, entry);) {
        if (entry.empty() || entry[0] == '#')
            continue;
        const std::size_t space = entry.find(' ');
        expected[entry.substr(0, space)] = space == std::string::npos ? "" : entry.substr(space + 1);
    }
    std::vector<fs::path> mains;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file() && e.path().extension() == ".xsl" && fs::exists(fs::path(e.path()).replace_extension(".xml")))
            mains.push_back(e.path());
    std::sort(mains.begin(), mains.end());
    int unexpected = 0, listedFailures = 0, stale = 0;
    for (const fs::path& file : mains) {
        const std::string id = fs::relative(file, root).generic_string();
        const std::string error = compile(file);
        const bool listed = expected.count(id) != 0;
        if (!error.empty() && !listed) {
            std::printf("FAIL %s: %s\n", id.c_str(), error.c_str());
            ++unexpected;
        } else if (!error.empty()) {
            ++listedFailures;
        } else if (listed) {
            std::printf("PASSES BUT LISTED %s\n", id.c_str());
            ++stale;
        }
    }
    std::printf("%zu main stylesheets: %d unexpected failures, %d expected differences, %d listed cases that pass\n",
                mains.size(), unexpected, listedFailures, stale);
    return unexpected || stale ? 1 : 0;
}

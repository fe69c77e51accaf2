// Tests of the kyr-xpath program over a small book (one chapter comes from an
// external entity): location paths and functions in the manner of the XPath
// 1.0 recommendation's examples, the output forms, and its exit codes.
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace {

const char kBook[] = "tests/engine/xpath/data/book.xml";

struct ProgramRun {
    int status;
    std::string output;  // standard output, then standard error
};

// The program with its arguments, after the shell commands of before (limits).
ProgramRun run(const std::string& arguments, const std::string& before = "")
{
    std::string command = before + std::string(KYR_XPATH_PROGRAM) + " " + arguments + " 2>&1";
    ProgramRun r{-1, ""};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return r;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        r.output.append(buffer, n);
    int status = pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::string quoted(const char* text)
{
    std::string out = "'";
    for (const char* p = text; *p; ++p)
        out += *p == '\'' ? std::string("'\\''") : std::string(1, *p);
    return out + "'";
}

struct ToolCase {
    const char* expression;
    const char* output;
};

// Each expression over the book, with the prefix a bound, succeeds with its output.
template <std::size_t N>
void expectOutputs(const ToolCase (&cases)[N])
{
    for (const ToolCase& c : cases) {
        ProgramRun r = run("--ns a=urn:a " + quoted(c.expression) + " " + kBook);
        EXPECT_EQ(r.status, 0) << c.expression;
        EXPECT_EQ(r.output, c.output) << c.expression;
    }
}

TEST(XPathProgram, LocationPathsOverTheBook)
{
    const ToolCase cases[] = {
        {"/", "1\nroot\n"},
        {"//para", "5\nelement para\nelement para\nelement para\nelement para\nelement para\n"},
        {"/doc/chapter[5]", "0\n"},
        {"/doc/chapter[2]/section/para/text()", "1\ntext\n"},
        {"//para[@type='warning']", "2\nelement para\nelement para\n"},
        {"//@type", "2\nattribute type\nattribute type\n"},
        {"/doc/chapter[title='Introduction']", "1\nelement chapter\n"},
        {"/doc/chapter[title]/title[. = 'Two']", "1\nelement title\n"},
        {"/doc/*[self::chapter or self::appendix][last()]/title", "1\nelement title\n"},
        {"/descendant::para[3]/ancestor::*", "2\nelement doc\nelement chapter\n"},
        {"//comment() | //processing-instruction('pi')", "2\ncomment\nprocessing-instruction pi\n"},
        {"//a:item | //a:item/@a:x | //a:item/namespace::a", "3\nelement a:item\nnamespace a\nattribute a:x\n"},
        {"/doc/chapter[1]/following-sibling::chapter/title", "2\nelement title\nelement title\n"},
    };
    expectOutputs(cases);
}

TEST(XPathProgram, FunctionsAndValues)
{
    // Where the answer differs from the recommendation's, the engine's own
    // conversions decide: infinities print with their sign, negative zero
    // prints "-0", and text becomes a number through strtod (exponents too).
    const ToolCase cases[] = {
        {"count(//para)", "5\n"},
        {"string-length(/doc/chapter[3]/title)", "12\n"},
        {"name(//a:item)", "a:item\n"},
        {"local-name(//a:item/@*)", "x\n"},
        {"namespace-uri(//a:item)", "urn:a\n"},
        {"concat(//title, '/', //chapter[2]/title)", "One/Two\n"},
        {"substring('12345', 1.5, 2.6)", "234\n"},
        {"boolean(//para) and not(//figure)", "true\n"},
        {"sum(//para[1]/@type)", "NaN\n"},
        {"1 div 0", "+Infinity\n"},       // the recommendation: Infinity
        {"-0", "-0\n"},                   // the recommendation: 0
        {"number('1e2')", "100\n"},       // the recommendation: NaN
        {"round(2.5) + round(-2.5)", "1\n"},
    };
    expectOutputs(cases);
}

TEST(XPathProgram, ErrorsAndExitCodes)
{
    struct ErrorCase {
        std::string arguments;
        int status;
        std::string output;
    } cases[] = {
        {quoted("//para[") + " " + kBook, 1, "error 18\n"},
        {quoted("q:a") + " " + kBook, 1, "error 24 q\n"},
        {quoted("$v") + " " + kBook, 1, "error 46 v\n"},
        {quoted("count(1)") + " " + kBook, 1, "error 50\n"},
        {"/ tests/engine/xpath/data/broken.xml", 1,
         "tests/engine/xpath/data/broken.xml:1:17: error 7: mismatched tag\n"},
        {"/ tests/engine/xpath/data/none.xml", 2, "tests/engine/xpath/data/none.xml: cannot read the file\n"},
        {"", 2, "usage: kyr-xpath [--ns PREFIX=URI]... EXPR FILE\n"},
        {"--ns a / x.xml", 2, "usage: kyr-xpath [--ns PREFIX=URI]... EXPR FILE\n"},
        {"--ns", 2, "usage: kyr-xpath [--ns PREFIX=URI]... EXPR FILE\n"},
    };
    for (const ErrorCase& c : cases) {
        ProgramRun r = run(c.arguments);
        EXPECT_EQ(r.status, c.status) << c.arguments;
        EXPECT_EQ(r.output, c.output) << c.arguments;
    }
}

// The sanitizers' own reservations do not fit an address space limit.
#if defined(__SANITIZE_ADDRESS__)
#define KYR_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KYR_UNDER_ASAN 1
#endif
#endif

// Under a limit of 64 MB of address space a document of a million elements
// does not fit: the program says so and ends with status 1.
TEST(XPathProgram, RunningOutOfMemoryIsAnError)
{
#ifdef KYR_UNDER_ASAN
    GTEST_SKIP() << "address space limits do not suit the sanitizers";
#else
    std::string file = ::testing::TempDir() + "kyr_xpath_million.xml";
    {
        std::ofstream out(file);
        out << "<r>";
        for (int i = 0; i < 1000000; ++i)
            out << "<k/>";
        out << "</r>";
    }
    ProgramRun r = run(quoted("count(/r/k/following-sibling::k)") + " " + file, "ulimit -v 65536; ");
    std::remove(file.c_str());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "kyr-xpath: out of memory\n");
#endif
}

}  // namespace

// kyr-xslt run as a program over the library: results, parameters, the
// xml-stylesheet road, messages, exit statuses, the output file's life,
// relative references and deep recursion.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/xmlparser/run_program.h"

namespace {

// Gives each test a temporary directory of its own, so the fixed file names used below cannot
// clash between tests or runs.
class XsltTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X's in place, so the pattern has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/kyr-xslt-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    // Writes a file under the test's directory, replacing one of the same name, and returns its
    // full path. A name with a subdirectory needs that directory to exist already, since ofstream
    // does not create it.
    std::string file(const std::string& name, const std::string& content)
    {
        std::string path = dir + "/" + name;
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before a program can be started on it.
        std::ofstream(path) << content;
        return path;
    }
    static std::string read(const std::string& path)
    {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Takes the arguments by value because the program's path is put in front of them.
    static ProgramRun run(std::vector<std::string> args)
    {
        args.insert(args.begin(), KYR_XSLT);
        return runProgram(args);
    }

    std::string dir;
};

// Writes the root element's name, a colon and the parameter p. The inner quotes make the default a
// string and not a path, so <doc/> without a parameter gives "doc:none".
const char kSheet[] =
    "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
    "<xsl:output method='text'/><xsl:param name='p' select='\"none\"'/>"
    "<xsl:template match='/'><xsl:value-of select='concat(name(*), \":\", $p)'/></xsl:template>"
    "</xsl:stylesheet>";

TEST_F(XsltTool, RunsTheStylesheetWithStringParameters)
{
    const std::string xsl = file("a.xsl", kSheet), xml = file("in.xml", "<doc/>");
    ProgramRun plain = run({xsl, xml});
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out, "doc:none");
    // The same parameter is given twice and the last value wins: "doc:z", not "doc:x y".
    ProgramRun given = run({"--stringparam", "p", "x y", "--stringparam", "p", "z", xsl, xml});
    EXPECT_EQ(given.status, 0) << given.err;
    EXPECT_EQ(given.out, "doc:z");
}

TEST_F(XsltTool, TakesTheStylesheetFromTheSourcesInstruction)
{
    file("a.xsl", kSheet);
    // The href is relative and the test does not change its working directory, so a.xsl is found
    // only if it is looked up beside in.xml.
    const std::string xml = file("in.xml", "<?xml-stylesheet type='text/xsl' href='a.xsl'?><doc/>");
    ProgramRun r = run({xml});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "doc:none");
    // A single file without the instruction is a valid command line, so this is a failed
    // transformation with status 1 and not a usage error with status 2.
    ProgramRun none = run({file("plain.xml", "<doc/>")});
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("KYRXSLT 102: xml-stylesheet PI Syntax error"), std::string::npos) << none.err;
}

TEST_F(XsltTool, OutputFileIsWrittenAfterTheSourceIsReadAndRemovedAfterAFailure)
{
    const std::string xsl = file("a.xsl", kSheet), xml = file("in.xml", "<doc/>");
    // The output is the source itself. Opening it for writing before the source was read would
    // truncate it, and the result could not be "doc:none".
    ProgramRun same = run({"-o", xml, xsl, xml});
    EXPECT_EQ(same.status, 0) << same.err;
    EXPECT_EQ(read(xml), "doc:none");

    const std::string bad = file("bad.xsl",
                                 "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
                                 "<xsl:template match='/'><xsl:value-of select='$missing'/></xsl:template>"
                                 "</xsl:stylesheet>");
    const std::string out = dir + "/out.txt";
    ProgramRun failed = run({"-o", out, bad, file("in2.xml", "<doc/>")});
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.err.find("bad.xsl:1:"), std::string::npos) << failed.err;
    EXPECT_NE(failed.err.find(": KYRXSLT 46: Variable '{missing}' not found"), std::string::npos) << failed.err;
    // access fails when the path does not exist, so this checks that no partial output stays
    // behind.
    EXPECT_NE(access(out.c_str(), F_OK), 0);
}

TEST_F(XsltTool, WarningsLeaveTheStatusAlone)
{
    // The message has no terminate attribute, so the template goes on: "ok" reaches standard
    // output and the message goes to standard error as a warning.
    const std::string xsl = file("m.xsl",
                                 "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
                                 "<xsl:output method='text'/>"
                                 "<xsl:template match='/'><xsl:message>note</xsl:message>ok</xsl:template>"
                                 "</xsl:stylesheet>");
    ProgramRun r = run({xsl, file("in.xml", "<doc/>")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "ok");
    EXPECT_NE(r.err.find("m.xsl:1:"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(": warning KYRXSLT 87: Non-terminating xsl:message '{note}'"), std::string::npos) << r.err;
}

TEST_F(XsltTool, OnlyTheFirstWarningOfARunIsPrinted)
{
    const std::string xsl = file("m.xsl",
                                 "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
                                 "<xsl:output method='text'/><xsl:template match='/'>"
                                 "<xsl:message>one</xsl:message><xsl:message>two</xsl:message>ok"
                                 "</xsl:template></xsl:stylesheet>");
    ProgramRun r = run({xsl, file("in.xml", "<doc/>")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("'{one}'"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("'{two}'"), std::string::npos) << r.err;
}

TEST_F(XsltTool, ReferencesResolveAgainstTheFileThatMakesThem)
{
    // file() cannot create the directory, so it is made first; a failure stops the test here.
    ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0700), 0);
    file("sub/inc.xsl",
         "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
         "<xsl:template match='/'><xsl:value-of select='document(\"data.xml\")/d'/>:<xsl:value-of select='*'/>"
         "</xsl:template></xsl:stylesheet>");
    // data.xml exists only in sub, while the source lies one level up. Resolving document()
    // against the source would miss it; resolving against inc.xsl finds it. The result is the text
    // of d, the literal colon and the text of doc.
    file("sub/data.xml", "<d>from sub</d>");
    const std::string xsl = file("sub/main.xsl",
                                 "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
                                 "<xsl:output method='text'/><xsl:include href='inc.xsl'/></xsl:stylesheet>");
    ProgramRun r = run({xsl, file("in.xml", "<doc>src</doc>")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "from sub:src");
}

TEST_F(XsltTool, WithoutItsLibraryTheProgramStopsWithStatus2)
{
    const std::string alone = dir + "/kyr-xslt";
    // Copies only the program, so the library is not beside it when the copy starts.
    ASSERT_EQ(std::system(("cp '" + std::string(KYR_XSLT) + "' '" + alone + "'").c_str()), 0);
    ProgramRun r = runProgram({alone, file("a.xsl", kSheet), file("in.xml", "<doc/>")});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("cannot load libkyrtransformer.so"), std::string::npos) << r.err;
}

TEST_F(XsltTool, UsageAndUnreadableFilesAreStatus2)
{
    const std::string xsl = file("a.xsl", kSheet), xml = file("in.xml", "<doc/>");
    // Command lines and files that stop the run before any transformation. A source that can be
    // read but is malformed gives status 1 instead, as the parse error test shows. The name tells
    // which entry failed, since all share one check.
    const struct {
        const char* name;
        std::vector<std::string> args;
    } cases[] = {
        {"no file", {}},
        {"three files", {xsl, xml, xml}},
        {"--param", {"--param", "p", "1", xsl, xml}},
        {"--stringparam short", {xsl, xml, "--stringparam", "p"}},
        {"missing stylesheet", {dir + "/none.xsl", xml}},
        {"missing source", {xsl, dir + "/none.xml"}},
        {"directory source", {xsl, dir}},
        {"unwritable output", {"-o", dir + "/no/such/dir/out", xsl, xml}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(c.args).status, 2) << c.name;
}

TEST_F(XsltTool, ParseErrorsShowTheParsersCodeAndPlace)
{
    ProgramRun r = run({file("a.xsl", kSheet), file("in.xml", "<doc>\n<a></b></doc>")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("in.xml:2:"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(": KYRParser 1007: Mismatched tag encountered"), std::string::npos) << r.err;
}

TEST_F(XsltTool, DeepNamedTemplateRecursion)
{
    // The depth is passed as a string parameter. Either the full result or a reported KYRXSLT 63
    // is accepted; a crash that prints no such message fails the second branch.
    ProgramRun r = run({"--stringparam", "depth", "100000", std::string(KYR_PERF_DIR) + "/recursion.xsl",
                        file("in.xml", "<doc><note>a bb ccc</note></doc>")});
    // Where the stack cannot hold it (sanitizer builds) the run ends cleanly.
    if (r.status == 0)
        EXPECT_EQ(r.out, "1 2 3 \nbottom\n");
    else
        EXPECT_NE(r.err.find("KYRXSLT 63"), std::string::npos) << r.err;
}

}  // namespace

// The XSLT conformance runner over a small suite of its own, with a stand-in
// program that writes fixed results: scoring, the expected-differences list
// and the exit status.
#include <string>

#include <gtest/gtest.h>

#include "tests/xmlparser/run_program.h"

namespace {

const std::string kData = KYR_RUNNER_DATA;

// Two jobs score cases on two threads, but the report is printed after both finish, in case name
// order, so its text does not depend on timing.
ProgramRun runner(const std::string& expected, const std::string& program = kData + "/fake-xslt.sh")
{
    return runProgram({KYR_RUNNER, "--jobs", "2", program, kData, kData + "/" + expected});
}

TEST(ConformanceRunner, ListedFailuresPass)
{
    ProgramRun run = runner("expected-listed.txt");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    // 3 of 5 passes give 60.0%, and both failures are listed, so nothing unexpected is left to
    // raise the status.
    EXPECT_NE(run.out.find("5 cases: 3 pass (60.0%); 2 fail, 2 of them listed; 0 listed cases pass"),
              std::string::npos)
        << run.out;
    // Upper-case FAIL marks unlisted failures; a listed one prints nothing without --verbose.
    EXPECT_EQ(run.out.find("FAIL"), std::string::npos) << run.out;
}

TEST(ConformanceRunner, UnlistedFailuresFailTheRun)
{
    ProgramRun run = runner("expected-none.txt");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("FAIL g/differs: /1:out: attribute a expected \"1\", found \"2\""), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("FAIL g/crash: exit 1: fake-xslt: error 1: no result"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("FAIL g/same"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("FAIL g/text"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("FAIL g/param"), std::string::npos) << run.out;  // its .param lines reach the program
}

TEST(ConformanceRunner, ListedPassFailsTheRun)
{
    ProgramRun run = runner("expected-stale.txt");
    EXPECT_EQ(run.status, 1);
    // The text in parentheses is whatever follows the first space on the case's line in the list.
    EXPECT_NE(run.out.find("PASS g/same, listed as an expected difference (listed by mistake)"), std::string::npos)
        << run.out;
    // This note alone would leave the status at 0; the listed pass makes it 1.
    EXPECT_NE(run.out.find("note: g/gone is listed but is not a case"), std::string::npos) << run.out;
}

TEST(ConformanceRunner, UsageErrors)
{
    EXPECT_EQ(runner("expected-none.txt", kData + "/missing-program").status, 2);
    EXPECT_EQ(runner("missing-list.txt").status, 2);
    EXPECT_EQ(runProgram({KYR_RUNNER, "only-one-argument"}).status, 2);
}

}  // namespace

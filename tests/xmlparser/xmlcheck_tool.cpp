// kyr-xmlcheck as a program: exit codes, the error line of the innermost
// failing entity, external entities that are not regular files, and the
// canonical form.
#include <cstdio>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/xmlparser/run_program.h"

namespace {

// Each test gets its own directory under /tmp. Files have to be made through write or fifo, which
// note the path for removal; one made otherwise would keep the directory from being deleted.
class XmlCheck : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so this has to be an array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/kyr-xmlcheck-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        // rmdir removes only an empty directory, so the files go first.
        for (const std::string& f : files_)
            unlink(f.c_str());
        rmdir(dir_.c_str());
    }
    std::string write(const std::string& name, const std::string& text) {
        std::string path = dir_ + "/" + name;
        // The temporary stream is closed at the end of this statement, so the text is in the file
        // before the program is started on it.
        std::ofstream(path, std::ios::binary) << text;
        files_.push_back(path);
        return path;
    }
    std::string fifo(const std::string& name) {
        std::string path = dir_ + "/" + name;
        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
        files_.push_back(path);
        return path;
    }
    static ProgramRun check(std::vector<std::string> args) {
        args.insert(args.begin(), KYR_XMLCHECK);
        return runProgram(args);
    }
    std::string dir_;
    std::vector<std::string> files_;
};

TEST_F(XmlCheck, ExitCodes) {
    EXPECT_EQ(check({}).status, 2);
    EXPECT_EQ(check({"--chunk"}).status, 2);
    // The a.xml written here is used again further down, so this line has to stay ahead of the run
    // that expects 0.
    EXPECT_EQ(check({"--chunk", "0", write("a.xml", "<a/>")}).status, 2);
    EXPECT_EQ(check({"--bogus", dir_ + "/a.xml"}).status, 2);
    EXPECT_EQ(check({dir_ + "/missing.xml"}).status, 2);
    // A directory given as the document counts like a missing file: 2, and not the 1 of a document
    // with an error.
    EXPECT_EQ(check({dir_}).status, 2);
    EXPECT_EQ(check({dir_ + "/a.xml"}).status, 0);
    ProgramRun run = check({write("bad.xml", "<a>x</b>")});
    EXPECT_EQ(run.status, 1);
    // Lines count from 1 and columns from 0. In <a>x</b> the "</" is at 4 and the column is that
    // of the name after it, 6.
    EXPECT_EQ(run.err, dir_ + "/bad.xml:1:6: error 7: mismatched tag\n");
}

TEST_F(XmlCheck, InnermostFailingEntityIsNamed) {
    // In the second line "<c>" starts at 2 and "</" at 5, so the name "b" is at 7. The position is
    // that of inner.xml, not of the reference in doc.xml.
    write("inner.xml", "<b>\n  <c></b>");
    ProgramRun run = check({"--chunk", "3",
                            write("doc.xml", "<!DOCTYPE a [<!ENTITY e SYSTEM 'inner.xml'>]><a>&e;</a>")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, dir_ + "/inner.xml:2:7: error 7: mismatched tag\n");

    run = check({write("missing.xml", "<!DOCTYPE a [<!ENTITY e SYSTEM 'nothing.xml'>]>\n<a>&e;</a>")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, dir_ + "/missing.xml:2:3: error 21: error in processing external entity reference\n");

    run = check({write("scheme.xml", "<!DOCTYPE a SYSTEM 'http://example.org/a.dtd'><a/>")});
    EXPECT_EQ(run.status, 1);
}

TEST_F(XmlCheck, NonRegularFilesAreRefusedWithoutBlocking) {
    // The pipe has no writer, so a plain blocking open for reading would never return and the test
    // would hang instead of failing. /dev/zero below opens at once but has no end.
    fifo("pipe.dtd");
    ProgramRun run = check({write("doc.xml", "<!DOCTYPE a SYSTEM 'pipe.dtd'><a/>")});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("error 21"), std::string::npos) << run.err;
    EXPECT_EQ(check({write("dev.xml", "<!DOCTYPE a SYSTEM '/dev/zero'><a/>")}).status, 1);
}

TEST_F(XmlCheck, CanonicalForm) {
    write("ext.dtd", "<!NOTATION b SYSTEM 'sys'><!NOTATION a PUBLIC ' p \n q '>");
    std::string doc = write(
        "doc.xml",
        "<?xml version='1.0'?>\n<!DOCTYPE r SYSTEM 'ext.dtd' [<!NOTATION c PUBLIC 'pc' 'sc'>"
        "<!ATTLIST r z CDATA 'd'>]>\n<!--c--><?pi?>"
        "<r xmlns:p='urn:p' p:y='&quot;&lt;' b='&#9;&#10;&#13;'>&amp;<e/>\xC3\xA9</r>");
    // Notations from both subsets come out sorted by name, with white space in the public
    // identifier trimmed and collapsed. The XML declaration, the comment and the xmlns attribute
    // are gone, the default z is filled in, and the empty element has an end tag.
    const std::string expected =
        "<!DOCTYPE r [\n<!NOTATION a PUBLIC 'p q'>\n<!NOTATION b SYSTEM 'sys'>\n"
        "<!NOTATION c PUBLIC 'pc' 'sc'>\n]>\n<?pi ?>"
        "<r b=\"&#9;&#10;&#13;\" p:y=\"&quot;&lt;\" z=\"d\">&amp;<e></e>\xC3\xA9</r>";
    for (const char* chunk : {"16384", "1"}) {
        ProgramRun run = check({"--canonical", "--chunk", chunk, doc});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, expected) << "chunk " << chunk;
    }
    EXPECT_EQ(check({doc}).out, "");
}

// The file is read in blocks: chunks that do not divide a block, chunks
// larger than a block and larger than the file all give the same result.
TEST_F(XmlCheck, DocumentsSpanningManyReadBlocks) {
    std::string body, expected;
    for (int i = 0; i < 6000; ++i) {
        body += "<item n='" + std::to_string(i) + "'>t&amp;" + std::to_string(i) + "</item>\n";
        expected += "<item n=\"" + std::to_string(i) + "\">t&amp;" + std::to_string(i) + "</item>&#10;";
    }
    std::string doc = write("big.xml", "<r>" + body + "</r>");
    std::string bad = write("bad.xml", "<r>" + body + "<x></r>");
    // The body is 195,780 bytes: 1000000 takes the file in one chunk and 70000 needs three.
    for (const char* chunk : {"16384", "1000", "70000", "1000000"}) {
        ProgramRun run = check({"--canonical", "--chunk", chunk, doc});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "<r>" + expected + "</r>") << "chunk " << chunk;
        EXPECT_EQ(check({"--chunk", chunk, doc}).status, 0) << "chunk " << chunk;
        run = check({"--chunk", chunk, bad});
        EXPECT_EQ(run.status, 1) << "chunk " << chunk;
        EXPECT_EQ(run.err, bad + ":6001:5: error 7: mismatched tag\n") << "chunk " << chunk;
    }
}

}  // namespace

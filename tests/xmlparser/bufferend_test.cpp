// Reads at the end of the parser's input buffer: documents in every family
// cut at every offset (odd ones inside UTF-16 units too) and the fuzz findings
// fed in chunks, each chunk in a buffer of exact size, so that a scanner that
// reads a byte past its end leaves the allocation (the sanitizer build stops
// there); and the results do not depend on where the chunks end.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/xmlparser/parse_helper.h"
#include "tests/xmlparser/tokfamilies.h"
#include "xmlparser/parser.h"

namespace {

using E = XML_ErrorCode;
using toktest::Family;

void exactBuffers(XML_ParserHandle parser) { parser->exactBuffer = true; }

// Every document ends with the end tag of its document element, so that each
// shorter prefix is incomplete.
const char* const documents[] = {
    // Tag names around the eight bytes read as one word, end tags of the open
    // element, CR LF runs in text.
    "<r>text\r\n\r\nmore\r\n<a>x</a><bb/><ccc></ccc><abcdefgh>y</abcdefgh><abcdefghi/>"
    "<abcdefg></abcdefg><x>\r\r\n\n</x> </r>",
    // Attribute runs: quotes, references, white space to normalise, colons.
    "<r a='1' bb=\"2  3\" c:d='&amp;&#x41;&#66;' xmlns:c='urn:c'><e f='\r\n\t x'/>"
    "<g h = 'v' ></g ></r>",
    // Markup in content: processing instructions, comments, CDATA, brackets.
    "<r><?pi data?><?pj?><!--c-c--><![CDATA[x]]y]]>&lt;&#65;z]]]<s>]</s>]</r>",
    // Characters of more than one unit, in names, values and text.
    "<r \xC3\xA9='\xC3\xBC'>\xE2\x82\xAC\xF0\x9D\x84\x9E<n\xE4\xB8\xAD>\xF0\x9D\x84\x9E</n\xE4\xB8\xAD>"
    "<\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9/></r>",
    // Long text and a deeper nesting, for the block paths of the scanners and
    // of the position count.
    "<r>\n<p>abcdefghijklmnopqrstuvwxyz abcdefghijklmnopqrstuvwxyz abcdefghijklmnopqrstuvwxyz\n"
    "abcdefghijklmnopqrstuvwxyz\r\nabcdefghijklmnopqrstuvwxyz abcdefghijklmnopqrstuvwxyz</p>\n"
    "<q><q><q>deep</q></q></q>\n</r>",
};

struct DocumentFamily {
    const char* name;
    Family family;
    const char* declaration;  // in front of the document (ASCII)
    bool bom;
};

const DocumentFamily families[] = {
    {"UTF-8", toktest::utf8, "", false},
    {"ISO-8859-1", toktest::latin1, "<?xml version='1.0' encoding='ISO-8859-1'?>", false},
    {"US-ASCII", toktest::ascii, "<?xml version='1.0' encoding='US-ASCII'?>", false},
    {"UTF-16LE", toktest::utf16le, "", true},
    {"UTF-16BE", toktest::utf16be, "", true},
    {"UTF-16LE declared", toktest::utf16le, "<?xml version='1.0' encoding='UTF-16'?>", false},
    {"UTF-16BE declared", toktest::utf16be, "<?xml version='1.0' encoding='UTF-16'?>", false},
};

// The document in the family's encoding, or nothing when it cannot be written there.
std::optional<std::string> encode(const DocumentFamily& f, const char* text) {
    std::optional<std::string> body = toktest::encodeFor(f.family, std::string(f.declaration) + text);
    if (!body)
        return std::nullopt;
    std::string out;
    if (f.bom)
        toktest::appendUnit(f.family, out, 0xFEFF);
    return out + *body;
}

ParseRun parse(const std::string& doc, std::vector<std::size_t> cuts, bool finish) {
    Recorder r;
    r.setUp = exactBuffers;
    r.cuts = std::move(cuts);
    r.finish = finish;
    return r.parse(doc);
}

}  // namespace

TEST(BufferEnd, ExactBuffersEndAtTheData) {
    XML_ParserHandle parser = XML_CreateNamespaceParser(nullptr, '`');
    ASSERT_NE(parser, nullptr);
    parser->exactBuffer = true;
    for (const char* chunk : {"<r>", "t", "ext</", "r>"}) {
        ASSERT_EQ(XML_ParseChunk(parser, chunk, static_cast<std::int32_t>(std::strlen(chunk)), 0),
                  XML_ParseStatus::success);
        EXPECT_EQ(parser->bufferLim, parser->bufferEnd) << chunk;
    }
    EXPECT_EQ(XML_ParseChunk(parser, nullptr, 0, 1), XML_ParseStatus::success);
    XML_DestroyParser(parser);
}

// Every split into two chunks gives the events of the whole document; every
// prefix is incomplete as a whole document and no error while more may come.
TEST(BufferEnd, DocumentsCutAtEveryOffsetInEveryFamily) {
    for (const char* text : documents) {
        std::optional<std::string> reference;
        for (const DocumentFamily& f : families) {
            std::optional<std::string> doc = encode(f, text);
            if (!doc)
                continue;
            SCOPED_TRACE(std::string(f.name) + ": " + text);
            ParseRun whole = parse(*doc, {}, true);
            ASSERT_EQ(whole.error, E::none);
            if (!reference)
                reference = whole.log;
            EXPECT_EQ(whole.log, *reference);
            for (std::size_t k = 1; k < doc->size(); ++k) {
                ParseRun split = parse(*doc, {k}, true);
                EXPECT_EQ(split.error, E::none) << "split at " << k;
                EXPECT_EQ(split.log, whole.log) << "split at " << k;
                std::string prefix = doc->substr(0, k);
                EXPECT_EQ(parse(prefix, {}, false).error, E::none) << "open prefix of " << k;
                EXPECT_NE(parse(prefix, {}, true).error, E::none) << "final prefix of " << k;
            }
        }
    }
}

// Runs of chunks of one size: every chunk of an odd size ends inside a
// UTF-16 unit at every other step.
TEST(BufferEnd, DocumentsInChunksOfEachSize) {
    for (const char* text : documents)
        for (const DocumentFamily& f : families) {
            std::optional<std::string> doc = encode(f, text);
            if (!doc)
                continue;
            SCOPED_TRACE(std::string(f.name) + ": " + text);
            ParseRun whole = parse(*doc, {}, true);
            for (std::size_t size = 1; size <= 17; ++size) {
                std::vector<std::size_t> cuts;
                for (std::size_t at = size; at < doc->size(); at += size)
                    cuts.push_back(at);
                ParseRun run = parse(*doc, cuts, true);
                EXPECT_EQ(run.error, whole.error) << "chunks of " << size;
                EXPECT_EQ(run.log, whole.log) << "chunks of " << size;
            }
        }
}

// The inputs on which the fuzz target read past the end of the input buffer
// (UTF-16BE with a byte-order mark), as they are, with their bytes swapped
// (UTF-16LE) and narrowed to one byte a unit (UTF-8), in chunks of several
// sizes. Only a clean run is asked for.
TEST(BufferEnd, FuzzFindingsInEveryFamily) {
    std::vector<std::filesystem::path> paths;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(KYR_FINDINGS_DIR, error))
        if (entry.is_regular_file())
            paths.push_back(entry.path());
    ASSERT_FALSE(paths.empty()) << "no findings in " << KYR_FINDINGS_DIR;
    for (const auto& path : paths) {
        std::ifstream in(path, std::ios::binary);
        std::string be((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string le = be, narrow;
        for (std::size_t i = 0; i + 1 < le.size(); i += 2)
            std::swap(le[i], le[i + 1]);
        for (std::size_t i = 2; i + 1 < be.size(); i += 2)
            narrow += be[i + 1];
        for (const std::string* doc : {&be, &le, &narrow})
            for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{7},
                                     std::size_t{64}, std::size_t{999}}) {
                std::vector<std::size_t> cuts;
                for (std::size_t at = size; size && at < doc->size(); at += size)
                    cuts.push_back(at);
                parse(*doc, cuts, true);
            }
    }
}

// Limit budgets, amplification accounting and its traces, the memory suite
// (failing and throwing allocations), and hostile input the parser withstands.
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "tests/xmlparser/memorysuite_fixture.h"
#include "tests/xmlparser/parse_helper.h"
#include "xmlparser/parser.h"
#include "xmlparser/xmlparse.h"

namespace {

using E = XML_ErrorCode;
using K = XML_LimitKind;

// Puts the parser under budgets, expansion limits, refused memory and extreme input, and checks
// which error ends each run. LimitProbe parses in one chunk, notes the budgets from inside the
// start callback and counts questions to the limit handler; Recorder serves where chunks, external
// entities or logs matter. The tests that refuse memory repeat a document with one more allocation
// allowed each time until a run succeeds, expecting no live block after each run. A memory suite
// is installed before the parsers that use it are created and cleared after they are destroyed.
struct LimitProbe {
    XML_ParserHandle parser = nullptr;
    std::uint64_t answer = 0;
    int calls = 0;
    std::string seen;  // budgets of kinds 0 and 2 at each element start

    // Gives the same answer each time: 0 refuses, and a larger number becomes the new budget.
    static std::uint64_t handler(void* data, XML_LimitKind) {
        auto* probe = static_cast<LimitProbe*>(data);
        ++probe->calls;
        return probe->answer;
    }
    // Reading the budgets here shows what the start tag has already taken by the time the client
    // hears of it. An entry reads name:startTags/elementDepth.
    static void onStart(void* arg, const XML_Char*, const XML_Char* local, const XML_Char**) {
        auto* probe = static_cast<LimitProbe*>(arg);
        probe->seen += std::string(local) + ":" +
                       std::to_string(XML_GetLimitBudget(probe->parser, K::startTags)) + "/" +
                       std::to_string(XML_GetLimitBudget(probe->parser, K::elementDepth)) + " ";
    }

    // One call per probe, since the parser it creates is released only by the destructor. The
    // probe serves both as client data and as handler data. The single chunk is also the final
    // one.
    E parse(const std::string& doc, std::uint64_t starts, std::uint64_t refs, std::uint64_t depth,
            bool withHandler = true) {
        parser = XML_CreateNamespaceParser(nullptr, '`');
        XML_SetClientData(parser, this);
        XML_SetElementCallbacks(parser, onStart, nullptr);
        if (withHandler)
            XML_SetLimitHandler(parser, handler, this);
        XML_SetLimitBudget(parser, K::startTags, starts);
        XML_SetLimitBudget(parser, K::entityReferences, refs);
        XML_SetLimitBudget(parser, K::elementDepth, depth);
        XML_ParseChunk(parser, doc.data(), static_cast<std::int32_t>(doc.size()), 1);
        return XML_GetLastError(parser);
    }
    // The parser lives as long as the probe so that tests can still read its budgets after parse.
    ~LimitProbe() { XML_DestroyParser(parser); }
};

// Set as a budget, this value is not counted down: it still reads 4294967295 after tags that would
// have used it.
constexpr std::uint64_t unlimited = 0xFFFFFFFFu;

TEST(ParserLimits, StartTagAsksAtZeroThenCounts) {
    LimitProbe probe;
    probe.answer = 5;
    EXPECT_EQ(probe.parse("<a></a>", 0, unlimited, unlimited), E::none);
    // The budget is 0, so the handler is asked; its answer 5 is stored and the tag takes its own
    // unit at once, leaving 4.
    EXPECT_EQ(probe.seen, "a:4/4294967295 ");
    EXPECT_EQ(probe.calls, 1);
}

TEST(ParserLimits, EmptyElementStoresTheAnswer) {
    LimitProbe probe;
    probe.answer = 5;
    EXPECT_EQ(probe.parse("<a/>", 0, unlimited, unlimited), E::none);
    // Unlike a start tag with a separate end tag, an empty element that has to ask stores the
    // answer without taking a unit from it, so 5 remains.
    EXPECT_EQ(probe.seen, "a:5/4294967295 ");
}

TEST(ParserLimits, DepthIsGivenBackAtElementEnds) {
    LimitProbe probe;
    probe.answer = 1;
    EXPECT_EQ(probe.parse("<a><b/></a>", unlimited, unlimited, 1), E::none);
    EXPECT_EQ(probe.seen, "a:4294967295/0 b:4294967295/1 ");
    // The start of a takes the only unit, 1 to 0. The empty element b asks and stores the answer
    // 1. Then the ends of b and a give back one each, making 3.
    EXPECT_EQ(XML_GetLimitBudget(probe.parser, K::elementDepth), 3u);
}

TEST(ParserLimits, AllOnesAnswers) {
    LimitProbe start;
    start.answer = unlimited;
    EXPECT_EQ(start.parse("<a><b/></a>", 0, unlimited, unlimited), E::none);
    // As an answer, all ones is an ordinary number: a takes one unit and leaves 4294967294, then b
    // takes the next.
    EXPECT_EQ(start.seen, "a:4294967294/4294967295 b:4294967293/4294967295 ");
    LimitProbe empty;
    empty.answer = unlimited;
    EXPECT_EQ(empty.parse("<a/>", 0, unlimited, unlimited), E::none);
    EXPECT_EQ(empty.seen, "a:4294967295/4294967295 ");
}

TEST(ParserLimits, NothingCountedWithoutHandler) {
    LimitProbe probe;
    EXPECT_EQ(probe.parse("<a><b/><b></b></a>", 3, 3, 3, false), E::none);
    // Three start tags would have used up this budget; with no handler to ask, it stays as it was
    // set.
    EXPECT_EQ(XML_GetLimitBudget(probe.parser, K::startTags), 3u);
    EXPECT_EQ(XML_GetLimitBudget(probe.parser, K::elementDepth), 3u);
}

TEST(ParserLimits, RefusalStopsWith46) {
    // In each row the budget under test is 1: the first use passes and the second has to ask. The
    // last two rows count references in content and in an attribute value.
    struct Case {
        const char* doc;
        std::uint64_t starts, refs, depth;
    } cases[] = {
        {"<a><b/></a>", 1, unlimited, unlimited},
        {"<a><b></b></a>", unlimited, unlimited, 1},
        {"<!DOCTYPE a [<!ENTITY e 'x'>]><a>&e;&e;</a>", unlimited, 1, unlimited},
        {"<!DOCTYPE a [<!ENTITY e 'x'>]><a v='&e;&e;'/>", unlimited, 1, unlimited},
    };
    for (const Case& c : cases) {
        LimitProbe probe;
        probe.answer = 0;
        EXPECT_EQ(probe.parse(c.doc, c.starts, c.refs, c.depth), E::refusedByCallback) << c.doc;
        // A single question shows that parsing stops at the first refusal.
        EXPECT_EQ(probe.calls, 1) << c.doc;
    }
}

TEST(ParserLimits, ChildParserStartsFromTheParentsBudgets) {
    Recorder r;
    r.entities["e.xml"] = "<b/><b/>";
    // This probe never parses; it only lends its handler and call counter to the Recorder's
    // parser.
    LimitProbe probe;
    probe.answer = 0;
    // Runs for the parent only, so the question counted below shows that the child takes over the
    // handler along with the budgets.
    r.setUp = [&](XML_ParserHandle p) {
        XML_SetLimitHandler(p, LimitProbe::handler, &probe);
        XML_SetLimitBudget(p, K::startTags, 2);
    };
    // The document element takes one unit; the child has one left and
    // refuses at its second start tag.
    EXPECT_EQ(r.parse("<!DOCTYPE a [<!ENTITY e SYSTEM 'e.xml'>]><a>&e;</a>").error,
              E::externalEntityHandling);
    EXPECT_EQ(probe.calls, 1);
}

// Each level refers ten times to the one below, so l9 stands for 10^9 copies of the 3-byte l0,
// about 3 GB from a document of less than 1 KB.
std::string billionLaughs() {
    std::string doc = "<!DOCTYPE l [<!ENTITY l0 'lol'>";
    for (int i = 1; i <= 9; ++i) {
        doc += "<!ENTITY l" + std::to_string(i) + " '";
        for (int j = 0; j < 10; ++j)
            doc += "&l" + std::to_string(i - 1) + ";";
        doc += "'>";
    }
    return doc + "]><l>&l9;</l>";
}

// Reaches a large expansion without nesting: 20000 references to a 50000-byte entity stand for
// 10^9 bytes, from about 110 KB of input.
std::string quadraticBlowup() {
    std::string doc = "<!DOCTYPE q [<!ENTITY a '" + std::string(50000, 'a') + "'>]><q>";
    for (int i = 0; i < 20000; ++i)
        doc += "&a;";
    return doc + "</q>";
}

TEST(ParserAccounting, AmplificationAttacksStopWith43) {
    for (const std::string& doc : {billionLaughs(), quadraticBlowup()}) {
        // Chunk 0 passes the document in one call; 4096 makes the totals carry over from one call
        // to the next.
        for (std::int32_t chunk : {0, 4096}) {
            Recorder r;
            r.chunk = chunk;
            EXPECT_EQ(r.parse(doc).error, E::amplificationLimit);
        }
    }
    // The same expansion in an attribute value.
    std::string doc = billionLaughs();
    // The npos length replaces everything from the root element to the end, keeping the
    // declarations.
    doc.replace(doc.find("<l>&l9;</l>"), std::string::npos, "<l v='&l9;'/>");
    Recorder r;
    EXPECT_EQ(r.parse(doc).error, E::amplificationLimit);
}

TEST(ParserAccounting, SmallOutputIsNeverStopped) {
    // 1000 bytes expanded 5000 times: amplification far above 100, but the
    // total stays below the 8 MiB activation threshold.
    std::string doc = "<!DOCTYPE q [<!ENTITY a '" + std::string(1000, 'a') + "'>]><q>";
    // 5000 x 1000 = 5,000,000 expanded bytes, against a threshold of 8 x 1,048,576 = 8,388,608.
    for (int i = 0; i < 5000; ++i)
        doc += "&a;";
    doc += "</q>";
    Recorder r;
    EXPECT_EQ(r.parse(doc).error, E::none);
}

TEST(ParserAccounting, DocumentTextPastTheThresholdAfterExpansionsIsStopped) {
    // Just under 8 MiB expanded from about 25 KB of references: tolerated
    // below the threshold; the text after them takes the total past it with
    // an amplification far above 100, and it is refused there, not later.
    std::string doc = "<!DOCTYPE q [<!ENTITY a '" + std::string(1000, 'a') + "'>]><q>";
    // 8350 x 1000 expanded bytes plus about 26 KB of document come to roughly 8,376,000, some
    // 12,500 short of 8,388,608. The 20000 letters added below cross that line, with the
    // amplification still near 180.
    for (int i = 0; i < 8350; ++i)
        doc += "&a;";
    std::string fits = doc + "</q>";
    doc += "<t>" + std::string(20000, 't') + "</t><u/></q>";
    for (std::int32_t chunk : {0, 4096}) {
        Recorder r;
        r.chunk = chunk;
        EXPECT_EQ(r.parse(fits).error, E::none);
        ParseRun run = r.parse(doc);
        EXPECT_EQ(run.error, E::amplificationLimit);
        // An entry for u would mean that the parser went past the oversized text before stopping.
        EXPECT_EQ(run.log.find("<-|u>"), std::string::npos);
    }
}

TEST(ParserAccounting, DebugLevelsAndTraces) {
    // Digits followed by other characters count as no level at all, not as 12.
    setenv("OSTREL_ACCOUNTING_DEBUG", "12x", 1);
    EXPECT_EQ(readDebugLevel("OSTREL_ACCOUNTING_DEBUG"), 0u);
    setenv("OSTREL_ACCOUNTING_DEBUG", "2", 1);
    EXPECT_EQ(readDebugLevel("OSTREL_ACCOUNTING_DEBUG"), 2u);
    unsetenv("OSTREL_ACCOUNTING_DEBUG");
    EXPECT_EQ(readDebugLevel("OSTREL_ACCOUNTING_DEBUG"), 0u);

    setenv("OSTREL_ACCOUNTING_DEBUG", "1", 1);
    testing::internal::CaptureStderr();
    Recorder r;
    EXPECT_EQ(r.parse(billionLaughs()).error, E::amplificationLimit);
    std::string trace = testing::internal::GetCapturedStderr();
    unsetenv("OSTREL_ACCOUNTING_DEBUG");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(trace.rfind("ostrel: Accounting(", 0), 0u) << trace;
    EXPECT_NE(trace.find(" ABORTING\n"), std::string::npos);
    // The first newline being the last character means level 1 writes just the line about the
    // abort.
    EXPECT_EQ(trace.find('\n'), trace.size() - 1) << "one line only";

    setenv("OSTREL_ACCOUNTING_DEBUG", "2", 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(r.parse("<a>x\ty</a>").error, E::none);
    trace = testing::internal::GetCapturedStderr();
    unsetenv("OSTREL_ACCOUNTING_DEBUG");
    // The text is x, a tab and y, hence 3 bytes, and with nothing expanded the amplification is
    // 1.00. The tab appears in the trace as a backslash and a t.
    EXPECT_NE(trace.find("amplification     1.00 (+     3 bytes DIR|0, xmlparse:"), std::string::npos)
        << trace;
    EXPECT_NE(trace.find("           \"x\\ty\"\n"), std::string::npos) << trace;

    setenv("OSTREL_ENTROPY_DEBUG", "1", 1);
    testing::internal::CaptureStderr();
    r.parse("<a/>");
    trace = testing::internal::GetCapturedStderr();
    unsetenv("OSTREL_ENTROPY_DEBUG");
    // The value after 0x differs between runs, so only the text around it is compared.
    EXPECT_EQ(trace.rfind("ostrel: Entropy: getrandom --> 0x", 0), 0u) << trace;
    EXPECT_NE(trace.find(" (4 bytes)\n"), std::string::npos);

    setenv("OSTREL_ENTITY_DEBUG", "1", 1);
    testing::internal::CaptureStderr();
    r.parse("<!DOCTYPE a [<!ENTITY e 'v'>]><a>&e;</a>");
    trace = testing::internal::GetCapturedStderr();
    unsetenv("OSTREL_ENTITY_DEBUG");
    // The entity's value is the single byte v, hence length 1 both when it opens and when it
    // closes.
    EXPECT_NE(trace.find("Count         1, depth  1/ 1 &e; OPEN  length 1 (xmlparse:"),
              std::string::npos)
        << trace;
    EXPECT_NE(trace.find("&e; CLOSE length 1"), std::string::npos) << trace;
}

// The first document combines an internal entity holding markup, namespaces, defaulted attributes,
// CDATA, an instruction and a comment. The second needs an external DTD to define x, so a Recorder
// given ext.dtd also runs a child parser.
const char* const memoryDocs[] = {
    "<!DOCTYPE a [<!ENTITY e '<b xmlns:p=\"urn:p\" p:x=\"1\">t</b>'>"
    "<!ATTLIST a d CDATA 'v' xmlns:q CDATA 'urn:q'>]>"
    "<a xmlns='urn:d' q:y='2' z='  a '>&e;<![CDATA[x]]><?p d?><!--c--></a>",
    "<!DOCTYPE a SYSTEM 'ext.dtd'><a>&x;</a>",
};

TEST(ParserMemory, InstalledSuiteTakesEveryAllocation) {
    CountingMemory::reset();
    XML_InstallMemorySuite(&CountingMemory::suite);
    for (const char* doc : memoryDocs) {
        Recorder r;
        r.entities["ext.dtd"] = "<!ENTITY x 'v'>";
        EXPECT_EQ(r.parse(doc).error, E::none) << doc;
    }
    XML_ClearMemorySuite();
    // Without this check the test would also pass if the suite were never used, since live would
    // then stay 0.
    EXPECT_GT(CountingMemory::allocations, 0);
    EXPECT_EQ(CountingMemory::live, 0);
}

TEST(ParserMemory, FailedAllocationsAreError1AndLeakNothing) {
    XML_InstallMemorySuite(&CountingMemory::suite);
    for (const char* doc : memoryDocs) {
        // n is the number of allocations allowed before refusal. It grows by one per run, so the
        // failure moves through the whole parse until a run needs no more than n.
        for (int n = 0;; ++n) {
            // reset lifts the limit, so it has to come before failAfter is set.
            CountingMemory::reset();
            CountingMemory::failAfter = n;
            Recorder r;
            r.entities["ext.dtd"] = "<!ENTITY x 'v'>";
            ParseRun run = r.parse(doc);
            EXPECT_EQ(CountingMemory::live, 0) << "after " << n << " allocations";
            if (run.error == E::none)
                break;
            // A refusal inside the child parser reaches the parent only as a failed external
            // entity, because the callback answers 0.
            EXPECT_TRUE(run.error == E::noMemory || run.error == E::externalEntityHandling)
                << static_cast<int>(run.error) << " after " << n;
            // Ends the otherwise unbounded loop if no run ever succeeds.
            ASSERT_LT(n, 10000);
        }
    }
    XML_ClearMemorySuite();
    // The last run may leave a limit behind, which would refuse allocations to a later user of the
    // counters.
    CountingMemory::reset();
}

// A suite whose allocations throw, as the host layer's do.
struct ThrowingMemory {
    static inline int failAfter = -1;
    static inline int live = 0;
    // Throws before live is raised, so a refused request is not counted as a block.
    static void* allocate(std::size_t size) {
        if (failAfter == 0)
            throw std::bad_alloc();
        if (failAfter > 0)
            --failAfter;
        ++live;
        return std::malloc(size);
    }
    // On a throw the old block is untouched and still belongs to the caller. Only a null block
    // adds to live; resizing replaces one block by another.
    static void* reallocate(void* block, std::size_t size) {
        if (failAfter == 0)
            throw std::bad_alloc();
        if (failAfter > 0)
            --failAfter;
        if (!block)
            ++live;
        return std::realloc(block, size);
    }
    static void release(void* block) {
        if (block)
            --live;
        std::free(block);
    }
    static constexpr XML_MemorySuite suite{allocate, reallocate, release};
};

TEST(ParserMemory, ThrowingAllocationsLeaveTheParserDestroyable) {
    XML_InstallMemorySuite(&ThrowingMemory::suite);
    for (const char* doc : memoryDocs) {
        for (int n = 0;; ++n) {
            ThrowingMemory::failAfter = n;
            ThrowingMemory::live = 0;
            bool threw = false;
            // Declared outside the try block so that it can be destroyed after a throw. If
            // creation itself throws, it stays null, and live then shows whether the partly built
            // parser was released.
            XML_ParserHandle p = nullptr;
            try {
                p = XML_CreateNamespaceParser(nullptr, '`');
                XML_SetNameTriplets(p, 1);
                std::string text = doc;
                // The byte sits in a loop variable that is gone by the next call, so the parser
                // must carry unfinished tokens over in its own memory.
                for (char c : text)  // one byte at a time: every buffer path
                    XML_ParseChunk(p, &c, 1, 0);
                XML_ParseChunk(p, nullptr, 0, 1);
            } catch (const std::bad_alloc&) {
                threw = true;
            }
            // The limit is lifted first, so that destroying the parser is not itself subject to a
            // refusal.
            ThrowingMemory::failAfter = -1;
            XML_DestroyParser(p);
            EXPECT_EQ(ThrowingMemory::live, 0) << "after " << n << " allocations";
            if (!threw)
                break;
            ASSERT_LT(n, 10000);
        }
    }
    XML_ClearMemorySuite();
}

TEST(ParserMemory, ThrowingCallbackLeavesTheParserDestroyable) {
    XML_InstallMemorySuite(&CountingMemory::suite);
    // Three elements and three namespace declarations, each with a start and an end, give twelve
    // callbacks, so every stopAt from 0 to 5 is reached and threw must be true.
    for (int stopAt = 0; stopAt < 6; ++stopAt) {
        CountingMemory::reset();
        XML_ParserHandle p = XML_CreateNamespaceParser(nullptr, '`');
        // Static because the callbacks are plain function pointers, which a lambda can become only
        // without captures. It is assigned separately since a static initializer would run only on
        // the first pass.
        static int countdown;
        countdown = stopAt;
        XML_SetElementCallbacks(
            p,
            [](void*, const XML_Char*, const XML_Char*, const XML_Char**) {
                // Throws when the count is 0 and then goes negative, so at most one callback per
                // pass throws.
                if (countdown-- == 0)
                    throw std::runtime_error("stop");
            },
            [](void*, const XML_Char*, const XML_Char*) {
                if (countdown-- == 0)
                    throw std::runtime_error("stop");
            });
        XML_SetNamespaceDeclCallbacks(
            p,
            [](void*, const XML_Char*, const XML_Char*) {
                if (countdown-- == 0)
                    throw std::runtime_error("stop");
            },
            [](void*, const XML_Char*) {
                if (countdown-- == 0)
                    throw std::runtime_error("stop");
            });
        std::string doc = "<!DOCTYPE a [<!ENTITY e '<c xmlns:q=\"urn:q\"/>'>]>"
                          "<a xmlns:p='urn:p'><b xmlns:r='urn:r'/>&e;</a>";
        bool threw = false;
        try {
            XML_ParseChunk(p, doc.data(), static_cast<std::int32_t>(doc.size()), 1);
        } catch (const std::runtime_error&) {
            threw = true;
        }
        XML_DestroyParser(p);
        EXPECT_TRUE(threw) << stopAt;
        EXPECT_EQ(CountingMemory::live, 0) << stopAt;
    }
    XML_ClearMemorySuite();
    CountingMemory::reset();
}

// Hostile input: each case must end cleanly, never crash.

TEST(ParserHostile, MillionNestedElements) {
    // Recursing once per open element, in parsing or in cleanup, could exhaust the stack at this
    // depth.
    const int depth = 1000000;
    std::string doc;
    doc.reserve(depth * 7);
    for (int i = 0; i < depth; ++i)
        doc += "<a>";
    for (int i = 0; i < depth; ++i)
        doc += "</a>";
    XML_ParserHandle p = XML_CreateNamespaceParser(nullptr, '`');
    EXPECT_EQ(XML_ParseChunk(p, doc.data(), static_cast<std::int32_t>(doc.size()), 1),
              XML_ParseStatus::success);
    XML_DestroyParser(p);

    // The same document with a depth budget of 1000: element 1001 has to ask and is refused.
    LimitProbe probe;
    probe.answer = 0;
    EXPECT_EQ(probe.parse(doc, unlimited, unlimited, 1000), E::refusedByCallback);
}

TEST(ParserHostile, HundredThousandAttributes) {
    for (const char* prefix : {"", "p:"}) {
        std::string doc = "<a xmlns:p='urn:p'";
        // Comparing each attribute with every other would take about 5 x 10^9 steps for 100000 of
        // them.
        for (int i = 0; i < 100000; ++i)
            doc += std::string(" ") + prefix + "a" + std::to_string(i) + "='v'";
        doc += "/>";
        std::string duplicate = doc;
        // Two characters from the end is just before "/>", so the second a77 comes after all the
        // others and has to be matched against an early one.
        duplicate.insert(duplicate.size() - 2, std::string(" ") + prefix + "a77='w'");
        Recorder r;
        EXPECT_EQ(r.parse(doc).error, E::none) << prefix;
        EXPECT_EQ(r.parse(duplicate).error, E::duplicateAttribute) << prefix;
    }
}

TEST(ParserHostile, SixtyFourMegabyteName) {
    // 64 x 2^20 = 67,108,864 letters, so the name stays unfinished across 4096 chunks of 16384
    // bytes. Rescanning it from its start on each call would make the work quadratic.
    std::string doc = "<" + std::string(64u << 20, 'n') + "/>";
    XML_ParserHandle p = XML_CreateNamespaceParser(nullptr, '`');
    std::size_t chunk = 16384;
    bool ok = true;
    for (std::size_t i = 0; ok && i < doc.size(); i += chunk) {
        // The last piece is shorter: the document is 67,108,867 bytes, which leaves 3 after 4096
        // full chunks.
        std::size_t n = doc.size() - i < chunk ? doc.size() - i : chunk;
        ok = XML_ParseChunk(p, doc.data() + i, static_cast<std::int32_t>(n), 0) ==
             XML_ParseStatus::success;
    }
    EXPECT_TRUE(ok);
    EXPECT_EQ(XML_ParseChunk(p, nullptr, 0, 1), XML_ParseStatus::success);
    XML_DestroyParser(p);
}

TEST(ParserHostile, LongEntityChainsStopAtTheDepthCap) {
    const int length = 100000;
    std::string decls;
    for (int i = 0; i < length; ++i)
        decls += "<!ENTITY e" + std::to_string(i) + " '&e" + std::to_string(i + 1) + ";'>";
    decls += "<!ENTITY e" + std::to_string(length) + " 'end'>";
    std::string pe;
    // The character reference &#37; becomes a percent sign when the value is declared, so the
    // reference to the next entity is recognized only once this one is expanded.
    for (int i = 0; i < length; ++i)
        pe += "<!ENTITY % p" + std::to_string(i) + " '&#37;p" + std::to_string(i + 1) + ";'>";
    pe += "<!ENTITY % p" + std::to_string(length) + " ''>";
    // The chain is entered from content, from an attribute value and from the DTD, and each way
    // must end in the same error.
    const std::string docs[] = {
        "<!DOCTYPE a [" + decls + "]><a>&e0;</a>",
        "<!DOCTYPE a [" + decls + "]><a v='&e0;'/>",
        "<!DOCTYPE a [" + pe + "%p0;]><a/>",
    };
    for (const std::string& doc : docs) {
        Recorder r;
        EXPECT_EQ(r.parse(doc).error, E::entityDepth);
    }
    // Within the cap the chain parses.
    std::string shortChain = "<!DOCTYPE a [";
    for (int i = 0; i < 1000; ++i)
        shortChain += "<!ENTITY e" + std::to_string(i) + " '&e" + std::to_string(i + 1) + ";'>";
    shortChain += "<!ENTITY e1000 'end'>]><a>&e0;</a>";
    Recorder r;
    ParseRun run = r.parse(shortChain);
    EXPECT_EQ(run.error, E::none);
    // The log starts with an entry for each declaration, so only its end is compared.
    const std::string tail = "<-|a>[end]</-|a>";
    // Keeps the unsigned subtraction below from wrapping if the log is too short.
    ASSERT_GE(run.log.size(), tail.size());
    EXPECT_EQ(run.log.substr(run.log.size() - tail.size()), tail);
}

TEST(ParserHostile, SeparatorCannotForgeNames) {
    Recorder r;
    // Were the URI accepted, p:x would reach the client as "urn:a`b`x`p",
    // looking like local name b in namespace urn:a.
    EXPECT_EQ(r.parse("<a xmlns:p='urn:a`b' p:x='1'/>").error, E::syntax);
    // The same URI supplied as a defaulted attribute has to be refused too, although the element
    // itself carries no declaration.
    EXPECT_EQ(r.parse("<!DOCTYPE a [<!ATTLIST a xmlns CDATA 'urn:a`b'>]><a/>").error, E::syntax);
}

}  // namespace

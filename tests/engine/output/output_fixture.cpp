// The recording SAX table of the output tests.
#include "tests/engine/output/output_fixture.h"

#include "tests/support/test_memory.h"

namespace {

// Turns each SAX callback into one line of text in a recorder, so that a test can compare a whole
// event stream with a list of strings. The table holds captureless lambdas, so the recorder
// travels as the user data pointer, and one helper casts it back and notes the processor that came
// with the call. Separately, a global environment installs the test memory hook and appends a
// listener that compares the live block count before and after a test.
SAXRecorder& rec(void* userData, Processor* processor)
{
    SAXRecorder& r = *static_cast<SAXRecorder*>(userData);
    r.lastProcessor = processor;
    return r;
}

}  // namespace

SAXHandler SAXRecorder::table(bool withHidden)
{
    SAXHandler t{};
    t.startDocument = [](void* u, Processor* p) { rec(u, p).lines.push_back("startdoc"); };
    t.startElement = [](void* u, Processor* p, const char* name, const char** atts) {
        std::string line = std::string("start ") + name + " [";
        // atts is a flat list of name and value pointers ended by a null name: x, 1, y, 2, null
        // gives "x=1 y=2".
        for (int i = 0; atts[i]; i += 2)
            line += std::string(i ? " " : "") + atts[i] + "=" + atts[i + 1];
        rec(u, p).lines.push_back(line + "]");
    };
    t.endElement = [](void* u, Processor* p, const char* name) { rec(u, p).lines.push_back(std::string("end ") + name); };
    t.startNamespace = [](void* u, Processor* p, const char* prefix, const char* uri) {
        rec(u, p).lines.push_back(std::string("ns ") + prefix + "=" + uri);
    };
    t.endNamespace = [](void* u, Processor* p, const char* prefix) {
        rec(u, p).lines.push_back(std::string("endns ") + prefix);
    };
    t.comment = [](void* u, Processor* p, const char* text) { rec(u, p).lines.push_back(std::string("comment ") + text); };
    t.processingInstruction = [](void* u, Processor* p, const char* target, const char* data) {
        rec(u, p).lines.push_back(std::string("pi ") + target + " " + data);
    };
    // The text comes with a length, so the string is built from both and needs no terminating
    // null.
    t.characters = [](void* u, Processor* p, const char* text, std::int32_t length) {
        rec(u, p).lines.push_back("chars " + std::string(text, static_cast<std::size_t>(length)));
    };
    t.endDocument = [](void* u, Processor* p) { rec(u, p).lines.push_back("enddoc"); };
    // Without the flag this member stays null from the value initialisation above.
    if (withHidden)
        t.startNamespaceWithHidden = [](void* u, Processor* p, const char* prefix, const char* uri,
                                        std::uint32_t hidden) {
            rec(u, p).lines.push_back(std::string("nsh ") + prefix + "=" + uri + " " + std::to_string(hidden));
        };
    return t;
}

namespace {

// The whole binary runs on the test memory hook; every test must give back
// what it took.
class LeakCheck : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override { live_ = TestMemory::liveBlocks(); }
    void OnTestEnd(const testing::TestInfo&) override { EXPECT_EQ(TestMemory::liveBlocks(), live_) << "leaked blocks"; }
    long live_ = 0;
};

class MemoryEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        memory_ = new TestMemory;
        // GoogleTest takes ownership of an appended listener, so TearDown deletes only the memory
        // hook.
        testing::UnitTest::GetInstance()->listeners().Append(new LeakCheck);
    }
    void TearDown() override { delete memory_; }

private:
    TestMemory* memory_ = nullptr;
};

// The initialiser runs before main, which registers the environment in time; GoogleTest owns and
// deletes it.
const testing::Environment* const kMemoryEnvironment = testing::AddGlobalTestEnvironment(new MemoryEnvironment);

}  // namespace

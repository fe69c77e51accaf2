// Loads libkyrtransformer.so as a host does, in a process that counts its own
// operator new calls: library work reaches only the stand-in broker's Alloc.
#include "host/broker.h"
#include "host/dom.h"
#include "kyr/compiled.h"
#include "kyr/parsingcontext.h"
#include "kyr/query.h"
#include "kyr/transformerinterface.h"
#include "kyr/transformer.h"
#include "tests/support/client_fixtures.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <elf.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {
bool counting = false;
long libraryNews = 0;  // operator new calls outside the broker while counting

void* counted(std::size_t size)
{
    if (counting && !kyr::host::StandInBroker::insideCall())
        ++libraryNews;
    // malloc(0) may answer null without being out of memory, while operator new must answer a
    // non-null pointer, so a size of 0 asks for 1 byte.
    void* p = std::malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    return p;
}
}  // namespace

// The operators are replaced as a set: memory from these forms comes from malloc, so each delete
// below has to end in free.
void* operator new(std::size_t size) { return counted(size); }
void* operator new[](std::size_t size) { return counted(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    // The function is noexcept, so the bad_alloc thrown by counted must become null here; if it
    // escaped, the program would terminate.
    try {
        return counted(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& t) noexcept { return operator new(size, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using kyr::host::StandInBroker;
using kyr::host::StandInDOM;

// The names of the library's dynamic symbols, read from its file.
std::vector<std::string> dynamicSymbols(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    // The inner parentheses keep this from being read as the declaration of a function named file.
    std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> names;
    // A file that cannot be opened leaves the vector empty and gives no names, and the export test
    // then fails on its count of 3.
    if (file.size() < sizeof(Elf64_Ehdr))
        return names;
    auto* eh = reinterpret_cast<const Elf64_Ehdr*>(file.data());
    // Section headers form an array at offset e_shoff from the start of the file; the structures
    // used here are those of a 64-bit ELF file.
    auto* sh = reinterpret_cast<const Elf64_Shdr*>(file.data() + eh->e_shoff);
    for (int i = 0; i < eh->e_shnum; ++i) {
        if (sh[i].sh_type != SHT_DYNSYM)
            continue;
        // For a symbol table, sh_link is the index of the section holding its strings, and st_name
        // is an offset into those strings.
        const char* strings = file.data() + sh[sh[i].sh_link].sh_offset;
        auto* sym = reinterpret_cast<const Elf64_Sym*>(file.data() + sh[i].sh_offset);
        // The section size divided by the entry size gives the number of symbols. An st_name of 0
        // means no name, as in the reserved first entry, and is skipped.
        for (std::size_t n = 0; n < sh[i].sh_size / sizeof(Elf64_Sym); ++n)
            if (sym[n].st_name)
                names.emplace_back(strings + sym[n].st_name);
    }
    return names;
}

TEST(SharedLibrary, ExportsOnlyTheThreeFunctionsAndNeitherDefinesNorImportsTheGlobalOperators)
{
    std::vector<std::string> defined;
    for (const std::string& name : dynamicSymbols(KYR_LIBRARY_PATH)) {
        // The dynamic table lists imports as well as definitions, so one prefix check covers both.
        // rfind with position 0 matches at the start of the name only.
        EXPECT_NE(name.rfind("_Znw", 0), 0u) << name;  // operator new
        EXPECT_NE(name.rfind("_Zna", 0), 0u) << name;  // operator new[]
        EXPECT_NE(name.rfind("_Zdl", 0), 0u) << name;  // operator delete
        EXPECT_NE(name.rfind("_Zda", 0), 0u) << name;  // operator delete[]
        if (name.rfind("KYR_", 0) == 0)
            defined.push_back(name);
    }
    // Another symbol exported with the KYR_ prefix, or one no longer exported, fails here.
    EXPECT_EQ(defined.size(), 3u);
}

TEST(SharedLibrary, LibraryWorkReachesOnlyTheBrokersAlloc)
{
    StandInBroker broker;
    // RTLD_NOW resolves the library's symbols during the load, so a missing one fails here and not
    // in the middle of a test. RTLD_LOCAL keeps its names out of the global scope, and dlsym on
    // this handle finds them.
    void* lib = dlopen(KYR_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    // decltype takes only the type from the header's declaration, without using the function, so
    // the pointer types follow the header and nothing has to be linked.
    auto init = reinterpret_cast<decltype(&KYR_TransformerInit)>(dlsym(lib, "KYR_TransformerInit"));
    auto terminate = reinterpret_cast<decltype(&KYR_TransformerTerminate)>(dlsym(lib, "KYR_TransformerTerminate"));
    ASSERT_NE(init, nullptr);
    ASSERT_NE(terminate, nullptr);
    EXPECT_EQ(dlsym(lib, "_ZN9MOK_T_NMT17startBrokerClientEPFPvPKcS2_S2_E"), nullptr);  // kept inside

    using GetProperty = void (*)(char*, const char*, const char**);
    const char* key = "http://www.kyr-transformer.org/kyr/prop/build/version";
    char flags[2] = {0, 0};
    const char* value = nullptr;
    int32_t version = 0;
    // Taken before the start, so broker allocations made by the start and by the lookups both show
    // as a rise.
    std::uint64_t allocsBefore = broker.allocCalls();

    // From here until counting is cleared only plain assignments and calls into the library and
    // the broker run. The gtest checks wait until afterwards, because their own allocations would
    // be counted.
    counting = true;
    int32_t started = init(&StandInBroker::lookup, nullptr, &version);
    auto get = reinterpret_cast<GetProperty>(
        StandInBroker::lookup("ZKYRNewServicesXSLTInterface", "GetProperty", "KYRNewServices_GetProperty"));
    // An if instead of an ASSERT, which would leave the test with counting still on.
    if (get) {
        get(&flags[0], key, &value);  // interns the key and acquires the helper's names
        get(&flags[1], key, &value);
    }
    // Read before the stop, so the rise cannot come from the shut-down.
    std::uint64_t allocsWhileStarted = broker.allocCalls();
    int32_t stopped = terminate();
    counting = false;

    EXPECT_EQ(started, 1);
    EXPECT_EQ(version, 0x03090000);
    ASSERT_NE(get, nullptr);
    EXPECT_EQ(flags[0], 'T');
    EXPECT_EQ(flags[1], 'T');
    EXPECT_STREQ(value, "81.621743");
    EXPECT_EQ(stopped, 1);
    EXPECT_EQ(libraryNews, 0);
    EXPECT_GT(allocsWhileStarted, allocsBefore);  // the helper's name blocks
    // Read after the stop, when the library must have given back what it held.
    auto report = broker.leaks();
    EXPECT_TRUE(report.clean()) << report.describe();
    EXPECT_EQ(dlclose(lib), 0);
}

// The library's three exports from a fresh load.
struct Loaded {
    void* lib = nullptr;
    decltype(&KYR_TransformerInit) init = nullptr;
    decltype(&KYR_TransformerTerminate) terminate = nullptr;
    // Answers false if the file cannot be loaded or either function is not found. The handle stays
    // in lib, and closing it is left to the caller.
    bool load()
    {
        lib = dlopen(KYR_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!lib)
            return false;
        init = reinterpret_cast<decltype(init)>(dlsym(lib, "KYR_TransformerInit"));
        terminate = reinterpret_cast<decltype(terminate)>(dlsym(lib, "KYR_TransformerTerminate"));
        return init && terminate;
    }
};

// Work that holds host objects: a parsing context, the helper names the
// property lookup acquires, a query situation with its processor. Answers
// the context's container.
MOKContainer useLibrary()
{
    auto newContext = reinterpret_cast<KYRNewParsingContextProc>(
        StandInBroker::lookup(KYR_NEW_PARSING_CONTEXT_INTERFACE, "NewFunc", "KYRNewParsingContext_NewFunc"));
    auto get = reinterpret_cast<void (*)(char*, const char*, const char**)>(
        StandInBroker::lookup("ZKYRNewServicesXSLTInterface", "GetProperty", "KYRNewServices_GetProperty"));
    // A lookup that finds nothing ends the work with null, which callers take as failure.
    if (!newContext || !get)
        return nullptr;
    char flag = 0;
    const char* value = nullptr;
    get(&flag, "http://www.kyr-transformer.org/kyr/prop/build/version", &value);
    MOKContainer context = nullptr;
    MOKError e = newContext(&context, KYR_CHARSEL_UTF8);
    if (e || flag != 'T')
        return nullptr;
    // A standalone query on the transformer's factory interface.
    auto query = [](const char* method) {
        // For "Query" the name is "KYRTransformerExt_Query". The temporary string lives until the
        // call has returned, so c_str stays valid for it.
        return StandInBroker::lookup(KYR_NEW_TRANSFORMER_INTERFACE, method,
                                     (std::string("KYRTransformerExt_") + method).c_str());
    };
    auto create = reinterpret_cast<KYRCreateKYRSituationProc>(query("CreateKYRSituation"));
    auto destroy = reinterpret_cast<KYRDestroyKYRSituationProc>(query("DestroyKYRSituation"));
    auto createQuery = reinterpret_cast<KYRCreateQueryContextProc>(query("CreateQueryContext"));
    auto destroyQuery = reinterpret_cast<KYRDestroyQueryContextProc>(query("DestroyQueryContext"));
    auto run = reinterpret_cast<KYRQueryProc>(query("Query"));
    auto number = reinterpret_cast<KYRGetQueryResultNumberProc>(query("GetQueryResultNumber"));
    KYRQuerySituation s = nullptr;
    KYRQueryHandle q = nullptr;
    double eight = 0;
    // The && chain fixes the order: each step needs the handle or result of the one before and is
    // skipped after a failure. 'four' has 4 characters, so the result is 4 * 2 = 8, which a double
    // holds exactly.
    bool queried = create && create(&s, nullptr, nullptr, nullptr) == 0 && createQuery(s, &q) == 0 &&
                   run(q, "string-length('four') * 2", 0, 0, 1) == 0 && number(q, &eight) == 0 && eight == 8;
    // The query goes before the situation it was created from. Both handles start as null, so
    // steps that never ran leave nothing to destroy.
    if (q)
        destroyQuery(q);
    if (s)
        destroy(s);
    return queried ? context : nullptr;
}

// A transformation from a document of the stand-in DOM component into a new
// one, which leaves the library's DOM helpers holding names and tables.
// Answers the result written as XML ("" after a failure); every container it
// made is released.
std::string transformHostDOM(StandInBroker& broker, StandInDOM& dom, MOKContainer context)
{
    using kyr::test::ClientBase;
    auto compile = reinterpret_cast<KYRCompileProc>(StandInBroker::lookup(
        KYR_NEW_COMPILED_STYLESHEET_INTERFACE, "CompileStylesheet", "KYRNewCompiledStylesheet_CompileStylesheet"));
    auto newTransformer = reinterpret_cast<KYRNewTransformerProc>(
        StandInBroker::lookup(KYR_NEW_TRANSFORMER_INTERFACE, "NewFunc", "KYRNewTransformer_NewFunc"));
    auto transform = reinterpret_cast<KYRTRTransformDOMWithCSProc>(StandInBroker::lookup(
        KYR_TRANSFORMER_INTERFACE, "transformDOMWithCS", "KYRTransformer_transformDOMWithCSMeth"));
    if (!compile || !newTransformer || !transform)
        return "";
    kyr::test::FixtureInputStream sheet(
        "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
        "<xsl:template match='/'><out n='{count(//x)}'><xsl:comment>c</xsl:comment><xsl:value-of select='/r'/>"
        "</out></xsl:template></xsl:stylesheet>");
    // Held in a local so that the table outlives the compile call that reads it.
    kyr::test::ProcTable sheetTable = sheet.methods();
    MOKContainer source = dom.newDocument();
    // Builds <r><x>one</x>two</r>. The stylesheet counts one x and takes the string value of r,
    // "onetwo", which gives <out n="1"><!--c-->onetwo</out>.
    const KYRDOMNode r = dom.appendElement(dom.nodeOf(source), "", "r");
    dom.appendText(dom.appendElement(r, "", "x"), "one");
    dom.appendText(r, "two");
    MOKContainer compiled = nullptr, transformer = nullptr, result = nullptr;
    char ok = 0;
    // Passes the address of the ClientBase part, which can differ from &sheet when a class has
    // several bases.
    MOKError e = compile(&compiled, static_cast<ClientBase*>(&sheet), sheet.factory(), sheetTable.get(), context,
                         nullptr);
    // Each step runs only while e is null, so e ends as the first error and later containers stay
    // null.
    if (!e)
        e = newTransformer(&transformer, context);
    if (!e)
        e = transform(&ok, transformer, source, compiled, &result);
    // Serialized into a string of its own before the result is released below.
    std::string written = !e && ok == KYR_TRUE && result ? dom.serialize(dom.nodeOf(result)) : "";
    if (e)
        broker.releaseError(e);
    // Released in reverse order of creation; those a failed step never made are null and skipped.
    for (MOKContainer c : {result, transformer, compiled, source})
        if (c)
            broker.releaseContainer(c);
    return written;
}

TEST(SharedLibrary, StartsUsedAndStopsThreeTimesInOneProcessWithNothingLeft)
{
    // Each round has its own broker and its own load, so state kept from an earlier round would
    // show as a failed start or a leak.
    for (int round = 0; round < 3; ++round) {
        StandInBroker broker;
        Loaded l;
        ASSERT_TRUE(l.load()) << dlerror();
        int32_t version = 0;
        ASSERT_EQ(l.init(&StandInBroker::lookup, nullptr, &version), 1) << round;
        MOKContainer context = useLibrary();
        ASSERT_NE(context, nullptr) << round;
        // On the heap so that it can be destroyed at a chosen point: after the stop, when its own
        // leaks are read, and before the broker's report.
        auto dom = std::make_unique<StandInDOM>(broker);
        EXPECT_EQ(transformHostDOM(broker, *dom, context), "<out n=\"1\"><!--c-->onetwo</out>") << round;
        // The context goes while the library is still started and its procedures are registered.
        broker.releaseContainer(context);
        EXPECT_EQ(l.terminate(), 1);
        auto domReport = dom->leaks();
        EXPECT_TRUE(domReport.clean()) << round << ": " << domReport.describe();
        dom.reset();
        // Nothing is left, the names and tables the DOM helpers held included.
        auto report = broker.leaks();
        EXPECT_TRUE(report.clean()) << round << ": " << report.describe();
        EXPECT_EQ(broker.registeredCount(KYR_PARSING_CONTEXT_INTERFACE), 0u);
        ASSERT_EQ(dlclose(l.lib), 0);
        // RTLD_NOLOAD answers a handle only for a library that is already loaded. Null shows that
        // dlclose really unloaded it, so the next round begins with fresh static data.
        EXPECT_EQ(dlopen(KYR_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr) << round << ": still loaded";
    }
}

// In a child process: the library is started and holds host objects when the
// host's broker goes; neither dlclose nor exit may call a broker procedure
// afterwards. The child writes the stray-call count to the pipe.
int reportFd = -1;
// Takes no arguments so that atexit can register it, which is why the pipe's end comes through a
// global. strayCalls is static and can be asked after the broker has been deleted.
void reportStrayCalls()
{
    std::uint64_t stray = StandInBroker::strayCalls();
    (void)!write(reportFd, &stray, sizeof stray);
}

std::uint64_t strayCallsAfterUnload(bool byExit)
{
    int fds[2];
    // All bits set marks a run that gave no count; the tests expect 0, so it fails them.
    if (pipe(fds) != 0)
        return ~0ull;
    // In a child, deleting a broker in use and ending the process leave the test process as it
    // was.
    pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        reportFd = fds[1];
        if (byExit)
            std::atexit(reportStrayCalls);  // before the library's: runs after them
        // Made with new so that it can be deleted while the library is still started.
        auto* broker = new StandInBroker();
        Loaded l;
        // Exit code 3 means the set-up failed and 4 a stray call before the unload; the parent
        // prints the status. _exit also skips the atexit handlers, so no count is written.
        if (!l.load() || l.init(&StandInBroker::lookup, nullptr, nullptr) != 1 || !useLibrary())
            _exit(3);
        delete broker;
        // Must still be 0 here, so that whatever is reported later comes from the unload step
        // alone.
        std::uint64_t before = StandInBroker::strayCalls();
        if (before != 0)
            _exit(4);
        // Runs the exit handlers with the library still loaded; the one registered above then
        // writes the count.
        if (byExit)
            std::exit(0);
        dlclose(l.lib);
        reportStrayCalls();
        // Leaves without running the handlers and static destructors the child inherited from the
        // test process.
        _exit(0);
    }
    // With the parent's copy of the write end closed, a child that ends without writing gives end
    // of file; otherwise the read would wait for ever.
    close(fds[1]);
    std::uint64_t stray = ~0ull;
    // The child writes all eight bytes in one small write, so any other length means that no count
    // came.
    if (read(fds[0], &stray, sizeof stray) != sizeof stray)
        stray = ~0ull;
    close(fds[0]);
    int status = 0;
    // Collects the child after the read; a signal or a non-zero exit code fails the test even if a
    // count arrived.
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    return stray;
}

TEST(SharedLibrary, NoBrokerProcedureRunsAfterTheUnloadStep)
{
    EXPECT_EQ(strayCallsAfterUnload(false), 0u) << "at dlclose";
    EXPECT_EQ(strayCallsAfterUnload(true), 0u) << "at exit";
}

}  // namespace

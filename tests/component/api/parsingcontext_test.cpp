// The parsing context through its registered procedures, as a host reaches
// it: the factory, the selector, resolver and error handler replacement, the
// DTD token callback's replacement call, and transcoders by upper-cased name;
// then the transcoder bridge that encoding handlers use.
#include "component/api/parsingcontext.h"
#include "component/api/transcoderbridge.h"
#include "host_fixture.h"
#include "tests/support/client_fixtures.h"

#include <string>
#include <vector>

namespace {

using namespace MOK_T_NMT;
using namespace kyr::test;

// Looks procedures up by interface, method and registered name, calls them on a context, and
// checks the out parameters and returned errors. The base fixture registers the interfaces and
// makes one context before each test, then releases the context before unregistering. Fixture
// objects stand in for client handlers, and their counters show when the context called, closed or
// deleted them. The transcoder tests build on this: they set a transcoder by name, take its
// wrapper from the context's table and pass it straight to the bridge functions.
template <typename P>
P proc(const char* iface, const char* method, const std::string& procName)
{
    return hostProc<P>(iface, method, procName);
}
// Both names come from one argument: getTranscoder, for example, asks for
// KYRParsingContext_getTranscoderMeth.
template <typename P>
P method(const char* name)
{
    return proc<P>(KYR_PARSING_CONTEXT_INTERFACE, name, std::string("KYRParsingContext_") + name + "Meth");
}

class ParsingContexts : public HostTest {
protected:
    // Registration has to come before the first context, because newContext finds the factory by
    // its registered name. A failed assertion leaves SetUp at once, with context possibly still
    // null.
    void SetUp() override
    {
        HostTest::SetUp();
        ASSERT_EQ(registerParsingContextInterfaces(), 1);
        ASSERT_EQ(newContext(&context, 1), nullptr);
    }
    void TearDown() override
    {
        if (context)
            broker->releaseContainer(context);
        unregisterParsingContextInterfaces();
        HostTest::TearDown();
    }

    static MOKError newContext(MOKContainer* out, KYR_CharSelector selector)
    {
        return proc<KYRNewParsingContextProc>(KYR_NEW_PARSING_CONTEXT_INTERFACE, "NewFunc",
                                              "KYRNewParsingContext_NewFunc")(out, selector);
    }
    MOKContainer context = nullptr;
};

TEST_F(ParsingContexts, EveryRowIsRegisteredUnderItsProcedureName)
{
    EXPECT_EQ(broker->registeredCount(KYR_NEW_PARSING_CONTEXT_INTERFACE), 1u);
    EXPECT_EQ(broker->registeredCount(KYR_PARSING_CONTEXT_INTERFACE), 11u);
    for (const char* m : {"getCharSelector", "getDTDTokenCallback", "getEntityResolver", "getErrorHandler",
                          "getTranscoder", "getTranscoderNameListEntry", "getTranscoderNameListLength",
                          "setDTDTokenCallback", "setEntityResolver", "setErrorHandler", "setTranscoder"})
        EXPECT_TRUE(broker->registered(KYR_PARSING_CONTEXT_INTERFACE, m, std::string("KYRParsingContext_") + m + "Meth"))
            << m;
}

TEST_F(ParsingContexts, TheSelectorZeroIsTakenAsUTF8AndOthersAsPassed)
{
    auto get = method<KYRPCGetCharSelectorProc>("getCharSelector");
    // Zero becomes 1, while 7 is stored as it stands, so the factory does not hold the selector to
    // a small range.
    for (auto [given, stored] : {std::pair{0u, 1u}, {1u, 1u}, {2u, 2u}, {7u, 7u}}) {
        MOKContainer c = nullptr;
        ASSERT_EQ(newContext(&c, given), nullptr);
        KYR_CharSelector answer = 0;
        EXPECT_EQ(get(&answer, c), nullptr);
        EXPECT_EQ(answer, stored) << given;
        broker->releaseContainer(c);
    }
    EXPECT_EQ(takeError(get(nullptr, context)), (ErrorText{"KYR: bad output parameter pointer", "KYR", 2}));
    EXPECT_EQ(takeError(newContext(nullptr, 1)), (ErrorText{"KYR: bad output parameter pointer", "KYR", 2}));
}

TEST_F(ParsingContexts, ASecondResolverReleasesTheFirstAndANullOneRemovesIt)
{
    auto set = method<KYRPCSetEntityResolverProc>("setEntityResolver");
    auto get = method<KYRPCGetInstanceProc>("getEntityResolver");
    FixtureResolver first, second;
    ProcTable t1 = first.methods(), t2 = second.methods();
    // Starts non-null, so a null answer below must have been written by the procedure.
    void* answer = &answer;
    EXPECT_EQ(get(&answer, context), nullptr);
    EXPECT_EQ(answer, nullptr);
    ASSERT_EQ(set(context, &first, first.factory(), t1.get(), nullptr, nullptr), nullptr);
    EXPECT_EQ(get(&answer, context), nullptr);
    EXPECT_EQ(answer, &first);
    ASSERT_EQ(set(context, &second, second.factory(), t2.get(), nullptr, nullptr), nullptr);
    EXPECT_EQ(first.deleted, 1);
    EXPECT_EQ(get(&answer, context), nullptr);
    EXPECT_EQ(answer, &second);
    // A null instance is a request to remove, not an error, and deletes the resolver in place.
    ASSERT_EQ(set(context, nullptr, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(second.deleted, 1);
    EXPECT_EQ(get(&answer, context), nullptr);
    EXPECT_EQ(answer, nullptr);
}

TEST_F(ParsingContexts, AHandlerTableLongerThanKnownIsRefusedAndTheOldHandlerStays)
{
    auto set = method<KYRPCSetErrorHandlerProc>("setErrorHandler");
    auto get = method<KYRPCGetInstanceProc>("getErrorHandler");
    FixtureErrorHandler kept, longer;
    ProcTable ok = kept.methods(), tooLong = longer.methods(KYR_HANDLER_METHODS + 1);
    ASSERT_EQ(set(context, &kept, kept.factory(), ok.get()), nullptr);
    // The length is tested while the new handler is being wrapped, before the old one is given up;
    // a failed set therefore changes nothing in the context.
    EXPECT_EQ(takeError(set(context, &longer, longer.factory(), tooLong.get())),
              (ErrorText{"WKYRErrorHandler::WKYRErrorHandler, newer client interface not supported", "KYR", 2}));
    EXPECT_EQ(longer.deleted, 1);  // its temporary wrapper went
    void* answer = nullptr;
    EXPECT_EQ(get(&answer, context), nullptr);
    EXPECT_EQ(answer, &kept);
    EXPECT_NE(parsingContextOf(context)->errorHandlerWrapper(), nullptr);
    ASSERT_EQ(set(context, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(kept.deleted, 1);
    EXPECT_EQ(parsingContextOf(context)->errorHandlerWrapper(), nullptr);
}

// A callback client that records the tokens it is sent. The static procedure finds its object
// through the first pointer given at registration. No document is parsed in these tests, so the
// calls it gets come from replacement, and those carry no text.
struct DTDClient {
    std::vector<std::uint32_t> tokens;
    bool fail = false;
    static MOKError proc(void* first, void*, std::uint32_t token, std::uint32_t, MOKContainer text)
    {
        auto* c = static_cast<DTDClient*>(first);
        EXPECT_EQ(text, nullptr);
        c->tokens.push_back(token);
        return c->fail ? CMOKError("old callback fails", "DTDClient", 1).release() : nullptr;
    }
};

TEST_F(ParsingContexts, AReplacedDTDCallbackIsToldWithCode196EvenWhenItFails)
{
    auto set = method<KYRPCSetDTDTokenCallbackProc>("setDTDTokenCallback");
    auto get = method<KYRPCGetDTDTokenCallbackProc>("getDTDTokenCallback");
    DTDClient old, next;
    old.fail = true;
    int second = 0;
    ASSERT_EQ(set(context, &DTDClient::proc, &old, &second), nullptr);
    EXPECT_TRUE(old.tokens.empty());
    // Registering over an existing callback calls the old one once. It returns an error here, yet
    // the set must succeed and store the new pair.
    ASSERT_EQ(set(context, &DTDClient::proc, &next, nullptr), nullptr);
    EXPECT_EQ(old.tokens, std::vector<std::uint32_t>{196});
    void* a = nullptr;
    void* b = &a;
    EXPECT_EQ(get(&a, &b, context), nullptr);
    EXPECT_EQ(a, &next);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(parsingContextOf(context)->dtdState(), 0u);
}

TEST_F(ParsingContexts, ItsUsersReachItThroughTheClientWrapper)
{
    CKYRParsingContext wrapper(context);
    EXPECT_EQ(wrapper.object(), parsingContextOf(context));
    EXPECT_EQ(broker->containerRefs(context), 2);
    KYR_CharSelector selector = 0;
    EXPECT_EQ(wrapper.method<KYRPCGetCharSelectorProc>(KYR_PC_GET_CHAR_SELECTOR)(&selector, context), nullptr);
    EXPECT_EQ(selector, 1u);
    ClientString notAContext("text");
    // A string container is valid but of another kind. Just the code is compared for it, whereas
    // the null container is checked by its full text.
    EXPECT_EQ(thrownBy([&] { CKYRParsingContext other(notAContext.get()); }).code, 0);
    EXPECT_EQ(thrownBy([&] { CKYRParsingContext none(nullptr); }), (ErrorText{"invalid container", "", 0}));
}

class Transcoders : public ParsingContexts {
protected:
    // Wraps the name in a container that lasts for this call, so a name the list answers later
    // must be held by the context. A null t passes a null instance and factory.
    MOKError setT(const char* name, FixtureTranscoder* t, const ProcTable& methods)
    {
        ClientString encoding(name);
        return set(context, encoding.get(), t, t ? t->factory() : nullptr, methods.get());
    }
    void* getT(const char* name)
    {
        ClientString encoding(name);
        void* answer = &answer;
        EXPECT_EQ(get(&answer, context, encoding.get()), nullptr);
        return answer;
    }
    void SetUp() override
    {
        ParsingContexts::SetUp();
        set = method<KYRPCSetTranscoderProc>("setTranscoder");
        get = method<KYRPCGetTranscoderProc>("getTranscoder");
        entry = method<KYRPCGetTranscoderNameListEntryProc>("getTranscoderNameListEntry");
        length = method<KYRPCGetTranscoderNameListLengthProc>("getTranscoderNameListLength");
    }
    // Members, so that they outlive the context released in TearDown.
    FixtureTranscoder first, second;
    KYRPCSetTranscoderProc set = nullptr;
    KYRPCGetTranscoderProc get = nullptr;
    KYRPCGetTranscoderNameListEntryProc entry = nullptr;
    KYRPCGetTranscoderNameListLengthProc length = nullptr;
};

TEST_F(Transcoders, NamesThatDifferInCaseShareOneEntryAndTheListAnswersTheLastName)
{
    ProcTable t = first.methods();
    EXPECT_EQ(getT("x-mine"), nullptr);  // no table yet
    ASSERT_EQ(setT("x-mine", &first, t), nullptr);
    // Both spellings become the key X-MINE, so this replaces the first transcoder instead of
    // adding a second entry.
    ASSERT_EQ(setT("X-MINE", &second, t), nullptr);
    EXPECT_EQ(first.deleted, 1);  // released at once
    EXPECT_EQ(getT("X-Mine"), &second);
    EXPECT_EQ(getT("x-other"), nullptr);
    std::uint64_t n = 0;
    EXPECT_EQ(length(&n, context), nullptr);
    EXPECT_EQ(n, 1u);
    char found = 0;
    MOKContainer name = nullptr;
    EXPECT_EQ(entry(&found, context, 0, &name), nullptr);
    EXPECT_EQ(found, 'T');
    EXPECT_EQ(textOf(name), "X-MINE");
    // Reset so that the 0 for an index past the end is seen to be written. Running off the list is
    // a plain answer and not an error.
    found = 'x';
    EXPECT_EQ(entry(&found, context, 1, &name), nullptr);
    EXPECT_EQ(found, 0);
}

TEST_F(Transcoders, InstanceAndNameAreCheckedBeforeAnythingIsBuilt)
{
    FixtureTranscoder& t = first;
    ProcTable m = t.methods();
    ClientString encoding("x-mine");
    struct Case {
        MOKContainer name;
        void* instance;
        ErrorText error;
    };
    // The third row has both arguments missing and gets the handler message, which fixes the
    // order: instance first, then name.
    const Case cases[] = {
        {encoding.get(), nullptr, {"KYRParsingContext::setTranscoder NULL handler", "KYR", 2}},
        {nullptr, &t, {"KYRParsingContext::setTranscoder NULL encoding", "KYR", 2}},
        {nullptr, nullptr, {"KYRParsingContext::setTranscoder NULL handler", "KYR", 2}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(takeError(set(context, c.name, c.instance, t.factory(), m.get())), c.error);
    // Refused arguments leave the instance with the caller. Once wrapping starts the context side
    // owns it, which is why the overlong table below ends in a deletion.
    EXPECT_EQ(t.deleted, 0);
    EXPECT_TRUE(t.queries.empty() && t.opens.empty());
    void* answer = nullptr;
    EXPECT_EQ(takeError(get(&answer, context, nullptr)),
              (ErrorText{"KYRParsingContext::getTranscoder encoding is null", "KYR", 2}));
    EXPECT_EQ(takeError(setT("x-long", &t, t.methods(KYR_TRANSCODER_METHODS + 1))),
              (ErrorText{"WKYRTranscoder::WKYRTranscoder, newer client interface not supported", "KYR", 2}));
    EXPECT_EQ(t.deleted, 1);
    EXPECT_EQ(getT("x-long"), nullptr);
}

TEST_F(Transcoders, TheBridgeOpensForDecodingOnlyAndClosesOnce)
{
    FixtureTranscoder& t = first;
    ProcTable m = t.methods();
    ASSERT_EQ(setT("x-mine", &t, m), nullptr);
    const OMOKHashtable* table = parsingContextOf(context)->transcoders();
    // The wrapper, not the client's transcoder, is what the bridge functions take as their first
    // argument. The table is keyed by the upper-cased name.
    void* wrapper = table->get("X-MINE");
    ASSERT_NE(wrapper, nullptr);

    EXPECT_EQ(transcoderOpen(wrapper, nullptr, 1, "x-mine"), kFailedHandle);  // encoding: refused unasked
    EXPECT_TRUE(t.queries.empty());
    // The transcoder is asked now but declines, so no open follows. Together with the next attempt
    // that makes two queries and one open.
    t.queryAnswer = 0;
    EXPECT_EQ(transcoderOpen(wrapper, nullptr, 0, "x-mine"), kFailedHandle);
    t.queryAnswer = 'T';
    EXPECT_EQ(transcoderOpen(wrapper, nullptr, 0, "x-mine"), EncHandle(1));
    EXPECT_EQ(t.queries, (std::vector<std::uint32_t>{256, 256}));
    ASSERT_EQ(t.opens.size(), 1u);
    EXPECT_EQ(t.opens[0], (std::pair<const void*, std::uint32_t>{nullptr, 0}));

    char in[8] = "abc";
    char out[16];
    const char* inPtr = in;
    std::size_t inLeft = 3;
    char* outPtr = out;
    std::size_t room = sizeof out;
    // Five of 16 bytes are reported, so the output pointer moves by 5 and 11 remain. The input
    // pointer and count stay as they were.
    t.produced = 5;
    EXPECT_EQ(transcoderConvert(wrapper, nullptr, 1, &inPtr, &inLeft, &outPtr, &room), 0);
    EXPECT_EQ(outPtr, out + 5);  // pointer and room agree
    EXPECT_EQ(room, sizeof out - 5);
    EXPECT_EQ(inPtr, in);
    EXPECT_EQ(inLeft, 3u);
    // A count beyond the room would carry the pointer past the buffer, so the call fails with 3
    // and leaves the room at 11.
    t.produced = 12;  // more than the 11 bytes of room left
    EXPECT_EQ(transcoderConvert(wrapper, nullptr, 1, &inPtr, &inLeft, &outPtr, &room), 3);
    EXPECT_EQ(room, sizeof out - 5);
    t.produced = 0;
    t.failMessage = "cannot";
    EXPECT_EQ(transcoderConvert(wrapper, nullptr, 1, &inPtr, &inLeft, &outPtr, &room), 3);

    EXPECT_EQ(transcoderClose(wrapper, nullptr, 1), 0);
    EXPECT_EQ(t.closes, 1);
}

TEST_F(Transcoders, AReplacedTranscodersWrapperStaysAndAnswersNothing)
{
    ProcTable m = first.methods();
    ASSERT_EQ(setT("x-mine", &first, m), nullptr);
    // Kept as a handler registered earlier would keep it. The pointer has to stay valid after the
    // replacement, so the old wrapper cannot be deleted with its transcoder.
    void* old = parsingContextOf(context)->transcoders()->get("X-MINE");
    EXPECT_EQ(transcoderOpen(old, nullptr, 0, "x-mine"), EncHandle(1));
    ASSERT_EQ(setT("X-MINE", &second, m), nullptr);
    EXPECT_EQ(first.closes, 1);  // opened and not closed: closed as it is released
    EXPECT_EQ(first.deleted, 1);
    EXPECT_EQ(transcoderOpen(old, nullptr, 0, "x-mine"), kFailedHandle);
    const char* in = "a";
    std::size_t inLeft = 1;
    char buffer[4];
    char* out = buffer;
    std::size_t room = sizeof buffer;
    // Each bridge call has its own failing answer: the failed handle for open, 1 for convert, -1
    // for close. The counts at the end show that none of them reached the released transcoder.
    EXPECT_EQ(transcoderConvert(old, nullptr, 1, &in, &inLeft, &out, &room), 1);
    EXPECT_EQ(transcoderClose(old, nullptr, 1), -1);
    EXPECT_EQ(first.opens.size(), 1u);
    EXPECT_EQ(first.closes, 1);
}

TEST_F(Transcoders, EveryTranscoderIsRegisteredWithASituationUnderItsOwnName)
{
    FixtureTranscoder &a = first, &b = second;
    ProcTable m = a.methods();
    ASSERT_EQ(setT("x-One", &a, m), nullptr);
    ASSERT_EQ(setT("x-two", &b, m), nullptr);
    // A local, so it is gone before TearDown releases the context whose wrappers its handlers
    // point to.
    Situation situation;
    registerContextTranscoders(situation, *parsingContextOf(context));
    void* data = nullptr;
    // The lookup ignores case, while the handler keeps the name as the client gave it.
    EncHandler* one = situation.getHandler("X-ONE", 0, &data);
    ASSERT_NE(one, nullptr);
    EXPECT_STREQ(static_cast<const char*>(one->name), "x-One");
    EXPECT_EQ(data, parsingContextOf(context)->transcoders()->get("X-ONE"));
    EXPECT_EQ(one->open, &transcoderOpen);
    EXPECT_NE(situation.getHandler("x-two", 0, nullptr), nullptr);
}

}  // namespace

// The wrappers of client-implemented objects against the client fixtures:
// calls and their arguments, short and long tables, null entries, error
// answers, the deferred error, the container recipe and its failure, and the
// input stream over the broker-registered interface.
#include "component/api/clientobjects.h"
#include "host_fixture.h"
#include "tests/support/client_fixtures.h"

#include <functional>
#include <memory>

namespace {

using namespace MOK_T_NMT;
using namespace kyr::test;

// Drives the client wrappers through fixture objects that play the client, checking both what a
// wrapper returns or throws and what the fixture recorded. A test typically builds a fixture, asks
// it for a method table of a chosen length, and hands instance, factory table and method table to
// a wrapper. A fixture on the stack must outlive its wrapper, because releasing the wrapper's
// container calls back into the instance. Errors found during construction go into one deferred
// slot shared by the wrappers, so a test that fills the slot must empty it, by taking the error or
// letting a call throw it, before TearDown looks.
class Wrappers : public HostTest {
protected:
    void TearDown() override
    {
        // Checked before the base teardown, so an error still in the slot is charged to the test
        // that left it. Taking it also empties the slot.
        EXPECT_EQ(takeDeferredError(), nullptr) << "a deferred error was left";
        HostTest::TearDown();
    }
    // The wrapper's name appears twice because the message names the constructor, as in
    // "WKYRBinInputStream::WKYRBinInputStream, newer client interface not supported".
    static ErrorText newer(const char* wrapper)
    {
        return {std::string(wrapper) + "::" + wrapper + ", newer client interface not supported", "KYR", 2};
    }
    // Gives, for example, "WKYRBinInputStream::curPos, client procedure missing", with the
    // library's own type and code.
    static ErrorText missingProc(const char* wrapper, const char* method)
    {
        return {std::string(wrapper) + "::" + method + ", client procedure missing", "KYR", 2};
    }
    // The type FIXTURE and code 9 differ from the library's KYR and 2, so an error rebuilt by a
    // wrapper on its way through would not compare equal.
    static ErrorText fixtureError(const char* message) { return {std::string("fixture: ") + message, "FIXTURE", 9}; }
};

TEST_F(Wrappers, InputStreamCallsTheClientWithItsArguments)
{
    // The second argument caps a single read at four bytes, which makes short reads visible.
    FixtureInputStream in("abcdef", 4);
    in.systemId.reset("file:///in.xml");
    ProcTable table = in.methods();
    {
        WKYRBinInputStream s(&in, in.factory(), table.get());
        ASSERT_TRUE(s.hasContainer());
        EXPECT_EQ(broker->containerRefs(s.container()), 1);  // the wrapper's is the only reference
        char buffer[8] = {};
        // Eight bytes are asked for and six are there, but the cap makes the answer 4. The wrapper
        // passes a short read on and does not loop to fill the buffer.
        EXPECT_EQ(s.readBytes(buffer, 8), 4u);
        EXPECT_EQ(std::string(buffer, 4), "abcd");
        EXPECT_EQ(s.curPos(), 4u);
        EXPECT_TRUE(s.isPositionable());
        s.setPos(1);
        EXPECT_EQ(s.readBytes(buffer, 2), 2u);
        EXPECT_EQ(std::string(buffer, 2), "bc");
        // The read from position 1 left the position at 3, and 10 less 3 is the 7 expected here.
        EXPECT_EQ(s.progressInBytes(10), 7u);
        {
            // The inner block ends the life of the string, so the count can be seen to go from 2
            // back to 1.
            CKYRString id = s.getSystemID();
            EXPECT_STREQ(id.getCString(), "file:///in.xml");
            EXPECT_EQ(broker->containerRefs(in.systemId.get()), 2);  // borrowed: a reference of the wrapper's own
        }
        EXPECT_EQ(broker->containerRefs(in.systemId.get()), 1);
        EXPECT_FALSE(s.getPublicID());
        s.setIDs(newStringUTF8("sys"), newStringUTF8("pub"));
        ASSERT_EQ(in.setIDsCalls.size(), 1u);
        EXPECT_EQ(in.setIDsCalls[0], (std::pair<std::string, std::string>{"sys", "pub"}));
        // Still 0 while the wrapper lives; the count of 1 after the block therefore comes from the
        // wrapper's destruction.
        EXPECT_EQ(in.deleted, 0);
    }
    EXPECT_EQ(in.deleted, 1);  // releasing the container deletes the instance
}

TEST_F(Wrappers, ShortTablesLeaveTheRestNullAndKeepIdentifiersLocally)
{
    FixtureInputStream in("xyz");
    // Five entries reach reading and positions but stop short of progress and the identifier
    // procedures. Progress then answers 0, and identifiers are stored in the wrapper without the
    // client hearing of them.
    ProcTable five = in.methods(5);
    WKYRBinInputStream s(&in, in.factory(), five.get());
    char buffer[4];
    EXPECT_EQ(s.readBytes(buffer, 3), 3u);
    EXPECT_EQ(s.curPos(), 3u);
    EXPECT_EQ(s.progressInBytes(1), 0u);
    EXPECT_FALSE(s.getSystemID());
    s.setIDs(newStringUTF8("kept"), newStringUTF8("p"));
    EXPECT_STREQ(s.getSystemID().getCString(), "kept");
    EXPECT_STREQ(s.getPublicID().getCString(), "p");
    EXPECT_TRUE(in.setIDsCalls.empty());

    FixtureOutputStream out;
    ProcTable three = out.methods(3);
    WKYRBinOutputStream o(&out, out.factory(), three.get());
    EXPECT_FALSE(o.getSystemID());
    o.setIDs(newStringUTF8("first"), CKYRString());
    // The second call replaces both identifiers, including the public one that the first call left
    // empty.
    o.setIDs(newStringUTF8("last"), newStringUTF8("pub"));
    EXPECT_STREQ(o.getSystemID().getCString(), "last");
    EXPECT_STREQ(o.getPublicID().getCString(), "pub");
}

TEST_F(Wrappers, ALongerTableFailsTheNextReadWriteOrResolve)
{
    FixtureInputStream in("abc");
    // A table with more entries than the wrapper knows is taken as a newer interface. The
    // constructor does not throw; it puts the error in the deferred slot for the next read to
    // throw.
    ProcTable ten = in.methods(10);
    WKYRBinInputStream s(&in, in.factory(), ten.get());
    ASSERT_TRUE(s.hasContainer());  // the wrapper is still built
    char buffer[4];
    EXPECT_EQ(thrownBy([&] { s.readBytes(buffer, 3); }), newer("WKYRBinInputStream"));
    EXPECT_EQ(takeDeferredError(), nullptr);  // the slot is empty afterwards
    // The error is thrown once only. The wrapper then works with the entries it knows, and all
    // three bytes are still there, so the failed read consumed nothing.
    EXPECT_EQ(s.readBytes(buffer, 3), 3u);

    FixtureOutputStream out;
    ProcTable seven = out.methods(7);
    WKYRBinOutputStream o(&out, out.factory(), seven.get());
    EXPECT_EQ(thrownBy([&] { o.write("x", 1); }), newer("WKYRBinOutputStream"));
    // The deferred error is thrown before the client is reached, so no write was recorded.
    EXPECT_TRUE(out.calls.empty());

    // A deferred error that appears during a read is thrown after it.
    FixtureOutputHandler h;
    ProcTable hLong = h.methods(10);
    ProcTable inTable = in.methods();
    // A client read that reports success with a count of 0 yet leaves a deferred error behind. The
    // null answer alone would look like a normal end of data.
    struct Later {
        static MOKError read(std::uint32_t* out, MOKContainer, void*, std::uint32_t)
        {
            *out = 0;
            setDeferredError(CMOKError("during", "KYR", 2).release());
            return nullptr;
        }
    };
    // Copies the regular table so that one entry can be replaced. The null added at the end is
    // needed because the wrapper measures a table by its first null entry.
    std::vector<MOKProc> procs(inTable.get(), inTable.get() + KYR_IN_METHODS);
    procs[KYR_IN_READ_BYTES] = reinterpret_cast<MOKProc>(Later::read);
    procs.push_back(nullptr);
    FixtureInputStream other("");
    WKYRBinInputStream t(&other, other.factory(), procs.data());
    EXPECT_EQ(thrownBy([&] { t.readBytes(buffer, 1); }), (ErrorText{"during", "KYR", 2}));
}

TEST_F(Wrappers, EveryWrapperNamesItselfInTheNewerInterfaceError)
{
    FixtureOutputStream out;
    FixtureResolver resolver;
    FixtureErrorHandler handler;
    FixtureTranscoder transcoder;
    FixtureOutputHandler events;
    // The factories return the common base class, so one loop can build and check wrappers of
    // different types.
    struct Case {
        const char* wrapper;
        std::function<std::unique_ptr<WKYRClientBase>()> make;
    };
    // Each length is beyond what the matching wrapper knows. The tables are named locals so that
    // they live as long as the factories that refer to them.
    ProcTable outLong = out.methods(7), resolverLong = resolver.methods(2), handlerLong = handler.methods(5),
              transcoderLong = transcoder.methods(7), eventsLong = events.methods(10);
    const Case cases[] = {
        {"WKYRBinOutputStream", [&] { return std::make_unique<WKYRBinOutputStream>(&out, out.factory(), outLong.get()); }},
        {"WKYREntityResolver",
         [&] {
             return std::make_unique<WKYREntityResolver>(&resolver, resolver.factory(), resolverLong.get(), nullptr,
                                                         nullptr);
         }},
        {"WKYRErrorHandler",
         [&] { return std::make_unique<WKYRErrorHandler>(&handler, 1, handler.factory(), handlerLong.get()); }},
        {"WKYRTranscoder",
         [&] {
             return std::make_unique<WKYRTranscoder>(&transcoder, transcoder.factory(), transcoderLong.get(),
                                                     CKYRString());
         }},
        {"WKYRXMLOutputHandler",
         [&] { return std::make_unique<WKYRXMLOutputHandler>(&events, 1, events.factory(), eventsLong.get()); }},
    };
    for (const auto& c : cases) {
        std::unique_ptr<WKYRClientBase> w = c.make();
        EXPECT_TRUE(w->hasContainer()) << c.wrapper;
        // The slot is emptied in every round; otherwise the next wrapper's error would replace
        // this one and a missing error could go unnoticed.
        EXPECT_EQ(takeError(takeDeferredError()), newer(c.wrapper));
    }
    // A null method table, and a null factory table, which also gives no container.
    {
        // A null method table is reported like one that is too long. The container still exists,
        // since making it needs only the factory table.
        WKYRBinOutputStream noMethods(&out, out.factory(), nullptr);
        EXPECT_TRUE(noMethods.hasContainer());
        EXPECT_EQ(takeError(takeDeferredError()), newer("WKYRBinOutputStream"));
        ProcTable t = out.methods();
        WKYRBinOutputStream noFactory(&out, nullptr, t.get());
        EXPECT_FALSE(noFactory.hasContainer());
        EXPECT_EQ(takeError(takeDeferredError()), newer("WKYRBinOutputStream"));
        // The deferred error was taken just above, so the write has nothing to throw. Without a
        // container it does not call the client and answers 0.
        EXPECT_EQ(noFactory.write("x", 1), 0u);
    }
}

TEST_F(Wrappers, ANullRequiredEntryIsReportedNotCalled)
{
    FixtureInputStream in("abc");
    ProcTable t = in.methods(KYR_IN_METHODS, {KYR_IN_CUR_POS});
    // The table ends at its first null entry: positions after it stay null too.
    WKYRBinInputStream s(&in, in.factory(), t.get());
    char buffer[4];
    EXPECT_EQ(thrownBy([&] { s.curPos(); }), missingProc("WKYRBinInputStream", "curPos"));
    // readBytes is missing as well, although only curPos was blanked: it comes later in the table,
    // past the null where the wrapper stopped.
    EXPECT_EQ(thrownBy([&] { s.readBytes(buffer, 1); }), missingProc("WKYRBinInputStream", "readBytes"));

    FixtureOutputStream out;
    // With a single entry, write and close both lie past the end. Construction succeeds, and each
    // is reported only when it is called.
    ProcTable one = out.methods(1);
    WKYRBinOutputStream o(&out, out.factory(), one.get());
    EXPECT_EQ(thrownBy([&] { o.write("x", 1); }), missingProc("WKYRBinOutputStream", "write"));
    EXPECT_EQ(thrownBy([&] { o.close(); }), missingProc("WKYRBinOutputStream", "close"));

    FixtureResolver r;
    // Even an empty table builds a wrapper without an error; the gap shows at the first resolve.
    ProcTable none = r.methods(0);
    WKYREntityResolver resolver(&r, r.factory(), none.get(), nullptr, nullptr);
    EXPECT_EQ(thrownBy([&] { resolver.resolveEntity(nullptr, "x"); }),
              missingProc("WKYREntityResolver", "resolveEntity"));

    FixtureOutputHandler h;
    ProcTable few = h.methods(3);
    WKYRXMLOutputHandler events(&h, 1, h.factory(), few.get());
    // Lies within the three entries and so must pass, which shows that a short table disables only
    // what it leaves out.
    events.characters("ab", 2);
    EXPECT_EQ(thrownBy([&] { events.comment("c"); }), missingProc("WKYRXMLOutputHandler", "comment"));

    FixtureTranscoder tr;
    ProcTable two = tr.methods(2);
    WKYRTranscoder transcoder(&tr, tr.factory(), two.get(), CKYRString());
    EXPECT_EQ(thrownBy([&] { transcoder.open(0); }), missingProc("WKYRTranscoder", "open"));
}

TEST_F(Wrappers, ClientErrorsAreThrownUnchanged)
{
    FixtureInputStream in("abc");
    ProcTable t = in.methods();
    WKYRBinInputStream s(&in, in.factory(), t.get());
    // Set after construction, so that the read is the call that fails.
    in.failMessage = "read failed";
    char buffer[4];
    EXPECT_EQ(thrownBy([&] { s.readBytes(buffer, 3); }), fixtureError("read failed"));

    FixtureOutputStream out;
    ProcTable o = out.methods();
    WKYRBinOutputStream w(&out, out.factory(), o.get());
    out.failMessage = "refused";
    EXPECT_EQ(thrownBy([&] { w.write("x", 1); }), fixtureError("refused"));
}

TEST_F(Wrappers, OverLongReadCountIsRefused)
{
    FixtureInputStream in("abcdef");
    // Makes the fixture claim one byte more than asked, here 3 for a request of 2. The wrapper
    // throws instead of cutting the count down, as a caller trusting it would read past the bytes
    // it offered.
    in.extra = 1;
    ProcTable t = in.methods();
    WKYRBinInputStream s(&in, in.factory(), t.get());
    char buffer[4] = {'-', '-', '-', '-'};
    EXPECT_EQ(thrownBy([&] { s.readBytes(buffer, 2); }),
              (ErrorText{"WKYRBinInputStream::readBytes, count larger than asked", "KYR", 2}));
    EXPECT_EQ(buffer[3], '-');
}

TEST_F(Wrappers, ANullInstanceOrAFailedContainerGivesNoContainer)
{
    FixtureInputStream in("abc");
    ProcTable t = in.methods();
    // An input stream treats a null instance as an error and throws from its constructor, with an
    // empty message. The output stream below accepts one and just ends up without a container.
    EXPECT_EQ(thrownBy([&] { WKYRBinInputStream s(nullptr, in.factory(), t.get()); }), (ErrorText{"", "KYR", 2}));

    FixtureOutputStream out;
    ProcTable o = out.methods();
    WKYRBinOutputStream noInstance(nullptr, out.factory(), o.get());
    EXPECT_FALSE(noInstance.hasContainer());
    EXPECT_EQ(noInstance.write("x", 1), 0u);

    // The fault is on only while the constructor runs, so the calls after it show how a wrapper
    // without a container behaves and not a broker that is still failing.
    broker->failContainerCreation(true);
    WKYRBinInputStream failed(&in, in.factory(), t.get());
    broker->clearFaults();
    EXPECT_FALSE(failed.hasContainer());
    char buffer[4];
    EXPECT_EQ(failed.readBytes(buffer, 3), 0u);  // does nothing and answers 0
    EXPECT_EQ(failed.curPos(), 0u);
    EXPECT_FALSE(failed.isPositionable());
    // No read was recorded, so the zeros above came from the wrapper itself.
    EXPECT_TRUE(in.reads.empty());
}

TEST_F(Wrappers, InputStreamOverTheRegisteredInterface)
{
    RegisteredInputStreams registered;
    auto* in = new FixtureInputStream("registered");
    // The test never deletes this object. Releasing the container disposes of it, so the pointer
    // must not be used after the block.
    in->heapOwned = true;
    std::uint64_t lookups = 0;
    {
        // This constructor gets no tables; the procedures are looked up in the broker under the
        // registered interface.
        WKYRBinInputStream s(static_cast<ClientBase*>(in));
        ASSERT_TRUE(s.hasContainer());
        char buffer[16];
        EXPECT_EQ(s.readBytes(buffer, 16), 10u);
        EXPECT_EQ(std::string(buffer, 10), "registered");
        // Counted after the wrapper is built and used, so the rise seen after the block belongs to
        // destruction, when Delete is first looked up.
        lookups = broker->lookups();
    }
    // Deleted through the registered Delete, fetched once.
    EXPECT_GT(broker->lookups(), lookups);
    lookups = broker->lookups();
    {
        // A second full life, from construction to deletion, must manage with the procedures
        // already cached.
        FixtureInputStream second("");
        WKYRBinInputStream s(static_cast<ClientBase*>(&second));
        s.releaseContainer();
        EXPECT_EQ(second.deleted, 1);
    }
    EXPECT_EQ(broker->lookups(), lookups);  // no lookup while the counter stands
    broker->unregisterInterface(KYR_NEW_BIN_INPUT_STREAM_INTERFACE);
    // Delete has to be registered again before the third stream is released, as unregistering the
    // interface removed it. Both steps also make the cached procedures stale.
    RegisteredInputStreams::registerDelete();
    {
        FixtureInputStream third("");
        WKYRBinInputStream s(static_cast<ClientBase*>(&third));
        s.releaseContainer();
        EXPECT_EQ(third.deleted, 1);
    }
    EXPECT_GT(broker->lookups(), lookups);  // the counter moved: fetched again
}

TEST_F(Wrappers, RegisteredInterfaceWithoutItsMethodsIsAnInvalidContainer)
{
    {
        // The names given are the methods left out of the registration. readBytes is required, so
        // the constructor refuses the object.
        RegisteredInputStreams registered({"readBytes"});
        FixtureInputStream in("");
        EXPECT_EQ(thrownBy([&] { WKYRBinInputStream s(static_cast<ClientBase*>(&in)); }),
                  (ErrorText{"invalid container", "", 0}));
        // The constructor threw, yet the instance was deleted once: the container already made is
        // released on the failing path too.
        EXPECT_EQ(in.deleted, 1);
    }
    // The optional methods may be missing (the unregistration above moved the
    // counter, so the cached table is filled again).
    RegisteredInputStreams partial({"getPublicID", "getSystemID", "setIDs", "progressInBytes"});
    FixtureInputStream other("");
    WKYRBinInputStream s(static_cast<ClientBase*>(&other));
    EXPECT_FALSE(s.getSystemID());
    EXPECT_EQ(s.progressInBytes(1), 0u);
}

// Adds a resolver and the two tables that resolving needs. Members are initialised in declaration
// order, so the fixtures must stay above the tables taken from them.
class Resolving : public Wrappers {
protected:
    FixtureResolver resolver;
    FixtureInputStream streams;  // the stream tables resolved streams are wrapped with
    ProcTable resolverTable = resolver.methods();
    ProcTable streamTable = streams.methods();
};

TEST_F(Resolving, ResolvedStreamsAreWrappedAndNamed)
{
    // The resolver serves streams by system identifier; one that is not listed resolves to null,
    // which is not an error.
    resolver.documents["file:///a.xml"] = "<a/>";
    WKYREntityResolver r(&resolver, resolver.factory(), resolverTable.get(), streams.factory(), streamTable.get());
    std::unique_ptr<KYR_InputSource> source(r.resolveEntity("-//P", "file:///a.xml"));
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(resolver.requests.size(), 1u);
    EXPECT_EQ(resolver.requests[0], (std::pair<std::string, std::string>{"-//P", "file:///a.xml"}));
    char buffer[8];
    EXPECT_EQ(source->stream()->readBytes(buffer, 8), 4u);
    EXPECT_EQ(std::string(buffer, 4), "<a/>");

    EXPECT_EQ(r.resolveEntity(nullptr, "file:///missing.xml"), nullptr);
    EXPECT_EQ(resolver.requests.back(), (std::pair<std::string, std::string>{"<null>", "file:///missing.xml"}));
    EXPECT_EQ(r.resolveEntity(nullptr, nullptr), nullptr);
    // The fixture writes "<null>" for a null argument, so this shows that absent identifiers reach
    // the client as null and not as empty strings.
    EXPECT_EQ(resolver.requests.back(), (std::pair<std::string, std::string>{"<null>", "<null>"}));
}

TEST_F(Resolving, AStreamWithoutSystemIdentifierIsGivenTheOneAskedFor)
{
    // The stream table without identifier procedures keeps them locally,
    // so what setIDs gave can be read back.
    ProcTable shortStreams = streams.methods(5);
    resolver.documents["file:///a.xml"] = "x";
    WKYREntityResolver r(&resolver, resolver.factory(), resolverTable.get(), streams.factory(), shortStreams.get());
    std::unique_ptr<KYR_InputSource> source(r.resolveEntity("pub", "file:///a.xml"));
    ASSERT_NE(source, nullptr);
    EXPECT_STREQ(source->stream()->getSystemID().getCString(), "file:///a.xml");
    EXPECT_STREQ(source->stream()->getPublicID().getCString(), "pub");

    // Now the stream names itself. The full table lets the wrapper read that name, and the
    // requested identifier must not replace it.
    resolver.streamSystemId = "file:///own.xml";
    WKYREntityResolver full(&resolver, resolver.factory(), resolverTable.get(), streams.factory(), streamTable.get());
    std::unique_ptr<KYR_InputSource> named(full.resolveEntity("pub", "file:///a.xml"));
    EXPECT_STREQ(named->stream()->getSystemID().getCString(), "file:///own.xml");
    // takeStream hands ownership to the caller: the stream survives the reset of its source and
    // has to be deleted here.
    WKYRBinInputStream* taken = named->takeStream();
    named.reset();
    EXPECT_TRUE(taken->hasContainer());
    delete taken;
}

TEST_F(Resolving, WithoutStreamTablesTheRegisteredInterfaceServes)
{
    RegisteredInputStreams registered;
    resolver.documents["file:///a.xml"] = "reg";
    // Null stream tables do not count as a newer interface here; they select the registered
    // interface for the streams the resolver returns.
    WKYREntityResolver r(&resolver, resolver.factory(), resolverTable.get(), nullptr, nullptr);
    std::unique_ptr<KYR_InputSource> source(r.resolveEntity(nullptr, "file:///a.xml"));
    ASSERT_NE(source, nullptr);
    char buffer[4];
    EXPECT_EQ(source->stream()->readBytes(buffer, 4), 3u);
}

TEST_F(Resolving, ALongStreamTableFailsTheResolveWithoutLeaks)
{
    ProcTable longStreams = streams.methods(10);
    resolver.documents["file:///a.xml"] = "x";
    WKYREntityResolver r(&resolver, resolver.factory(), resolverTable.get(), streams.factory(), longStreams.get());
    // The resolver's own table is fine. Wrapping the returned stream defers the error, and
    // resolveEntity throws it instead of returning a source.
    EXPECT_EQ(thrownBy([&] { r.resolveEntity(nullptr, "file:///a.xml"); }), newer("WKYRBinInputStream"));
    resolver.failMessage = "no";
    // The same wrapper is still usable, and the client's own error arrives, so the earlier
    // deferred error is gone.
    EXPECT_EQ(thrownBy([&] { r.resolveEntity(nullptr, "file:///a.xml"); }), fixtureError("no"));
}

TEST_F(Wrappers, ErrorHandlerRawCallsHandOverAReference)
{
    FixtureErrorHandler h;
    ProcTable t = h.methods();
    WKYRErrorHandler handler(&h, KYR_CHARSEL_UTF16, h.factory(), t.get());
    EXPECT_EQ(handler.selector(), KYR_CHARSEL_UTF16);
    CMOKError e("careful", "KYRXSLT", 96);
    handler.warning(e);
    handler.error(e);
    handler.fatalError(e);
    // Each call gives the client a reference that the client must release. Had the three been
    // kept, the count would be 4.
    EXPECT_EQ(broker->errorRefs(e.handle()), 1);  // the fixture released what it was given
    ASSERT_EQ(h.seen.size(), 3u);
    EXPECT_EQ(h.seen[0].kind, "warning");
    EXPECT_EQ(h.seen[2].kind, "fatalError");
    EXPECT_EQ(h.seen[2].message, "careful");
    EXPECT_EQ(h.seen[2].code, 96);
    // The wrapper keeps a reference of its own to the last error, which accounts for the 2 counted
    // at the end of the test.
    handler.setLastError(e);
    EXPECT_EQ(handler.lastError().handle(), e.handle());
    h.failMessage = "handler failed";
    EXPECT_EQ(thrownBy([&] { handler.error(e); }), fixtureError("handler failed"));

    // Null entries are simply not called.
    FixtureErrorHandler quiet;
    // Blanking warning silences error and fatalError too, since the table ends there. Unlike the
    // stream wrappers, this one treats a missing procedure as nothing to do and does not throw.
    ProcTable nulls = quiet.methods(KYR_HANDLER_METHODS, {KYR_HANDLER_WARNING});
    WKYRErrorHandler q(&quiet, 1, quiet.factory(), nulls.get());
    q.warning(e);
    q.error(e);
    q.fatalError(e);
    EXPECT_TRUE(quiet.seen.empty());
    EXPECT_EQ(broker->errorRefs(e.handle()), 2);  // e and the last-error field
}

TEST_F(Wrappers, TranscoderOpensWithANullResultAndClosesOnceAtTheEnd)
{
    FixtureTranscoder t;
    ProcTable table = t.methods();
    {
        WKYRTranscoder tr(&t, t.factory(), table.get(), newStringUTF8("latin-9"));
        EXPECT_TRUE(tr.query(256));
        EXPECT_EQ(t.queries, std::vector<std::uint32_t>{256});
        tr.open(0);
        tr.open(0);
        ASSERT_EQ(t.opens.size(), 2u);
        EXPECT_EQ(t.opens[0].first, nullptr);
        EXPECT_EQ(t.opens[0].second, 0u);
        tr.close();
        // Two opens against one close leave the transcoder open, so its destructor closes it once
        // more.
        EXPECT_EQ(tr.opens(), 2u);
        EXPECT_EQ(tr.closes(), 1u);
        EXPECT_STREQ(const_cast<CKYRString&>(tr.name()).getCString(), "latin-9");
        char out[8];
        std::uint32_t produced = 0;
        // Producing exactly the 8 bytes offered is allowed and the client's status 2 is returned
        // as it is; 9 for the same buffer is refused below.
        t.produced = 8;
        t.status = 2;
        EXPECT_EQ(tr.convert("abc", 3, out, 8, &produced), 2u);
        EXPECT_EQ(produced, 8u);
        t.produced = 9;
        EXPECT_EQ(thrownBy([&] { tr.convert("abc", 3, out, 8, &produced); }),
                  (ErrorText{"WKYRTranscoder::convert, produced count larger than offered", "KYR", 2}));
        // Set only now, so the explicit close above succeeded and the one in the destructor fails.
        // That error has to be dropped, since a destructor must not throw.
        t.closeFailMessage = "close failed";
    }
    EXPECT_EQ(t.closes, 2);  // once more at destruction, its error dropped
    EXPECT_EQ(t.deleted, 1);

    FixtureTranscoder balanced;
    ProcTable b = balanced.methods();
    {
        WKYRTranscoder tr(&balanced, balanced.factory(), b.get(), CKYRString());
        tr.open(0);
        tr.close();
    }
    // One open and one close balance, so destruction adds no further call.
    EXPECT_EQ(balanced.closes, 1);

    FixtureTranscoder noClose;
    ProcTable n = noClose.methods(KYR_TRANSCODER_METHODS, {KYR_TRANSCODER_CLOSE});
    // Builds a table by hand in which close is null while convert is set, ending with a null entry
    // like the others.
    std::vector<MOKProc> procs(n.get(), n.get() + KYR_TRANSCODER_METHODS);
    ProcTable full = noClose.methods();
    procs[KYR_TRANSCODER_CONVERT] = full.get()[KYR_TRANSCODER_CONVERT];
    procs.push_back(nullptr);
    {
        WKYRTranscoder tr(&noClose, noClose.factory(), procs.data(), CKYRString());
        // Left open on purpose: destruction would now call close, and has to cope with the null
        // entry.
        tr.open(0);
    }
    EXPECT_EQ(noClose.closes, 0);  // a null close is skipped
}

TEST_F(Wrappers, XMLOutputHandlerForwardsEveryEvent)
{
    FixtureOutputHandler h;
    ProcTable t = h.methods();
    WKYRXMLOutputHandler events(&h, KYR_CHARSEL_UTF16, h.factory(), t.get());
    EXPECT_EQ(events.selector(), KYR_CHARSEL_UTF16);
    // Names and values alternate, and a null ends the list; the fixture records these as a=1 b=2.
    const char* atts[] = {"a", "1", "b", "2", nullptr};
    events.startDocument();
    events.startElement("p:e", atts);
    events.characters("text", 4);
    events.comment("c");
    events.processingInstruction("t", "d");
    events.endNamespace("p");
    events.endElement("p:e");
    events.endDocument();
    // Called straight through the wrapper's procedure table. Entries are stored under a generic
    // type, so this one is cast back to its real signature and given the container as its first
    // argument.
    reinterpret_cast<KYRXMLOutputPairProc>(events.procedures()[KYR_XOH_START_NAMESPACE])(events.container(), "p",
                                                                                         "urn:p");
    EXPECT_EQ(h.events, (std::vector<std::string>{"startDocument", "startElement p:e a=1 b=2", "characters text 4",
                                                  "comment c", "processingInstruction t d", "endNamespace p",
                                                  "endElement p:e", "endDocument", "startNamespace p urn:p"}));
    h.failMessage = "stop";
    EXPECT_EQ(thrownBy([&] { events.endDocument(); }), fixtureError("stop"));
}

TEST_F(Wrappers, SettingTheDeferredErrorReleasesWhatItReplaces)
{
    // release() passes the handle out of the CMOKError object, and the slot becomes its owner.
    MOKError first = CMOKError("first", "KYR", 2).release();
    setDeferredError(first);
    MOKError second = CMOKError("second", "KYR", 2).release();
    setDeferredError(second);
    // The broker answers -1 for a handle it no longer holds, so replacing the error freed the
    // first one.
    EXPECT_EQ(broker->errorRefs(first), -1);
    EXPECT_EQ(thrownBy([] { throwDeferredError(); }), (ErrorText{"second", "KYR", 2}));
    throwDeferredError();  // empty: nothing
    // Released at shut-down.
    setDeferredError(CMOKError("left", "KYR", 2).release());
    unregisterStringInterfaces();
    stopBrokerClient();
    // Read while the client is stopped, because a running client holds error handles of its own
    // that would be counted too.
    EXPECT_EQ(broker->leaks().errors, 0u);
    // Started and registered again so that the teardown finds the client running, as it does after
    // the other tests.
    ASSERT_EQ(startBrokerClient(&kyr::host::StandInBroker::lookup), 1);
    ASSERT_EQ(registerStringInterfaces(), 1);
}

TEST_F(Wrappers, UnloadDropsTheDeferredErrorWithoutCallingTheHost)
{
    MOKError held = CMOKError("held", "KYR", 2).release();
    setDeferredError(held);
    // Counted just before the reset and compared right after it, so a single call into the broker
    // would show.
    std::uint64_t calls = broker->calls();
    resetForUnload();
    EXPECT_EQ(broker->calls(), calls);
    EXPECT_EQ(takeDeferredError(), nullptr);
    // The slot forgot the error without releasing it, so the broker still counts the reference.
    EXPECT_EQ(broker->errorRefs(held), 1);
    // Hand everything back to the broker directly, so the leak check stays meaningful.
    auto releaseError = reinterpret_cast<MOKErrorReleaseProc>(
        StandInBrokerLookup(MOK_ERROR_INTERFACE, "Release", "MOKErrorReleaseProc"));
    releaseError(held);
    // The full name is needed because the fixture's own member, also called broker, hides the
    // library's variable. Its two standing errors were not released by the reset either.
    releaseError(MOK_T_NMT::broker.genericError);
    releaseError(MOK_T_NMT::broker.outOfMemoryError);
    // Cleared so that nothing later can release the two handles a second time.
    MOK_T_NMT::broker.genericError = MOK_T_NMT::broker.outOfMemoryError = nullptr;
}

}  // namespace

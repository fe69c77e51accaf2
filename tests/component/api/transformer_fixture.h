// A stand-in broker with the parsing context, transformer and compiled-object
// interfaces registered, one parsing context and one transformer made through
// their factories, and client streams and handlers to run transforms with.
#pragma once

#include "component/api/compiledobjects.h"
#include "component/api/kyrtransformer.h"
#include "host_fixture.h"
#include "kyr/compiled.h"
#include "kyr/transformerinterface.h"
#include "tests/support/client_fixtures.h"

#include <memory>
#include <string>

namespace kyr::test {

// Builds the registered name from the method name: "getIndent" is looked up as
// "KYRTransformer_getIndentMeth". P is the caller's word for the signature, so it has to be the
// type that belongs to that method.
template <typename P>
P trMethod(const char* name)
{
    return hostProc<P>(KYR_TRANSFORMER_INTERFACE, name, std::string("KYRTransformer_") + name + "Meth");
}

// A client input stream over a text, with its tables.
struct InStream {
    explicit InStream(std::string text) : stream(std::move(text)), table(stream.methods()) {}
    // The pointer crosses the interface as void*, so it is first cast to ClientBase: a receiver
    // can cast it back to that type and no other, and the address of a base may differ from that
    // of the whole object.
    void* instance() { return static_cast<ClientBase*>(&stream); }
    const MOKProc* factory() const { return stream.factory(); }
    const MOKProc* methods() const { return table.get(); }
    // stream has to stay declared before table, because members are initialised in this order and
    // the table is built from the stream.
    FixtureInputStream stream;
    ProcTable table;
};

// The counterpart for output. The text a transform wrote is read from stream.written once the call
// is over.
struct OutStream {
    OutStream() : table(stream.methods()) {}
    void* instance() { return static_cast<ClientBase*>(&stream); }
    const MOKProc* factory() const { return stream.factory(); }
    const MOKProc* methods() const { return table.get(); }
    FixtureOutputStream stream;
    ProcTable table;
};

// Owns up to five containers, each in a member that starts null. A test that makes another
// transformer or compiled object can store it in second or compiled and leave the release to
// TearDown.
class TransformerTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        registered = std::make_unique<RegisteredInputStreams>();
        ASSERT_EQ(MOK_T_NMT::registerParsingContextInterfaces(), 1);
        // Null and 0 register the factory without query rows; a test that wants them unregisters
        // first and registers again.
        ASSERT_EQ(MOK_T_NMT::registerTransformerInterfaces(nullptr, 0), 1);
        ASSERT_EQ(MOK_T_NMT::registerCompiledObjectInterfaces(), 1);
        auto newContext = hostProc<KYRNewParsingContextProc>(KYR_NEW_PARSING_CONTEXT_INTERFACE, "NewFunc",
                                                             "KYRNewParsingContext_NewFunc");
        // The context comes first because the transformer factory refuses to work without one.
        ASSERT_EQ(newContext(&context, KYR_CHARSEL_UTF8), nullptr);
        ASSERT_EQ(newTransformer(&transformer, context), nullptr);
    }
    void TearDown() override
    {
        // The context goes last, since the other objects were made with it. Null members are
        // skipped, so this also works after a SetUp that stopped halfway. The releases come before
        // the interfaces are unregistered.
        for (MOKContainer* c : {&transformer, &second, &compiled, &parsed, &context})
            if (*c)
                broker->releaseContainer(*c);
        MOK_T_NMT::unregisterCompiledObjectInterfaces();
        MOK_T_NMT::unregisterTransformerInterfaces();
        MOK_T_NMT::unregisterParsingContextInterfaces();
        registered.reset();
        // Runs last, as the releases above still need the broker.
        HostTest::TearDown();
    }

    // Returns the raw error so that a test can also check a refused creation.
    static MOKError newTransformer(MOKContainer* out, MOKContainer parsingContext)
    {
        return hostProc<KYRNewTransformerProc>(KYR_NEW_TRANSFORMER_INTERFACE, "NewFunc",
                                               "KYRNewTransformer_NewFunc")(out, parsingContext);
    }
    MOK_T_NMT::KYRTransformer& object(MOKContainer t = nullptr) { return *MOK_T_NMT::transformerOf(t ? t : transformer); }

    // The error handlers of the transformer and of the context.
    void setTransformerHandler(MOKContainer t = nullptr)
    {
        // The transformer is given pointers to handler and its table, so both are fixture members
        // that last beyond this call. A failed ASSERT leaves this helper, not the test that called
        // it.
        ASSERT_EQ(trMethod<KYRTRSetErrorHandlerProc>("setTransformErrorHandler")(
                      t ? t : transformer, static_cast<ClientBase*>(&handler), handler.factory(), handlerTable.get()),
                  nullptr);
    }
    // Uses a handler of its own, so a test can tell whether an error went to the context or to the
    // transformer.
    void setContextHandler()
    {
        auto set = hostProc<KYRPCSetErrorHandlerProc>(KYR_PARSING_CONTEXT_INTERFACE, "setErrorHandler",
                                                      "KYRParsingContext_setErrorHandlerMeth");
        ASSERT_EQ(set(context, static_cast<ClientBase*>(&contextHandler), contextHandler.factory(),
                      contextTable.get()),
                  nullptr);
    }
    void setResolver()
    {
        auto set = hostProc<KYRPCSetEntityResolverProc>(KYR_PARSING_CONTEXT_INTERFACE, "setEntityResolver",
                                                        "KYRParsingContext_setEntityResolverMeth");
        ASSERT_EQ(set(context, static_cast<ClientBase*>(&resolver), resolver.factory(), resolverTable.get(), nullptr,
                      nullptr),
                  nullptr);
    }

    // stylesheet over source through "transform"; the error it answers (code -1: none).
    ErrorText transform(const std::string& stylesheet, const std::string& source, std::string* out = nullptr,
                        MOKContainer t = nullptr)
    {
        // Both inputs are of the same stream class, so the call passes two instances but one
        // factory and one method table, those of the source. The streams live just as long as this
        // function.
        InStream sheet(stylesheet), src(source);
        OutStream result;
        // A value the test can recognise if the procedure leaves its answer unwritten; ok stays
        // readable after the call.
        ok = 'x';
        ErrorText e = takeError(trMethod<KYRTRTransformProc>("transform")(
            &ok, t ? t : transformer, src.instance(), sheet.instance(), src.factory(), src.methods(),
            result.instance(), result.factory(), result.methods()));
        // Copied whether or not there was an error, so a test can look at output written before a
        // failure.
        if (out)
            *out = result.stream.written;
        return e;
    }
    // A compiled stylesheet (into compiled) or parsed source (into parsed).
    ErrorText compile(const std::string& text, MOKContainer* into = nullptr, const char* birthmark = "mark")
    {
        // The stream ends with this call. The result is written over whatever the slot held, so a
        // test that needs two compiled stylesheets passes another slot for the second.
        InStream s(text);
        return takeError(hostProc<KYRCompileProc>(KYR_NEW_COMPILED_STYLESHEET_INTERFACE, "CompileStylesheet",
                                                  "KYRNewCompiledStylesheet_CompileStylesheet")(
            into ? into : &compiled, s.instance(), s.factory(), s.methods(), context, birthmark));
    }
    // Shares the procedure type with compile, so the birthmark parameter is still there and is
    // passed as null.
    ErrorText parse(const std::string& text, MOKContainer* into = nullptr)
    {
        InStream s(text);
        return takeError(hostProc<KYRCompileProc>(KYR_NEW_PARSED_SOURCE_INTERFACE, "ParseSource",
                                                  "KYRNewParsedSource_ParseSource")(
            into ? into : &parsed, s.instance(), s.factory(), s.methods(), context, nullptr));
    }

    // Clients first: they outlive the containers that hold them.
    FixtureErrorHandler handler, contextHandler;
    // The tables are built from the handlers above and rely on being declared after them.
    ProcTable handlerTable = handler.methods();
    ProcTable contextTable = contextHandler.methods();
    FixtureResolver resolver;
    ProcTable resolverTable = resolver.methods();
    std::unique_ptr<RegisteredInputStreams> registered;
    MOKContainer context = nullptr, transformer = nullptr, second = nullptr, compiled = nullptr, parsed = nullptr;
    char ok = 0;
};

// Writes the string value of the root element r inside out: <r>hi</r> gives <out>hi</out>. Leaving
// out the XML declaration keeps the expected text that short.
inline const char* const kIdentity =
    "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
    "<xsl:output omit-xml-declaration='yes'/>"
    "<xsl:template match='/'><out><xsl:value-of select='/r'/></out></xsl:template></xsl:stylesheet>";

}  // namespace kyr::test

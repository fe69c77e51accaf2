// The transformer through its registered procedures: the rows of both
// interfaces, the factory, indent and margin, stylesheet parameters, its
// error handler and limits, and the processor its situation makes.
#include "component/api/stringclient.h"
#include "engine/xslt/processor.h"
#include "transformer_fixture.h"

#include <vector>

namespace {

using namespace MOK_T_NMT;
using namespace kyr::test;

using Transformers = TransformerTest;

// Bare method names; the test adds the "KYRTransformer_" prefix and the "Meth" suffix to get the
// procedure names.
const char* const kMethods[] = {
    "getIndent", "getMargin", "getParsingContext", "getStylesheetParam", "getTransformErrorHandler", "setIndent",
    "setMargin", "setStylesheetParam", "setTransformErrorHandler", "transform", "transformDOMWithCS",
    "transformDOMWithCSToStream", "transformDOMWithStream", "transformDOMWithStreamToStream", "transformPSWithCS",
    "transformPSWithPI", "transformPSWithStream", "transformWithCS", "transformWithPI",
    "transformExtDOMWithStreamToStream", "transformExt", "transformExtDOMWithStreamToExtDOM",
    "transformExtDOMWithCSToStream", "transformExtWithCS", "transformExtDOMWithCSToExtDOM", "getLimit", "setLimit",
    "setLimitHandler"};

TEST_F(Transformers, EveryRowIsRegisteredAndQueryRowsFollowNewFunc)
{
    // The total together with the check of each name shows that there is no row beyond the listed
    // ones.
    EXPECT_EQ(broker->registeredCount(KYR_TRANSFORMER_INTERFACE), 28u);
    for (const char* m : kMethods)
        EXPECT_TRUE(broker->registered(KYR_TRANSFORMER_INTERFACE, m, std::string("KYRTransformer_") + m + "Meth")) << m;
    EXPECT_EQ(broker->registeredCount(KYR_NEW_TRANSFORMER_INTERFACE), 1u);

    // SetUp registered the factory without query rows, so that registration is removed before the
    // one with rows is tried.
    unregisterTransformerInterfaces();
    // The procedures are placeholders, because the test looks at the rows and does not call them.
    const MOKRegRow query[] = {{"Query", "KYRTransformerExt_Query", neverCalled()},
                               {"CompileQuery", "KYRTransformerExt_CompileQuery", neverCalled()}};
    ASSERT_EQ(registerTransformerInterfaces(query, 2), 1);
    // NewFunc plus the two query rows.
    EXPECT_EQ(broker->registeredCount(KYR_NEW_TRANSFORMER_INTERFACE), 3u);
    EXPECT_TRUE(broker->registered(KYR_NEW_TRANSFORMER_INTERFACE, "NewFunc", "KYRNewTransformer_NewFunc"));
    EXPECT_TRUE(broker->registered(KYR_NEW_TRANSFORMER_INTERFACE, "CompileQuery", "KYRTransformerExt_CompileQuery"));
}

TEST_F(Transformers, TheFactoryNeedsAContextAndTheObjectHasAProcessorOnItsSituation)
{
    MOKContainer none = nullptr;
    EXPECT_EQ(takeError(newTransformer(&none, nullptr)),
              (ErrorText{"KYRTransformer::KYRTransformer bad context", "KYR", 2}));
    EXPECT_EQ(none, nullptr);
    KYRTransformer& t = object();
    ASSERT_NE(t.processor(), nullptr);
    // The links go both ways: the situation knows the processor, and the processor refers back to
    // the same situation.
    EXPECT_EQ(t.situation()->getProcessor(), t.processor());
    EXPECT_EQ(t.processor()->situation(), t.situation());
    MOKContainer got = nullptr;
    EXPECT_EQ(trMethod<KYRTRGetParsingContextProc>("getParsingContext")(&got, transformer), nullptr);
    EXPECT_EQ(got, context);
}

TEST_F(Transformers, IndentAndMarginKeepTheirValueWhenRefused)
{
    auto getIndent = trMethod<KYRTRGetIntProc>("getIndent");
    auto getMargin = trMethod<KYRTRGetIntProc>("getMargin");
    auto setIndent = trMethod<KYRTRSetIntProc>("setIndent");
    auto setMargin = trMethod<KYRTRSetIntProc>("setMargin");
    // Both start at values other than the expected 2 and 0, so a getter that wrote nothing would
    // be noticed.
    std::int32_t indent = 0, margin = 7;
    EXPECT_EQ(getIndent(&indent, transformer), nullptr);
    EXPECT_EQ(getMargin(&margin, transformer), nullptr);
    EXPECT_EQ(indent, 2);
    EXPECT_EQ(margin, 0);
    struct Case {
        std::int32_t set;
        std::int32_t read;
        const char* error;
    };
    // The cases run in order on one transformer. -1 is accepted and brings back the default, so it
    // reads as 2. -2 is refused and reads as 0 because the case before it set 0; moving a row
    // changes what the next refusal should read.
    for (const Case& c : {Case{5, 5, ""}, Case{-1, 2, ""}, Case{0, 0, ""},
                          Case{-2, 0, "Set Indent value must be -1 or greater"}}) {
        EXPECT_EQ(takeError(setIndent(transformer, c.set)).message, c.error) << c.set;
        getIndent(&indent, transformer);
        EXPECT_EQ(indent, c.read) << c.set;
    }
    EXPECT_EQ(setMargin(transformer, 3), nullptr);
    // Margin has no special -1: the lowest accepted value is 0, and the 3 set before the refusal
    // stays.
    EXPECT_EQ(takeError(setMargin(transformer, -1)), (ErrorText{"Set Margin value must be 0 or greater", "KYR", 2}));
    getMargin(&margin, transformer);
    EXPECT_EQ(margin, 3);
}

TEST_F(Transformers, StylesheetParametersNeedQNamesAndKeepOneEntryPerKey)
{
    auto set = trMethod<KYRTRSetStylesheetParamProc>("setStylesheetParam");
    auto get = trMethod<KYRTRGetStylesheetParamProc>("getStylesheetParam");
    ClientString value("v1"), value2("v2");
    // A digit in front, two colons, an empty prefix and an empty name each break the QName form of
    // one name, or two joined by a single colon.
    for (const char* bad : {"1a", "a:b:c", ":b", ""}) {
        ClientString key(bad);
        EXPECT_EQ(takeError(set(transformer, key.get(), value.get())),
                  (ErrorText{"setStylesheetParam: Invalid QName for key.", "KYRXSLT", 98}))
            << bad;
        // Asking for such a key is no error: found becomes 0 and out is left as it was. The
        // address 1 is a marker that is compared and not followed.
        char found = 'x';
        MOKContainer out = reinterpret_cast<MOKContainer>(1);
        EXPECT_EQ(get(&found, transformer, key.get(), &out), nullptr);
        EXPECT_EQ(found, 0) << bad;
        EXPECT_EQ(out, reinterpret_cast<MOKContainer>(1));
    }
    ClientString key("p:q");
    EXPECT_EQ(set(transformer, key.get(), value.get()), nullptr);
    // The second value replaces the first under the same key, and the getter answers the very
    // container that was set, not a copy of its text.
    EXPECT_EQ(set(transformer, key.get(), value2.get()), nullptr);
    char found = 0;
    MOKContainer out = nullptr;
    EXPECT_EQ(get(&found, transformer, key.get(), &out), nullptr);
    EXPECT_EQ(found, 'T');
    EXPECT_EQ(out, value2.get());

    // Null parameters are told apart from a malformed key: they give code 2 under "KYR", where the
    // key gives 98 under "KYRXSLT".
    EXPECT_EQ(takeError(set(transformer, nullptr, value.get())),
              (ErrorText{"KYRTransformer::setStylesheetParam invalid key param", "KYR", 2}));
    EXPECT_EQ(takeError(set(transformer, key.get(), nullptr)),
              (ErrorText{"KYRTransformer::setStylesheetParam invalid expression param", "KYR", 2}));
    EXPECT_EQ(takeError(get(&found, transformer, nullptr, &out)),
              (ErrorText{"KYRTransformer::getStylesheetParam invalid key param", "KYR", 2}));
}

TEST_F(Transformers, AParameterReachesTheStylesheetAndKeepsItsContainer)
{
    // A UTF-16 value: read in UTF-8 for the run, while the container set stays the one answered.
    ClientString key("greeting");
    // The size is in bytes, so the two units h and é make 4.
    CKYRString value = newStringUTF16(u"h\u00e9", 4, KYR_CHARSEL_UTF16);
    ASSERT_EQ(trMethod<KYRTRSetStylesheetParamProc>("setStylesheetParam")(transformer, key.get(), value.container()),
              nullptr);
    std::string out;
    // The parameter's default is 0, so the output would be "0" if the value did not arrive. Code
    // -1 stands for a transform without an error.
    EXPECT_EQ(transform("<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
                        "<xsl:output method='text'/><xsl:param name='greeting' select='0'/>"
                        "<xsl:template match='/'><xsl:value-of select='$greeting'/></xsl:template></xsl:stylesheet>",
                        "<r/>", &out)
                  .code,
              -1);
    EXPECT_EQ(out, "h\xC3\xA9");
    char found = 0;
    MOKContainer got = nullptr;
    trMethod<KYRTRGetStylesheetParamProc>("getStylesheetParam")(&found, transformer, key.get(), &got);
    // The run must not swap the stored container for a converted one, so the getter still answers
    // the UTF-16 string.
    EXPECT_EQ(got, value.container());
}

TEST_F(Transformers, TheErrorHandlerIsSetReadAndRemoved)
{
    auto get = trMethod<KYRTRGetErrorHandlerProc>("getTransformErrorHandler");
    // Starts non-null, so the null read back shows that the getter writes its answer when no
    // handler is set.
    void* got = reinterpret_cast<void*>(1);
    EXPECT_EQ(get(&got, transformer), nullptr);
    EXPECT_EQ(got, nullptr);
    setTransformerHandler();
    EXPECT_EQ(get(&got, transformer), nullptr);
    EXPECT_EQ(got, static_cast<ClientBase*>(&handler));
    auto set = trMethod<KYRTRSetErrorHandlerProc>("setTransformErrorHandler");
    // A table with one method more than the library knows is taken as a newer client interface and
    // refused.
    ProcTable longer = handler.methods(KYR_HANDLER_METHODS + 1);
    FixtureErrorHandler other;
    EXPECT_EQ(takeError(set(transformer, static_cast<ClientBase*>(&other), other.factory(), longer.get())).message,
              "WKYRErrorHandler::WKYRErrorHandler, newer client interface not supported");
    EXPECT_EQ(get(&got, transformer), nullptr);
    EXPECT_EQ(got, static_cast<ClientBase*>(&handler));  // the old one stays
    // A null handler is accepted and takes the current one away.
    EXPECT_EQ(set(transformer, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(get(&got, transformer), nullptr);
    EXPECT_EQ(got, nullptr);
}

TEST_F(Transformers, LimitsStartUnlimitedAndUnknownKindsAreIgnored)
{
    auto get = trMethod<KYRTRGetLimitProc>("getLimit");
    auto set = trMethod<KYRTRSetLimitProc>("setLimit");
    // Kind 7 stands for an unknown one: reading it gives the unlimited value and no error, just
    // like the others before anything is set.
    for (std::uint32_t kind : {0u, 1u, 2u, 3u, 4u, 7u}) {
        std::uint64_t v = 0;
        EXPECT_EQ(get(&v, transformer, kind), nullptr);
        EXPECT_EQ(v, KYR_LIMIT_UNLIMITED) << kind;
    }
    EXPECT_EQ(set(transformer, 3, 40), nullptr);
    // Setting an unknown kind succeeds and stores nothing, so it still reads as unlimited below,
    // while kind 3 answers the 40 it was given.
    EXPECT_EQ(set(transformer, 7, 40), nullptr);
    std::uint64_t v = 0;
    get(&v, transformer, 3);
    EXPECT_EQ(v, 40u);
    get(&v, transformer, 7);
    EXPECT_EQ(v, KYR_LIMIT_UNLIMITED);
}

}  // namespace

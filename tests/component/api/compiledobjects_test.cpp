// Compiled stylesheets and parsed sources through their registered
// procedures: rows, birthmark and context, information lists after a compile
// and a parse-ahead, a failed compile, and both shared by two transformers.
#include "transformer_fixture.h"

#include <vector>

namespace {

using namespace MOK_T_NMT;
using namespace kyr::test;

// Compiles stylesheets and parses sources through the procedures the library registers with the
// broker, then reads the resulting containers back through their own method tables. One flag,
// stylesheet, picks which of the two kinds a lookup means, and the list reader is built on that
// lookup. The inherited members compiled, parsed, transformer, second and ok carry results from
// one step to the next, so a compile or parse has to succeed before its object is queried or used
// in a transformation. The tests take a code of -1 from compile and parse as success.
class CompiledObjects : public TransformerTest {
protected:
    // P is chosen by the caller and is not checked against the method name here, so the two must
    // be kept in step by hand.
    template <typename P>
    static P coMethod(bool stylesheet, const char* method)
    {
        const char* iface = stylesheet ? KYR_COMPILED_STYLESHEET_INTERFACE : KYR_PARSED_SOURCE_INTERFACE;
        // With stylesheet true and "getBirthmark" this gives
        // "KYRCompiledStylesheet_getBirthmarkMeth"; with false only the prefix changes.
        const std::string name = std::string(stylesheet ? "KYRCompiledStylesheet_" : "KYRParsedSource_") + method + "Meth";
        return hostProc<P>(iface, method, name);
    }
    // The entries of a list, read until found is 0 (at most length + 1 reads).
    std::vector<std::string> entries(MOKContainer object, bool stylesheet, const char* key)
    {
        // 99 is no length the tests expect, so a call that leaves it unwritten fails the size
        // check below.
        std::uint32_t length = 99;
        EXPECT_EQ(coMethod<KYRCOGetInfoListLengthProc>(stylesheet, "getInfoListLength")(&length, object, key), nullptr);
        std::vector<std::string> out;
        auto get = coMethod<KYRCOGetInfoListEntryProc>(stylesheet, "getInfoListEntry");
        // Reads one index past the reported length on purpose. For a length of 2 the indexes 0, 1
        // and 2 are asked; if index 2 still answered 'T', out would hold three entries and the
        // size check would fail.
        for (std::uint32_t i = 0; i <= length; ++i) {
            // Set anew for each read, so an entry call that writes nothing ends the loop instead
            // of repeating the last 'T'.
            char found = 'x';
            MOKContainer text = nullptr;
            EXPECT_EQ(get(&found, object, key, i, &text), nullptr);
            if (found != 'T')
                break;
            // The text is copied before its container goes; a found entry comes with a reference
            // that the reader has to release.
            out.push_back(textOf(text));
            broker->releaseContainer(text);
        }
        EXPECT_EQ(out.size(), length) << key;
        return out;
    }
};

// The two includes stand in a fixed order that the list check relies on. Each supplies one named
// template, so the calls to a and b resolve only when both modules are found.
const char* const kWithIncludes =
    "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
    "<xsl:include href='file:///a.xsl'/><xsl:include href='file:///b.xsl'/>"
    "<xsl:output omit-xml-declaration='yes'/>"
    "<xsl:template match='/'><out><xsl:call-template name='a'/><xsl:call-template name='b'/></out></xsl:template>"
    "</xsl:stylesheet>";

std::string module(const char* name)
{
    // module("a") is a whole stylesheet whose one template is named a and writes the text a.
    return std::string("<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
                       "<xsl:template name='") +
           name + "'>" + name + "</xsl:template></xsl:stylesheet>";
}

TEST_F(CompiledObjects, BothKindsRegisterTheirRows)
{
    EXPECT_TRUE(broker->registered(KYR_NEW_COMPILED_STYLESHEET_INTERFACE, "CompileStylesheet",
                                   "KYRNewCompiledStylesheet_CompileStylesheet"));
    EXPECT_TRUE(broker->registered(KYR_NEW_PARSED_SOURCE_INTERFACE, "ParseSource", "KYRNewParsedSource_ParseSource"));
    for (bool stylesheet : {true, false}) {
        const char* iface = stylesheet ? KYR_COMPILED_STYLESHEET_INTERFACE : KYR_PARSED_SOURCE_INTERFACE;
        // The exact count together with the four names below rules out a missing row as well as an
        // extra one.
        EXPECT_EQ(broker->registeredCount(iface), 4u);
        for (const char* m : {"getBirthmark", "getParsingContext", "getInfoListEntry", "getInfoListLength"})
            EXPECT_TRUE(broker->registered(
                iface, m, std::string(stylesheet ? "KYRCompiledStylesheet_" : "KYRParsedSource_") + m + "Meth"))
                << m;
    }
}

TEST_F(CompiledObjects, ACompileKeepsItsIncludesBirthmarkAndContext)
{
    // Has to come before the compile, which asks for both includes while it runs.
    setResolver();
    resolver.documents["file:///a.xsl"] = module("a");
    resolver.documents["file:///b.xsl"] = module("b");
    ASSERT_EQ(compile(kWithIncludes).code, -1);
    ASSERT_NE(compiled, nullptr);
    // The hrefs are listed in the order of the include elements.
    EXPECT_EQ(entries(compiled, true, "info:/xsl/include/href"),
              (std::vector<std::string>{"file:///a.xsl", "file:///b.xsl"}));
    EXPECT_TRUE(entries(compiled, true, "info:/xsl/import/href").empty());
    EXPECT_TRUE(entries(compiled, true, "info:/xml-stylesheet/href").empty());  // not a key of this kind
    MOKContainer got = nullptr;
    // The containers answered by these two calls are only read and compared, not released, unlike
    // the list entries.
    EXPECT_EQ(coMethod<KYRCOGetContainerProc>(true, "getBirthmark")(&got, compiled), nullptr);
    EXPECT_EQ(textOf(got), "mark");
    EXPECT_EQ(coMethod<KYRCOGetContainerProc>(true, "getParsingContext")(&got, compiled), nullptr);
    // Compares the containers themselves: the object answers the very context it was compiled
    // with.
    EXPECT_EQ(got, context);

    MOKContainer unmarked = nullptr;
    // With a null third argument the object still answers a birthmark call without error, and its
    // text is empty.
    ASSERT_EQ(compile(kIdentity, &unmarked, nullptr).code, -1);
    EXPECT_EQ(coMethod<KYRCOGetContainerProc>(true, "getBirthmark")(&got, unmarked), nullptr);
    EXPECT_EQ(textOf(got), "");
    broker->releaseContainer(unmarked);
}

TEST_F(CompiledObjects, AParseAheadListsItsXmlStylesheetReferences)
{
    ASSERT_EQ(parse("<?xml-stylesheet href='s.xsl' type='text/xsl'?><r/>").code, -1);
    EXPECT_EQ(entries(parsed, false, "info:/xml-stylesheet/href"), (std::vector<std::string>{"s.xsl"}));
    MOKContainer plain = nullptr;
    // Goes into a container of the test's own, so parsed keeps the first source and plain has to
    // be released here.
    ASSERT_EQ(parse("<r/>", &plain).code, -1);
    EXPECT_TRUE(entries(plain, false, "info:/xml-stylesheet/href").empty());
    broker->releaseContainer(plain);
}

TEST_F(CompiledObjects, AFailedCompileAnswersTheParserErrorAndNoObject)
{
    // Installed before the compile so that the handler sees the fatal error while parsing runs.
    setContextHandler();
    ErrorText e = compile("<xsl:stylesheet");
    EXPECT_EQ(e.component, "KYRParser");
    EXPECT_GT(e.code, 1000);
    EXPECT_EQ(compiled, nullptr);
    ASSERT_EQ(contextHandler.seen.size(), 1u);
    EXPECT_EQ(contextHandler.seen[0].kind, "fatalError");
    // One failure is reported on both ways, to the handler and in the returned error, with the
    // same message.
    EXPECT_EQ(contextHandler.seen[0].message, e.message);

    // Called directly so that the fifth argument, the parsing context, can be null; the error
    // names that argument.
    auto create = hostProc<KYRCompileProc>(KYR_NEW_PARSED_SOURCE_INTERFACE, "ParseSource",
                                           "KYRNewParsedSource_ParseSource");
    InStream s("<r/>");
    EXPECT_EQ(takeError(create(&parsed, s.instance(), s.factory(), s.methods(), nullptr, nullptr)),
              (ErrorText{"KYRParsedSource::ParseSource fContextInst", "KYR", 1}));
    EXPECT_EQ(parsed, nullptr);
}

TEST_F(CompiledObjects, OneCompiledStylesheetAndParsedSourceServeTwoTransformers)
{
    ASSERT_EQ(compile(kIdentity).code, -1);
    ASSERT_EQ(parse("<r>shared</r>").code, -1);
    ASSERT_EQ(newTransformer(&second, context), nullptr);
    auto psCS = trMethod<KYRTRTransformPSWithCSProc>("transformPSWithCS");
    // Four runs alternate between the two transformers, so anything one run left behind in the
    // shared objects would show in a later output.
    for (int round = 0; round < 2; ++round) {
        for (MOKContainer t : {transformer, second}) {
            OutStream out;
            // Cleared each time, so a 'T' cannot be left over from the run before.
            ok = 0;
            EXPECT_EQ(psCS(&ok, t, parsed, compiled, out.instance(), out.factory(), out.methods()), nullptr);
            EXPECT_EQ(ok, 'T');
            EXPECT_EQ(out.stream.written, "<out>shared</out>\n");
        }
    }
    // The parsed source with a stylesheet stream, and a container of the wrong kind.
    InStream sheet(kIdentity);
    OutStream out;
    auto psStream = trMethod<KYRTRTransformPSWithStreamProc>("transformPSWithStream");
    EXPECT_EQ(psStream(&ok, second, parsed, sheet.instance(), sheet.factory(), sheet.methods(), out.instance(),
                       out.factory(), out.methods()),
              nullptr);
    EXPECT_EQ(out.stream.written, "<out>shared</out>\n");
    OutStream wrong;
    // The compiled stylesheet stands where the parsed source belongs, so the call must end with an
    // error rather than read it as a source.
    EXPECT_EQ(takeError(psCS(&ok, second, compiled, compiled, wrong.instance(), wrong.factory(), wrong.methods()))
                  .message,
              "invalid container");
    // A refused argument leaves the transformer usable.
    EXPECT_FALSE(object(second).isSpent());
}

}  // namespace

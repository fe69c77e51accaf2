// Imports and includes of compiled stylesheets: resolution and requests,
// the checks of a loaded module, simplified modules, the module's own
// version and xml:space, cycles and nesting, and the errors with their
// arguments and places.
#include <gtest/gtest.h>

#include "engine/base/xslcodes.h"
#include "engine/xslt/modules.h"
#include "tests/engine/xslt/structure_fixture.h"
#include "tests/support/test_memory.h"

namespace {

// Loading is depth first: a.xsl and its own include are finished before the main module's next
// reference is followed. That gives the requests a.xsl, j.xsl, i.xsl, and the same order for the
// module indexes, with the main module at 0.
TEST(Modules, RequestsAndInformationLists)
{
    Compiled c(module("<xsl:import href='sub/a.xsl'/><xsl:include href='i.xsl'/>"),
               {{"file:///s/sub/a.xsl", module("<xsl:include href='../j.xsl'/>")},
                {"file:///s/j.xsl", module("")},
                {"file:///s/i.xsl", module("")}});
    ASSERT_EQ(c.result, 0) << c.first();
    // The size is asserted, not just expected, because the lines below index the vector.
    ASSERT_EQ(c.s.requests.size(), 3u);
    EXPECT_EQ(c.s.requests[0].uri, "file:///s/sub/a.xsl");
    EXPECT_EQ(c.s.requests[0].kind, ResourceKind::Import);
    EXPECT_EQ(c.s.requests[1].uri, "file:///s/j.xsl");  // against the including module's base
    EXPECT_EQ(c.s.requests[1].kind, ResourceKind::Include);
    EXPECT_EQ(c.s.requests[2].kind, ResourceKind::Include);
    // The first number of a pair tells how the module came in: 1 for an import, 2 for an include.
    const std::vector<std::pair<int, std::string>> info = {
        {1, "file:///s/sub/a.xsl"}, {2, "file:///s/j.xsl"}, {2, "file:///s/i.xsl"}};
    EXPECT_EQ(c.s.info, info);
    // The import and include elements are gone; the modules are recorded.
    EXPECT_EQ(toE(c.t->getRoot().children.item(0))->children.count(), 0);
    // An import opens a structure of its own, while an include shares that of the module that
    // includes it. So j.xsl (2) has the structure of a.xsl (1), and i.xsl (3) that of the main
    // module (0).
    ASSERT_EQ(c.t->moduleCount(), 4);
    EXPECT_EQ(c.t->module(1)->op, XSL_IMPORT);
    EXPECT_EQ(c.t->module(2)->op, XSL_INCLUDE);
    EXPECT_EQ(c.t->module(2)->structure, c.t->module(1)->structure);
    EXPECT_EQ(c.t->module(3)->structure, c.t->module(0)->structure);
}

// The list runs from the strongest import to the weakest. XSLT gives the later import the higher
// precedence, so b.xsl, loaded as module 2, stands at index 0. The precedence number runs the
// other way: the smaller number belongs to the stronger module.
TEST(Modules, ImportListHoldsTheLastImportFirst)
{
    Compiled c(module("<xsl:import href='a.xsl'/><xsl:import href='b.xsl'/>"),
               {{"file:///s/a.xsl", module("")}, {"file:///s/b.xsl", module("")}});
    ASSERT_EQ(c.result, 0) << c.first();
    ASSERT_EQ(c.sheet->top.imports.count(), 2);
    EXPECT_EQ(c.sheet->top.imports[0], c.t->module(2)->structure);
    EXPECT_EQ(c.sheet->top.imports[1], c.t->module(1)->structure);
    EXPECT_LT(c.sheet->top.imports[0]->importPrecedence, c.sheet->top.imports[1]->importPrecedence);
}

// Included elements move into the including stylesheet's tree but keep their origin. Messages and
// namespace exclusion depend on this, so the template must still point to its own module and line
// after the copy.
TEST(Modules, CopiedElementsBelongToTheModule)
{
    Compiled c(module("<xsl:include href='i.xsl'/>"),
               {{"file:///s/i.xsl", module("\n\n<xsl:template match='a'>I</xsl:template>", "exclude-result-prefixes='p'"
                                                                                         " xmlns:p='urn:p'")}});
    ASSERT_EQ(c.result, 0) << c.first();
    const Element* sheet = toE(c.t->getRoot().children.item(0));
    // The include element itself is gone, so the copied template is the single child.
    ASSERT_EQ(sheet->children.count(), 1);
    const Vertex* tmpl = sheet->children.item(0);
    EXPECT_EQ(tmpl->getModule(), c.t->module(1));
    EXPECT_EQ(tmpl->line, 3u);
    EXPECT_EQ(c.t->module(1)->baseURI, "file:///s/i.xsl");
    // The excluded namespaces are kept per module: urn:p is found in the included module's list,
    // and the negative index shows that it did not spread to the main one.
    EXPECT_GE(c.t->module(1)->excludedNS.findIndex(c.t->cstrToId("urn:p")), 0);
    EXPECT_LT(c.t->module(0)->excludedNS.findIndex(c.t->cstrToId("urn:p")), 0);
}

// A module whose document element is a literal result element is wrapped in a template that
// matches the root. The test looks at the structure first and then asks the rule search, since a
// template that exists but is not registered for the root would pass the first part alone.
TEST(Modules, SimplifiedModuleBecomesATemplateForTheRoot)
{
    Compiled c(module("<xsl:include href='lre.xsl'/>"),
               {{"file:///s/lre.xsl", std::string("<out xsl:version='1.0' ") + xslNamespace() +
                                          "><xsl:value-of select='1'/></out>"}});
    ASSERT_EQ(c.result, 0) << c.first();
    ASSERT_EQ(c.sheet->top.rules.count(), 1);
    const XSLElement* tmpl = c.sheet->top.rules[0]->templ;
    ASSERT_EQ(tmpl->children.count(), 1);
    // The literal element becomes the content of the template with its name unchanged; it is not
    // replaced by its children.
    EXPECT_EQ(c.t->idToStr(toE(tmpl->children.item(0))->name.local), "out");
    Source doc(c.s, "<r/>");
    // The handle is the address of the root vertex itself, so the source document has to outlive
    // the context.
    Context context(reinterpret_cast<NodeHandle>(&doc.t->getRoot()));
    context.set(reinterpret_cast<NodeHandle>(&doc.t->getRoot()));
    XSLElement* out = nullptr;
    // The return value 0 reports success and says nothing about a match; the rule found comes back
    // in the last argument.
    ASSERT_EQ(c.sheet->findBestRule(c.s, context, nullptr, 0, nullptr, out), 0);
    EXPECT_EQ(out, tmpl);
    // The counter has to be back at zero once the simplified module is in place. The error table
    // below checks the same after failed loads.
    EXPECT_EQ(c.t->simplifiedPending, 0u);
}

// The version and xml:space in force inside a module come from its own document element, not from
// the place of the include. Both are tried in two directions: set in the module alone, and set in
// the main sheet alone.
TEST(Modules, ModuleTakesItsOwnVersionAndSpace)
{
    // An unknown top-level instruction passes only in forwards-compatible mode.
    Compiled forwards(module("<xsl:include href='i.xsl'/>"),
                      {{"file:///s/i.xsl", "<xsl:stylesheet " + xslNamespace() + " version='2.0'><xsl:future/>"
                                                                                 "</xsl:stylesheet>"}});
    EXPECT_EQ(forwards.result, 0) << forwards.first();
    Compiled strict(module("<xsl:include href='i.xsl'/>", ""),
                    {{"file:///s/i.xsl", module("<xsl:future/>")}});
    EXPECT_EQ(strict.result, 1);
    EXPECT_EQ(strict.first(), "7");
    // Here the main sheet is the forwards-compatible one. The unknown instruction sits in a module
    // with its own version, so it is still refused with error 7.
    Compiled strictInForwards("<xsl:stylesheet " + xslNamespace() + " version='2.0'><xsl:include href='i.xsl'/>"
                                                                   "</xsl:stylesheet>",
                              {{"file:///s/i.xsl", module("<xsl:future/>")}});
    EXPECT_EQ(strictInForwards.result, 1);
    EXPECT_EQ(strictInForwards.first(), "7");

    // The template holds a space, an element and a space. With whitespace preserved that makes
    // three children; with whitespace stripped only the element is left, which makes one.
    const std::string body = "<xsl:template match='a'> <b/> </xsl:template>";
    Compiled preserved(module("<xsl:include href='i.xsl'/>"),
                       {{"file:///s/i.xsl", module(body, "xml:space='preserve'")}});
    ASSERT_EQ(preserved.result, 0) << preserved.first();
    EXPECT_EQ(preserved.sheet->top.rules[0]->templ->children.count(), 3);
    // The main sheet's xml:space='preserve' does not reach the included template, although the
    // template ends up below that element in the tree.
    Compiled stripped(module("<xsl:include href='i.xsl'/>", "xml:space='preserve'"), {{"file:///s/i.xsl", module(body)}});
    ASSERT_EQ(stripped.result, 0) << stripped.first();
    EXPECT_EQ(stripped.sheet->top.rules[0]->templ->children.count(), 1);
}

// An import must come before the other declarations of the main module. Both a template and an
// include count as such a declaration. Error 28 carries the parent's name and the name of the
// misplaced element.
TEST(Modules, ImportAfterADeclaration)
{
    // i.xsl has the order that is an error in the main sheet, a template before an import, and
    // serves to show that it passes through an include.
    const std::map<std::string, std::string> files = {{"file:///s/a.xsl", module("")},
                                                      {"file:///s/i.xsl", module("<xsl:template match='a'/>"
                                                                                 "<xsl:import href='a.xsl'/>")}};
    Compiled afterTemplate(module("<xsl:template match='a'/><xsl:import href='a.xsl'/>"), files);
    EXPECT_EQ(afterTemplate.result, 1);
    EXPECT_EQ(afterTemplate.first(), "28 stylesheet import");
    Compiled afterInclude(module("<xsl:include href='a.xsl'/><xsl:import href='a.xsl'/>"), files);
    EXPECT_EQ(afterInclude.first(), "28 stylesheet import");
    // In a module brought in by xsl:include the order is not checked.
    Compiled inIncluded(module("<xsl:include href='i.xsl'/>"), files);
    EXPECT_EQ(inIncluded.result, 0) << inIncluded.first();
    // Foreign top-level elements are no declarations.
    Compiled afterForeign(module("<p:data xmlns:p='urn:p'/><xsl:import href='a.xsl'/>"), files);
    EXPECT_EQ(afterForeign.result, 0) << afterForeign.first();
}

// One failing load. The main sheet's text is compiled with the extra files, and the first error is
// compared by its beginning and by the file it names.
struct LoadError {
    const char* name;
    std::string main;
    std::map<std::string, std::string> files;
    // The code and, where it matters, the arguments. The comparison stops at the end of this text,
    // so "1" or "2" leaves the arguments open.
    const char* error;
    const char* file;  // the place of the message
};

// Faults of the reference, such as a missing file, a cycle or a target that is no stylesheet, are
// placed in the main sheet. Faults found while reading or compiling the content of a module are
// placed in that module's file.
TEST(Modules, LoadErrorsWithTheirArgumentsAndPlaces)
{
    const std::string noVersion = "<xsl:stylesheet " + xslNamespace() + "/>";
    // The version attribute counts only without a namespace on xsl:stylesheet. With f:version the
    // module is treated as having no version and gets the same error 8.
    const std::string foreignVersion = "<xsl:stylesheet " + xslNamespace() + " xmlns:f='urn:f' f:version='1.0'/>";
    // Error 80 repeats the href as it was written, for example sub/a.xsl, while the cycle error 45
    // names the resolved URI. An empty href resolves to the base itself, so it reads as the main
    // sheet including itself.
    const LoadError cases[] = {
        {"module without version", module("<xsl:import href='a.xsl'/>"), {{"file:///s/a.xsl", noVersion}}, "8",
         kMainSheet},
        {"version only in a namespace", module("<xsl:include href='a.xsl'/>"), {{"file:///s/a.xsl", foreignVersion}},
         "8", kMainSheet},
        {"no stylesheet element", module("<xsl:include href='sub/a.xsl'/>"), {{"file:///s/sub/a.xsl", "<doc/>"}},
         "80 sub/a.xsl", kMainSheet},
        {"^^ outside an xml-stylesheet wrapper", module("<xsl:import href='^^a.xsl'/>"),
         {{"file:///s/^^a.xsl", "<doc/>"}}, "80 ^^a.xsl", kMainSheet},
        {"missing module", module("<xsl:include href='none.xsl'/>"), {}, "1", kMainSheet},
        {"includes itself", module("<xsl:include href='main.xsl'/>"), {}, "45 file:///s/main.xsl",
         kMainSheet},
        {"empty href against a base", module("<xsl:include href=''/>"), {}, "45 file:///s/main.xsl", kMainSheet},
        {"two import each other", module("<xsl:import href='a.xsl'/>"),
         {{"file:///s/a.xsl", module("<xsl:import href='b.xsl'/>")},
          {"file:///s/b.xsl", module("<xsl:import href='a.xsl'/>")}},
         "45 file:///s/a.xsl", kMainSheet},  // placed at the element's parent, the main stylesheet element
        {"error inside a module", module("<xsl:include href='a.xsl'/>"),
         {{"file:///s/a.xsl", module("<xsl:strip-space elements=''/>")}}, "100 \"\"", "file:///s/a.xsl"},
        {"parse error inside a module", module("<xsl:include href='a.xsl'/>"), {{"file:///s/a.xsl", "<a>"}}, "2",
         "file:///s/a.xsl"},
    };
    for (const LoadError& le : cases) {
        std::map<std::string, std::string> files = le.files;
        // The main sheet is served under its own URI as well. Without that entry a self-include
        // could fail as a missing file with error 1, and the cycle check would not be what the
        // case tests.
        files.emplace(kMainSheet, le.main);
        Compiled c(le.main, files);
        EXPECT_EQ(c.result, 1) << le.name;
        const std::string first = c.first();
        EXPECT_EQ(first.substr(0, std::string(le.error).size()), le.error) << le.name;
        // The next line reads through this pointer, so a case without an error message has to stop
        // the test here.
        ASSERT_NE(c.firstOf(MT_ERROR), nullptr) << le.name;
        EXPECT_EQ(c.firstOf(MT_ERROR)->file, le.file) << le.name;
        EXPECT_EQ(c.t->simplifiedPending, 0u) << le.name;
    }
}

// An empty href means the base URI, and here the base is the empty string. There is nothing to
// resolve to, so the load fails before a request is made.
TEST(Modules, EmptyHrefWithoutBaseIsError75)
{
    Compiled c(module("<xsl:include href=''/>"), {}, nullptr, 0, "");
    EXPECT_EQ(c.result, 1);
    EXPECT_EQ(c.first(), "75 href");
    EXPECT_TRUE(c.s.requests.empty());
}

// The fourth argument of Compiled, 1 here, marks the main sheet as the wrapper made for
// xml-stylesheet references. In its imports a leading ^^ is taken off and the rest is requested as
// XmlStylesheet. In i.xsl the same href is an ordinary import, and ^^ stays part of the file name.
TEST(Modules, XmlStylesheetReferencesOnlyInTheWrappersMainImports)
{
    Compiled c(module("<xsl:import href='^^a.xsl'/><xsl:include href='i.xsl'/>"),
               {{"file:///s/a.xsl", module("")}, {"file:///s/i.xsl", module("<xsl:import href='^^a.xsl'/>")},
                {"file:///s/^^a.xsl", module("")}},
               nullptr, 1);
    ASSERT_EQ(c.result, 0) << c.first();
    ASSERT_EQ(c.s.requests.size(), 3u);
    EXPECT_EQ(c.s.requests[0].uri, "file:///s/a.xsl");
    EXPECT_EQ(c.s.requests[0].kind, ResourceKind::XmlStylesheet);
    EXPECT_EQ(c.s.requests[2].uri, "file:///s/^^a.xsl");
    EXPECT_EQ(c.s.requests[2].kind, ResourceKind::Import);
    // The xml-stylesheet request does not appear among the information messages; just the include
    // and the ordinary import do.
    const std::vector<std::pair<int, std::string>> info = {{2, "file:///s/i.xsl"}, {1, "file:///s/^^a.xsl"}};
    EXPECT_EQ(c.s.info, info);

    // The message gives the reference without the ^^ mark, unlike the same fault outside a
    // wrapper, which reports "80 ^^a.xsl".
    Compiled bad(module("<xsl:import href='^^a.xsl'/>"), {{"file:///s/a.xsl", "<doc/>"}}, nullptr, 1);
    EXPECT_EQ(bad.first(), "80 a.xsl");
}

// Serves the same module for every URI that ends in "/l.xsl": a chain of
// distinct URIs (as a symbolic-link loop gives) that never repeats.
class EndlessSituation : public RecordingSituation {
public:
    // The new data line carries the requested URI as its name, so the href inside it resolves one
    // directory deeper: /s/l.xsl leads to /s/x/l.xsl, then to /s/x/x/l.xsl. Other URIs go to the
    // recording base class.
    DataLine* openExternalResource(const Str& uri, ResourceKind kind, const char* publicId, int quiet) override
    {
        const std::string text(static_cast<const char*>(uri), static_cast<std::size_t>(uri.length()));
        ++opened;
        // The length is tested first because size() - 6 is unsigned and would wrap around for a
        // shorter text.
        if (text.size() > 6 && text.compare(text.size() - 6, 6, "/l.xsl") == 0)
            return new MemoryDataLine(text.c_str(), module("<xsl:include href='x/l.xsl'/>"));
        return RecordingSituation::openExternalResource(uri, kind, publicId, quiet);
    }
    // Counts the calls for any URI, whether or not the chain serves it.
    int opened = 0;
};

// A comparison of URIs cannot stop this chain, so the depth limit must. With a limit of 2 the
// modules l.xsl, x/l.xsl and x/x/l.xsl would be opened, three in all, and the last would be named
// in the error. It shares code 45 with the cycle error.
TEST(Modules, NestingIsCapped)
{
    EndlessSituation s;
    std::unique_ptr<Tree> t(Stylesheet::createTree(Str(kMainSheet)));
    MemoryDataLine line(kMainSheet, module("<xsl:include href='l.xsl'/>"));
    EXPECT_EQ(t->parse(s, &line), 1);
    ASSERT_EQ(s.count(MT_ERROR, 45), 1);
    std::string expected = "file:///s/";
    for (int i = 0; i < kMaxModuleDepth; ++i)
        expected += "x/";
    EXPECT_EQ(s.messages[0].arg1, expected + "l.xsl");
    EXPECT_EQ(s.opened, kMaxModuleDepth + 1);
}

// A reader that keeps the trees it reads, as a processor does.
class KeepingHooks : public StylesheetHooks {
public:
    // On success the tree passes to this object and owned is set to 0, which tells the caller not
    // to delete it. Leaving owned set would free the tree twice. On failure the base class's
    // result goes back untouched and nothing is kept.
    int readModuleTree(Situation& situation, DataLine* line, const Str& uri, Tree*& tree, int& owned) override
    {
        if (StylesheetHooks::readModuleTree(situation, line, uri, tree, owned))
            return 1;
        kept.emplace_back(tree);
        owned = 0;
        return 0;
    }
    std::vector<std::unique_ptr<Tree>> kept;
};

TEST(Modules, ModuleReaderMayKeepTheTree)
{
    // The hooks are declared before the compiled sheet and so are destroyed after it, which keeps
    // the module's tree alive for as long as the sheet exists.
    KeepingHooks hooks;
    Compiled c(module("<xsl:include href='i.xsl'/>"), {{"file:///s/i.xsl", module("<xsl:template match='a'/>")}},
               &hooks);
    ASSERT_EQ(c.result, 0) << c.first();
    ASSERT_EQ(hooks.kept.size(), 1u);
    EXPECT_EQ(hooks.kept[0]->getName(), "file:///s/i.xsl");
    EXPECT_EQ(c.sheet->top.rules.count(), 1);
}

// checkVersion is a separate step after compiling. A plain <out/> compiles without an error, and
// this call is what refuses it, with error 80 and the name given by the caller. A literal element
// with xsl:version passes.
TEST(Modules, VersionChecksOfTheMainTree)
{
    Compiled good(module(""));
    EXPECT_EQ(Stylesheet::checkVersion(good.s, *good.t, Str("main")), 0);
    Compiled none("<xsl:stylesheet " + xslNamespace() + " xmlns:f='urn:f' f:version='1.0'/>");
    EXPECT_EQ(none.first(), "8");  // the attribute check already refuses it
    Compiled simplified(std::string("<out xsl:version='1.0' ") + xslNamespace() + "/>");
    ASSERT_EQ(simplified.result, 0) << simplified.first();
    EXPECT_EQ(Stylesheet::checkVersion(simplified.s, *simplified.t, Str("main")), 0);
    Compiled plain("<out/>");
    ASSERT_EQ(plain.result, 0) << plain.first();
    EXPECT_EQ(Stylesheet::checkVersion(plain.s, *plain.t, Str("main")), 1);
    EXPECT_EQ(plain.first(), "80 main");
}

}  // namespace

namespace {

// The sheet uses many kinds of declaration at once, so that failures fall into many different
// allocations. a.xsl repeats the variable, the attribute set and the output element to reach the
// code that handles duplicates across import levels, and lre.xsl adds a simplified module.
TEST(ModulesHostile, CompilingLeaksNothingWhenAllocationsFail)
{
    const std::string main =
        module("<xsl:import href='a.xsl'/><xsl:include href='lre.xsl'/>"
               "<xsl:variable name='v' select='1'/><xsl:param name='w'/>"
               "<xsl:strip-space elements='* p:x'/><xsl:preserve-space elements='y'/>"
               "<xsl:attribute-set name='s' use-attribute-sets='t'><xsl:attribute name='a'/></xsl:attribute-set>"
               "<xsl:namespace-alias stylesheet-prefix='p' result-prefix='#default'/>"
               "<xsl:output method='xml' indent='yes' cdata-section-elements='x p:y'/>"
               "<xsl:template match='x|p:y' mode='m' priority='2'><out xsl:use-attribute-sets='s'/></xsl:template>"
               "<xsl:template name='n'/>",
               "xmlns:p='urn:p' xmlns='urn:d'");
    const std::map<std::string, std::string> files = {
        {"file:///s/a.xsl", module("<xsl:variable name='v' select='2'/><xsl:attribute-set name='s'>"
                                   "<xsl:attribute name='a'/><xsl:attribute name='b'/></xsl:attribute-set>"
                                   "<xsl:output indent='no'/><xsl:template match='z'/>",
                                   "exclude-result-prefixes='q' xmlns:q='urn:q'")},
        {"file:///s/lre.xsl", std::string("<out xsl:version='1.0' ") + xslNamespace() + "><xsl:value-of select='1'/></out>"}};
    forEveryFailingAllocation([&] { Compiled c(main, files); });
    // The same input has to compile when memory is not short. If it had an error of its own, the
    // runs above would end there and leave the later steps untried.
    Compiled c(main, files);
    EXPECT_EQ(c.result, 0) << c.first();
}

// These loads fail even with enough memory: an import cycle over two files, a parse error, a
// document that is no stylesheet, and a self-include. Running out of memory on the way then
// combines two kinds of cleanup.
TEST(ModulesHostile, FailedLoadsLeakNothing)
{
    const std::map<std::string, std::string> files = {{"file:///s/a.xsl", module("<xsl:import href='b.xsl'/>")},
                                                      {"file:///s/b.xsl", module("<xsl:import href='a.xsl'/>")},
                                                      {"file:///s/bad.xsl", "<a>"},
                                                      {"file:///s/doc.xsl", "<doc/>"},
                                                      {kMainSheet, module("<xsl:include href='main.xsl'/>")}};
    const char* bodies[] = {"<xsl:import href='a.xsl'/>", "<xsl:include href='bad.xsl'/>",
                            "<xsl:include href='doc.xsl'/>", "<xsl:include href='main.xsl'/>"};
    for (const char* body : bodies)
        forEveryFailingAllocation([&] { Compiled c(module(body), files); });
}

}  // namespace

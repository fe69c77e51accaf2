// kyr-xslt: runs an XSLT stylesheet over an XML file (or the stylesheet its
// xml-stylesheet instruction names) through libkyrtransformer.so, as a host
// does, and writes the result to standard output or a file.
#include "host/tools/fileclients.h"
#include "host/tools/libraryhost.h"
#include "host/tools/xsltcommand.h"
#include "kyr/compiled.h"
#include "kyr/parsingcontext.h"
#include "kyr/transformerinterface.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

// Runs one transformation through procedures looked up in the library and exits with 0 when it is
// done, 1 when a library call or the transformation fails, and 2 for bad arguments, a library that
// does not start or lacks a procedure, or a file that cannot be read or written. main fills a Job
// and passes it to runOnBigStack, which enters runJob; the host must start there before transform
// looks anything up. transform makes a parsing context, then a transformer from it, sets the
// handlers and parameters, and ends in one transforming call. Library errors go through failed,
// and the references it obtains through Containers.
struct Job : XsltCommand {
    const char* program = "kyr-xslt";
};

// Container references released at the end of the run.
class Containers {
public:
    ~Containers()
    {
        // Newest first, so that what was made from an earlier container goes before it: the
        // transformer is released before its context.
        for (auto it = held_.rbegin(); it != held_.rend(); ++it)
            LibraryHost::release(*it);
    }
    MOKContainer keep(MOKContainer c)
    {
        // Null is passed through without being recorded, so a result can be kept before anyone
        // knows whether the call that made it succeeded.
        if (c)
            held_.push_back(c);
        return c;
    }

private:
    std::vector<MOKContainer> held_;
};

// Prints a failed call's error once; true when the call failed.
bool failed(MOKError error)
{
    if (!error)
        return false;
    std::fprintf(stderr, "%s\n", LibraryHost::describe(error, false).c_str());
    LibraryHost::release(error);
    return true;
}

// Sets missing on failure but does not clear it on success. transform can therefore look up all
// its procedures, have each absent one named, and test the flag once at the end.
template <typename P>
P need(const char* iface, const char* method, const char* procName, bool& missing)
{
    P p = LibraryHost::proc<P>(iface, method, procName);
    if (!p) {
        std::fprintf(stderr, "kyr-xslt: the library has no %s::%s\n", iface, method);
        missing = true;
    }
    return p;
}

int transform(LibraryHost& host, Job& job)
{
    bool missing = false;
    auto newContext = need<KYRNewParsingContextProc>(KYR_NEW_PARSING_CONTEXT_INTERFACE, "NewFunc",
                                                     "KYRNewParsingContext_NewFunc", missing);
    auto setResolver = need<KYRPCSetEntityResolverProc>(KYR_PARSING_CONTEXT_INTERFACE, "setEntityResolver",
                                                        "KYRParsingContext_setEntityResolverMeth", missing);
    auto setContextHandler = need<KYRPCSetErrorHandlerProc>(KYR_PARSING_CONTEXT_INTERFACE, "setErrorHandler",
                                                            "KYRParsingContext_setErrorHandlerMeth", missing);
    auto newTransformer = need<KYRNewTransformerProc>(KYR_NEW_TRANSFORMER_INTERFACE, "NewFunc",
                                                      "KYRNewTransformer_NewFunc", missing);
    auto setHandler = need<KYRTRSetErrorHandlerProc>(KYR_TRANSFORMER_INTERFACE, "setTransformErrorHandler",
                                                     "KYRTransformer_setTransformErrorHandlerMeth", missing);
    auto setParam = need<KYRTRSetStylesheetParamProc>(KYR_TRANSFORMER_INTERFACE, "setStylesheetParam",
                                                      "KYRTransformer_setStylesheetParamMeth", missing);
    auto compile = need<KYRCompileProc>(KYR_NEW_COMPILED_STYLESHEET_INTERFACE, "CompileStylesheet",
                                        "KYRNewCompiledStylesheet_CompileStylesheet", missing);
    auto withCS = need<KYRTRTransformWithCSProc>(KYR_TRANSFORMER_INTERFACE, "transformWithCS",
                                                 "KYRTransformer_transformWithCSMeth", missing);
    auto withPI = need<KYRTRTransformWithPIProc>(KYR_TRANSFORMER_INTERFACE, "transformWithPI",
                                                 "KYRTransformer_transformWithPIMeth", missing);
    if (missing)
        return 2;

    // Unreadable inputs and an unwritable output stop before anything runs.
    std::string sheetText, sourceText;
    if (!readXsltInputs(job, sheetText, sourceText))
        return 2;
    FileOutputStream out(host, job.outputPath);
    if (!out.writable()) {
        std::fprintf(stderr, "%s: cannot write the file\n", job.outputPath.c_str());
        return 2;
    }

    // The streams outlive every container the library made over them.
    FileInputStream source(host, std::move(sourceText), job.source);
    // Made even when no stylesheet was given, so that it stands ahead of held and is destroyed
    // after it. Its text is then empty and it is not passed to the library.
    FileInputStream sheet(host, std::move(sheetText), job.stylesheet);
    Containers held;
    FileResolver resolver(host);
    PrintingErrorHandler handler;
    MOKContainer context = nullptr;
    if (failed(newContext(&context, KYR_CHARSEL_UTF8)))
        return 1;
    held.keep(context);
    ClientArgs r = resolver.args(), h = handler.args();
    // The resolver and handler are set before the transformer is made from the context and before
    // the stylesheet is compiled with it. The second call is skipped if the first fails, so one
    // message is printed.
    if (failed(setResolver(context, r.instance, r.factory, r.methods, FileResolver::streamFactory(),
                           FileResolver::streamMethods())) ||
        failed(setContextHandler(context, h.instance, h.factory, h.methods)))
        return 1;
    MOKContainer transformer = nullptr;
    if (failed(newTransformer(&transformer, context)))
        return 1;
    held.keep(transformer);
    // The same handler object serves the context and the transformer.
    if (failed(setHandler(transformer, h.instance, h.factory, h.methods)))
        return 1;
    for (const auto& [name, value] : job.params) {
        // Both strings stay referenced until the end of the run, two containers per parameter. A
        // name given twice is set twice, in command-line order.
        MOKContainer key = held.keep(host.newString(name));
        MOKContainer text = held.keep(host.newString(value));
        if (failed(setParam(transformer, key, text)))
            return 1;
    }

    ClientArgs s = source.args(), o = out.args();
    // A call can fail in two ways, by returning an error or by leaving ok at 0, and the test after
    // the calls covers both.
    char ok = 0;
    MOKError error = nullptr;
    if (job.withStylesheet) {
        ClientArgs x = sheet.args();
        MOKContainer compiled = nullptr;
        error = compile(&compiled, x.instance, x.factory, x.methods, context, "kyr-xslt");
        // Kept before the error is looked at, since a null container is ignored. A failed
        // compilation skips withCS and reaches the common check with its error.
        held.keep(compiled);
        if (!error)
            error = withCS(&ok, transformer, s.instance, s.factory, s.methods, compiled, o.instance, o.factory,
                           o.methods);
    } else {
        error = withPI(&ok, transformer, s.instance, s.factory, s.methods, o.instance, o.factory, o.methods);
    }
    if (failed(error) || !ok) {
        // failed has already printed and released a non-null error, so only the pointer is tested;
        // this message is for a run that gave no error but left ok at 0.
        if (!error)
            std::fprintf(stderr, "%s: the transformation failed\n", job.program);
        // The library may have written part of the result before failing, so the stream is
        // discarded instead of finished.
        out.discard();
        return 1;
    }
    // A result that cannot be completed counts as an output failure, status 2, even though the
    // transformation succeeded.
    if (!out.finish()) {
        std::fprintf(stderr, "%s: cannot write the file\n", job.outputPath.empty() ? "-" : job.outputPath.c_str());
        out.discard();
        return 2;
    }
    return 0;
}

int runJob(void* argument)
{
    auto* job = static_cast<Job*>(argument);
    LibraryHost host;
    // transform has returned, and its Containers have released their references, before host is
    // destroyed.
    return host.start(job->program) ? transform(host, *job) : 2;
}

}  // namespace

int main(int argc, char** argv)
{
    Job job;
    if (!parseXsltCommand(argc, argv, job))
        return 2;
    return runOnBigStack(runJob, &job);
}

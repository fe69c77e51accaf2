// The transformer's factory procedure, the 28 procedures of
// "ZKYRTransformerInterface" (each finds its object and calls it inside a
// boundary), and the registration of both interfaces.
#include "component/api/helpers.h"
#include "component/api/kyrtransformer.h"
#include "component/api/transformvariants.h"
#include "component/broker/client.h"
#include "kyr/transformerinterface.h"

#include <iterator>
#include <vector>

namespace MOK_T_NMT {

namespace {


// Exposes the transformer to clients as plain procedures that take a container and return an
// error. newFunc builds the object and puts it in a container that later deletes it through
// destroyTransformer; the other procedures find the object again and run one method on it inside a
// boundary. Those that end in runVariant only sort their arguments into a TransformArgs and name a
// table row, which the transformer then runs. The registration functions publish the procedures
// under two interface names, the factory first, and take them back in reverse.
void destroyTransformer(void* instance) { delete static_cast<KYRTransformer*>(instance); }

MOKError newFunc(MOKContainer* out, MOKContainer parsingContext)
{
    return mokBoundary([&] {
        // The pointer is checked before the first write through it, and inside the boundary, so
        // that an error raised here is returned and does not cross to the client as an exception.
        checkedOut(out);
        *out = nullptr;
        // The class and interface names must be held before their atoms are read for the new
        // container below.
        transformerHelper().acquireNames(KYR_TRANSFORMER_CLASS, KYR_TRANSFORMER_INTERFACE);
        // Owned here until a container exists: an error or a null container from the host deletes
        // the transformer on the way out.
        auto transformer = std::make_unique<KYRTransformer>(parsingContext);
        MOKContainer made = nullptr;
        checkHostError(host::newFullContainer(&made, transformer.get(), transformerHelper().className()->atom(),
                                              destroyTransformer, transformerHelper().interfaceName()->atom()));
        if (!made)
            throwOutOfMemory();
        // From here the container deletes the object through destroyTransformer, so the unique_ptr
        // must let go or it would be deleted twice. *out is set last and stays null when an
        // earlier step fails.
        transformer.release();
        *out = made;
    });
}

// One call on the transformer in self.
template <typename Body>
MOKError on(MOKContainer self, Body&& body)
{
    // The lookup happens inside the boundary too, so an error from transformerOf is returned and
    // body does not run.
    return mokBoundary([&] { body(*transformerOf(self)); });
}

MOKError getIndent(std::int32_t* out, MOKContainer self)
{
    return on(self, [&](KYRTransformer& t) { *checkedOut(out) = t.getIndent(); });
}
MOKError getMargin(std::int32_t* out, MOKContainer self)
{
    return on(self, [&](KYRTransformer& t) { *checkedOut(out) = t.getMargin(); });
}
MOKError getParsingContext(MOKContainer* out, MOKContainer self)
{
    return on(self, [&](KYRTransformer& t) { *checkedOut(out) = t.getParsingContext(); });
}
MOKError getStylesheetParam(char* found, MOKContainer self, MOKContainer key, MOKContainer* value)
{
    // Both output pointers are arguments of one call, so both are checked before the parameter
    // lookup starts.
    return on(self, [&](KYRTransformer& t) { t.getStylesheetParam(checkedOut(found), key, checkedOut(value)); });
}
MOKError getTransformErrorHandler(void** out, MOKContainer self)
{
    return on(self, [&](KYRTransformer& t) { *checkedOut(out) = t.getTransformErrorHandler(); });
}
MOKError setIndent(MOKContainer self, std::int32_t n)
{
    return on(self, [&](KYRTransformer& t) { t.setIndent(n); });
}
MOKError setMargin(MOKContainer self, std::int32_t n)
{
    return on(self, [&](KYRTransformer& t) { t.setMargin(n); });
}
MOKError setStylesheetParam(MOKContainer self, MOKContainer key, MOKContainer value)
{
    return on(self, [&](KYRTransformer& t) { t.setStylesheetParam(key, value); });
}
MOKError setTransformErrorHandler(MOKContainer self, void* instance, const MOKProc* factory, const MOKProc* methods)
{
    return on(self, [&](KYRTransformer& t) { t.setTransformErrorHandler(instance, factory, methods); });
}
MOKError getLimit(std::uint64_t* out, MOKContainer self, std::uint32_t kind)
{
    return on(self, [&](KYRTransformer& t) { *checkedOut(out) = t.getLimit(kind); });
}
MOKError setLimit(MOKContainer self, std::uint32_t kind, std::uint64_t value)
{
    return on(self, [&](KYRTransformer& t) { t.setLimit(kind, value); });
}
MOKError setLimitHandler(MOKContainer self, KYRLimitHandlerProc proc, void* context, void* userData)
{
    return on(self, [&](KYRTransformer& t) { t.setLimitHandler(proc, context, userData); });
}

// A transform variant: its row, the arguments gathered.
MOKError runVariant(MOKContainer self, TransformVariantId id, TransformArgs& a)
{
    return on(self, [&](KYRTransformer& t) {
        // The flag pointer is checked here because run begins by writing 0 through it, before its
        // own argument checks.
        checkedOut(a.ok);
        // The id indexes the table directly, so TransformVariantId and kTransformVariants must
        // keep the same order; a row out of place would run another variant's checks and engine
        // entry.
        t.run(kTransformVariants[id], a);
    });
}
// The start node stays a plain integer, as it is a value of the client's own DOM; run refuses 0
// and values that use the situation's mask bit.
void setDOM(TransformArgs& a, const void* table, void* userData, std::uintptr_t start)
{
    a.domTable = static_cast<const DOMHandler*>(table);
    a.domUserData = userData;
    a.startNode = start;
}
// The braces fill ClientArgs by position; exchanging factory and methods would still compile, as
// both have the same type.
ClientArgs client(void* instance, const MOKProc* factory, const MOKProc* methods) { return {instance, factory, methods}; }

// Source and stylesheet share one factory and one method table here, so both must be objects those
// tables can serve; the output brings its own.
MOKError transform(char* ok, MOKContainer self, void* source, void* stylesheet, const MOKProc* factory,
                   const MOKProc* methods, KYR_CLIENT_ARGS(output))
{
    TransformArgs a;
    a.ok = ok;
    a.source = client(source, factory, methods);
    a.stylesheet = client(stylesheet, factory, methods);
    // KYR_CLIENT_ARGS(output) declares output, outputFactory and outputMethods, so the macro in a
    // signature stands for three arguments.
    a.output = client(output, outputFactory, outputMethods);
    return runVariant(self, TV_TRANSFORM, a);
}
// The row for this call tests the source, the compiled sheet and the result pointer in that order:
// with all three null, the source error is the one reported.
MOKError transformDOMWithCS(char* ok, MOKContainer self, MOKContainer sourceNode, MOKContainer compiled,
                            MOKContainer* result)
{
    TransformArgs a;
    a.ok = ok;
    a.sourceNode = sourceNode;
    a.compiled = compiled;
    a.result = result;
    return runVariant(self, TV_DOM_WITH_CS, a);
}
MOKError transformDOMWithCSToStream(char* ok, MOKContainer self, MOKContainer sourceNode, MOKContainer compiled,
                                    KYR_CLIENT_ARGS(output))
{
    TransformArgs a;
    a.ok = ok;
    a.sourceNode = sourceNode;
    a.compiled = compiled;
    a.output = client(output, outputFactory, outputMethods);
    return runVariant(self, TV_DOM_WITH_CS_TO_STREAM, a);
}
MOKError transformDOMWithStream(char* ok, MOKContainer self, MOKContainer sourceNode, KYR_CLIENT_ARGS(stylesheet),
                                MOKContainer* result)
{
    TransformArgs a;
    a.ok = ok;
    a.sourceNode = sourceNode;
    a.stylesheet = client(stylesheet, stylesheetFactory, stylesheetMethods);
    a.result = result;
    return runVariant(self, TV_DOM_WITH_STREAM, a);
}
MOKError transformDOMWithStreamToStream(char* ok, MOKContainer self, MOKContainer sourceNode,
                                        KYR_CLIENT_ARGS(stylesheet), KYR_CLIENT_ARGS(output))
{
    TransformArgs a;
    a.ok = ok;
    a.sourceNode = sourceNode;
    a.stylesheet = client(stylesheet, stylesheetFactory, stylesheetMethods);
    a.output = client(output, outputFactory, outputMethods);
    return runVariant(self, TV_DOM_WITH_STREAM_TO_STREAM, a);
}
MOKError transformPSWithCS(char* ok, MOKContainer self, MOKContainer parsed, MOKContainer compiled,
                           KYR_CLIENT_ARGS(output))
{
    TransformArgs a;
    a.ok = ok;
    // The parsed source travels in sourceNode, the field that DOM nodes use too; the row's
    // VS::Parsed makes run open it as a parsed-source container.
    a.sourceNode = parsed;
    a.compiled = compiled;
    a.output = client(output, outputFactory, outputMethods);
    return runVariant(self, TV_PS_WITH_CS, a);
}
MOKError transformPSWithPI(char*, MOKContainer self, MOKContainer parsed, void*)
{
    return on(self, [&](KYRTransformer& t) { t.transformPSWithPI(parsed); });
}
MOKError transformPSWithStream(char* ok, MOKContainer self, MOKContainer parsed, KYR_CLIENT_ARGS(stylesheet),
                               KYR_CLIENT_ARGS(output))
{
    TransformArgs a;
    a.ok = ok;
    a.sourceNode = parsed;
    a.stylesheet = client(stylesheet, stylesheetFactory, stylesheetMethods);
    a.output = client(output, outputFactory, outputMethods);
    return runVariant(self, TV_PS_WITH_STREAM, a);
}
MOKError transformWithCS(char* ok, MOKContainer self, KYR_CLIENT_ARGS(source), MOKContainer compiled,
                         KYR_CLIENT_ARGS(output))
{
    TransformArgs a;
    a.ok = ok;
    a.source = client(source, sourceFactory, sourceMethods);
    a.compiled = compiled;
    a.output = client(output, outputFactory, outputMethods);
    return runVariant(self, TV_WITH_CS, a);
}
MOKError transformWithPI(char* ok, MOKContainer self, KYR_CLIENT_ARGS(source), KYR_CLIENT_ARGS(output))
{
    // No stylesheet is filled in: the row is marked PI, so run hands the engine entry neither a
    // stylesheet line nor a compiled tree.
    TransformArgs a;
    a.ok = ok;
    a.source = client(source, sourceFactory, sourceMethods);
    a.output = client(output, outputFactory, outputMethods);
    return runVariant(self, TV_WITH_PI, a);
}
MOKError transformExtDOMWithStreamToStream(char* ok, MOKContainer self, const void* domTable, void* userData,
                                           std::uintptr_t startNode, KYR_CLIENT_ARGS(stylesheet),
                                           KYR_CLIENT_ARGS(output))
{
    TransformArgs a;
    a.ok = ok;
    setDOM(a, domTable, userData, startNode);
    a.stylesheet = client(stylesheet, stylesheetFactory, stylesheetMethods);
    a.output = client(output, outputFactory, outputMethods);
    return runVariant(self, TV_EXT_DOM_WITH_STREAM_TO_STREAM, a);
}
// The result goes to a client output handler and not to a stream, so a.handler is filled and
// a.output is left alone.
MOKError transformExt(char* ok, MOKContainer self, void* source, void* stylesheet, const MOKProc* factory,
                      const MOKProc* methods, KYR_CLIENT_ARGS(handler))
{
    TransformArgs a;
    a.ok = ok;
    a.source = client(source, factory, methods);
    a.stylesheet = client(stylesheet, factory, methods);
    a.handler = client(handler, handlerFactory, handlerMethods);
    return runVariant(self, TV_EXT, a);
}
MOKError transformExtDOMWithStreamToExtDOM(char* ok, MOKContainer self, const void* domTable, void* userData,
                                           std::uintptr_t startNode, KYR_CLIENT_ARGS(stylesheet),
                                           KYR_CLIENT_ARGS(handler))
{
    TransformArgs a;
    a.ok = ok;
    setDOM(a, domTable, userData, startNode);
    a.stylesheet = client(stylesheet, stylesheetFactory, stylesheetMethods);
    a.handler = client(handler, handlerFactory, handlerMethods);
    return runVariant(self, TV_EXT_DOM_WITH_STREAM_TO_EXT_DOM, a);
}
// The two unnamed pointers are not read but must stay: clients call through a bare procedure
// pointer, and without them the output arguments would be taken from the wrong positions.
MOKError transformExtDOMWithCSToStream(char* ok, MOKContainer self, const void* domTable, void* userData,
                                       std::uintptr_t startNode, MOKContainer compiled, void*, void*,
                                       KYR_CLIENT_ARGS(output))
{
    TransformArgs a;
    a.ok = ok;
    setDOM(a, domTable, userData, startNode);
    a.compiled = compiled;
    a.output = client(output, outputFactory, outputMethods);
    return runVariant(self, TV_EXT_DOM_WITH_CS_TO_STREAM, a);
}
// The compiled sheet stands between the source and the source's own tables, so the three source
// arguments are not adjacent as they are with KYR_CLIENT_ARGS.
MOKError transformExtWithCS(char* ok, MOKContainer self, void* source, MOKContainer compiled,
                            const MOKProc* sourceFactory, const MOKProc* sourceMethods, KYR_CLIENT_ARGS(handler))
{
    TransformArgs a;
    a.ok = ok;
    a.source = client(source, sourceFactory, sourceMethods);
    a.compiled = compiled;
    a.handler = client(handler, handlerFactory, handlerMethods);
    return runVariant(self, TV_EXT_WITH_CS, a);
}
MOKError transformExtDOMWithCSToExtDOM(char* ok, MOKContainer self, const void* domTable, void* userData,
                                       std::uintptr_t startNode, MOKContainer compiled, void*, void*,
                                       KYR_CLIENT_ARGS(handler))
{
    TransformArgs a;
    a.ok = ok;
    setDOM(a, domTable, userData, startNode);
    a.compiled = compiled;
    a.handler = client(handler, handlerFactory, handlerMethods);
    return runVariant(self, TV_EXT_DOM_WITH_CS_TO_EXT_DOM, a);
}

// The method name gives all three fields: KYR_TR_ROW(getIndent) becomes {"getIndent",
// "KYRTransformer_getIndentMeth", asProc(getIndent)}. Renaming a function therefore also changes
// the names it is registered under.
#define KYR_TR_ROW(m) {#m, "KYRTransformer_" #m "Meth", asProc(m)}
const MOKRegRow methodProcs[] = {
    KYR_TR_ROW(getIndent),
    KYR_TR_ROW(getMargin),
    KYR_TR_ROW(getParsingContext),
    KYR_TR_ROW(getStylesheetParam),
    KYR_TR_ROW(getTransformErrorHandler),
    KYR_TR_ROW(setIndent),
    KYR_TR_ROW(setMargin),
    KYR_TR_ROW(setStylesheetParam),
    KYR_TR_ROW(setTransformErrorHandler),
    KYR_TR_ROW(transform),
    KYR_TR_ROW(transformDOMWithCS),
    KYR_TR_ROW(transformDOMWithCSToStream),
    KYR_TR_ROW(transformDOMWithStream),
    KYR_TR_ROW(transformDOMWithStreamToStream),
    KYR_TR_ROW(transformPSWithCS),
    KYR_TR_ROW(transformPSWithPI),
    KYR_TR_ROW(transformPSWithStream),
    KYR_TR_ROW(transformWithCS),
    KYR_TR_ROW(transformWithPI),
    KYR_TR_ROW(transformExtDOMWithStreamToStream),
    KYR_TR_ROW(transformExt),
    KYR_TR_ROW(transformExtDOMWithStreamToExtDOM),
    KYR_TR_ROW(transformExtDOMWithCSToStream),
    KYR_TR_ROW(transformExtWithCS),
    KYR_TR_ROW(transformExtDOMWithCSToExtDOM),
    KYR_TR_ROW(getLimit),
    KYR_TR_ROW(setLimit),
    KYR_TR_ROW(setLimitHandler),
};
#undef KYR_TR_ROW
// Catches a row added or dropped without KYR_TR_METHODS being changed; it cannot see two rows in
// the wrong order.
static_assert(std::size(methodProcs) == KYR_TR_METHODS);

}  // namespace

int registerNewTransformerInterface(const MOKRegRow* queryRows, std::size_t queryCount)
{
    std::vector<MOKRegRow> rows;
    rows.reserve(queryCount + 1);
    // NewFunc takes the first row and the caller's query rows follow it: three query rows make a
    // table of four.
    rows.push_back({"NewFunc", "KYRNewTransformer_NewFunc", asProc(newFunc)});
    rows.insert(rows.end(), queryRows, queryRows + queryCount);
    return registerProcTable(rows.data(), rows.size(), KYR_NEW_TRANSFORMER_INTERFACE);
}

// The name is a parameter, so the same procedures can be registered under another interface name
// as well.
int registerTransformerMethods(const char* interfaceName)
{
    return registerProcTable(methodProcs, std::size(methodProcs), interfaceName);
}

int registerTransformerInterfaces(const MOKRegRow* queryRows, std::size_t queryCount)
{
    // The methods are registered only if the factory was: a failure there gives 0 at once. If the
    // second step fails, the result is also 0, but the factory interface stays registered.
    return registerNewTransformerInterface(queryRows, queryCount) &&
                   registerTransformerMethods(KYR_TRANSFORMER_INTERFACE)
               ? 1
               : 0;
}

void unregisterTransformerInterfaces()
{
    // The reverse of registration: the methods go first, then the factory that creates their
    // objects.
    unregisterInterface(KYR_TRANSFORMER_INTERFACE);
    unregisterInterface(KYR_NEW_TRANSFORMER_INTERFACE);
}

}  // namespace MOK_T_NMT

// Compile and parse-ahead through the engine, the information lists, and the
// procedures of the four interfaces of compiled stylesheets and parsed sources.
#include "component/api/compiledobjects.h"

#include "component/api/helpers.h"
#include "component/api/kyrdataline.h"
#include "component/api/transcoderbridge.h"
#include "component/broker/client.h"
#include "engine/xslt/entries.h"
#include "engine/xslt/processor.h"
#include "kyr/compiled.h"

#include <cstring>
#include <iterator>

namespace MOK_T_NMT {

// One row holds what separates a compiled stylesheet from a parsed source; the code below reads
// the row and does not branch on the kind.
struct CompiledKind {
    const char* className;
    const char* interfaceName;
    const char* factoryInterface;
    const char* defaultLineName;
    const char* noContext;  // the message of a missing parsing context
    // Answers 0 on success and stores the tree read through the last argument.
    std::uint32_t (*entry)(Situation&, Processor&, DataLine&, Tree*&);
    struct {
        const char* key;
        // A null key marks an unused place, which listFor skips.
        int kind;
    } lists[2];
    MOKHelper* helper;
    // The order must match the procs array in registerKind, which pairs names and procedures by
    // index.
    ProcName rows[KYR_CO_METHODS];  // the object interface, in registration order
};

namespace {

// The index is part of the contract: the procedure templates take it as K, 0 for stylesheets and 1
// for parsed sources, and the CKYRCompiledObject constructor names both rows directly.
const CompiledKind kinds[2] = {
    {KYR_COMPILED_STYLESHEET_CLASS,
     KYR_COMPILED_STYLESHEET_INTERFACE,
     KYR_NEW_COMPILED_STYLESHEET_INTERFACE,
     "~XSL",
     "KYRCompiledStylesheet::CompileStylesheet fContextInst",
     engineCompileStylesheet,
     {{"info:/xsl/include/href", KYR_INFO_INCLUDE}, {"info:/xsl/import/href", KYR_INFO_IMPORT}},
     &compiledStylesheetHelper(),
     {{"getBirthmark", "KYRCompiledStylesheet_getBirthmarkMeth"},
      {"getParsingContext", "KYRCompiledStylesheet_getParsingContextMeth"},
      {"getInfoListEntry", "KYRCompiledStylesheet_getInfoListEntryMeth"},
      {"getInfoListLength", "KYRCompiledStylesheet_getInfoListLengthMeth"}}},
    {KYR_PARSED_SOURCE_CLASS,
     KYR_PARSED_SOURCE_INTERFACE,
     KYR_NEW_PARSED_SOURCE_INTERFACE,
     "~XML",
     "KYRParsedSource::ParseSource fContextInst",
     engineParseSource,
     {{"info:/xml-stylesheet/href", KYR_INFO_XML_STYLESHEET}, {nullptr, 0}},
     &parsedSourceHelper(),
     {{"getBirthmark", "KYRParsedSource_getBirthmarkMeth"},
      {"getParsingContext", "KYRParsedSource_getParsingContextMeth"},
      {"getInfoListEntry", "KYRParsedSource_getInfoListEntryMeth"},
      {"getInfoListLength", "KYRParsedSource_getInfoListLengthMeth"}}},
};

// The destroy procedure given to the container in create: the object lives until the broker
// destroys its container.
void destroyObject(void* instance) { delete static_cast<KYRCompiledObject*>(instance); }

}  // namespace

const CompiledKind& kCompiledStylesheetKind = kinds[0];
const CompiledKind& kParsedSourceKind = kinds[1];

KYRCompiledObject::KYRCompiledObject(const CompiledKind& kind) : kind_(kind) {}

// The processor goes before the situation that created it. The context and the settings, which the
// situation was built from, are members and so are destroyed only after this body. An object
// abandoned early in create has null pointers here, which are passed over.
KYRCompiledObject::~KYRCompiledObject()
{
    try {
        if (processor_)
            KYRSituation::destroyProcessor(processor_);
    } catch (...) {
        // A destructor passes nothing on.
    }
    delete situation_;
}

void KYRCompiledObject::create(const CompiledKind& kind, MOKContainer* out, void* instance, const MOKProc* factory,
                               const MOKProc* methods, MOKContainer parsingContext, const char* birthmark)
{
    *out = nullptr;
    // Must come first: the class and interface names are dereferenced when the container is made
    // further down.
    kind.helper->acquireNames(kind.className, kind.interfaceName);
    // Until the container exists this pointer is the only owner, so a throw from any step below
    // frees what was built so far.
    std::unique_ptr<KYRCompiledObject> object(new KYRCompiledObject(kind));
    object->birthmark_ = newStringUTF8(birthmark ? birthmark : "");
    // A null container and a container without a context object fail with the same message of the
    // kind.
    if (!parsingContext)
        throwNewError(kind.noContext, "KYR", 1);
    object->context_ = std::make_unique<CKYRParsingContext>(parsingContext);
    object->contextObject_ = object->context_->object();
    if (!object->contextObject_)
        throwNewError(kind.noContext, "KYR", 1);
    // Stored in the object at once, so the destructor frees the situation if creating the
    // processor throws.
    KYRTSituation& situation =
        *(object->situation_ = new KYRTSituation(object->contextObject_, object->settings_.getErrorHandlerWrapper()));
    situation.createProcessor(&object->processor_);

    // Once the container is made it owns the object.
    ContainerRef made;
    // Starts as a failure, so an exception thrown before the engine entry returns, for instance
    // while transcoders are registered, still counts as a failed job after the catch block.
    std::uint32_t code = 1;
    try {
        registerContextTranscoders(situation, *object->contextObject_);
        situation.takeContextResolver();
        // The data line takes over the stream. The unique_ptr covers the moment in which the
        // line's constructor could throw, and lets go only once the line exists.
        std::unique_ptr<WKYRBinInputStream> stream(new WKYRBinInputStream(instance, factory, methods));
        KYRDataLine line(stream.get(), kind.defaultLineName);
        stream.release();
        code = kind.entry(situation, *object->processor_, line, object->tree_);
        // Only code 0 leads to a container; any other value skips it and leaves the reporting to
        // the checks after the catch block.
        if (!code) {
            MOKContainer container = nullptr;
            checkHostError(host::newFullContainer(&container, object.get(), kind.helper->className()->atom(),
                                                  destroyObject, kind.helper->interfaceName()->atom()));
            if (!container)
                throwOutOfMemory();
            // Given up only after the container was made, because from then on destroyObject
            // deletes the object. Released earlier, it would leak if making the container failed;
            // released later, it would be deleted twice.
            object.release();
            made = ContainerRef::adopt(container);
        }
    } catch (const CMOKError& error) {
        NameAtom component = error.getComponent();
        // Errors of such components go straight to the caller. The others are recorded in the
        // situation, so that the client's handler sees them at the delivery below.
        if (skipsClientHandler(component.text()))
            throw;
        situation.recordFatalError(error, component);
    }
    // Delivery throws the job's error after the client's handler saw it; a
    // failure without a message fails with the generic error.
    situation.checkErrorAndWarningHandlers();
    // Reached when the engine failed but delivery had nothing to throw: a code of 3 without a
    // message still ends in an error, not in a null container reported as success.
    if (code)
        throwGenericError();
    *out = made.release();
}

const PrivKYRStrList* KYRCompiledObject::listFor(const char* key) const
{
    if (!key || !situation_)
        return nullptr;
    // Keys match exactly and only within the object's own kind: "info:/xsl/import/href" finds a
    // list on a stylesheet and null on a parsed source.
    for (const auto& l : kind_.lists)
        if (l.key && std::strcmp(l.key, key) == 0)
            return situation_->infoList(l.kind);
    return nullptr;
}

void KYRCompiledObject::getInfoListEntry(char* found, const char* key, std::uint32_t index, MOKContainer* out) const
{
    *found = 0;
    const PrivKYRStrList* list = listFor(key);
    // Indexes start at 0: a list of 2 entries answers 0 and 1, and index 2 leaves found at 0.
    if (!list || index >= static_cast<std::uint32_t>(list->count()))
        return;
    CKYRString text = newStringUTF8(static_cast<const char*>(*(*list)[static_cast<int>(index)]));
    // The string's reference passes to the caller through out, and found is set only after that,
    // so 'T' always comes with a string.
    if (text) {
        *out = text.release();
        *found = KYR_TRUE;
    }
}

std::uint32_t KYRCompiledObject::getInfoListLength(const char* key) const
{
    const PrivKYRStrList* list = listFor(key);
    // An unknown key and an empty list both give 0, so a loop up to this length asks for no entry
    // in either case.
    return list ? static_cast<std::uint32_t>(list->count()) : 0;
}

// The two lambdas capture nothing, which lets them convert to one plain function pointer type;
// that is why they name kinds[0] and kinds[1] and do not use kind. Their rows and the class name
// given to requireObject belong to the same kind.
CKYRCompiledObject::CKYRCompiledObject(MOKContainer container, const CompiledKind& kind)
    : MOKContainerBaseGeneric(container, *kind.helper,
                              kind.helper == &compiledStylesheetHelper()
                                  ? [](MOKContainer c, MOKProc* out, bool required) {
                                        return fetchInstanceProcs(kinds[0].rows, KYR_CO_METHODS, c, required, out);
                                    }
                                  : [](MOKContainer c, MOKProc* out, bool required) {
                                        return fetchInstanceProcs(kinds[1].rows, KYR_CO_METHODS, c, required, out);
                                    }),
      object_(static_cast<KYRCompiledObject*>(requireObject(container, kind.className)))
{
}

// ---- the registered procedures ---------------------------------------------------

namespace {

// K fixes the class name that the container is checked against, so each interface's procedures
// work only on objects of their own kind.
template <int K>
KYRCompiledObject* objectOf(MOKContainer self)
{
    return static_cast<KYRCompiledObject*>(requireObject(self, kinds[K].className));
}

// Errors thrown by create are caught at the boundary and become the returned MOKError, so no
// exception crosses into the caller.
template <int K>
MOKError createProc(MOKContainer* out, void* instance, const MOKProc* factory, const MOKProc* methods,
                    MOKContainer parsingContext, const char* birthmark)
{
    return mokBoundary([&] {
        KYRCompiledObject::create(kinds[K], checkedOut(out), instance, factory, methods, parsingContext, birthmark);
    });
}
template <int K>
MOKError getBirthmark(MOKContainer* out, MOKContainer self)
{
    // The answer is the object's own container handle; no reference is added here.
    return mokBoundary([&] { *checkedOut(out) = objectOf<K>(self)->getBirthmark(); });
}
template <int K>
MOKError getParsingContext(MOKContainer* out, MOKContainer self)
{
    return mokBoundary([&] { *checkedOut(out) = objectOf<K>(self)->getParsingContext(); });
}
template <int K>
MOKError getInfoListEntry(char* found, MOKContainer self, const char* key, std::uint32_t index, MOKContainer* out)
{
    return mokBoundary([&] { objectOf<K>(self)->getInfoListEntry(checkedOut(found), key, index, checkedOut(out)); });
}
template <int K>
MOKError getInfoListLength(std::uint32_t* out, MOKContainer self, const char* key)
{
    return mokBoundary([&] { *checkedOut(out) = objectOf<K>(self)->getInfoListLength(key); });
}

// Joins the names in the kind's row to the template instances for the same K, then registers the
// factory interface and the object interface.
template <int K>
int registerKind(const char* factoryMethod, const char* factoryProc)
{
    const CompiledKind& k = kinds[K];
    const MOKRegRow factoryRows[] = {{factoryMethod, factoryProc, asProc(createProc<K>)}};
    // The sequence is that of the names in kinds: birthmark, context, list entry, list length. A
    // swap here would register a procedure under another's name.
    const MOKProc procs[KYR_CO_METHODS] = {asProc(getBirthmark<K>), asProc(getParsingContext<K>),
                                           asProc(getInfoListEntry<K>), asProc(getInfoListLength<K>)};
    MOKRegRow methodRows[KYR_CO_METHODS];
    for (int i = 0; i < KYR_CO_METHODS; ++i)
        methodRows[i] = {k.rows[i].method, k.rows[i].proc, procs[i]};
    // The object interface is tried only when the factory interface was accepted.
    return registerProcTable(factoryRows, std::size(factoryRows), k.factoryInterface) &&
                   registerProcTable(methodRows, std::size(methodRows), k.interfaceName)
               ? 1
               : 0;
}

}  // namespace

int registerCompiledObjectInterfaces()
{
    // Stops at the first refusal: if the stylesheet kind fails, the parsed source kind is not
    // tried.
    return registerKind<0>("CompileStylesheet", "KYRNewCompiledStylesheet_CompileStylesheet") &&
                   registerKind<1>("ParseSource", "KYRNewParsedSource_ParseSource")
               ? 1
               : 0;
}

void unregisterCompiledObjectInterfaces()
{
    // Goes through both kinds without looking at what was registered, taking the object interface
    // before its factory.
    for (const CompiledKind& k : kinds) {
        unregisterInterface(k.interfaceName);
        unregisterInterface(k.factoryInterface);
    }
}

}  // namespace MOK_T_NMT

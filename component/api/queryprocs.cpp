// The standalone query procedures: each calls one flat query function of the
// engine, most then deliver the situation's messages, and any failure becomes
// the procedure's plain answer. Handles are the situation itself, a record
// of {query context, situation}, the engine's node sets and expressions.
#include "component/api/queryprocs.h"

#include "component/api/kyrextsituation.h"
#include "component/api/clientwrapper.h"
#include "engine/base/holder.h"
#include "engine/xslt/querycontext.h"
#include "engine/xslt/tqp.h"
#include "kyr/query.h"

#include <cstdint>

namespace MOK_T_NMT {

namespace {

// What CreateQueryContext hands out.
struct QueryHandle : Allocated {
    // Owned by the record: createQueryContext moves the context in from its Holder, and
    // destroyQueryContext destroys it before deleting the record.
    QueryContext* context;
    // Borrowed. The record never deletes it, so the situation has to outlive each query made on
    // it: every delivery goes through this pointer.
    KYREXTSituation* situation;
};

// An unchecked cast: the handle must be the very pointer that createKYRSituation wrote to its out
// parameter. Null stays null.
KYREXTSituation* situationOf(void* handle) { return static_cast<KYREXTSituation*>(handle); }
QueryHandle* queryOf(void* handle) { return static_cast<QueryHandle*>(handle); }
// Folds a null handle and a record that lacks its context or its situation into one null answer,
// so callers need a single test before they touch either member.
QueryHandle* liveQuery(void* handle)
{
    QueryHandle* q = queryOf(handle);
    return q && q->context && q->situation ? q : nullptr;
}

// The body's answer; catchValue for any exception (the body delivers itself).
template <typename T, typename Body>
T guarded(T catchValue, Body&& body) noexcept
{
    // The function is noexcept, so an exception that got past this catch would end the process
    // through std::terminate instead of becoming the host's answer.
    try {
        return body();
    } catch (...) {
        return catchValue;
    }
}

// Runs an engine call that answers the situation's code on a cleared code,
// then delivers: 0, or 1 after any failure.
template <typename Call>
int32_t engineAnswer(QueryHandle* q, Call&& call) noexcept
{
    // Callers pass the result of liveQuery straight in, so an unusable handle ends here with 1 and
    // the engine is not called.
    if (!q)
        return 1;
    return guarded<int32_t>(1, [&] {
        // Without this, a code left by an earlier call on the same situation could be answered as
        // the failure of this one.
        q->situation->clearErrorCode();
        // Kept in a local before the delivery, so the answer depends on what the call itself
        // returned. If the delivery throws, guarded turns that into 1 whatever the code was.
        int code = call(q->context);
        q->situation->checkErrorAndWarningHandlers();
        return code ? 1 : 0;
    });
}

// Runs an engine call whose answer does not matter, then delivers: 0, or 1
// after a failure.
template <typename Call>
int32_t delivered(KYREXTSituation* s, Call&& call) noexcept
{
    if (!s)
        return 1;
    // Unlike engineAnswer, this neither clears nor reads the situation's code: only an exception,
    // from the call or from the delivery, makes the answer 1.
    return guarded<int32_t>(1, [&] {
        call();
        s->checkErrorAndWarningHandlers();
        return 0;
    });
}

// The wrapper's error and container go with it.
void deleteHandler(WKYRErrorHandler* handler)
{
    if (handler)
        deleteOwned(handler);
}

// The processor, then the situation, also when the first throws; nothing
// is delivered.
void destroySituation(KYREXTSituation* s)
{
    // Takes ownership before anything can throw, so unwinding from the steps below still deletes
    // the situation. Callers must not touch the pointer afterwards.
    Holder<KYREXTSituation> owned(s);
    Processor* processor = s->getProcessor();
    // Detached before it is destroyed, so the situation does not point at a dead processor while
    // its own destructor runs.
    s->setQueryProcessor(nullptr);
    KYRSituation::destroyProcessor(processor);
}

// A host value whose mask bit is set would lose it in a node handle.
bool losesMaskBit(KYREXTSituation* s, std::uintptr_t node)
{
    // With mask bit 2, node 0x1004 gives 0x1004 >> 2 = 0x401, whose lowest bit is 1, so it is
    // refused; 0x1008 gives 0x402 and passes. The bit number must be below the width of uintptr_t
    // for the shift to be defined.
    return (node >> static_cast<unsigned>(s->getTQPMaskBit())) & 1u;
}

// The handler object is optional. Out is set to null first and gets the situation only as the last
// step, so a host that receives 1 for a non-null out finds null there.
int32_t createKYRSituation(void** out, void* handlerObject, const MOKProc* factory, const MOKProc* methods)
{
    if (!out)
        return 1;
    *out = nullptr;
    return guarded<int32_t>(1, [&] {
        Holder<KYREXTSituation> s(new KYREXTSituation());
        Processor* made = nullptr;
        // The Holder covers only the situation object. The processor and an installed error
        // handler need their own cleanup, which is why failures are caught here and then thrown on
        // to guarded.
        try {
            s.get()->createProcessor(&made);
            s.get()->setQueryProcessor(made);
            if (handlerObject) {
                // Owns the wrapper until the situation takes the pointer; a throw before release
                // deletes it here, and the situation never sees it.
                Holder<WKYRErrorHandler> handler(
                    new WKYRErrorHandler(handlerObject, KYR_CHARSEL_UTF8, factory, methods));
                // Building the wrapper can leave an error behind instead of throwing it. It is
                // raised now, while the Holder still owns the wrapper, so a handler with a
                // rejected table is not installed.
                throwDeferredError();
                s.get()->setErrorHandler(handler.release());
            }
        } catch (...) {
            deleteHandler(s.get()->runErrorHandler());
            // Released because destroySituation takes ownership itself; leaving the pointer in the
            // Holder would delete the situation twice.
            destroySituation(s.release());
            throw;
        }
        *out = s.release();
        return 0;
    });
}

// Each step has its own try block, so a failure in one is remembered but does not keep the later
// ones from running.
int32_t destroyKYRSituation(void* handle)
{
    KYREXTSituation* s = situationOf(handle);
    if (!s)
        return 1;
    bool threw = false;
    try {
        // Pending messages go out first, while the handler and the processor still exist.
        s->checkErrorAndWarningHandlers();
    } catch (...) {
        threw = true;
    }
    // Fetched now because the situation cannot be asked once it is destroyed. The wrapper itself
    // is deleted last, so it is still there during the situation's teardown.
    WKYRErrorHandler* handler = s->runErrorHandler();
    try {
        destroySituation(s);
    } catch (...) {
        threw = true;
    }
    try {
        deleteHandler(handler);
    } catch (...) {
        threw = true;
    }
    // An answer of 1 for a non-null handle reports a failure on the way, not a surviving
    // situation: the handle is dead in both cases.
    return threw ? 1 : 0;
}

int32_t registerDOMHandler(void* handle, const void* table, void* userData)
{
    KYREXTSituation* s = situationOf(handle);
    return delivered(s, [&] { TQP_registerDOMHandler(s, static_cast<const DOMHandler*>(table), userData); });
}

int32_t unregisterDOMHandler(void* handle)
{
    KYREXTSituation* s = situationOf(handle);
    return delivered(s, [&] { TQP_unregisterDOMHandler(s); });
}

// The two set procedures let their failures through to the host, each as
// the component error of its step.
template <typename Call>
int32_t setting(KYREXTSituation* s, Call&& call, const char* threwText, const char* reportedText)
{
    if (!s)
        return 1;
    // Two separate try blocks let the host tell the cases apart: an exception from the engine call
    // carries the first text, one from delivering its messages the second. A null situation is
    // answered with 1 and throws nothing.
    try {
        call();
    } catch (...) {
        throwComponentError(threwText);
    }
    try {
        s->checkErrorAndWarningHandlers();
    } catch (...) {
        throwComponentError(reportedText);
    }
    return 0;
}

int32_t setSituationOptions(void* handle, std::uint32_t options)
{
    KYREXTSituation* s = situationOf(handle);
    return setting(
        s, [&] { TQP_setOptions(s, options); }, "KYRTransformerExt::TQP_setOptions threw",
        "KYRTransformerExt::TQP_setOptions reported error");
}

int32_t setSituationMaskBit(void* handle, int32_t bit)
{
    KYREXTSituation* s = situationOf(handle);
    return setting(
        s, [&] { TQP_setMaskBit(s, bit); }, "KYRTransformerExt::TQP_setMaskBit threw",
        "KYRTransformerExt::TQP_setMaskBit reported error");
}

std::uint32_t getSituationOptions(void* handle) { return TQP_getOptions(situationOf(handle)); }

int32_t createQueryContext(void* handle, void** out)
{
    KYREXTSituation* s = situationOf(handle);
    if (!s || !out)
        return 1;
    *out = nullptr;
    return guarded<int32_t>(1, [&] {
        // The record is allocated before the engine is asked, so running out of memory here cannot
        // strand an engine context.
        Holder<QueryHandle> q(new QueryHandle{{}, nullptr, s});
        int code = TQP_createQueryContext(s, &q.get()->context);
        // The record does not free its context when deleted, so a second Holder guards it until
        // success. A throwing delivery or a nonzero code then frees both.
        Holder<QueryContext> context(q.get()->context);
        s->checkErrorAndWarningHandlers();
        // Either sign of failure is enough: a context that came with a nonzero code is dropped by
        // its Holder.
        if (code || !context.get())
            return 1;
        // From here the record is the only owner of the context, and the host becomes the owner of
        // the record.
        context.release();
        *out = q.release();
        return 0;
    });
}

int32_t destroyQueryContext(void* handle)
{
    QueryHandle* q = queryOf(handle);
    if (!q)
        return 1;
    return guarded<int32_t>(1, [&] {
        // The context goes first because its pointer lives in the record. The situation stays and
        // is ended separately by destroyKYRSituation.
        TQP_destroyQueryContext(q->context);
        deleteOwned(q);
        return 0;
    });
}

int32_t addVariableBinding(void* handle, const char* name, void* other)
{
    // The second handle is also a query record, and the engine gets its context, not the record.
    // Only the first handle's situation has its code cleared and its messages delivered.
    QueryHandle* with = liveQuery(other);
    if (!with)
        return 1;
    return engineAnswer(liveQuery(handle),
                        [&](QueryContext* c) { return TQP_addVariableBinding(c, name, with->context); });
}

int32_t addVariableNumber(void* handle, const char* name, double value)
{
    return engineAnswer(liveQuery(handle), [&](QueryContext* c) { return TQP_addVariableNumber(c, name, value); });
}

int32_t addVariableString(void* handle, const char* name, const char* value)
{
    return engineAnswer(liveQuery(handle), [&](QueryContext* c) { return TQP_addVariableString(c, name, value); });
}

int32_t addVariableBoolean(void* handle, const char* name, std::uint32_t value)
{
    // Any nonzero number counts as true: 1 and 2 bind the same value, 0 binds false.
    return engineAnswer(liveQuery(handle),
                        [&](QueryContext* c) { return TQP_addVariableBoolean(c, name, value != 0); });
}

int32_t addNamespaceDeclaration(void* handle, const char* prefix, const char* uri)
{
    return engineAnswer(liveQuery(handle),
                        [&](QueryContext* c) { return TQP_addNamespaceDeclaration(c, prefix, uri); });
}

int32_t query(void* handle, const char* text, std::uintptr_t node, int32_t position, int32_t size)
{
    QueryHandle* q = liveQuery(handle);
    // Tested before engineAnswer, so a refused node leaves the situation's code and pending
    // messages as they were.
    if (!q || losesMaskBit(q->situation, node))
        return 1;
    return engineAnswer(q, [&](QueryContext* c) { return TQP_query(c, text, node, position, size); });
}

int32_t compileQuery(void* handle, const char* text)
{
    return engineAnswer(liveQuery(handle), [&](QueryContext* c) { return TQP_compileQuery(c, text); });
}

void* retrieveQueryExpression(void* handle)
{
    QueryHandle* q = liveQuery(handle);
    if (!q)
        return nullptr;
    return guarded<void*>(nullptr, [&] {
        // If the delivery throws, the Holder frees the expression and the host gets null. On
        // success the host owns it and gives it back through freeQueryExpression.
        Holder<QueryExpression> expression(TQP_retrieveQueryExpression(q->context));
        q->situation->checkErrorAndWarningHandlers();
        return static_cast<void*>(expression.release());
    });
}

int32_t freeQueryExpression(void* expression)
{
    // The engine's number is passed on as it is, not folded to 0 or 1. No situation comes with an
    // expression, so nothing is delivered.
    return guarded<int32_t>(1, [&] { return TQP_freeQueryExpression(static_cast<QueryExpression*>(expression)); });
}

int32_t queryWithExpression(void* handle, void* expression, std::uintptr_t node, int32_t position, int32_t size)
{
    QueryHandle* q = liveQuery(handle);
    // The same node test as in query, plus a null test for the expression. The expression is not
    // freed here, so the host can run it again and still has to free it.
    if (!q || !expression || losesMaskBit(q->situation, node))
        return 1;
    return engineAnswer(q, [&](QueryContext* c) {
        return TQP_queryWithExpression(c, static_cast<QueryExpression*>(expression), node, position, size);
    });
}

// A result getter: the engine's value is written to out after the engine
// call and the delivery succeeded.
template <typename T, typename Get>
int32_t result(void* handle, T* out, Get get)
{
    QueryHandle* q = liveQuery(handle);
    if (!q || !out)
        return 1;
    return guarded<int32_t>(1, [&] {
        // Starts as zero or null, so a getter that writes nothing yields a defined value. Using a
        // local also keeps the host's variable unchanged when the getter or the delivery throws.
        T value{};
        get(q->context, &value);
        q->situation->checkErrorAndWarningHandlers();
        *out = value;
        return 0;
    });
}

// T comes from the type of out, so each engine getter must accept a pointer to that same type;
// getResultNumber, for one, makes T a double.
int32_t getResultType(void* handle, std::uint32_t* out) { return result(handle, out, TQP_getResultType); }
int32_t getResultNumber(void* handle, double* out) { return result(handle, out, TQP_getResultNumber); }
int32_t getResultBool(void* handle, std::uint32_t* out) { return result(handle, out, TQP_getResultBool); }
int32_t getResultString(void* handle, const char** out) { return result(handle, out, TQP_getResultString); }
int32_t getResultNodeset(void* handle, void** out)
{
    // The engine writes a Context pointer while the host's variable is a void pointer. C++ does
    // not convert between pointers to the two, so a typed local stands in between.
    return result(handle, out, [](QueryContext* c, void** value) {
        Context* nodes = nullptr;
        TQP_getResultNodeset(c, &nodes);
        *value = nodes;
    });
}

int32_t getNodeListLength(void* nodes) { return TQP_getNodeListLength(static_cast<Context*>(nodes)); }

std::uintptr_t getNodeListItem(void* handle, void* nodes, int32_t index)
{
    QueryHandle* q = liveQuery(handle);
    // 0 is the answer for an unusable handle, for null nodes and for an exception alike, so the
    // host cannot tell these apart. The index goes to the engine unchecked.
    if (!q || !nodes)
        return 0;
    return guarded<std::uintptr_t>(0, [&] {
        std::uintptr_t value = TQP_getNodeListItem(q->context, static_cast<Context*>(nodes), index);
        q->situation->checkErrorAndWarningHandlers();
        return value;
    });
}

// Checked against the public procedure types.
template <typename Public, typename Own>
MOKProc row(Own own)
{
    // This conversion compiles only if the procedure's signature matches the public type. It has
    // to come before asProc, after which the signature is no longer visible to the compiler.
    Public p = own;
    return asProc(p);
}

}  // namespace

// The size comes from the header. An extra row fails to compile, but a missing one would leave an
// empty row at the end without any message, so change the constant together with the rows.
const MOKRegRow queryProcedureRows[kQueryProcedureCount] = {
    {"CreateKYRSituation", "KYRTransformerExt_CreateKYRSituation",
     row<KYRCreateKYRSituationProc>(createKYRSituation)},
    {"DestroyKYRSituation", "KYRTransformerExt_DestroyKYRSituation",
     row<KYRDestroyKYRSituationProc>(destroyKYRSituation)},
    {"RegisterDOMHandler", "KYRTransformerExt_RegisterDOMHandler",
     row<KYRRegisterDOMHandlerProc>(registerDOMHandler)},
    {"UnregisterDOMHandler", "KYRTransformerExt_UnregisterDOMHandler",
     row<KYRUnregisterDOMHandlerProc>(unregisterDOMHandler)},
    {"SetSituationOptions", "KYRTransformerExt_SetSituationOptions",
     row<KYRSetSituationOptionsProc>(setSituationOptions)},
    {"SetSituationMaskBit", "KYRTransformerExt_SetSituationMaskBit",
     row<KYRSetSituationMaskBitProc>(setSituationMaskBit)},
    {"GetSituationOptions", "KYRTransformerExt_GetSituationOptions",
     row<KYRGetSituationOptionsProc>(getSituationOptions)},
    {"CreateQueryContext", "KYRTransformerExt_CreateQueryContext",
     row<KYRCreateQueryContextProc>(createQueryContext)},
    {"DestroyQueryContext", "KYRTransformerExt_DestroyQueryContext",
     row<KYRDestroyQueryContextProc>(destroyQueryContext)},
    {"AddQueryContextVariableBinding", "KYRTransformerExt_AddQueryContextVariableBinding",
     row<KYRAddQueryContextVariableBindingProc>(addVariableBinding)},
    {"AddQueryContextVariableNumber", "KYRTransformerExt_AddQueryContextVariableNumber",
     row<KYRAddQueryContextVariableNumberProc>(addVariableNumber)},
    {"AddQueryContextVariableString", "KYRTransformerExt_AddQueryContextVariableString",
     row<KYRAddQueryContextVariableStringProc>(addVariableString)},
    {"AddQueryContextVariableBoolean", "KYRTransformerExt_AddQueryContextVariableBoolean",
     row<KYRAddQueryContextVariableBooleanProc>(addVariableBoolean)},
    {"AddNamespaceDeclaration", "KYRTransformerExt_AddNamespaceDeclaration",
     row<KYRAddNamespaceDeclarationProc>(addNamespaceDeclaration)},
    {"Query", "KYRTransformerExt_Query", row<KYRQueryProc>(query)},
    {"CompileQuery", "KYRTransformerExt_CompileQuery", row<KYRCompileQueryProc>(compileQuery)},
    {"RetrieveQueryExpression", "KYRTransformerExt_RetrieveQueryExpression",
     row<KYRRetrieveQueryExpressionProc>(retrieveQueryExpression)},
    {"FreeQueryExpression", "KYRTransformerExt_FreeQueryExpression",
     row<KYRFreeQueryExpressionProc>(freeQueryExpression)},
    {"QueryWithExpression", "KYRTransformerExt_QueryWithExpression",
     row<KYRQueryWithExpressionProc>(queryWithExpression)},
    {"GetQueryResultType", "KYRTransformerExt_GetQueryResultType", row<KYRGetQueryResultTypeProc>(getResultType)},
    {"GetQueryResultNumber", "KYRTransformerExt_GetQueryResultNumber",
     row<KYRGetQueryResultNumberProc>(getResultNumber)},
    {"GetQueryResultBool", "KYRTransformerExt_GetQueryResultBool", row<KYRGetQueryResultBoolProc>(getResultBool)},
    {"GetQueryResultString", "KYRTransformerExt_GetQueryResultString",
     row<KYRGetQueryResultStringProc>(getResultString)},
    {"GetQueryResultNodeset", "KYRTransformerExt_GetQueryResultNodeset",
     row<KYRGetQueryResultNodesetProc>(getResultNodeset)},
    {"GetQueryNodeListLength", "KYRTransformerExt_GetQueryNodeListLength",
     row<KYRGetQueryNodeListLengthProc>(getNodeListLength)},
    {"GetQueryNodeListItem", "KYRTransformerExt_GetQueryNodeListItem",
     row<KYRGetQueryNodeListItemProc>(getNodeListItem)},
};

}  // namespace MOK_T_NMT

// The flat query functions over QueryContext and the situation.
#include "engine/xslt/tqp.h"

#include <limits>

#include "engine/base/situation.h"
#include "engine/output/domhandler.h"
#include "engine/xslt/querycontext.h"

namespace {

// The situation's error code; 1 for a failure it did not record.
int answer(Situation& situation, int failed)
{
    // A recorded code wins over failed, even when the call itself succeeded: code 53 with failed 0
    // gives 53, code 0 with failed 1 gives 1. A code that nobody cleared can therefore come back
    // from a later call.
    const std::uint32_t code = situation.getError();
    return code ? static_cast<int>(code) : (failed ? 1 : 0);
}

// Reports error 1 for a setting the situation refused.
int refused(Situation& situation)
{
    // The setters only return a failure flag, so the error is reported here first, for answer to
    // pick up.
    situation.reportMessage(MT_ERROR, 1, Str(), Str());
    return answer(situation, 1);
}

// A new value expression bound to name; answers as the query functions do.
template <class Fill>
int addValue(QueryContext* context, const char* name, Fill fill)
{
    if (!context)
        return 1;
    // The value is filled before it is bound, so the name never refers to an expression without a
    // value. The context is checked first because it makes the expression.
    Expression* value = context->makeExpression();
    fill(*value);
    return answer(context->situation(), context->addVariableExpression(name, value));
}

}  // namespace

int TQP_createQueryContext(Situation* situation, QueryContext** out)
{
    // out is checked and set to null before anything can fail, so after an answer of 1 the caller
    // finds null there and no stale pointer.
    if (!out)
        return 1;
    *out = nullptr;
    if (!situation)
        return 1;
    // The holder deletes the context again when it has no processor; release hands it to the
    // caller, who ends it with TQP_destroyQueryContext.
    Holder<QueryContext> context(new QueryContext(*situation));
    if (!context.get()->processor())
        return 1;
    *out = context.release();
    return 0;
}

int TQP_destroyQueryContext(QueryContext* context)
{
    deleteOwned(context);
    return 0;
}

int TQP_addNamespaceDeclaration(QueryContext* context, const char* prefix, const char* uri)
{
    if (!context)
        return 1;
    return answer(context->situation(), context->addNamespaceDeclaration(prefix, uri));
}

int TQP_addVariableBinding(QueryContext* context, const char* name, QueryContext* other)
{
    if (!context || !other)
        return 1;
    return answer(context->situation(), context->addVariableBinding(name, *other));
}

int TQP_addVariableBoolean(QueryContext* context, const char* name, int value)
{
    // Any nonzero value counts as true, so 2 and -1 bind the same boolean as 1.
    return addValue(context, name, [&](Expression& e) { e.setBoolean(value != 0); });
}

int TQP_addVariableNumber(QueryContext* context, const char* name, double value)
{
    return addValue(context, name, [&](Expression& e) { e.setNumber(Number(value)); });
}

int TQP_addVariableString(QueryContext* context, const char* name, const char* value)
{
    // A null value binds the empty string; the call does not fail.
    return addValue(context, name, [&](Expression& e) { e.setString(value ? value : ""); });
}

int TQP_compileQuery(QueryContext* context, const char* text)
{
    if (!context)
        return 1;
    // The compiled expression stays with the context until TQP_retrieveQueryExpression detaches
    // it; it can then be run through TQP_queryWithExpression.
    return answer(context->situation(), context->compileQuery(text));
}

int TQP_query(QueryContext* context, const char* text, std::uintptr_t node, int position, int size)
{
    if (!context)
        return 1;
    // Cleared before the query runs, so that an error left by an earlier call is not taken for
    // this query's own.
    context->situation().clearErrorCode();
    return answer(context->situation(), context->query(text, HostNode{node}, position, size));
}

int TQP_queryWithExpression(QueryContext* context, QueryExpression* expression, std::uintptr_t node, int position,
                            int size)
{
    if (!context || !expression)
        return 1;
    // The error code is not cleared here, so one still recorded from before is answered even if
    // this query succeeds. The expression stays the caller's to free.
    return answer(context->situation(), context->queryWithExpression(*expression, HostNode{node}, position, size));
}

QueryExpression* TQP_retrieveQueryExpression(QueryContext* context)
{
    // Ownership passes to the caller, who must end it with TQP_freeQueryExpression. A null context
    // gives null.
    return context ? context->detachExpression() : nullptr;
}

int TQP_freeQueryExpression(QueryExpression* expression)
{
    deleteOwned(expression);
    return 0;
}

int TQP_getResultType(QueryContext* context, std::uint32_t* out)
{
    // A null out is skipped without an error, here and in the other result getters. A null context
    // gives type 0, the same as no result.
    if (out)
        *out = context ? static_cast<std::uint32_t>(context->getResultType()) : 0;
    return 0;
}

int TQP_getResultBool(QueryContext* context, std::uint32_t* out)
{
    if (out)
        *out = context ? static_cast<std::uint32_t>(context->getBooleanResult()) : 0;
    return 0;
}

int TQP_getResultNumber(QueryContext* context, double* out)
{
    // The number is copied out, unlike the string below, so it stays good after the context moves
    // on.
    const double* value = context ? context->getNumberResult() : nullptr;
    if (out)
        *out = value ? *value : std::numeric_limits<double>::quiet_NaN();
    return 0;
}

int TQP_getResultString(QueryContext* context, const char** out)
{
    // The caller gets a pointer into the context's own string, not a copy, and must copy the text
    // to keep it past the next request.
    const Str* value = context ? context->getStringResult() : nullptr;
    if (out)
        *out = value ? static_cast<const char*>(*value) : "";
    return 0;
}

int TQP_getResultNodeset(QueryContext* context, Context** out)
{
    if (out)
        *out = context ? context->getNodesetResult() : nullptr;
    return 0;
}

int TQP_getNodeListLength(Context* nodes) { return nodes ? nodes->getSize() : 0; }

std::uintptr_t TQP_getNodeListItem(QueryContext* context, Context* nodes, int index)
{
    // Both ends are checked before indexing: with 3 nodes, indexes 0 to 2 pass, while -1 and 3
    // give 0.
    if (!context || !nodes || index < 0 || index >= nodes->getSize())
        return 0;
    const NodeHandle h = (*nodes)[index];
    // Own vertices (bit 0 clear) go out as their addresses.
    if (!(h & 1))
        return h;
    // A handle with bit 0 set stands for a node of the DOM handler. It is turned back into the
    // host's value with the situation's current mask bit, so changing that bit while handles are
    // in use would decode them differently.
    return decodeExternalNode(h, static_cast<std::uint32_t>(context->situation().getTQPMaskBit()));
}

int TQP_registerDOMHandler(Situation* situation, const DOMHandler* table, void* userData)
{
    if (!situation)
        return 1;
    // A refused table adds error 1; an accepted one answers whatever code the situation already
    // holds.
    if (situation->setDOMHandler(table, userData))
        return refused(*situation);
    return answer(*situation, 0);
}

int TQP_unregisterDOMHandler(Situation* situation)
{
    if (!situation)
        return 1;
    // A null table with null user data takes the registered handler away.
    situation->setDOMHandler(nullptr, nullptr);
    return answer(*situation, 0);
}

int TQP_setOptions(Situation* situation, std::uint32_t options)
{
    if (!situation)
        return 1;
    situation->setTQPOptions(options);
    return answer(*situation, 0);
}

std::uint32_t TQP_getOptions(Situation* situation) { return situation ? situation->getTQPOptions() : 0; }

int TQP_setMaskBit(Situation* situation, int bit)
{
    if (!situation)
        return 1;
    // The situation itself judges the range of bit; its refusal becomes error 1.
    if (situation->setTQPMaskBit(bit))
        return refused(*situation);
    return answer(*situation, 0);
}

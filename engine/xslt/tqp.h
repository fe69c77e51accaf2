// The flat query functions of the engine: query contexts and the
// situation's DOM settings for the host layer's query procedures.
// Functions answering int answer the situation's error code after the work
// unless said otherwise; with a null context or situation they answer 1
// (value functions null or 0). Strings are UTF-8 C strings. Node values
// are the DOM handler's values, carried with the situation's mask bit; a
// node of the engine's own trees comes back from TQP_getNodeListItem as
// the vertex's address.
#pragma once

#include <cstdint>

class Context;
class QueryContext;
class QueryExpression;
class Situation;
struct DOMHandler;

// *out is null when no context could be made (no processor): answer 1.
int TQP_createQueryContext(Situation* situation, QueryContext** out);
// Null accepted; answers 0.
int TQP_destroyQueryContext(QueryContext* context);
int TQP_addNamespaceDeclaration(QueryContext* context, const char* prefix, const char* uri);
int TQP_addVariableBinding(QueryContext* context, const char* name, QueryContext* other);
int TQP_addVariableBoolean(QueryContext* context, const char* name, int value);
int TQP_addVariableNumber(QueryContext* context, const char* name, double value);
int TQP_addVariableString(QueryContext* context, const char* name, const char* value);
int TQP_compileQuery(QueryContext* context, const char* text);
// The only one that clears the error code before it works. position is
// the offset of the node (0 for the first), size the context size.
int TQP_query(QueryContext* context, const char* text, std::uintptr_t node, int position, int size);
int TQP_queryWithExpression(QueryContext* context, QueryExpression* expression, std::uintptr_t node, int position,
                            int size);
// The compiled expression, the caller's until TQP_freeQueryExpression.
QueryExpression* TQP_retrieveQueryExpression(QueryContext* context);
// Null accepted; answers 0.
int TQP_freeQueryExpression(QueryExpression* expression);
// The result getters answer 0. Type 1 number, 2 string, 3 boolean, 4 node
// set, 0 none; without result the number is NaN and the string "". The
// string stays valid until the next request or query on the context.
int TQP_getResultType(QueryContext* context, std::uint32_t* out);
int TQP_getResultBool(QueryContext* context, std::uint32_t* out);
int TQP_getResultNumber(QueryContext* context, double* out);
int TQP_getResultString(QueryContext* context, const char** out);
int TQP_getResultNodeset(QueryContext* context, Context** out);
// The size of nodes; 0 for null.
int TQP_getNodeListLength(Context* nodes);
// The node value at index, 0 outside 0 to size - 1.
std::uintptr_t TQP_getNodeListItem(QueryContext* context, Context* nodes, int index);
// A table the situation refuses, and a mask bit above 30, report error 1.
int TQP_registerDOMHandler(Situation* situation, const DOMHandler* table, void* userData);
int TQP_unregisterDOMHandler(Situation* situation);
int TQP_setOptions(Situation* situation, std::uint32_t options);
std::uint32_t TQP_getOptions(Situation* situation);
int TQP_setMaskBit(Situation* situation, int bit);

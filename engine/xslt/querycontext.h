// QueryContext: one standalone XPath query of the host with its namespace
// declarations, variable bindings, compiled expression and result, run on
// the situation's processor over a small tree of the context's own.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/base/holder.h"
#include "engine/base/str.h"
#include "engine/tree/clist.h"
#include "engine/tree/tree.h"
#include "engine/xpath/expression.h"
#include "engine/xslt/compiledexpression.h"

class Processor;
class Situation;
class VarsList;

// The owner of query expressions: the root element of a query tree, with
// the XSLT functions and the variables of the situation's processor. A
// variable is found by its namespace URI and local name as texts when the
// expression's names come from another tree than the processor's list.
class QueryOwner : public StylesheetOwner, private VariableScope {
public:
    explicit QueryOwner(Element& root) : StylesheetOwner(root) {}
    VariableScope* variables(Situation& situation) override;

private:
    Expression* find(const QName& name) override;
    // Queries have no globals: the lookup then fails with error 46.
    int resolveGlobal(Situation&, const QName&) override { return 0; }
    Processor* processor_ = nullptr;  // set by variables() for the evaluation
};

// A query tree (empty name, not a stylesheet) with the owner over its root.
// Shared by the context and every expression made on it, so that an
// expression keeps the dictionary of its names alive.
struct QueryTree : Allocated {
    QueryTree() : tree(Str(""), 0), owner(tree.getRoot()) {}
    Tree tree;
    QueryOwner owner;
};

// A compiled query or a result: an expression whose names and namespaces
// belong to the query tree it holds.
class QueryExpression : public Allocated {
public:
    explicit QueryExpression(std::shared_ptr<QueryTree> tree)
        : tree_(std::move(tree)), expression_(&tree_->owner, EX_NONE)
    {
    }
    QueryExpression(const QueryExpression&) = delete;
    QueryExpression& operator=(const QueryExpression&) = delete;
    Expression& expression() { return expression_; }

private:
    std::shared_ptr<QueryTree> tree_;  // declared first: it outlives the expression
    Expression expression_;
};

// A node value of the host: its DOM handler's node value H, turned into
// an engine handle with the situation's mask bit. 0 is no node.
struct HostNode {
    std::uintptr_t value;
};

class QueryContext : public Allocated {
public:
    // Sets the situation's option 0x800 for as long as a context lives on
    // it; takes the situation's processor or has the situation make one.
    // processor() is null when none could be had.
    explicit QueryContext(Situation& situation);
    // The last context of the situation to go cleans the processor up,
    // clears 0x800 and deletes the processor when a context had it made.
    ~QueryContext();
    QueryContext(const QueryContext&) = delete;
    QueryContext& operator=(const QueryContext&) = delete;
    Processor* processor() const { return processor_; }

    // Declarations and bindings hold for the next query only. Answer 0, or
    // 1 after an error was reported (53: the name is bound already; 46:
    // the other context has no result).
    int addNamespaceDeclaration(const char* prefix, const char* uri);
    // Binds name to a copy of other's last result (other may be this).
    int addVariableBinding(const char* name, QueryContext& other);
    // Takes over value in every case.
    int addVariableExpression(const char* name, Expression* value);
    // A new expression of kind none on the current tree; the caller owns it.
    Expression* makeExpression();

    int compileQuery(const char* text);
    // The text evaluated at the host node with the position offset (0 for
    // the first) and size given.
    int query(const char* text, HostNode node, int position, int size);
    // For the engine's own callers: node is an engine handle (own vertices
    // included).
    int query(const char* text, NodeHandle node, int position, int size);
    // expression stays the caller's.
    int queryWithExpression(QueryExpression& expression, HostNode node, int position, int size);
    int queryWithExpression(QueryExpression& expression, NodeHandle node, int position, int size);
    // The compiled expression, now the caller's; null when there is none.
    QueryExpression* detachExpression() { return compiled_.release(); }

    // 1 number, 2 string, 3 boolean, 4 node set; 0 without result.
    int getResultType() const;
    int getBooleanResult() const;
    // Null without result. The number and the string belong to the context
    // and change with the next request or query.
    const double* getNumberResult();
    const Str* getStringResult();
    // The result's node set, or null when the result is none.
    Context* getNodesetResult() const;
    // The result's value, or null without result.
    Expression* result() const { return result_.get() ? &result_.get()->expression() : nullptr; }
    Situation& situation() const { return situation_; }

private:
    NodeHandle toHandle(HostNode node) const;
    // Evaluates expression at node into a new result on a fresh tree, then
    // makes that tree the context's.
    int run(Expression* expression, const char* text, NodeHandle node, int position, int size);
    void replaceTree(std::shared_ptr<QueryTree> tree);
    int bind(const char* name, Expression* value);

    std::shared_ptr<QueryTree> tree_;
    Holder<QueryExpression> compiled_;
    Holder<QueryExpression> result_;
    Str stringResult_;
    double numberResult_ = 0;
    Holder<VarsList> vars_;  // over tree_, made with the first binding; in the processor during a query
    Situation& situation_;
    Processor* processor_ = nullptr;
};

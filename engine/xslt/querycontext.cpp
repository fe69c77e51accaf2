// The query context: standalone queries on the situation's processor, each
// over a fresh tree of the context's own, and the processor's query set-up.
#include "engine/xslt/querycontext.h"

#include "engine/base/situation.h"
#include "engine/base/stackguard.h"
#include "engine/output/domhandler.h"
#include "engine/tree/vertex.h"
#include "engine/xslt/processor.h"
#include "engine/xslt/variables.h"

// Runs standalone queries by lending a context's tree and variable list to the processor.
// prepareForQuery swaps the list in, finishQuery deletes it and puts the processor's own back, and
// QueryRun pairs the two so that an exception undoes the swap as well. A query is compiled against
// the current tree but evaluated into a result on a fresh one, which then becomes current.
// Variables therefore serve one compile or query, and a result can be read until the next query
// starts.
void Processor::prepareForQuery(Tree& tree, Holder<VarsList>& vars)
{
    // The list is obtained before any member changes, so an allocation that throws leaves the
    // processor and vars as they were.
    Holder<VarsList> mine(vars.get() ? vars.release() : new VarsList(tree));
    VarsList* before = vars_.release();
    vars_.assign(mine.release(), true);
    // The caller's holder keeps the processor's former list, which may be null, until finishQuery
    // moves it back.
    vars.assign(before, true);
    sourceTree_ = nullptr;
    stylesheetTree_ = &tree;
    queryFlag_ = 1;
}

void Processor::finishQuery(Holder<VarsList>& vars)
{
    // Every binding goes with the list; nothing is allocated here, so that
    // the undoing of a query that threw cannot throw again.
    Holder<VarsList> mine(vars_.release());
    vars_.assign(vars.release(), true);
    stylesheetTree_ = nullptr;
    queryFlag_ = 0;
}

namespace {

// The processor's query set-up for one operation, undone however it ends.
class QueryRun {
public:
    // If prepareForQuery throws, the destructor does not run, so finishQuery only undoes a swap
    // that took place.
    QueryRun(Processor& processor, Tree& tree, Holder<VarsList>& vars) : processor_(processor), vars_(vars)
    {
        processor_.prepareForQuery(tree, vars_);
    }
    ~QueryRun() { processor_.finishQuery(vars_); }
    QueryRun(const QueryRun&) = delete;
    QueryRun& operator=(const QueryRun&) = delete;

private:
    Processor& processor_;
    Holder<VarsList>& vars_;
};

std::shared_ptr<QueryTree> newQueryTree() { return std::shared_ptr<QueryTree>(new QueryTree); }

}  // namespace

VariableScope* QueryOwner::variables(Situation& situation)
{
    // Looked up again at each call. find uses processor_ without a check, so it may be called only
    // after this method has answered non-null.
    processor_ = situation.getProcessor();
    return processor_ && processor_->variables() ? this : nullptr;
}

Expression* QueryOwner::find(const QName& name) { return processor_->getVariable(name, dictionary()); }

QueryContext::QueryContext(Situation& situation) : tree_(newQueryTree()), situation_(situation)
{
    // The contexts of one situation share its flag and its processor; the count tells the
    // destructor which of them is the last.
    ++situation_.queryContextCount();
    situation_.setFlag(SITUATION_QUERY_CONTEXT);
    processor_ = situation_.getProcessor();
    if (!processor_) {
        Processor* made = nullptr;
        situation_.createProcessor(&made);
        if (made) {
            processor_ = made;
            // Records that the processor was made for queries, so that the last context deletes
            // it; one that was there before is only cleaned up.
            situation_.queryProcessorOwned() = 1;
        }
    }
}

QueryContext::~QueryContext()
{
    compiled_.reset();
    result_.reset();
    // The list was made over a reference to the tree, so it goes before the tree is let go.
    vars_.reset();
    tree_.reset();
    if (--situation_.queryContextCount() > 0)
        return;
    situation_.clearFlag(SITUATION_QUERY_CONTEXT);
    if (!processor_)
        return;
    processor_->cleanupAfterRun(nullptr);
    if (situation_.queryProcessorOwned()) {
        situation_.queryProcessorOwned() = 0;
        // The situation may point at a different processor by now, so its pointer is dropped only
        // if it is this one, and before the object is deleted.
        if (situation_.getProcessor() == processor_)
            situation_.forgetProcessor();
        deleteOwned(processor_);
    }
}

// The declaration is put on the current tree, which run replaces, so it holds for the next query
// only and has to be made again for a later one. A null uri is declared as the empty string.
int QueryContext::addNamespaceDeclaration(const char* prefix, const char* uri)
{
    Tree& tree = tree_->tree;
    RootNode& root = tree.getRoot();
    // The default namespace has no prefix id.
    const NameId prefixId = prefix && *prefix ? tree.cstrToId(prefix) : kNoNameId;
    NmSpace* node = new (tree.getArena()) NmSpace(tree, prefixId, tree.cstrToId(uri ? uri : ""), 1, 1);
    node->parent = &root;
    root.declaredNamespaces().append(node);
    return 0;
}

Expression* QueryContext::makeExpression() { return new Expression(&tree_->owner, EX_NONE); }

int QueryContext::bind(const char* name, Expression* value)
{
    // Taken over at once, so that value is deleted when the name does not resolve.
    Holder<Expression> held(value);
    QName qname;
    if (tree_->tree.getRoot().resolveQName(situation_, qname, Str(name ? name : ""), 1))
        return 1;
    if (!vars_.get())
        vars_.assign(new VarsList(tree_->tree), true);
    return vars_->addBinding(situation_, qname, held.release(), 1);
}

int QueryContext::addVariableExpression(const char* name, Expression* value) { return bind(name, value); }

int QueryContext::addVariableBinding(const char* name, QueryContext& other)
{
    // The value is copied now: the other context's result goes with its next query.
    const Expression* from = other.result();
    Holder<Expression> value(makeExpression());
    Context* nodes = from ? from->getNodeSet() : nullptr;
    if (from && from->type == VT_NUMBER)
        value.get()->setNumber(from->numberValue());
    else if (from && from->type == VT_STRING && from->stringValue())
        value.get()->setString(*from->stringValue());
    else if (from && from->type == VT_BOOLEAN)
        value.get()->setBoolean(from->booleanValue());
    else if (nodes)
        value.get()->setNodeSet(nodes->copy());
    else {
        // Reached when the other context has no result, for instance after a failed query, or one
        // that fits no branch above; nothing is bound then.
        tree_->owner.report(situation_, MT_ERROR, XE_VARIABLE_NOT_FOUND, Str(name ? name : ""), Str());
        return 1;
    }
    return bind(name, value.release());
}

int QueryContext::compileQuery(const char* text)
{
    compiled_.reset();
    if (!processor_)
        return 1;
    compiled_.assign(new QueryExpression(tree_), true);
    int failed;
    {
        StackLimitScope stack(situation_);
        // The end of this block deletes the variable list, so bindings made before a compile are
        // gone afterwards, whether it succeeds or not. The tree and its namespace declarations
        // stay.
        QueryRun run(*processor_, tree_->tree, vars_);
        failed = compiled_.get()->expression().parse(situation_, Str(text ? text : ""), 0);
    }
    if (failed)
        compiled_.reset();
    return failed;
}

// Only the HostNode overloads come through here; the NodeHandle ones pass their node on as it is.
NodeHandle QueryContext::toHandle(HostNode node) const
{
    return encodeExternalNode(node.value, static_cast<std::uint32_t>(situation_.getTQPMaskBit()));
}

int QueryContext::query(const char* text, HostNode node, int position, int size)
{
    return run(nullptr, text, toHandle(node), position, size);
}

int QueryContext::query(const char* text, NodeHandle node, int position, int size)
{
    return run(nullptr, text, node, position, size);
}

int QueryContext::queryWithExpression(QueryExpression& expression, HostNode node, int position, int size)
{
    return run(&expression.expression(), nullptr, toHandle(node), position, size);
}

int QueryContext::queryWithExpression(QueryExpression& expression, NodeHandle node, int position, int size)
{
    return run(&expression.expression(), nullptr, node, position, size);
}

void QueryContext::replaceTree(std::shared_ptr<QueryTree> tree)
{
    tree_ = std::move(tree);
    // The list belongs to the tree just replaced and cannot serve the new one.
    vars_.reset();
}

int QueryContext::run(Expression* expression, const char* text, NodeHandle node, int position, int size)
{
    // Earlier results are cleared before the processor check, so that a refused query does not
    // leave an old answer readable.
    compiled_.reset();
    result_.reset();
    stringResult_.empty();
    numberResult_ = 0;
    if (!processor_)
        return 1;
    std::shared_ptr<QueryTree> next = newQueryTree();
    // The result is placed on the next tree, so it stays usable when the tree the query was
    // compiled on is replaced below.
    result_.assign(new QueryExpression(next), true);
    int failed;
    {
        StackLimitScope stack(situation_);
        QueryRun run(*processor_, tree_->tree, vars_);
        // A null expression means that text is to be compiled first; a precompiled one goes
        // straight to evaluation and text is not read.
        if (!expression) {
            compiled_.assign(new QueryExpression(tree_), true);
            expression = &compiled_.get()->expression();
            failed = expression->parse(situation_, Str(text ? text : ""), 0);
        } else
            failed = 0;
        if (!failed) {
            Context context(node);
            // The context holds the one node, while position and size come from the caller: 2 and
            // 5 present it as the second of five.
            context.setVirtualPosition(node, position, size);
            failed = expression->evaluate(situation_, result_.get()->expression(), context, 0);
        }
        compiled_.reset();
    }
    if (failed)
        result_.reset();
    // Done after a failure too, so the next query starts without the declarations and variables of
    // this one.
    replaceTree(std::move(next));
    return failed;
}

// 0 stands both for no result and for a type outside the four, so it also follows a failed query.
int QueryContext::getResultType() const
{
    const Expression* r = result();
    if (!r)
        return 0;
    switch (r->type) {
    case VT_NUMBER:
        return 1;
    case VT_STRING:
        return 2;
    case VT_BOOLEAN:
        return 3;
    case VT_NODESET:
        return 4;
    default:
        return 0;
    }
}

int QueryContext::getBooleanResult() const
{
    const Expression* r = result();
    // A missing result reads as false; getResultType tells the two apart.
    return r && r->toBoolean() ? 1 : 0;
}

const double* QueryContext::getNumberResult()
{
    const Expression* r = result();
    if (!r)
        return nullptr;
    Number n;
    r->toNumber(situation_, n);
    numberResult_ = n;
    // Points into the context: a later call overwrites the number and the next query sets it to 0,
    // so a caller that needs it longer copies it.
    return &numberResult_;
}

const Str* QueryContext::getStringResult()
{
    const Expression* r = result();
    if (!r)
        return nullptr;
    // Converted into a member for the same reason as the number: the pointer stays usable after
    // the return, until the next query empties the string.
    r->toString(situation_, stringResult_);
    return &stringResult_;
}

Context* QueryContext::getNodesetResult() const
{
    const Expression* r = result();
    // Passed on without a copy, so the node set has to be used before the next query resets
    // result_.
    return r ? r->getNodeSet() : nullptr;
}

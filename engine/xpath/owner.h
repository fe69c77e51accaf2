// The owner of a compiled expression: the element whose namespaces resolve
// the expression's prefixes, whose tree's dictionary holds its names and at
// which its errors are reported; and NamespaceOwner, a stand-alone owner with
// its own dictionary and prefix bindings for queries outside a stylesheet.
#pragma once

#include <cstdint>

#include "engine/base/arena.h"
#include "engine/base/hashtable.h"
#include "engine/base/list.h"
#include "engine/base/names.h"
#include "engine/base/str.h"

class Context;
class Element;
class Expression;
class Situation;

// The variables an expression can see.
class VariableScope {
public:
    virtual ~VariableScope() = default;
    // The bound value of the variable with that uri and local name, or null.
    virtual Expression* find(const QName& name) = 0;
    // Evaluates the global variable or parameter of that name on demand;
    // 0 (the lookup is then repeated), or 1 after an error was reported.
    virtual int resolveGlobal(Situation& situation, const QName& name) = 0;
};

// The functions that XSLT adds to XPath (document() to element-available(),
// current() excepted), run by the layer above over evaluated arguments.
class XsltFunctionHost {
public:
    virtual ~XsltFunctionHost() = default;
    // call is the function node (its kind says which function; its owner
    // resolves names and places messages); result takes the value. 0, or 1
    // after an error was reported.
    virtual int callXsltFunction(Situation& situation, const Expression& call, Expression& result,
                                 PList<Expression*>& arguments, Context& context) = 0;
};

class ExpressionOwner {
public:
    virtual ~ExpressionOwner() = default;

    // The dictionary in which the expression's names are interned.
    virtual HashTable& dictionary() = 0;
    // Resolves prefix:local (or local alone) without the default namespace:
    // an unprefixed name has no namespace URI. 0, or 1 after error 24 (an
    // unbound prefix) or 25 (a second colon) was reported at the owner.
    virtual int resolveQName(Situation& situation, QName& out, const Str& name) = 0;
    // Reports a message placed at the owner.
    virtual void report(Situation& situation, int type, int code, const Str& arg1, const Str& arg2) = 0;
    // The variables in scope for an evaluation in that situation; null when there are none.
    virtual VariableScope* variables(Situation& situation) = 0;
    // The XSLT functions for an evaluation in that situation; null where
    // there are none (they then answer error 51).
    virtual XsltFunctionHost* xsltFunctions(Situation&) { return nullptr; }
};

// An owner over a stylesheet element (or the root element of a query's
// tree): its tree's dictionary, its namespaces and its place for messages.
// No variables are in scope until a processor provides them.
class ElementOwner : public Allocated, public ExpressionOwner {
public:
    explicit ElementOwner(Element& element) : element_(element) {}
    HashTable& dictionary() override;
    int resolveQName(Situation& situation, QName& out, const Str& name) override;
    void report(Situation& situation, int type, int code, const Str& arg1, const Str& arg2) override;
    VariableScope* variables(Situation&) override { return nullptr; }
    Element& element() const { return element_; }

private:
    Element& element_;
};

// Owns an arena and a dictionary; prefixes are bound with bind. The prefix
// "xml" is bound to the XML namespace from the start. Messages are placed at
// "XPath query", line 0, column 0.
class NamespaceOwner : public Allocated, public ExpressionOwner, public VariableScope {
public:
    NamespaceOwner();
    NamespaceOwner(const NamespaceOwner&) = delete;
    NamespaceOwner& operator=(const NamespaceOwner&) = delete;

    // Binds prefix (not empty) to uri; a later binding of a prefix replaces
    // the earlier one.
    void bind(const char* prefix, const char* uri);
    // Binds the variable named by the QName text to value (owned); 0, or 1
    // after a name error was reported. A later binding replaces the earlier.
    int bindVariable(Situation& situation, const char* name, Expression* value);
    ~NamespaceOwner() override;

    HashTable& dictionary() override { return dictionary_; }
    int resolveQName(Situation& situation, QName& out, const Str& name) override;
    void report(Situation& situation, int type, int code, const Str& arg1, const Str& arg2) override;
    VariableScope* variables(Situation&) override { return this; }
    Expression* find(const QName& name) override;
    // No globals to evaluate: the lookup simply fails.
    int resolveGlobal(Situation&, const QName&) override { return 0; }

private:
    struct Binding {
        NameId prefix;
        NameId uri;
    };
    QuenArena arena_;
    HashTable dictionary_;
    List<Binding> bindings_;
    struct Variable {
        QName name;
        Expression* value;
    };
    List<Variable> variables_;
};

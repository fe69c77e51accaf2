// Shared pieces of the XPath tests: a recording situation with an owner that
// binds the prefix ns, a compact text form of parsed expression trees, and
// evaluation and pattern matching with their results as text.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "engine/base/holder.h"
#include "engine/tree/domprovider.h"
#include "engine/xpath/expression.h"
#include "engine/xpath/owner.h"
#include "engine/xpath/tokenizer.h"
#include "tests/support/recording_situation.h"
#include "tests/support/test_memory.h"

// An expression or pattern and its expected answer in the form of evalAt or matching.
struct EvalCase {
    const char* text;
    const char* expected;
};

// The helpers return text, so a test compares one string and a failure shows the whole answer.
// parsed, evalAt and matching clear the messages first, so an error they report is their own.
class XPathTest : public ::testing::Test {
protected:
    XPathTest() { owner.bind("ns", "urn:ns"); }

    std::string nameText(NameId id)
    {
        const Str* s = owner.dictionary().find(id);
        return s ? std::string(static_cast<const char*>(*s), static_cast<std::size_t>(s->length())) : "?";
    }
    // {uri}local, or local without a namespace.
    std::string qnameText(const QName& q)
    {
        // With ns bound to urn:ns, the name ns:a comes out as {urn:ns}a.
        std::string uri = q.uri == kNoNameId ? "" : "{" + nameText(q.uri) + "}";
        return uri + nameText(q.local);
    }

    // Operators by kind, then functions by their names.
    std::string dump(const Expression& e)
    {
        // Indexed by kind minus EX_OR, so the order must be that of the kinds from EX_OR to
        // EX_UNION.
        static const char* const ops[] = {"or", "and", "=", "!=", "<", "<=", ">", ">=", "+", "-", "*", "div", "mod", "neg", "|"};
        std::string out;
        switch (e.kind) {
        case EX_ATOM:
            if (e.type == VT_NUMBER) {
                char buffer[kNumberTextRoom];
                Number(e.numberValue()).toText(buffer);
                return buffer;
            }
            if (e.type == VT_STRING)
                return "'" + std::string(static_cast<const char*>(*e.stringValue())) + "'";
            return e.booleanValue() ? "true" : "false";
        case EX_VARIABLE:
            return "$" + qnameText(*e.qname());
        case EX_STEP: {
            const LocationStep& s = *e.step;
            out = s.axis == AXIS_ROOT ? "root" : kAxisNames[s.axis];
            out += "::";
            if (s.nodeTest == NT_NAME)
                out += qnameText(s.name);
            else
                out += std::string(kNodeTestNames[s.nodeTest]) + "(" + std::string(static_cast<const char*>(s.literal)) + ")";
            // A step returns after its predicates, without the argument loop and closing
            // parenthesis that the kinds below share.
            for (int i = 0; i < s.predicates.count(); ++i)
                out += "[" + predicate(*s.predicates[i]) + "]";
            return out;
        }
        case EX_PATH:
            out = "(path";
            break;
        case EX_FILTER:
            out = e.hasPath ? "(filter/" : "(filter";
            break;
        case EX_EXTENSION:
            out = "(ext " + qnameText(*e.qname());
            break;
        case EX_NONE:
            out = "(none";
            break;
        default:
            // Operators and functions are two ranges of kind, each turned into a table index by
            // subtracting its first member. A kind outside both prints its number, so it shows up
            // in the failed comparison.
            if (e.kind >= EX_OR && e.kind <= EX_UNION)
                out = std::string("(") + ops[e.kind - EX_OR];
            else if (e.kind >= EXF_LAST && e.kind < EXF_UNKNOWN)
                out = std::string("(") + kFunctionTable[e.kind - EXF_LAST].name;
            else
                out = "(kind" + std::to_string(e.kind);
        }
        // Arguments are dumped recursively, so a plus node over the numbers 1 and 2 becomes (+ 1
        // 2).
        for (int i = 0; i < e.args.count(); ++i)
            out += " " + dump(*e.args[i]);
        return out + ")";
    }
    // A step predicate, with its bounds and last() mark when positional.
    std::string predicate(const Expression& p)
    {
        std::string out = dump(p);
        // Zero in both fields prints nothing; one nonzero bound is enough to show the pair, so 2
        // and 3 add {2,3}.
        if (p.positionFrom || p.positionTo)
            out += " {" + std::to_string(p.positionFrom) + "," + std::to_string(p.positionTo) + "}";
        if (p.usesLast)
            out += " last";
        return out;
    }

    // The tree of a successful parse, or "error CODE ARG" after a failed one.
    std::string parsed(const char* text, int pattern = 0)
    {
        situation.messages.clear();
        Expression e(&owner, EX_NONE);
        if (e.parse(situation, Str(text), pattern)) {
            // back() on an empty list is undefined, so a failure that recorded nothing gets its
            // own text.
            if (situation.messages.empty())
                return "failed without message";
            const RecordedMessage& m = situation.messages.back();
            return "error " + std::to_string(m.code) + (m.arg1.empty() ? "" : " " + m.arg1);
        }
        return situation.messages.empty() ? dump(e) : "message after success";
    }

    // One node: element name, @name, text:value, cdata:value, comment, pi:target, / or ns:prefix.
    std::string describe(NodeHandle h)
    {
        DOMProvider& p = domProviderOf(situation);
        DStr value;
        p.appendStringValue(h, value);
        std::string v = std::string(static_cast<const char*>(value), static_cast<std::size_t>(value.length()));
        char* name = p.getNodeName(h);
        // The name is copied before freeName gives it back; the pointer must not be read after
        // that.
        std::string n = name ? name : "";
        p.freeName(h, name);
        switch (p.getNodeType(h)) {
        case DOM_DOCUMENT:
            return "/";
        case DOM_ELEMENT:
            // Only elements named x show their string value, as in x(a), so a test can tell
            // several of them apart.
            return n + (n == "x" ? "(" + v + ")" : "");
        case DOM_ATTRIBUTE:
            return "@" + n + "=" + v;
        case DOM_TEXT:
            return "text:" + v;
        case DOM_CDATA:
            return "cdata:" + v;
        case DOM_COMMENT:
            return "comment";
        case DOM_PI:
            return "pi:" + n;
        case DOM_NAMESPACE:
            return "ns:" + n;
        default:
            return "?";
        }
    }

    // The value as text ("[...]" lists a node set), or "error CODE ARG".
    std::string evalAt(const char* text, NodeHandle at, int position = 0, int size = 1)
    {
        situation.messages.clear();
        Expression e(&owner, EX_NONE);
        if (e.parse(situation, Str(text), 0))
            return "parse " + lastError();
        Context context(at);
        // The context repeats one node size times, so position() and last() can be tested without
        // a real list. position counts from zero: 1 with a size of 3 is the second of three.
        for (int i = 0; i < size; ++i)
            context.append(at);
        context.setPosition(position);
        Expression result(&owner, EX_NONE);
        if (e.evaluate(situation, result, context, 0))
            return lastError();
        if (result.type == VT_NODESET) {
            std::string out = "[";
            const Context& nodes = *result.getNodeSet();
            // Nodes are listed in the order the result holds them, so a wrong order or a duplicate
            // fails the comparison. An empty set gives [].
            for (int i = 0; i < nodes.getSize(); ++i)
                out += (i ? " " : "") + describe(nodes[i]);
            return out + "]";
        }
        Str value;
        result.toString(situation, value);
        // A mark shows the type: ?true is a boolean, 'true' a string, and a bare 998 a number.
        return std::string(result.type == VT_BOOLEAN ? "?" : result.type == VT_STRING ? "'" : "") +
               std::string(static_cast<const char*>(value), static_cast<std::size_t>(value.length())) +
               (result.type == VT_STRING ? "'" : "");
    }
    std::string lastError()
    {
        if (situation.messages.empty())
            return "error without message";
        const RecordedMessage& m = situation.messages.back();
        return "error " + std::to_string(m.code) + (m.arg1.empty() ? "" : " " + m.arg1);
    }

    // Every node under root (namespace nodes aside) that matches the pattern.
    std::string matching(const char* text, NodeHandle root)
    {
        situation.messages.clear();
        Expression all(&owner, EX_NONE), pattern(&owner, EX_NONE);
        // The first expression collects the candidates: the root, the nodes below it and the
        // attributes. The last argument, 1, makes the second parse read text as a pattern.
        if (all.parse(situation, Str("/ | //node() | //@*"), 0) || pattern.parse(situation, Str(text), 1))
            return "parse " + lastError();
        Context start(root);
        start.append(root);
        Context* nodes;
        if (all.createContext(situation, nodes, start, -1, 0))
            return lastError();
        // nodes has no value until createContext succeeds, so the holder takes it only here. From
        // then on each return, also the error return in the loop, releases the list.
        Holder<Context> held(nodes);
        std::string out = "[";
        int found = 0;
        for (int i = 0; i < nodes->getSize(); ++i) {
            // matchesPattern is given the whole context and tests the node at its current
            // position, so the position has to move first.
            nodes->setPosition(i);
            bool matched;
            if (pattern.matchesPattern(situation, *nodes, matched, 0))
                return lastError();
            // The blank depends on the matches so far and not on i, since the first nodes may not
            // match.
            if (matched)
                out += (found++ ? " " : "") + describe((*nodes)[i]);
        }
        return out + "]";
    }

    // Members are destroyed in reverse order, so memory also outlasts the others.
    TestMemory memory;  // first: every other member allocates through it
    RecordingSituation situation;
    NamespaceOwner owner;
};

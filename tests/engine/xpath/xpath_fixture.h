// Shared pieces of the XPath tests: a recording situation with an owner that
// binds the prefix ns, and a compact text form of parsed expression trees.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "engine/xpath/expression.h"
#include "engine/xpath/owner.h"
#include "engine/xpath/tokenizer.h"
#include "tests/support/recording_situation.h"
#include "tests/support/test_memory.h"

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
        std::string uri = q.uri == kNoNameId ? "" : "{" + nameText(q.uri) + "}";
        return uri + nameText(q.local);
    }

    // Operators by kind, then functions by their names.
    std::string dump(const Expression& e)
    {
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
            if (e.kind >= EX_OR && e.kind <= EX_UNION)
                out = std::string("(") + ops[e.kind - EX_OR];
            else if (e.kind >= EXF_LAST && e.kind < EXF_UNKNOWN)
                out = std::string("(") + kFunctionTable[e.kind - EXF_LAST].name;
            else
                out = "(kind" + std::to_string(e.kind);
        }
        for (int i = 0; i < e.args.count(); ++i)
            out += " " + dump(*e.args[i]);
        return out + ")";
    }
    // A step predicate, with its bounds and last() mark when positional.
    std::string predicate(const Expression& p)
    {
        std::string out = dump(p);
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
            if (situation.messages.empty())
                return "failed without message";
            const RecordedMessage& m = situation.messages.back();
            return "error " + std::to_string(m.code) + (m.arg1.empty() ? "" : " " + m.arg1);
        }
        return situation.messages.empty() ? dump(e) : "message after success";
    }

    TestMemory memory;  // first: every other member allocates through it
    RecordingSituation situation;
    NamespaceOwner owner;
};

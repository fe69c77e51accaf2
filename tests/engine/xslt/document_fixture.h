// Shared pieces of the keys, numbering and sorting tests: documents parsed
// from text by the tree builder, expressions and patterns compiled at a
// stand-alone owner, nodes picked by XPath, and nodes described as text.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/base/holder.h"
#include "engine/tree/domprovider.h"
#include "engine/tree/tree.h"
#include "engine/tree/treebuilder.h"
#include "engine/xpath/expression.h"
#include "engine/xpath/owner.h"
#include "tests/support/memory_dataline.h"
#include "tests/support/recording_situation.h"

class DocumentTest : public ::testing::Test {
protected:
    // A tree of the text, named name; the test keeps it.
    Tree& parse(const std::string& text, const char* name = "doc.xml")
    {
        situation.clearErrorCode();  // a test may parse after an expected error
        trees.push_back(std::make_unique<Tree>(Str(name), 0));
        MemoryDataLine line(name, text);
        TreeBuilder builder(situation);
        EXPECT_EQ(builder.parseDataLine(situation, trees.back().get(), &line, nullptr), 0) << text;
        return *trees.back();
    }
    static NodeHandle root(Tree& tree) { return reinterpret_cast<NodeHandle>(&tree.getRoot()); }

    // A compiled expression (pattern set: a pattern) that the test keeps.
    Expression* compile(const char* text, int pattern = 0)
    {
        expressions.push_back(std::make_unique<Expression>(&owner, EX_NONE));
        EXPECT_EQ(expressions.back()->parse(situation, Str(text), pattern), 0) << text;
        return expressions.back().get();
    }

    // The nodes of an expression evaluated at node, in the answer's order.
    std::vector<NodeHandle> select(const char* text, NodeHandle at)
    {
        Expression& e = *compile(text);
        Context context(at);
        context.append(at);
        Expression result(&owner, EX_NONE);
        std::vector<NodeHandle> nodes;
        EXPECT_EQ(e.evaluate(situation, result, context, 0), 0) << text;
        const Context* set = result.getNodeSet();
        EXPECT_TRUE(set) << text;
        for (int i = 0; set && i < set->getSize(); ++i)
            nodes.push_back((*set)[i]);
        return nodes;
    }
    NodeHandle one(const char* text, NodeHandle at)
    {
        std::vector<NodeHandle> nodes = select(text, at);
        EXPECT_EQ(nodes.size(), 1u) << text;
        return nodes.empty() ? 0 : nodes[0];
    }

    // An element as name, or name#id when it has an id attribute; other nodes by kind.
    std::string describe(NodeHandle h)
    {
        DOMProvider& p = domProviderOf(situation);
        char* name = p.getNodeName(h);
        std::string n = name ? name : "";
        p.freeName(h, name);
        if (p.getNodeType(h) != DOM_ELEMENT)
            return n.empty() ? "node" : n;
        for (int i = 0; i < p.getAttributeCount(h); ++i) {
            NodeHandle a = p.getAttributeNo(h, i);
            char* an = p.getNodeName(a);
            const bool isId = an && std::string(an) == "id";
            p.freeName(a, an);
            if (isId) {
                const char* v = p.getNodeValue(a);
                n += "#" + std::string(v ? v : "");
                p.freeValue(a, v);
            }
        }
        return n;
    }
    std::string describe(const Context& nodes)
    {
        std::string out;
        for (int i = 0; i < nodes.getSize(); ++i)
            out += (i ? " " : "") + describe(nodes[i]);
        return out;
    }

    std::string lastError()
    {
        if (situation.messages.empty())
            return "no message";
        const RecordedMessage& m = situation.messages.back();
        return "error " + std::to_string(m.code) + (m.arg1.empty() ? "" : " " + m.arg1);
    }

    RecordingSituation situation;
    NamespaceOwner owner;
    std::vector<std::unique_ptr<Expression>> expressions;
    std::vector<std::unique_ptr<Tree>> trees;
};

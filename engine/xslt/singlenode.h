// A context that holds one node at a time, reused node after node, so that
// pattern tests and evaluations made per node allocate nothing.
#pragma once

#include "engine/tree/clist.h"

class SingleNodeContext {
public:
    // The context holding only node, positioned at it, with current as its
    // XSLT current node. A list that an evaluation kept a share of is
    // copied before it changes, so such a share keeps its node.
    Context& at(NodeHandle node, NodeHandle current)
    {
        if (!context_.isEmpty())
            context_.removeLast();
        context_.append(node);
        context_.setCurrentNode(current);
        return context_;
    }

private:
    Context context_;
};

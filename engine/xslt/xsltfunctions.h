// The XSLT functions of XPath expressions in stylesheets: document(), key(),
// format-number(), unparsed-entity-uri(), generate-id(), system-property(),
// function-available() and element-available(), reached through the owner
// of each compiled stylesheet expression.
#pragma once

#include "engine/tree/clist.h"
#include "engine/xpath/owner.h"

class XsltFunctions : public XsltFunctionHost {
public:
    // The one instance; it holds no state (the run's state is the situation's processor).
    static XsltFunctions& instance();
    int callXsltFunction(Situation& situation, const Expression& call, Expression& result,
                         PList<Expression*>& arguments, Context& context) override;
};

// The text of generate-id() for node: "i__", for a vertex of an own tree its
// type letter, "_" and eight letters of its stamp, then "_" and the letters
// of its tree's number unless that is 0 (the main source tree), then for a
// namespace node "_" and the letters of its index in its element's list; for
// a host node sixteen letters of the whole handle. Letters are "a" plus each
// group of four bits, the most significant group first.
void generateId(NodeHandle node, Str& out);
// The same text written at out, which has kGenerateIdRoom bytes (not
// terminated); answers its length.
constexpr int kGenerateIdRoom = 48;
int generateIdText(NodeHandle node, char* out);

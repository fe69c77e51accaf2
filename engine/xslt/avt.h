// Compiling a stylesheet attribute's value into the expression its attribute
// holds: a whole expression, a pattern, or an attribute value template.
#pragma once

class Attribute;
class Situation;

// Compiles the attribute's value (UTF-8) into a new expression owned by the
// attribute (its names resolve at the attribute's element). With isTemplate
// set the value is an attribute value template: literal parts become atoms
// ("{{" and "}}" stand for single braces), each "{...}" an expression;
// otherwise the value is parsed whole, as a pattern when kind is AK_PATTERN.
// 0, or 1 after the parser reported; a failed whole value stays in the slot.
int compileExpression(Situation& situation, Attribute& attribute, int isTemplate, int kind);

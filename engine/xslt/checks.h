// The checks of an XSLT element while its stylesheet is built: attributes
// (compiling every value that is not literal), place at the top level, and
// children at its end. Each answers 0, or 1 after an error placed at the element.
#pragma once

class Situation;
class XSLElement;

// Every attribute against the element's rule row, compiling the values that
// are not literal; then the required count (error 8, or 80 while the
// situation's simplified-stylesheet flag is set; the flag is cleared).
int checkAttributes(Situation& situation, XSLElement& element);
// Error 30 for a top-level-only element outside the top level.
int checkToplevel(Situation& situation, XSLElement& element);
// The element's content: emptiness, leading children, then every other child.
int validateChildren(Situation& situation, XSLElement& element);

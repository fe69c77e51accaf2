// The instruction executor: XSLElement execution (the frame every
// instruction runs in and the operation it selects), the fallback of an
// element, its use-attribute-sets, and the unbinding of the variables an
// element's children bound. The tree layer reaches these through the
// stylesheet hooks; each uses the situation's processor.
#pragma once

class Context;
class Element;
class Situation;
class XSLElement;

// The frame and the operation of one XSLT instruction. 0, or 1 after an error.
int executeInstruction(Situation& situation, XSLElement& element, Context& context, int resolvingGlobals);
// Runs every xsl:fallback child of element (each at a variable level of its
// own); ran becomes 1 when there was one, else stays. 0, or 1.
int runFallback(Situation& situation, Element& element, Context& context, int resolvingGlobals, int& ran);
// The attribute sets of element's use-attribute-sets, in order, seeing only
// global variables. 0, or 1.
int executeAttributeSets(Situation& situation, Element& element, Context& context, int resolvingGlobals);

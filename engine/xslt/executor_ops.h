// The operations of the instruction executor, by group, for the dispatch
// in executor.cpp; each runs inside the instruction's frame and answers 0,
// or 1 after an error.
#pragma once

#include "engine/base/names.h"
#include "engine/base/str.h"

class Context;
class Element;
class OutputterObj;
class Processor;
class Situation;
class XSLElement;

// The run's processor, whose variables are then there too (error 1 at the
// element when there is no run).
Processor* processorFor(Situation& situation, Element& element);
// The processor's current outputter (error 1 at the element when none).
OutputterObj* outputterFor(Situation& situation, Element& element);
// The literal name attribute (code) of element, which must be a QName
// (error 100), resolved at element (with the default namespace when
// useDefault). 0, or 1. A name resolved by the element's own namespaces is
// kept with the element and answered from there on; errors are found anew.
int resolveNameAttribute(Situation& situation, XSLElement& element, int code, QName& out, int useDefault = 0);
// Reports error 100 for text at element; answers 1.
int reportInvalidQName(Situation& situation, Element& element, const Str& text);
// The attribute with that code evaluated as a string at context (its
// literal text when uncompiled); present tells whether there is one.
int evaluateAttribute(Situation& situation, Element& element, int code, Context& context, int resolvingGlobals,
                      Str& out, bool& present);

// Sorts selected by the xsl:sort children of element, read at context.
int sortSelection(Situation& situation, XSLElement& element, Context& context, int resolvingGlobals,
                  Context& selected);

// executor_flow.cpp
int executeApplyTemplates(Situation&, XSLElement&, Context&, int resolvingGlobals);
int executeCallTemplate(Situation&, XSLElement&, Context&, int resolvingGlobals);
int executeChoose(Situation&, XSLElement&, Context&, int resolvingGlobals);
int executeForEach(Situation&, XSLElement&, Context&, int resolvingGlobals);
// ran tells whether the body ran.
int executeIf(Situation&, XSLElement&, Context&, int resolvingGlobals, int& ran);
int executeStylesheet(Situation&, XSLElement&, Context&, int resolvingGlobals);
int executeTemplate(Situation&, XSLElement&, Context&, int resolvingGlobals);
int executeForwardCompatible(Situation&, XSLElement&, Context&, int resolvingGlobals);

// executor_output.cpp
int executeAttribute(Situation&, XSLElement&, Context&, int resolvingGlobals);
int executeElement(Situation&, XSLElement&, Context&, int resolvingGlobals);
int executeCopy(Situation&, XSLElement&, Context&, int resolvingGlobals);
int executeCopyOf(Situation&, XSLElement&, Context&, int resolvingGlobals);
int executeComment(Situation&, XSLElement&, Context&, int resolvingGlobals);
int executeProcessingInstruction(Situation&, XSLElement&, Context&, int resolvingGlobals);
int executeText(Situation&, XSLElement&, Context&, int resolvingGlobals);
int executeValueOf(Situation&, XSLElement&, Context&, int resolvingGlobals);
int executeMessage(Situation&, XSLElement&, Context&, int resolvingGlobals);
int executeNumber(Situation&, XSLElement&, Context&, int resolvingGlobals);

// executor_bind.cpp
int executeBinding(Situation&, XSLElement&, Context&, int resolvingGlobals);
int executeKey(Situation&, XSLElement&, Context&, int resolvingGlobals);
int executeDecimalFormat(Situation&, XSLElement&, Context&, int resolvingGlobals);

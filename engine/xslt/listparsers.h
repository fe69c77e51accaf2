// The parsers of the whitespace-separated lists of stylesheet attributes:
// use-attribute-sets, the elements of xsl:strip-space and
// xsl:preserve-space, and exclude-result-prefixes and
// extension-element-prefixes.
#pragma once

#include "engine/base/names.h"
#include "engine/base/str.h"

class Element;
class Situation;
class Tree;

// The value, or the text of two quotation marks when it is empty (the form
// of an empty value in messages).
Str valueForMessage(const Str& value);

// Fills the element's list of set names from its use-attribute-sets
// attribute (an xsl:use-attribute-sets on a literal result element); nothing
// without one. Error 100 for a token that is no QName or a list without any.
int parseUseAttributeSets(Situation& situation, Element& element);
// Appends the name tests of value ("*", "prefix:*" or a QName), resolved at
// the element without the default namespace, to list. Error 100 for a bad
// token or a list without any.
int parseSpaceNames(Situation& situation, Element& element, const Str& value, SpaceNameList& list);
// Appends the namespaces bound to the prefixes of value ("#default" for the
// default namespace) in the innermost prefix scope to the current module's
// excluded namespaces, and for extension-element-prefixes (code 12) also to
// its extension namespaces. Error 100 for a bad token or an empty list, 72
// for an unbound prefix; messages go where the situation's place stands.
int parsePrefixList(Situation& situation, Tree& tree, const Str& value, int code);

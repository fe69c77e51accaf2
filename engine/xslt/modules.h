// Loading the module of an xsl:import or xsl:include: the module is read
// as a tree of its own and its top-level content is copied into the
// stylesheet tree, where it is built as a new module.
#pragma once

class Situation;
class Tree;
class TreeBuilder;
class XSLElement;

// Modules nest at most this deep (import and include chains).
inline constexpr int kMaxModuleDepth = 64;

// Loads the module named by the element's href and removes the element from
// the tree; the tree's current parent is then the element's parent. builder
// is the tree builder building tree (null: error 1). 0, or 1 after an error.
int loadModule(Situation& situation, Tree& tree, XSLElement& element, TreeBuilder* builder);

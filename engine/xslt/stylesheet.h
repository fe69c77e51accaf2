// Stylesheet: the compiled structures of one stylesheet tree (import levels
// with their rules and whitespace tests, attribute sets, namespace aliases,
// global variables, xsl:output settings), attached to the tree and freed
// with it; the factory that makes such a tree; and the declarations that are
// merged by import precedence once the whole stylesheet has been read.
#pragma once

#include <cstdint>

#include "engine/base/list.h"
#include "engine/base/names.h"
#include "engine/base/outputdef.h"
#include "engine/tree/tree.h"
#include "engine/xslt/aliases.h"
#include "engine/xslt/attsets.h"
#include "engine/xslt/structure.h"
#include "engine/xslt/vardirectory.h"

class Context;
class DataLine;
class Situation;
class StylesheetHooks;
class SubtreeInfo;
class Vertex;
class XSLElement;

class Stylesheet final : public TreeAttachment {
public:
    // A new stylesheet tree named name (its main module's base URI) with a
    // Stylesheet attached, the hooks installed (null: StylesheetHooks::
    // instance()) and the main module on the top level. The caller owns the tree.
    static Tree* createTree(const Str& name, StylesheetHooks* hooks = nullptr);
    // Makes such a tree and reads the line into it; out holds the tree only
    // when the read succeeded. 0, or 1 after an error.
    static int read(Situation& situation, DataLine* line, const Str& name, Tree*& out,
                    StylesheetHooks* hooks = nullptr);
    // The stylesheet of a tree made by createTree; null for any other tree.
    static Stylesheet* of(const Tree& tree);

    // Whether the main module's stylesheet element (or, for a simplified
    // stylesheet, its document element's xsl:version) is there: error 8
    // without version, error 80 with name without either. 0, or 1.
    static int checkVersion(Situation& situation, Tree& tree, const Str& name);

    // Queries of the built stylesheet.
    // The best rule for the context's current node in mode: without
    // applyImports the top level and then its imports; with it the imports
    // of module's level (null: of the top level) only.
    int findBestRule(Situation& situation, Context& context, const QName* mode, int applyImports,
                     const SubtreeInfo* module, XSLElement*& out);
    XSLElement* findRuleByName(const QName& name) const { return top.findRuleByName(name); }
    int findStripSpaceRule(const EQName& name, std::uint32_t& precedence, int& score) const
    {
        return top.findSpaceRule(1, name, precedence, score);
    }
    int findPreserveSpaceRule(const EQName& name, std::uint32_t& precedence, int& score) const
    {
        return top.findSpaceRule(0, name, precedence, score);
    }
    // Cached after the first call.
    bool hasAnyStripSpace();
    bool hasAnyPreserveSpace();

    // The declarations recorded while building, merged by finish.
    void recordVariable(const QName& name, Element* element);
    void recordMember(AttSet& set, Element* attribute, const QName& name);
    void recordAlias(NameId stylesheetNamespace, NameId resultNamespace, NameId resultPrefix, Element* element);
    // An xsl:output setting: a text (name null) or a resolved name.
    void recordOutput(Element* element, Vertex* place, int code, const Str& value, const EQName* name);

    // After the whole stylesheet has been read: numbers the import levels and
    // merges the recorded declarations in document order by precedence
    // (variables with error 53, attribute-set members, aliases, xsl:output
    // settings). Runs once; 0, or 1 after an error.
    int finish(Situation& situation, Tree& tree);
    // Warnings 99 (aliases) and 98 (attribute-set members). Answers 0.
    int reportRedefinitions(Situation& situation, Tree& tree);
    bool finished() const { return finished_ != 0; }

    StylesheetStructure top;
    AttSetList attributeSets;
    AliasList aliases;
    VarDirectory globals;
    OutputDefinition output;

private:
    struct PendingVariable {
        QName name;
        Element* element;
    };
    struct PendingMember {
        AttSet* set;
        Element* element;
        QName name;
    };
    struct PendingAlias {
        NameId stylesheetNamespace, resultNamespace, resultPrefix;
        Element* element;
    };
    struct PendingOutput : Allocated {
        Element* element;
        Vertex* place;
        int code;
        Str value;
        EQName name;
        int isName;
    };

    List<PendingVariable> pendingVariables_{2};
    List<PendingMember> pendingMembers_{2};
    List<PendingAlias> pendingAliases_{2};
    PList<PendingOutput*> pendingOutputs_{2};
    int stripCache_ = -1;
    int preserveCache_ = -1;
    int finished_ = 0;

public:
    Stylesheet() = default;
    ~Stylesheet() override { pendingOutputs_.freeAll(); }
    Stylesheet(const Stylesheet&) = delete;
    Stylesheet& operator=(const Stylesheet&) = delete;
};

// The alias list of a stylesheet tree made by the factory; null for other trees.
AliasList* getAliasList(const Tree& tree);

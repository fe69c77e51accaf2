// Processor: runs transformations for one host object. It reads the trees of
// a job through data lines, applies templates, keeps the run's variables,
// modes and outputters, and leaves itself empty after every transform job.
#pragma once

#include <cstdint>

#include "engine/base/arena.h"
#include "engine/base/holder.h"
#include "engine/base/list.h"
#include "engine/base/memory.h"
#include "engine/base/names.h"
#include "engine/base/str.h"
#include "engine/tree/clist.h"
#include "engine/xpath/owner.h"

class Context;
class DataLine;
class Daddy;
class DecimalFormatList;
class Element;
class Expression;
class HashTable;
class KeySet;
class OutputDefinition;
class OutputterObj;
class Situation;
class SubtreeInfo;
class Tree;
class TreeBuilder;
class VarsList;
class Vertex;
class XSLElement;
struct NumberCache;
struct SAXHandler;

// One tree read by the processor. Deleting it closes and deletes the line
// (when owned) and deletes the tree.
struct DataLineItem : Allocated {
    DataLineItem(DataLine* l, Tree* t, int k, Situation* s) : line(l), tree(t), kind(k), situation(s) {}
    ~DataLineItem();
    DataLineItem(const DataLineItem&) = delete;
    DataLineItem& operator=(const DataLineItem&) = delete;

    DataLine* line;  // owned; null for a line its caller owns
    Tree* tree;      // owned
    int kind;        // 1 stylesheet, 0 document
    Situation* situation;
};

class DataLinesList : public PList<DataLineItem*> {
public:
    ~DataLinesList() override { freeAll(); }
    // Appends an item; takes over line (may be null) and tree. Answers 0.
    int add(Situation& situation, DataLine* line, Tree* tree, int kind);
};

// The trees of one run by absolute URI (without fragment) and kind, so that
// document() reads each document once. Not owning: the data lines own them.
class DocumentIndex {
public:
    DocumentIndex() = default;
    ~DocumentIndex();
    DocumentIndex(const DocumentIndex&) = delete;
    DocumentIndex& operator=(const DocumentIndex&) = delete;

    Tree* find(const Str& uri, int kind) const;
    void add(const Str& uri, int kind, Tree* tree);
    void clear();

private:
    struct Entry : Allocated {
        Str uri;
        int kind;
        std::uint32_t hash;
        Tree* tree;
    };
    void rehash(int slots);
    PList<Entry*> entries_{3};
    List<Entry*> slots_{4};  // open addressing, null marks a free slot
};

// The variables the run's expressions see: the processor's VarsList, with
// globals evaluated on demand.
class ProcessorScope : public VariableScope {
public:
    explicit ProcessorScope(class Processor& processor) : processor_(processor) {}
    Expression* find(const QName& name) override;
    int resolveGlobal(Situation& situation, const QName& name) override;

private:
    class Processor& processor_;
};

class Processor : public Allocated {
public:
    // ---- Life cycle (processor.cpp) ----
    // Prefix counter 1, a 64 KB growing arena, no trees, no situation.
    Processor();
    // Cleans up a run that was cut off (an exception) and frees the data
    // lines with their trees, compiled stylesheets included.
    ~Processor();
    Processor(const Processor&) = delete;
    Processor& operator=(const Processor&) = delete;

    // Ends a run: trees forgotten, variables, keys, decimal formats, data
    // lines, modes, outputters, number caches, arena and references freed;
    // with a situation its error state is cleared.
    void cleanupAfterRun(Situation* situation);
    // Deletes every data-line item (lines closed, trees deleted). Answers 0.
    int freeDataLines(Situation* situation);
    // Forgets source and stylesheet trees.
    void reset();
    // 0 after construction, 1 while cleanupAfterRun runs, 2 after it.
    std::uint32_t cleanupState() const { return cleanupState_; }
    // Set by the situation's createProcessor, which also points the
    // situation at this processor; notOwned 1 when the situation outlives it.
    void attachSituation(Situation& situation, int notOwned);
    Situation* situation() const { return situation_; }

    // ---- Trees and loading (loading.cpp) ----
    // Reads one tree from line (closed whatever happens; owned by the
    // caller) named name; a stylesheet gets the version checks (8, 80).
    int readTreeFromDataLine(Situation& situation, Tree*& slot, DataLine& line, const Str& name, int isStylesheet);
    // The module of an xsl:import or xsl:include, read from line (taken
    // over: closed and deleted) into a document tree named uri that the data
    // lines keep. The including stylesheet's builder stays current.
    int readModuleTree(Situation& situation, DataLine* line, const Str& uri, Tree*& out);
    // The stylesheet (then new variables and keys over it) or the source.
    int loadFromDataLine(Situation& situation, DataLine& line, bool isStylesheet);
    // As loadFromDataLine without variables and keys; out is the tree read.
    int parseToTree(Situation& situation, DataLine& line, bool isStylesheet, Tree*& out);
    int loadStylesheetAndSource(Situation& situation, DataLine& stylesheet, DataLine& source);
    // The document() road: uri resolved against base's base URI (null: the
    // stylesheet's), one tree per absolute URI and kind in a run, stripped.
    int readTreeFromURI(Situation& situation, Tree*& out, const Str& uri, const SubtreeInfo* base, int isStylesheet,
                        int silent);
    const SubtreeInfo* getVertexModule(Situation& situation, const Vertex& vertex) const;
    void mapBaseURI(Situation& situation, const Str& base, Str& out) const;
    // Null tree: error 1 with empty arguments, answer 1.
    int setSourceTree(Situation& situation, Tree* tree);
    // Also new variables and keys over the tree.
    int setStylesheetTree(Situation& situation, Tree* tree);
    Tree* sourceTree() const { return sourceTree_; }
    // The trees read so far, in order of reading.
    const DataLinesList& dataLines() const { return dataLines_; }
    Tree* stylesheetTree() const { return stylesheetTree_; }

    // ---- Template application (templates.cpp) ----
    // Takes over context (deleted at the end, the pointer cleared).
    int applyTemplates(Situation& situation, Context*& context, int resolvingGlobals);
    // The best rule among the imports of module only, else the built-in
    // rule; the context stays with the caller.
    int applyImports(Situation& situation, Context& context, const SubtreeInfo* module);
    // The children of forEach for each node of context (taken over).
    int forEach(Situation& situation, XSLElement& forEach, Context*& context, int resolvingGlobals);
    // The stack owns mode (null: no mode) once it holds it; when the push
    // throws, the caller still owns it.
    void pushMode(QName* mode);
    void popMode();
    const QName* getCurrentMode() const;

    // ---- Whitespace (strip.cpp) ----
    // Strips the tree's whitespace-only text by the stylesheet's tests,
    // once per run for trees this run did not build.
    int stripSourceSpace(Situation& situation, Tree& tree);
    int stripSpace(Situation& situation, Daddy& top);

    // ---- Result names (templates.cpp) ----
    void applyNamespaceAlias(const EQName& name, EQName& out, int& found) const;
    // "ns_1", "ns_2", ... over the processor's life.
    void makeNamespacePrefix(Str& out);

    // ---- Outputters (outputters.cpp) ----
    // An outputter for line with definition (null: the stylesheet's),
    // attached to the registered SAX handler.
    int pushOutputter(Situation& situation, DataLine* line, const OutputDefinition* definition);
    // An outputter whose events build target (a result tree fragment:
    // handlerKind 3); out is the builder, owned by the caller until
    // popTreeOutputter.
    int pushTreeOutputter(Situation& situation, TreeBuilder*& out, Tree& target, int handlerKind);
    OutputterObj* topOutputter() const;
    int popOutputter(Situation& situation);
    // Pops and deletes the top outputter and deletes builder.
    int popTreeOutputter(Situation& situation, TreeBuilder* builder);
    // type 2 only (else 68); a second handler: warning 81.
    int setHandler(Situation& situation, int type, const SAXHandler* handler, void* userData);

    // ---- Variables and parameters (globals.cpp) ----
    // Replaces a pending pair of the same name. Answers 0.
    int addGlobalParam(Situation& situation, const char* name, const char* value);
    int applyGlobalParams(Situation& situation);
    // Evaluates the global named by declaration's name (or name when
    // declaration is null) if it is the winning declaration and unbound:
    // 46 unknown, 47 circular.
    int resolveGlobal(Situation& situation, Context& context, QName& name, XSLElement* declaration);
    // Unbinds the names of the xsl:variable children of daddy, last first.
    void removeChildVariableBindings(Situation& situation, Daddy& daddy);
    // The value bound to name (ids of dictionary), or null.
    Expression* getVariable(const QName& name, const HashTable& dictionary) const;
    VarsList* variables() const { return vars_.get(); }
    // The owner of values the processor makes (host parameters, fragments):
    // the stylesheet's root; null without a stylesheet.
    ExpressionOwner* valueOwner() const { return rootOwner_.get(); }
    VariableScope& variableScope() { return scope_; }

    // ---- Keys, decimal formats, numbering (keys and numbering glue) ----
    KeySet* keys() const { return keys_; }
    DecimalFormatList* decimalFormats() const { return decimalFormats_; }
    // The instruction's xsl:number cache for this run (dropped by the cleanup).
    NumberCache& numberCacheFor(const XSLElement& instruction);

    // ---- Runs (runs.cpp) ----
    // Start node 0 or 1: the source root.
    int runToDataLine(Situation& situation, DataLine& out, NodeHandle start);
    int runWithSourceToDataLine(Situation& situation, Tree* source, bool keepLoadedSource, DataLine& out,
                                NodeHandle start);
    int runToSAX(Situation& situation, const SAXHandler* handler, void* userData);
    int runFromNodeToSAX(Situation& situation, const SAXHandler* handler, void* userData, NodeHandle start);
    // The node the run started at (global variables are evaluated there).
    NodeHandle currentNode() const { return currentNode_; }
    int queryFlag() const { return queryFlag_; }
    void setQueryFlag(int on) { queryFlag_ = on; }
    QuenArena& arena() { return arena_; }

    // ---- Standalone queries (querycontext.cpp) ----
    // Runs queries over tree as the stylesheet (no source tree, query flag
    // 1) with the caller's variable list, swapped in for the query; a new
    // list over tree when the caller holds none.
    void prepareForQuery(Tree& tree, Holder<VarsList>& vars);
    // Deletes the list with its bindings (the caller's holder is then
    // empty), forgets the tree, query flag 0.
    void finishQuery(Holder<VarsList>& vars);

    // ---- Parser limits and the current builder (runs.cpp) ----
    void setCurrentTreeBuilder(TreeBuilder* builder) { currentBuilder_ = builder; }
    std::uint64_t getParserLimit(int kind) const;
    void updateParserLimitHandler(Situation& situation, int on);

    // ---- xml-stylesheet references (pistylesheet.cpp) ----
    void addStylesheetReference(const Str& href);
    int referenceCount() const { return references_.count(); }
    const Str& reference(int i) const { return *references_[i]; }

    // ---- Tree numbers for generate-id ----
    // The stylesheet tree is 1; document() trees and fragments of a run get
    // 2, 3, ... in the order they are made.
    std::uint32_t nextTreeNumber() { return treeCounter_++; }

private:
    friend class ProcessorScope;
    struct RunHandler;
    friend int engineLoadPIStylesheet(Situation& situation, Processor& processor, DataLine& source);

    // wrapper 1: the stylesheet made for xml-stylesheet references.
    int loadTree(Situation& situation, DataLine& line, bool isStylesheet, Tree*& out, std::uint32_t wrapper = 0);
    void installStylesheet(Tree& tree);
    int runCore(Situation& situation, DataLine* out, NodeHandle start);
    int runSAX(Situation& situation, const SAXHandler* handler, void* userData, NodeHandle start,
               const char* textRefusal);
    // rule for the context's current node, or the built-in rule when null.
    int applyRule(Situation& situation, Context& context, XSLElement* rule, int resolvingGlobals);
    void freeRunState();
    // Keys, decimal formats and number caches (keysglue.cpp).
    void makeKeysAndFormats();
    void freeKeysAndFormats();

    // Trees of the job (not owned: the data lines or the caller own them).
    Tree* sourceTree_ = nullptr;
    Tree* stylesheetTree_ = nullptr;
    // Per-run state; cleanupAfterRun frees it.
    Holder<VarsList> vars_;
    Holder<ElementOwner> rootOwner_;
    KeySet* keys_ = nullptr;                       // owned
    DecimalFormatList* decimalFormats_ = nullptr;  // owned
    PList<QName*> modes_{2};                       // names owned; null: no mode
    DataLinesList dataLines_;
    PList<OutputterObj*> outputters_{2};           // owned
    List<Tree*> targets_{2};                       // per outputter: the tree it builds, or null
    StrStrList pendingParams_;
    QuenArena arena_{65536, true};
    PList<Str*> references_{1};                    // owned
    DocumentIndex documents_;
    PList<Tree*> stripped_{1};                     // trees this run stripped but did not build
    List<const XSLElement*> numberOwners_{1};
    PList<NumberCache*> numberCaches_{1};          // owned, parallel to numberOwners_
    Holder<Expression> builtInChildren_;           // child::node(), made once
    ProcessorScope scope_{*this};
    std::uint32_t cleanupState_ = 0;
    std::uint32_t prefixCounter_ = 1;
    std::uint32_t treeCounter_ = 2;
    const SAXHandler* sax_ = nullptr;
    void* saxData_ = nullptr;
    Situation* situation_ = nullptr;
    int situationNotOwned_ = 0;
    int queryFlag_ = 0;
    NodeHandle currentNode_ = 0;
    EQName scratchName_;
    TreeBuilder* currentBuilder_ = nullptr;
};

// The value of a variable, parameter or with-param element: its select
// evaluated at context, else its content as a result tree fragment (built
// one call level up unless resolvingGlobals), else the empty string. out is
// the caller's on success. 0, or 1 after an error.
int evaluateBindingValue(Situation& situation, Processor& processor, XSLElement& declaration, Context& context,
                         int resolvingGlobals, Expression*& out);

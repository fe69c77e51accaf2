// TreeBuilder: reads a document from a data line through the XML parser
// (encoding detection, conversion through the situation's converters,
// external entities through the situation) and turns the parser's events
// into tree vertices, with the stylesheet rules applied while building.
#pragma once

#include <cstdint>

#include "engine/base/list.h"
#include "engine/base/names.h"
#include "engine/base/str.h"
#include "xmlparser/xmlparse.h"

class Attribute;
class DataLine;
class Element;
class NSList;
class OutputterEvents;
class Processor;
class Situation;
class Tree;
struct SAXHandler;

class TreeBuilder : public Allocated {
public:
    explicit TreeBuilder(Situation& situation);
    ~TreeBuilder();
    TreeBuilder(const TreeBuilder&) = delete;
    TreeBuilder& operator=(const TreeBuilder&) = delete;

    // Parses the data line into tree. Answers 0, or 1 after a failure
    // reported through the situation. base (may be null) is the parser's
    // base URI when the situation has no processor.
    int parseDataLine(Situation& situation, Tree* tree, DataLine* line, const Str* base);
    // Reads the data into the tree with the given parser and finishes the tree.
    int feed(Situation& situation, Tree* tree, DataLine* line, XML_ParserHandle parser);

    std::uint64_t getParserLimit(int kind) const;
    int setParserLimitHandler(Situation& situation, int on);
    std::uint32_t getCurrentLine() const;
    std::uint32_t getCurrentColumn() const;
    void report(Situation& situation, int type, int code, const Str& arg1, const Str& arg2);

    // Building from an outputter's events. attachToOutputter builds into
    // tree with vertices at line and column 0 (result-tree fragments, kind
    // 3); beginOutputSubtree receives a module's copied elements into the
    // tree being built, at their own positions and under base for messages
    // (kind 1), optionally inside a prefix scope copied from the source's
    // namespaces; endOutputSubtree ends that. Each answers 0, or 1 after a
    // failure reported through the situation.
    int attachToOutputter(Situation& situation, Tree* tree, OutputterEvents* out, std::uint32_t kind);
    int beginOutputSubtree(Situation& situation, OutputterEvents* out, const Str& base, int withPrefixScope,
                           Tree* sourceTree, const NSList* sourceNamespaces);
    int endOutputSubtree(Situation& situation, OutputterEvents* out, int withPrefixScope);
    // The xml:space (0 default, 1 preserve) and forwards-compatible (-1
    // unset, 0, 1) settings that the next elements inherit in place of their
    // parent's: those of a copied module's own stylesheet element. Each push
    // is undone by one pop.
    void pushModuleSettings(int preserveSpace, int forwardsCompatible);
    void popModuleSettings();
    // The table every builder hands an outputter, with itself as user data.
    static const SAXHandler& outputEventTable();

    // The events, from the parser and from outputters.
    void startElement(const char* prefix, const char* name, const char** attributes);
    void endElement();
    void characters(const char* text, int length);
    // Text whose output escaping is disabled (result tree fragments).
    void charactersUnescaped(const char* text, int length);
    void comment(const char* text);
    void processingInstruction(const char* target, const char* data);
    void startNamespace(const char* prefix, const char* uri, std::uint32_t hidden);
    void endNamespace();

    int splitParserName(Situation& situation, QName& out, const char* joined);
    int splitQualifiedName(Situation& situation, QName& out, const char* prefix, const char* name);

    // External parsed entities may nest this deep.
    static constexpr int kMaxEntityDepth = 64;

private:
    struct Stop {};  // ends startElement early; the attributes collected are dropped

    int readParseLoop();
    int parseError();
    void startElementBody(const char* prefix, const char* name, const char** attributes);
    int checkVariableContent();
    void writeBackBudgets(XML_ParserHandle from);
    void xmlStylesheet(const char* data);
    bool seenAttribute(const QName& name);
    // The tree's id of the n bytes at text (a name from the parser: a
    // document uses few), through a small cache indexed by a few of the
    // bytes and checked against the dictionary's own text.
    NameId nameId(const char* text, int n);
    // Forgets the cached names; called whenever the tree changes.
    void clearNameCache();

    // Undoes beginOutputSubtree's event source, base URI and prefix scope.
    void popOutputSource(int withPrefixScope);
    // Output events that touch the builder's own state.
    static void onOutputStartDocument(void* self, Processor* processor);
    static void onOutputEndDocument(void* self, Processor* processor);
    static void onStartElement(void* self, const char* prefix, const char* local, const char** attributes);
    static void onEndElement(void* self, const char* prefix, const char* local);
    static void onCharacters(void* self, const char* text, std::int32_t length);
    static void onComment(void* self, const char* text);
    static void onProcessingInstruction(void* self, const char* target, const char* data);
    static void onStartNamespace(void* self, const char* prefix, const char* uri);
    static void onEndNamespace(void* self, const char* prefix);
    static void onEntityDecl(void* self, const char* name, int isParameterEntity, const char* value, int valueLength,
                             const char* base, const char* systemId, const char* publicId, const char* notation);
    static std::int32_t onExternalEntity(XML_ParserHandle parser, const char* context, const char* base,
                                         const char* systemId, const char* publicId);
    static std::uint64_t onLimit(void* self, XML_LimitKind kind);
    static std::int32_t onDTDToken(void* self, std::int32_t tokenCode, std::int32_t role, const char* text);
    int externalEntityRef(XML_ParserHandle parser, const char* context, const char* base, const char* systemId,
                          const char* publicId);

    // The per-element stacks start with room for 2^kDepthHint levels: a list
    // gives its block back when it shrinks to a power of two at or above its
    // hint, so a small hint would take and free a block at every element
    // that crosses such a depth.
    static constexpr int kDepthHint = 6;

    Situation* situation_;
    XML_ParserHandle parser_ = nullptr;
    Tree* tree_ = nullptr;
    List<int> namespaceCounts_;
    DataLine* dataLine_ = nullptr;
    List<int> eventSources_;
    PList<Str*> baseURIs_;
    Str nameBuffer_;
    XML_ParserHandle activeParser_ = nullptr;
    List<int> xmlSpace_;
    // Per open element: its forwards-compatible state (-1 unset, 0, 1).
    List<int> forwardsCompatible_;
    int entityDepth_ = 0;

    // The attributes of the element being started, and a set of their
    // expanded names that finds repeats in constant time.
    List<Attribute*> attsCache_;
    struct NameSlot {
        std::uint64_t key;
        std::uint32_t generation;
    };
    NameSlot* nameSlots_ = nullptr;
    int nameSlotCount_ = 0;
    std::uint32_t generation_ = 0;

    struct CachedName {
        const Str* key;  // the dictionary's text of id; null: unused
        NameId id;
    };
    static constexpr int kNameCacheSize = 64;
    CachedName nameCache_[kNameCacheSize] = {};
};

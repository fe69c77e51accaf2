// OutputterObj: one level of the processor's output stack. It receives the
// result events, keeps the state well-formed output needs, decides an open
// output method on the first element, holds back what precedes that decision,
// and hands the events to a serialiser, a SAXHandler table, or both.
#pragma once

#include <cstdint>

#include "engine/base/list.h"
#include "engine/base/memory.h"
#include "engine/base/names.h"
#include "engine/base/outputdef.h"
#include "engine/base/str.h"
#include "engine/output/serializer.h"
#include "engine/tree/outputevents.h"

class DataLine;
class Processor;
class Situation;

// What the outputter takes from the run that drives it. Without one it uses
// the situation: its processor, its option 0x4 and no encoding override.
class OutputRunInputs {
public:
    virtual ~OutputRunInputs() = default;
    // The output encoding the run imposes; null or empty for none.
    virtual const Str* outputEncodingOverride(Situation& situation) = 0;
    // Handed to every SAX callback.
    virtual Processor* processor(Situation& situation) = 0;
    // Whether html output goes without the Content-Type meta element.
    virtual bool suppressHtmlMeta(Situation& situation) = 0;
};

enum OutputterState : int {
    OUTSTATE_OUTSIDE = 0,
    OUTSTATE_START_TAG = 1,
    OUTSTATE_CONTENT = 2,
    OUTSTATE_ATTRIBUTE = 3,
    OUTSTATE_COMMENT = 4,
    OUTSTATE_PI = 5,
    OUTSTATE_ENDED = 6,
};

// One item held back until the output method is known.
struct FrontMatterItem : Allocated {
    enum Kind : int { TEXT = 0, COMMENT = 1, PI = 2 };
    int kind = TEXT;
    Str first;   // the text, the comment or the target
    Str second;  // the data of a processing instruction
    int escapingDisabled = 0;
};

class FrontMatter : public PList<FrontMatterItem*> {
public:
    ~FrontMatter() override { freeAll(); }
    void append(int kind, const char* first, int firstLength, const Str* second, int escapingDisabled);
};

// One open element (the first item stands for the document level).
struct OutputHistoryItem {
    enum Flag : std::uint32_t { UNESCAPED = 2, CDATA = 4 };
    std::uint32_t flags;
    int namespaceCount;  // size of the namespace stack when the element started
};

// The stack of open elements. Its block only grows, so that elements opened
// and closed at one depth take no allocation.
class OutputHistory {
public:
    OutputHistory() = default;
    OutputHistory(const OutputHistory&) = delete;
    OutputHistory& operator=(const OutputHistory&) = delete;
    ~OutputHistory();

    void append(OutputHistoryItem item)
    {
        if (count_ == capacity_)
            grow();
        items_[count_++] = item;
    }
    // The caller keeps count() > 0 for these two.
    void removeLast() { --count_; }
    const OutputHistoryItem& last() const { return items_[count_ - 1]; }
    int count() const { return count_; }

private:
    void grow();

    OutputHistoryItem* items_ = nullptr;
    int count_ = 0;
    int capacity_ = 0;
};

// The attributes of the open start tag, in order, with a hash index on
// (namespace URI, local part) so that a repeated name is found in constant
// time. Items are kept between elements and reused.
class PendingAttributes {
public:
    PendingAttributes() = default;
    PendingAttributes(const PendingAttributes&) = delete;
    PendingAttributes& operator=(const PendingAttributes&) = delete;
    ~PendingAttributes();

    // The index of the attribute of that name, appended with an empty value
    // when new; its value is set when the attribute ends.
    int slotFor(const EQName& name);
    void clear();
    int count() const { return count_; }
    EQNameStr* const* items() const { return count_ ? &items_[0] : nullptr; }
    EQNameStr* item(int i) const { return items_[i]; }
    // Scratch for the name form a SAX table wants, one per attribute.
    DStr& formedName(int i) { return *formed_[i]; }

private:
    int find(const EQName& name) const;
    void reindex(int size);

    PList<EQNameStr*> items_;
    PList<DStr*> formed_;
    int count_ = 0;
    int* slots_ = nullptr;  // item index + 1, 0 for a free slot
    int slotCount_ = 0;     // a power of two, or 0 while the list is short
};

class OutputterObj : public OutputterEvents {
public:
    OutputterObj();
    OutputterObj(const OutputterObj&) = delete;
    OutputterObj& operator=(const OutputterObj&) = delete;
    ~OutputterObj() override;

    // Works on its own copy of definition (null: an empty one), so that a run
    // never changes a compiled stylesheet's settings. A null line gives an
    // outputter without serialiser. inputs may be null; it must outlive the
    // outputter otherwise.
    int initialise(Situation& situation, DataLine* line, const OutputDefinition* definition,
                   OutputRunInputs* inputs = nullptr);
    // Events also go to table (null removes it) with userData, as kind.
    void setSAXHandler(const SAXHandler* table, void* userData, std::uint32_t kind) override;

    // Each event answers 0, or 1 after reporting through the situation.
    int beginOutput(Situation& situation) override;
    int endOutput(Situation& situation) override;
    int writeFinalNewline(Situation& situation) override;
    int startElement(Situation& situation, const EQName& name) override;
    int endElement(Situation& situation, const EQName& name) override;
    int addNamespace(Situation& situation, const Str& prefix, const Str& uri, std::uint32_t hidden) override;
    int startAttribute(Situation& situation, const EQName& name) override;
    int endAttribute(Situation& situation) override;
    int writeText(Situation& situation, const Str& text) override;
    int writeTextChars(Situation& situation, const char* text) override;
    int writeTextBytes(Situation& situation, const char* text, int length);
    int disableEscaping(Situation& situation) override;
    int startComment(Situation& situation) override;
    int endComment(Situation& situation) override;
    int startProcessingInstruction(Situation& situation, const Str& target) override;
    int endProcessingInstruction(Situation& situation) override;

    // Whether declaring prefix for uri on the open element would change its
    // namespaces: the element declares the prefix for another URI, or its
    // name uses the prefix, bound to another URI.
    bool prefixTaken(const Str& prefix, const Str& uri) const;
    int getMethod() const { return method_; }
    int getState() const { return state_; }
    // The run's copy of the settings, completed with the method's defaults.
    const OutputDefinition& definition() const { return definition_; }
    OutputSerializer* serializer() const { return serializer_; }

private:
    Processor* processor(Situation& situation);
    // Sets the run's method to the plain name of method, forced.
    void pinMethod(Situation& situation, int method);
    // Room for pairs attribute pairs and the closing null.
    const char** saxAttributeArray(int pairs);
    int decideMethod(Situation& situation, int method);
    int replayFrontMatter(Situation& situation);
    int closeStartTag(Situation& situation, int empty);
    int flushText(Situation& situation);
    int writeMeta(Situation& situation);
    void afterNode();
    // Declares on the open element every binding its name and its
    // attributes' names use that the result does not show in scope: a hidden
    // (excluded) one, a missing one, or the default namespace undone by an
    // element in no namespace.
    void declareUsedBindings();
    void declareUsed(const Str& prefix, const Str& uri);
    void formName(const EQName& name, DStr& out) const;
    const OutputHistoryItem& top() const { return history_.last(); }
    int ownBindings() const { return history_.count() ? top().namespaceCount : 0; }

    OutputSerializer* serializer_ = nullptr;
    const SAXHandler* sax_ = nullptr;
    void* saxUserData_ = nullptr;
    std::uint32_t saxKind_ = 0;
    OutputRunInputs* inputs_ = nullptr;
    OutputDefinition definition_;
    int method_ = OUTPUT_UNKNOWN;
    int state_ = OUTSTATE_OUTSIDE;
    int escaping_ = 1;
    int textWritten_ = 0;
    DStr text_;
    int textUnescaped_ = 0;  // text_ goes to a fragment builder unescaped
    Str piTarget_;
    EQName currentElement_;
    int currentAttribute_ = -1;  // pending-attribute index of the open attribute
    DStr qname_;
    NamespaceStack namespaces_;
    PendingAttributes attributes_;
    OutputHistory history_;
    const char** saxArray_ = nullptr;
    int saxArraySize_ = 0;
    int firstElement_ = 1;
    int meta_ = 1;
    int doctypePending_ = 0;
    // Comments and processing instructions started where none may start;
    // their end events and their text are dropped.
    int ignored_ = 0;
    FrontMatter frontMatter_;
};

// The per-job context of the engine: option word, the place the next message
// speaks of, the job's error code, resource limits, xml-stylesheet positions,
// encoding handlers with their converters, and the virtual hooks through
// which the engine reaches the host layer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/base/list.h"
#include "engine/base/memory.h"
#include "engine/base/names.h"
#include "engine/base/str.h"

class ConvInfoList;
class DataLine;
class DOMProvider;
class DOMProviderUniversal;
class DOMProviderExternal;
class Processor;
class Vertex;
struct DOMHandler;

// Message types of reportMessage.
enum MessageType : int { MT_ERROR = 0, MT_WARNING = 2 };

// Bits of the option word.
enum SituationFlag : std::uint32_t {
    SITUATION_READ_PUBLIC_ENTITIES = 0x2,  // read external entities that carry a public identifier
    SITUATION_NO_HTML_META = 0x4,          // html output without the Content-Type meta element
    SITUATION_NO_STRIP_SPACE = 0x8,        // xsl:strip-space leaves the source alone
    SITUATION_QUIET_DOCUMENT = 0x10,       // an unreadable document() is an empty node-set
    SITUATION_NO_ENTITIES = 0x80,          // never read external parsed entities
    SITUATION_COLLECT_PI = 0x100,          // collect xml-stylesheet references while parsing ahead
    SITUATION_QUERY = 0x200,               // query run: document() only through the external DOM
    SITUATION_QUERY_CONTEXT = 0x800,       // a query context lives: key() and format-number() refused
};

// Limit kinds: 0 start tags, 1 entity references, 2 element depth (the
// parser's budgets), 3 template depth, 4 templates instantiated.
inline constexpr int kLimitKinds = 5;
inline constexpr std::uint64_t kUnlimited = 0xFFFFFFFFu;

// Why the engine asks for another document. The kind is separate from an
// entity's public identifier, so that no text in a document can make an
// entity look like one of the engine's own requests.
enum class ResourceKind : int { Entity, Document, XmlStylesheet, Import, Include };

// The engine's name for a request of the given kind ("document()",
// "xml-stylesheet", "xsl:import", "xsl:include"); null for an entity.
const char* resourcePurpose(ResourceKind kind);

// Encoding handler procedures: open answers a handle, kFailedHandle to refuse;
// convert answers 0 done, 1 input ends inside a character, 2 output full, 3
// input it cannot convert; the result of close is not used.
using EncHandle = std::uintptr_t;
inline constexpr EncHandle kFailedHandle = ~EncHandle(0);
using EncOpenProc = EncHandle (*)(void* userData, Processor* processor, int direction, const char* encoding);
using EncConvertProc = int (*)(void* userData, Processor* processor, EncHandle handle, const char** input,
                               std::size_t* inputLeft, char** output, std::size_t* outputLeft);
using EncCloseProc = int (*)(void* userData, Processor* processor, EncHandle handle);

// One registered encoding handler; owned by the situation's handler list.
struct EncHandler : Allocated {
    EncOpenProc open = nullptr;
    EncConvertProc convert = nullptr;
    EncCloseProc close = nullptr;
    std::uint32_t type = 0;  // 0 decodes to UTF-8; the only type ever stored
    void* userData = nullptr;
    Str name;
};

class Situation : public Allocated {
public:
    // noConverters 1 (query situations): no converter list and no handler
    // list, so handlers can be neither registered nor used.
    explicit Situation(int noConverters = 0);
    Situation(const Situation&) = delete;
    Situation& operator=(const Situation&) = delete;

    // Hooks to the host layer; the base answers neutral defaults.
    virtual ~Situation();
    virtual std::uint32_t getMargin();
    virtual std::uint32_t getIndent();
    // 0 stops the parse.
    virtual int dispatchDTDToken(int tokenCode, int role, const char* text);
    // A document's parse begins (its external entities and external subset
    // belong to it and call nothing).
    virtual void startDocumentParse();
    virtual void* getMemoryHooks();
    virtual void addInfo(int list, const Str& text);
    virtual void clearInfo();
    // type MT_ERROR or MT_WARNING; the base records nothing.
    virtual void reportMessage(int type, int code, const Str& arg1, const Str& arg2);
    // Opens the document at an absolute URI; publicId (may be null) matters for
    // entities only, quiet (document() only) asks for a miss without error.
    // Answers an opened data line that the caller owns, or null.
    virtual DataLine* openExternalResource(const Str& uri, ResourceKind kind, const char* publicId, int quiet);
    virtual void createProcessor(Processor** out);
    // Writes -2 (no binding) and answers 0.
    virtual int resolveUnboundPrefix(NameId prefix, NameId* uri);
    // Asked when a count has reached 0: the new budget, 0 to stop.
    virtual std::uint64_t limitReached(int kind);
    virtual void setLimit(int kind, std::uint64_t value);

    // Error state of the current job.
    std::uint32_t getError() const { return errorCode_; }
    bool isError() const { return errorCode_ != 0; }
    // Starts a job: error, place and PI positions cleared, clearInfo, option
    // 0x100 cleared; limits, other options, handlers and converters stay.
    void clearError();
    void clearErrorCode() { errorCode_ = 0; }

    // Place of the next message.
    void setCurrentVertex(Vertex* vertex);
    void setCurrentVertexAndFile(Vertex* vertex);
    Vertex* getCurrentVertex() const { return currentVertex_; }
    void setCurrentFile(const Str& file) { currentFile_ = file; }
    const Str& getCurrentFile() const { return currentFile_; }
    void setCurrentLine(std::uint32_t line) { currentLine_ = line; }
    void setCurrentColumn(std::uint32_t column) { currentColumn_ = column; }
    std::uint32_t getCurrentLine() const { return currentLine_; }
    std::uint32_t getCurrentColumn() const { return currentColumn_; }
    void setCopyLine(std::uint32_t line) { copyLine_ = line; }
    void setCopyColumn(std::uint32_t column) { copyColumn_ = column; }
    std::uint32_t getCopyLine() const { return copyLine_; }
    std::uint32_t getCopyColumn() const { return copyColumn_; }

    // Positions of accepted xml-stylesheet instructions, in document order.
    void pushPILine(std::uint32_t line) { piLines_.append(line); }
    void pushPIColumn(std::uint32_t column) { piColumns_.append(column); }
    List<std::uint32_t>& piLines() { return piLines_; }
    List<std::uint32_t>& piColumns() { return piColumns_; }

    // Option word.
    std::uint32_t hasFlag(std::uint32_t mask) const { return options_ & mask; }
    void setFlag(std::uint32_t bits) { options_ |= bits; }
    void clearFlag(std::uint32_t bits) { options_ &= ~bits; }

    // Live limits by kind 0-4 (others read as unlimited and are not stored),
    // and the flags the tree builder and the executor consult.
    std::uint64_t getLiveLimit(int kind) const;
    void setLiveLimit(int kind, std::uint64_t value);
    int hasLimitHandler() const { return limitHandlerPresent_; }
    void setLimitHandlerPresent(int present) { limitHandlerPresent_ = present; }
    int isSimplifiedStylesheet() const { return simplifiedStylesheet_; }
    void setSimplifiedStylesheet(int on) { simplifiedStylesheet_ = on; }
    int isParseRunning() const { return parseRunning_; }
    void setParseRunning(int on) { parseRunning_ = on; }

    Processor* getProcessor() const { return processor_; }
    // Forgets the processor; its owner deletes it.
    void forgetProcessor() { processor_ = nullptr; }

    // Live query contexts on this situation, and whether its processor was
    // made for them (the last context to go then deletes it).
    int& queryContextCount() { return queryContexts_; }
    int& queryProcessorOwned() { return queryProcessorOwned_; }

    // The lowest frame address the current job may use (0: unchecked);
    // see stackguard.h.
    std::uintptr_t stackLimit() const { return stackLimit_; }
    void setStackLimit(std::uintptr_t limit) { stackLimit_ = limit; }

    // Encoding handlers. registerHandler answers 0, or 1 for a type other
    // than 0 and in a situation without converters; a record of the same name
    // (ASCII case ignored) and type is replaced.
    int registerHandler(EncOpenProc open, EncConvertProc convert, EncCloseProc close, const char* name,
                        std::uint32_t type, void* userData);
    // Index of the record of that name and type, -1 when none.
    int findHandler(const char* name, std::uint32_t type) const;
    // The record of that name and type (its user data written to *userData), or null.
    EncHandler* getHandler(const char* name, std::uint32_t type, void** userData) const;
    ConvInfoList* getConvInfoList() const { return convInfoList_; }

    // Node navigation of this situation, made on first use and owned by the
    // situation (these live with the providers, which the situation only knows
    // by name). The external DOM is reached through a callback table (null
    // removes it; a table lacking required entries is refused with answer 1 and
    // the current one stays) or a ready provider object, which the situation
    // takes over.
    DOMProviderUniversal* getDOMProvider();
    int setDOMHandler(const DOMHandler* table, void* userData);
    void setDOMProvider(DOMProviderExternal* provider);
    // The mask bit of external handles; a bit above 30 is refused (answer 1)
    // and the old value stays.
    int setTQPMaskBit(int bit);
    int getTQPMaskBit();
    void setTQPOptions(std::uint32_t options);
    std::uint32_t getTQPOptions();

protected:
    // The host situations record the engine code of every message that is not a warning.
    void setErrorCode(std::uint32_t code) { errorCode_ = code; }
    void setProcessor(Processor* processor) { processor_ = processor; }

private:
    std::uint64_t limits_[kLimitKinds];
    int limitHandlerPresent_ = 0;
    int simplifiedStylesheet_ = 0;
    int parseRunning_ = 0;
    Processor* processor_ = nullptr;
    int queryContexts_ = 0;
    int queryProcessorOwned_ = 0;
    std::uintptr_t stackLimit_ = 0;
    std::uint32_t errorCode_ = 0;
    Vertex* currentVertex_ = nullptr;
    Str currentFile_;
    std::uint32_t currentLine_ = 0;
    std::uint32_t copyLine_ = 0;
    std::uint32_t currentColumn_ = 0;
    std::uint32_t copyColumn_ = 0;
    List<std::uint32_t> piLines_;
    List<std::uint32_t> piColumns_;
    std::uint32_t options_ = SITUATION_READ_PUBLIC_ENTITIES;
    ConvInfoList* convInfoList_ = nullptr;
    DOMProviderUniversal* domProvider_ = nullptr;
    // Set with the provider by the code that makes it: the base cannot delete
    // a class it only knows by name.
    void (*releaseDOMProvider_)(DOMProviderUniversal*) = nullptr;
    PList<EncHandler*>* handlers_ = nullptr;
};

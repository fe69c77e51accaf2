// KYRTSituation: the situation of transformers, compiled stylesheets and
// parsed sources. Over KYRSituation's messages it gives the engine the output
// margin and indent, the parsers' memory hooks, the parsing context's DTD
// token callback (one working copy per document parse), the referenced-URI
// lists, every further document through the client's entity resolver, and the
// five resource limits with the client's limit handler.
#pragma once

#include "component/api/dtdtoken.h"
#include "component/api/kyrsituation.h"
#include "engine/base/list.h"
#include "kyr/limits.h"

namespace MOK_T_NMT {

class KYRParsingContext;

// Strings owned by the list.
using PrivKYRStrList = PList<Str*>;

// Kinds of the information lists.
enum KYRInfoKind : int { KYR_INFO_XML_STYLESHEET = 0, KYR_INFO_IMPORT = 1, KYR_INFO_INCLUDE = 2 };

class KYRTSituation : public KYRSituation {
public:
    // context: not owned (the owner holds its container); runHandler: the
    // owner's own error handler, not owned, at a fixed address for the
    // situation's life (null when there is no owner).
    KYRTSituation(KYRParsingContext* context, WKYRErrorHandler* runHandler);
    ~KYRTSituation() override;

    // Output settings handed over before each run.
    std::uint32_t getMargin() override { return margin_; }
    std::uint32_t getIndent() override { return indent_; }
    void setMargin(std::uint32_t margin) { margin_ = margin; }
    void setIndent(std::uint32_t indent) { indent_ = indent; }

    // The parsers' memory hooks (null: the process-wide default).
    void* getMemoryHooks() override { return memoryHooks_; }
    void setMemoryHooks(void* hooks) { memoryHooks_ = hooks; }

    // Copies the context's callback record for the document's parse.
    void startDocumentParse() override;
    // 0 stops the parse. A client error (or an error making its strings)
    // becomes the job's fatal error; the parser's stop message that follows
    // does not replace it.
    int dispatchDTDToken(int tokenCode, int role, const char* text) override;
    void reportMessage(int type, int code, const Str& arg1, const Str& arg2) override;

    // Information lists: kind 0 xml-stylesheet hrefs, 1 imports, 2 includes.
    void addInfo(int kind, const Str& text) override;
    // Starts a job: empties the lists, restores the set limits into the live
    // ones, and clears the parse-running flag.
    void clearInfo() override;
    const PrivKYRStrList* infoList(int kind) const;

    // The entity resolver of the next jobs: the parsing context's, or none
    // when the context has none.
    void takeContextResolver();
    void setEntityResolver(WKYREntityResolver* resolver) { resolver_ = resolver; }
    WKYREntityResolver* entityResolver() const { return resolver_; }
    // Every document after the first. A request is classified by its kind:
    // a reference (xml-stylesheet, xsl:import, xsl:include, document()), a
    // quiet document() (answers null for every miss), or an external parsed
    // entity (publicId, which may be null, is what the resolver is given).
    // Failures are thrown as CMOKError: no resolver 107 (an entity gets
    // warning 82 and null instead), an embedded stylesheet 108, an
    // unresolved document the parser-domain 1021, an empty URI 75.
    DataLine* openExternalResource(const Str& uri, ResourceKind kind, const char* publicId, int quiet) override;

    // Limits by kind 0-4; others are ignored and read as unlimited.
    std::uint64_t limitReached(int kind) override;
    void setLimit(int kind, std::uint64_t value) override;
    virtual std::uint64_t getLimit(int kind);
    // In force only with a non-null context and procedure.
    virtual void setLimitHandler(KYRLimitHandlerProc proc, void* context, void* userData);

    WKYRErrorHandler* contextErrorHandler() override;
    WKYRErrorHandler* runErrorHandler() override { return runHandler_; }

    KYRParsingContext* parsingContext() const { return context_; }

private:
    PrivKYRStrList xmlStylesheets_;
    PrivKYRStrList includes_;
    PrivKYRStrList imports_;
    std::uint32_t margin_ = 0;
    std::uint32_t indent_ = 0;
    WKYREntityResolver* resolver_ = nullptr;  // the context's, not owned
    KYRParsingContext* context_;
    WKYRErrorHandler* runHandler_;
    void* memoryHooks_ = nullptr;
    void* limitUserData_ = nullptr;
    void* limitContext_ = nullptr;
    KYRLimitHandlerProc limitProc_ = nullptr;
    std::uint64_t setLimits_[kLimitKinds];
    // The working copy of the DTD token callback for the parse under way,
    // and whether its client error was recorded as the job's error.
    DTDTokenRecord dtd_;
    bool dtdErrorRecorded_ = false;
};

}  // namespace MOK_T_NMT

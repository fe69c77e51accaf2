// KYRTSituation: DTD token dispatch, information lists, external resources
// through the entity resolver, and the limit protocol.
#include "component/api/kyrtsituation.h"

#include "component/api/kyrdataline.h"
#include "component/api/parsingcontext.h"
#include "engine/xslt/processor.h"

namespace MOK_T_NMT {

namespace {
// The engine's message number of an entity skipped for want of a resolver.
constexpr int kNoResolverWarning = 82;
// The parser's stop code, as the tree builder reports it (engine code 2).
constexpr int kParseError = 2;
// Compared as text with the message's first argument, so it has to stay in the spelling the
// parser's report uses.
constexpr const char* kParserStop = "46";
}  // namespace

// setLimits_ has no initial value of its own, and clearInfo copies it into the live limits, so it
// has to be filled here.
KYRTSituation::KYRTSituation(KYRParsingContext* context, WKYRErrorHandler* runHandler)
    : KYRSituation(false, 0), xmlStylesheets_(2), includes_(2), imports_(2), context_(context), runHandler_(runHandler)
{
    for (std::uint64_t& limit : setLimits_)
        limit = kUnlimited;
}

KYRTSituation::~KYRTSituation()
{
    xmlStylesheets_.freeAll();
    includes_.freeAll();
    imports_.freeAll();
}

// ---- DTD tokens ----------------------------------------------------------------------

void KYRTSituation::startDocumentParse()
{
    // An error left from the previous parse would make dispatchDTDToken record it again, since it
    // tests this handle.
    dtd_.error = CMOKError::adopt(nullptr);
    dtdErrorRecorded_ = false;
    if (!context_) {
        dtd_.first = nullptr;
        dtd_.proc = nullptr;
        return;
    }
    // A fresh copy for each parse: when dispatchDTDToken writes kDTDStopped it changes only this
    // copy, and the next parse starts from the context's state again.
    dtd_.first = context_->dtdFirst();
    dtd_.second = context_->dtdSecond();
    dtd_.proc = context_->dtdProc();
    dtd_.state = context_->dtdState();
    dtd_.selector = context_->getCharSelector();
}

int KYRTSituation::dispatchDTDToken(int tokenCode, int role, const char* text)
{
    if (!dtd_.active())
        return 1;
    int answer;
    try {
        answer = translateDTDToken(dtd_, tokenCode, role, text);
    } catch (const CMOKError& e) {
        // An error thrown while the token is translated is put in the record, so the test below
        // handles it like one the callback returned. Exceptions of other types pass through.
        dtd_.error = e;
        dtd_.state = kDTDStopped;
        answer = 0;
    }
    // An answer of 0 without an error stops the parse but records nothing here. The flag keeps
    // later tokens from recording the same error twice.
    if (!answer && dtd_.error.handle() && !dtdErrorRecorded_) {
        recordFatalError(dtd_.error, dtd_.error.getComponent());
        dtdErrorRecorded_ = true;
    }
    return answer;
}

void KYRTSituation::reportMessage(int type, int code, const Str& arg1, const Str& arg2)
{
    // The parser's report of the stop that a client error caused: the
    // client's error stays the job's error.
    if (dtdErrorRecorded_ && type == MT_ERROR && code == kParseError && arg1 == kParserStop) {
        setErrorCode(static_cast<std::uint32_t>(code));
        return;
    }
    KYRSituation::reportMessage(type, code, arg1, arg2);
}

// ---- information lists -----------------------------------------------------------------

void KYRTSituation::addInfo(int kind, const Str& text)
{
    PrivKYRStrList* list = kind == KYR_INFO_XML_STYLESHEET ? &xmlStylesheets_
                           : kind == KYR_INFO_IMPORT       ? &imports_
                           : kind == KYR_INFO_INCLUDE      ? &includes_
                                                           : nullptr;
    // The list gets its own copy of the text, which freeAll releases. Text of an unknown kind is
    // dropped.
    if (list)
        list->appendOwned(new Str(text));
}

void KYRTSituation::clearInfo()
{
    xmlStylesheets_.freeAll();
    imports_.freeAll();
    includes_.freeAll();
    // A job may have changed the live limits, so each is put back from setLimits_. With 500 set
    // for a kind and 20 left after a run, the next job starts at 500 again.
    for (int kind = 0; kind < kLimitKinds; ++kind)
        setLiveLimit(kind, setLimits_[kind]);
    setParseRunning(0);
    dtdErrorRecorded_ = false;
}

const PrivKYRStrList* KYRTSituation::infoList(int kind) const
{
    switch (kind) {
    case KYR_INFO_XML_STYLESHEET:
        return &xmlStylesheets_;
    case KYR_INFO_IMPORT:
        return &imports_;
    case KYR_INFO_INCLUDE:
        return &includes_;
    default:
        return nullptr;
    }
}

// ---- external resources ----------------------------------------------------------------

void KYRTSituation::takeContextResolver() { resolver_ = context_ ? context_->entityResolverWrapper() : nullptr; }

DataLine* KYRTSituation::openExternalResource(const Str& uri, ResourceKind kind, const char* publicId, int quiet)
{
    const bool entity = kind == ResourceKind::Entity;
    const bool quietDocument = kind == ResourceKind::Document && quiet;
    std::uint32_t line = getCurrentLine();
    std::uint32_t column = getCurrentColumn();
    if (kind == ResourceKind::XmlStylesheet) {
        if (!piLines().count() || !piColumns().count())
            return nullptr;
        line = piLines()[0];
        column = piColumns()[0];
        // Removed before any check below can fail, so a refused request still uses up its position
        // and the next one gets its own.
        piLines().removeAt(0);
        piColumns().removeAt(0);
    }
    if (!resolver_) {
        if (quietDocument)
            return nullptr;
        if (entity) {
            reportMessage(MT_WARNING, kNoResolverWarning, Str("EntityResolver"), Str());
            return nullptr;
        }
        // This call must not return: the code below uses resolver_ without another test.
        throwNewError("xml-stylesheet PI, xsl:include or xsl:import elements, or document() found in the "
                      "stylesheet, but no EntityResolver set.",
                      KYR_DOMAIN_XSLT, 107);
    }
    const char* text = uri;
    if (!*text) {
        if (quietDocument)
            return nullptr;
        throwNewError(entity                             ? "entity has empty SystemID"
                      : kind == ResourceKind::Document ? "empty or missing URI for document()"
                                                       : "empty or missing href for xml-stylesheet, xsl:import, or "
                                                         "xsl:include",
                      KYR_DOMAIN_XSLT, 75);
    }
    // Only the first character counts: "#style" is refused here, while "a.xsl#style" goes on to
    // the resolver.
    if (kind == ResourceKind::XmlStylesheet && text[0] == '#')
        throwNewError("unsupported: embedded stylesheet in xml-stylesheet PI", KYR_DOMAIN_XSLT, 108);
    const char* purpose = entity ? publicId : resourcePurpose(kind);
    KYR_InputSource* source = resolver_->resolveEntity(purpose, text);
    if (source) {
        // The stream is taken out before the source is deleted. From here this method has to
        // delete it on each failing path, until a data line has been built on it.
        WKYRBinInputStream* stream = source->takeStream();
        delete source;
        if (!stream->hasContainer()) {
            delete stream;
            throwNewError("Creation of the stream failed. Should not happen anytime.", KYR_DOMAIN_XSLT, 1);
        }
        try {
            return new KYRDataLine(stream, text);
        } catch (...) {
            delete stream;
            throw;
        }
    }
    if (quietDocument)
        return nullptr;
    CKYRString message = newStringUTF8(entity ? "Unable to resolve external parsed entity"
                                              : "Unable to resolve entity for xml-stylesheet, xsl:import, "
                                                "xsl:include or document()");
    // The purpose and the URI become the two names in the error's location. Line and column are
    // the processing instruction's for an xml-stylesheet request, otherwise the current ones read
    // at the start.
    CMOKError error = CMOKError::adopt(nullptr);
    makeParserOrSystemError(true, 1021, message, purpose, text, line, column, error);
    throw error;
}

// ---- limits ----------------------------------------------------------------------------------

void KYRTSituation::setLimit(int kind, std::uint64_t value)
{
    if (kind < 0 || kind >= kLimitKinds)
        return;
    // The live value takes effect at once; the copy in setLimits_ is what clearInfo restores for
    // later jobs.
    setLiveLimit(kind, value);
    setLimits_[kind] = value;
}

std::uint64_t KYRTSituation::getLimit(int kind)
{
    // Kinds 0-2 of a parse under way are the running parser's own counts,
    // written back into the live limits when the parse ends.
    if (kind >= 0 && kind <= 2 && isParseRunning() && getProcessor())
        return getProcessor()->getParserLimit(kind);
    return getLiveLimit(kind);
}

void KYRTSituation::setLimitHandler(KYRLimitHandlerProc proc, void* context, void* userData)
{
    limitProc_ = proc;
    limitContext_ = context;
    limitUserData_ = userData;
    // Needs both pointers, the same condition limitReached tests before it calls the handler.
    const int present = context && proc ? 'T' : 0;
    setLimitHandlerPresent(present);
    // A parse running now switches its callback too.
    if (getProcessor())
        getProcessor()->updateParserLimitHandler(*this, present);
}

std::uint64_t KYRTSituation::limitReached(int kind)
{
    if (!limitContext_ || !limitProc_)
        return kUnlimited;
    // Starts as unlimited, so a handler that returns no error and writes nothing lifts the limit.
    std::uint64_t granted = kUnlimited;
    // A returned error means refusal. It is released here and its content is not passed on; the
    // caller sees only 0.
    if (MOKError refused = limitProc_(limitContext_, &granted, limitUserData_, static_cast<std::uint32_t>(kind))) {
        host::errorRelease(refused);
        return 0;
    }
    // Going through setLimit also stores the grant in setLimits_, so it outlasts the job: after
    // 5000 is granted over a limit of 1000, clearInfo restores 5000.
    setLimit(kind, granted);
    return granted;
}

WKYRErrorHandler* KYRTSituation::contextErrorHandler()
{
    return context_ ? context_->errorHandlerWrapper() : nullptr;
}

}  // namespace MOK_T_NMT

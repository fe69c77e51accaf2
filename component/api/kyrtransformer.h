// KYRTransformer: the object behind "ZKYRTransformerInterface". It holds a
// parsing context, owns one KYRTSituation and one Processor used by every run,
// and keeps the settings runs start from: indent, margin, stylesheet
// parameters, its own error handler and the limits (through the situation).
#pragma once

#include "component/api/clientobjects.h"
#include "component/api/kyrtsituation.h"
#include "component/api/omokhashtable.h"
#include "component/api/parsingcontext.h"
#include "kyr/transformerinterface.h"

#include <memory>

namespace MOK_T_NMT {

struct TransformArgs;
struct TransformVariant;

class KYRTransformer : public Allocated {
public:
    // The settings a compiled stylesheet or parsed source embeds: no context,
    // no situation, no processor.
    KYRTransformer();
    // A usable transformer for the context; a null container throws
    // "KYRTransformer::KYRTransformer bad context".
    explicit KYRTransformer(MOKContainer parsingContext);
    KYRTransformer(const KYRTransformer&) = delete;
    KYRTransformer& operator=(const KYRTransformer&) = delete;
    // Processor, situation, parameters, then the handler's and the context's containers.
    virtual ~KYRTransformer();

    // ---- Settings (kyrtransformer.cpp) ----
    std::int32_t getIndent() const { return indent_; }
    std::int32_t getMargin() const { return margin_; }
    // -1 stores 2; below -1 throws and keeps the old value.
    void setIndent(std::int32_t n);
    void setMargin(std::int32_t n);
    MOKContainer getParsingContext() const;
    // found 'T' and the value's container (borrowed); found 0 and value untouched when absent.
    void getStylesheetParam(char* found, MOKContainer key, MOKContainer* value) const;
    void setStylesheetParam(MOKContainer key, MOKContainer value);
    void* getTransformErrorHandler() const;
    void setTransformErrorHandler(void* instance, const MOKProc* factory, const MOKProc* methods);
    // The embedded wrapper, at a fixed address for the object's life.
    WKYRErrorHandler* getErrorHandlerWrapper() { return &errorHandler_; }

    // Limits through the situation; a spent transformer throws "Invalid Situation Instance.".
    std::uint64_t getLimit(std::uint32_t kind);
    void setLimit(std::uint32_t kind, std::uint64_t value);
    void setLimitHandler(KYRLimitHandlerProc proc, void* context, void* userData);

    // ---- Runs (transformruns.cpp) ----
    // One transform variant by its row; ok becomes 'T' when it succeeded. A
    // failure once the engine was called leaves the transformer spent.
    void run(const TransformVariant& variant, const TransformArgs& args);
    // Always fails: the source is checked, then "Not implemented".
    void transformPSWithPI(MOKContainer parsed);

    // State, for owners and tests.
    bool isSpent() const { return !processor_; }
    KYRTSituation* situation() const { return situation_; }
    Processor* processor() const { return processor_; }
    KYRParsingContext* parsingContext() const { return contextObject_; }
    KYR_CharSelector charSelector() const { return selector_; }

private:
    // 'T'; throws for a spent transformer, a missing context or situation.
    char prepareTransform(bool registerTranscoders);
    // A caught error: recorded for delivery, or (components that skip the
    // client's handlers) thrown at once after the teardown.
    void handleTransformError(const CMOKError& error);
    // Frees the processor and the situation: the transformer is spent.
    void tearDownProcessor();
    void freeParams();

    std::unique_ptr<CKYRParsingContext> context_;
    KYRParsingContext* contextObject_ = nullptr;  // in context_'s container
    KYR_CharSelector selector_ = KYR_CHARSEL_UTF16;
    WKYRErrorHandler errorHandler_{KYR_CHARSEL_UTF16};
    Processor* processor_ = nullptr;      // owned
    KYRTSituation* situation_ = nullptr;  // owned
    std::int32_t margin_ = 0;
    std::int32_t indent_ = 2;
    // Parameter name (UTF-8) -> owned CKYRString holding the value.
    OMOKHashtable* params_ = nullptr;
};

// The transformer in a container of class "KYRTransformer"; "invalid container" when none.
KYRTransformer* transformerOf(MOKContainer container);

// Registers "ZKYRNewTransformerInterface" (NewFunc, then the query rows given,
// which the query procedures supply) and the 28 methods of
// "ZKYRTransformerInterface"; 1 only when both were accepted.
int registerTransformerInterfaces(const MOKRegRow* queryRows, std::size_t queryCount);
int registerNewTransformerInterface(const MOKRegRow* queryRows, std::size_t queryCount);
int registerTransformerMethods(const char* interfaceName);
void unregisterTransformerInterfaces();

}  // namespace MOK_T_NMT

// The transformer's life and settings: construction over a parsing context,
// indent and margin, stylesheet parameters, its error handler and limits.
#include "component/api/kyrtransformer.h"

#include "component/api/stringclient.h"
#include "engine/base/names.h"
#include "engine/xslt/processor.h"

namespace MOK_T_NMT {

namespace {
// The UTF-8 text of a string container, read through a copy so that a
// conversion never replaces the container the caller holds. Null reads "".
struct UTF8Text {
    explicit UTF8Text(MOKContainer string) : copy(string) {}
    // The text belongs to the copy, so the pointer must not be used after this UTF8Text is gone.
    const char* get()
    {
        const char* text = copy.getCString();
        return text ? text : "";
    }
    CKYRString copy;
};

[[noreturn]] void throwNoSituation() { throwNewError("Invalid Situation Instance.", KYR_DOMAIN_XSLT, 1); }
}  // namespace

// Leaves context, processor and situation null. Such an object carries indent and margin, but
// setting a parameter, reaching the context or using the limits throws.
KYRTransformer::KYRTransformer() = default;

KYRTransformer::KYRTransformer(MOKContainer parsingContext)
{
    if (!parsingContext)
        throwNewError("KYRTransformer::KYRTransformer bad context", "KYR", 2);
    // The wrapper is kept as a member because contextObject_ points into its container and the
    // situation is built on that object.
    context_ = std::make_unique<CKYRParsingContext>(parsingContext);
    contextObject_ = context_->object();
    selector_ = contextObject_->getCharSelector();
    // Held until the processor is made: a throwing constructor runs no destructor.
    std::unique_ptr<KYRTSituation> situation(new KYRTSituation(contextObject_, &errorHandler_));
    // Fills processor_ and binds the processor to the situation, which must therefore outlive it.
    situation->createProcessor(&processor_);
    situation_ = situation.release();
}

// The processor goes first because destroyProcessor works on its situation, and the situation goes
// before context_, a member released only after this body. A spent transformer has a null
// processor and situation, and both steps then do nothing.
KYRTransformer::~KYRTransformer()
{
    try {
        if (processor_)
            KYRSituation::destroyProcessor(processor_);
    } catch (...) {
        // A destructor passes nothing on.
    }
    processor_ = nullptr;
    delete situation_;
    situation_ = nullptr;
    freeParams();
    errorHandler_.setLastError(CMOKError::adopt(nullptr));
    errorHandler_.releaseContainer();
}

void KYRTransformer::freeParams()
{
    if (!params_)
        return;
    // The table stores plain pointers, so the values are deleted here slot by slot. An empty
    // slot's null is harmless to delete.
    for (std::uint32_t slot = 0; slot < params_->capacity(); ++slot)
        delete static_cast<CKYRString*>(params_->removeAt(slot));
    delete params_;
    // Makes a second call return at once and lets setStylesheetParam start a new table.
    params_ = nullptr;
}

void KYRTransformer::setIndent(std::int32_t n)
{
    if (n < -1)
        throwNewError("Set Indent value must be -1 or greater", "KYR", 2);
    indent_ = n == -1 ? 2 : n;
}

void KYRTransformer::setMargin(std::int32_t n)
{
    if (n < 0)
        throwNewError("Set Margin value must be 0 or greater", "KYR", 2);
    margin_ = n;
}

MOKContainer KYRTransformer::getParsingContext() const
{
    if (!context_)
        throwComponentError("KYRTransformer::getParsingContext invalid fContext");
    return context_->container();
}

void KYRTransformer::setStylesheetParam(MOKContainer key, MOKContainer value)
{
    if (!processor_)
        throwNewError("Invalid Transformer Instance. Cannot set parameters on invalid Transformer Instance.",
                      KYR_DOMAIN_XSLT, 1);
    if (!key)
        throwNewError("KYRTransformer::setStylesheetParam invalid key param", "KYR", 2);
    if (!value)
        throwNewError("KYRTransformer::setStylesheetParam invalid expression param", "KYR", 2);
    UTF8Text name(key);
    // Owns the new value until the table has it, so an exception from the name check or from put
    // frees it.
    auto holder = std::make_unique<CKYRString>(value);
    // Runs before the table is touched: a refused name leaves the earlier parameters as they were.
    if (!isValidQName(name.get()))
        throwNewError("setStylesheetParam: Invalid QName for key.", KYR_DOMAIN_XSLT, 98);
    if (!params_)
        params_ = new OMOKHashtable(8);
    // put answers the value it replaced, which is deleted here. Setting "p" twice frees the first
    // value; for a new name the delete gets null.
    delete static_cast<CKYRString*>(params_->put(name.get(), holder.get()));
    holder.release();
}

void KYRTransformer::getStylesheetParam(char* found, MOKContainer key, MOKContainer* value) const
{
    if (!key)
        throwNewError("KYRTransformer::getStylesheetParam invalid key param", "KYR", 2);
    *found = 0;
    if (!params_)
        return;
    // The name is not checked as a QName here; an invalid one is simply not found, since
    // setStylesheetParam never stores it.
    UTF8Text name(key);
    if (auto* held = static_cast<CKYRString*>(params_->get(name.get()))) {
        *value = held->container();
        *found = KYR_TRUE;
    }
}

void* KYRTransformer::getTransformErrorHandler() const
{
    return errorHandler_.hasContainer() ? getObject(errorHandler_.container(), "KYRErrorHandler") : nullptr;
}

void KYRTransformer::setTransformErrorHandler(void* instance, const MOKProc* factory, const MOKProc* methods)
{
    // The handler gets the encoding taken from the parsing context at construction, or UTF-16 for
    // a transformer made without one.
    errorHandler_.replace(instance, selector_, factory, methods);
}

std::uint64_t KYRTransformer::getLimit(std::uint32_t kind)
{
    if (!situation_)
        throwNoSituation();
    return situation_->getLimit(static_cast<int>(kind));
}

void KYRTransformer::setLimit(std::uint32_t kind, std::uint64_t value)
{
    if (!situation_)
        throwNoSituation();
    // A kind outside the range is ignored without an error, so the caller is not told that nothing
    // was set.
    if (kind < kLimitKinds)
        situation_->setLimit(static_cast<int>(kind), value);
}

void KYRTransformer::setLimitHandler(KYRLimitHandlerProc proc, void* context, void* userData)
{
    if (!situation_)
        throwNoSituation();
    situation_->setLimitHandler(proc, context, userData);
}

KYRTransformer* transformerOf(MOKContainer container)
{
    return static_cast<KYRTransformer*>(requireObject(container, KYR_TRANSFORMER_CLASS));
}

}  // namespace MOK_T_NMT

// The query situation's construction and its processor.
#include "component/api/kyrextsituation.h"

#include "engine/base/holder.h"
#include "engine/xslt/entries.h"
#include "engine/xslt/processor.h"

namespace MOK_T_NMT {

namespace {
constexpr std::uint32_t kQuerySituation = 0x200;
}

KYREXTSituation::KYREXTSituation() : KYRSituation(true, 0) { setFlag(kQuerySituation); }

KYREXTSituation::~KYREXTSituation() = default;

void KYREXTSituation::createProcessor(Processor** out)
{
    auto* made = new Processor();
    made->attachSituation(*this, 1);
    setProcessor(made);
    *out = made;
}

std::uint32_t KYREXTSituation::destroyProcessor(Processor* processor)
{
    if (!processor)
        return 1;
    Situation* situation = processor->situation();
    std::uint32_t freed = situation ? engineFreeDataLines(*processor) : 1;
    deleteOwned(processor);
    if (situation)
        situation->forgetProcessor();
    return freed;
}

}  // namespace MOK_T_NMT

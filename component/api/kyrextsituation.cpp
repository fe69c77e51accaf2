// The query situation's construction.
#include "component/api/kyrextsituation.h"

namespace MOK_T_NMT {

namespace {
constexpr std::uint32_t kQuerySituation = 0x200;
}

KYREXTSituation::KYREXTSituation() : KYRSituation(true, 0) { setFlag(kQuerySituation); }

KYREXTSituation::~KYREXTSituation() = default;

}  // namespace MOK_T_NMT

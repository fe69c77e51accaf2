// The standalone query procedures a host reaches through the transformer's
// factory interface, after its NewFunc.
#pragma once

#include "component/broker/client.h"

#include <cstddef>

namespace MOK_T_NMT {

// The 26 rows in registration order ("KYRTransformerExt_" procedures).
constexpr std::size_t kQueryProcedureCount = 26;
extern const MOKRegRow queryProcedureRows[kQueryProcedureCount];

}  // namespace MOK_T_NMT

// The host-DOM roads of the transform variants: the source read through a
// document's navigation record, the result built through the DOM component.
#pragma once

namespace MOK_T_NMT {

// Fills the api layer's table of host-DOM roads (done at load; calling it
// again changes nothing).
void installHostDOMRoads();

}  // namespace MOK_T_NMT

// Client wrappers of host containers: one container reference and the cached
// method table of its class, fetched through the class's helper singleton.
#pragma once

#include "component/broker/error.h"
#include "component/broker/holders.h"
#include "component/broker/lazy.h"

namespace MOK_T_NMT {

class MOKContainerBaseGeneric {
public:
    MOKContainerBaseGeneric() = default;
    // Takes a reference and the table for the container's signature; a table
    // that cannot be had throws "invalid container".
    MOKContainerBaseGeneric(MOKContainer container, MOKHelper& helper, MOKFillProc fill)
        : container_(container), table_(getInstanceProcs(helper.tables(), container, fill))
    {
        if (!table_)
            throwInvalidContainer();
    }
    MOKContainer container() const { return container_.get(); }
    MOKVTabGeneric* table() const { return table_; }

protected:
    ContainerRef container_;
    MOKVTabGeneric* table_ = nullptr;
};

// Z names the interface; P is the type of the method at position i.
template <class Z>
class TMOKContainerBase : public MOKContainerBaseGeneric {
public:
    using MOKContainerBaseGeneric::MOKContainerBaseGeneric;
    template <class P>
    P method(std::size_t i) const
    {
        return kyr::mok::procAs<P>(table_->procs()[i]);
    }
};

}  // namespace MOK_T_NMT

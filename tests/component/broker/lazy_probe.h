// A LazyTerminate element that records its start, terminate and forget calls
// ("s", "t", "f" and its name) in one shared text.
#pragma once

#include "component/broker/lazy.h"

#include <stdexcept>
#include <string>

namespace kyr::test {

inline std::string probeEvents;

struct Probe : MOK_T_NMT::LazyTerminate {
    enum Start { ok, refuse, raise };
    Probe(char name, Start how = ok, MOK_T_NMT::LazyTerminateList& list = MOK_T_NMT::lazyTerminateList)
        : LazyTerminate(list), name(name), how(how)
    {
    }
    bool start() override
    {
        probeEvents += std::string("s") + name + " ";
        if (how == raise)
            throw std::runtime_error("start failed");
        return how == ok;
    }
    void terminate() override { probeEvents += std::string("t") + name + " "; }
    void forget() override { probeEvents += std::string("f") + name + " "; }
    char name;
    Start how;
};

}  // namespace kyr::test

// A second string implementation for tests: registers "ZKYRNewStringInterface"
// and "ZKYRStringInterface" with procedures of its own (ASCII conversions
// only), so that tests can show the library reaching strings only through
// whichever factory the broker offers.
#pragma once

#include <cstddef>

namespace kyr::test {

class ForeignStrings {
public:
    // Registers the foreign procedures with the current stand-in broker.
    ForeignStrings();
    // Unregisters both interfaces.
    ~ForeignStrings();
    ForeignStrings(const ForeignStrings&) = delete;
    ForeignStrings& operator=(const ForeignStrings&) = delete;

    // Strings made by the foreign factory so far.
    static std::size_t made();
    // Strings of the foreign kind still alive.
    static std::size_t alive();
};

}  // namespace kyr::test

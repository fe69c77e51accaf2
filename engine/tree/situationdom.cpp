// The situation's DOM provider: made on first use, owned by the situation,
// and the mask bit and option word that it hands on to its external provider.
#include "engine/base/situation.h"
#include "engine/tree/domprovider.h"

namespace {
void releaseUniversal(DOMProviderUniversal* provider) { delete provider; }
}  // namespace

DOMProviderUniversal* Situation::getDOMProvider()
{
    if (!domProvider_) {
        domProvider_ = new DOMProviderUniversal();
        releaseDOMProvider_ = releaseUniversal;
    }
    return domProvider_;
}

void Situation::setDOMProvider(DOMProviderExternal* provider) { getDOMProvider()->setExternalProvider(provider); }

int Situation::setTQPMaskBit(int bit)
{
    return bit < 0 ? 1 : getDOMProvider()->setMaskBit(static_cast<std::uint32_t>(bit));
}

int Situation::getTQPMaskBit() { return static_cast<int>(getDOMProvider()->getMaskBit()); }

void Situation::setTQPOptions(std::uint32_t options) { getDOMProvider()->setOptions(options); }

std::uint32_t Situation::getTQPOptions() { return getDOMProvider()->getOptions(); }

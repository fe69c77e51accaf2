// The situation's road to a host DOM given as a callback table: the provider
// over the table lives with the output layer, which copies its nodes.
#include "engine/base/situation.h"
#include "engine/output/domhandler.h"
#include "engine/tree/domprovider.h"

int Situation::setDOMHandler(const DOMHandler* table, void* userData)
{
    if (!table) {
        getDOMProvider()->setExternalProvider(nullptr);
        return 0;
    }
    DOMProviderExternal* provider = makeDOMHandlerProvider(table, userData);
    if (!provider)
        return 1;
    getDOMProvider()->setExternalProvider(provider);
    return 0;
}

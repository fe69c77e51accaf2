// The stylesheet layer's hooks instance.
#include "engine/xslt/stylesheethooks.h"

StylesheetHooks& StylesheetHooks::instance()
{
    static StylesheetHooks hooks;
    return hooks;
}

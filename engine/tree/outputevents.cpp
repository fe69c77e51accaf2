// Out-of-line destructor of the output-event interface.
#include "engine/tree/outputevents.h"

OutputterEvents::~OutputterEvents() = default;

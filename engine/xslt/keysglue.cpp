// The processor's keys, decimal formats and per-instruction number caches:
// made when a stylesheet is installed, freed by the cleanup of every run.
#include "engine/xslt/processor.h"

void Processor::makeKeysAndFormats() {}

void Processor::freeKeysAndFormats()
{
    numberOwners_.clear();
    numberCaches_.clear();
}

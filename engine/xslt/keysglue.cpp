// The processor's keys, decimal formats and per-instruction number caches:
// made when a stylesheet is installed, freed by the cleanup of every run.
#include "engine/xpath/decimalformat.h"
#include "engine/xslt/keys.h"
#include "engine/xslt/numbering.h"
#include "engine/xslt/processor.h"

void Processor::makeKeysAndFormats()
{
    keys_ = new KeySet();
    decimalFormats_ = new DecimalFormatList();
    decimalFormats_->requestDefault();
}

void Processor::freeKeysAndFormats()
{
    delete keys_;
    keys_ = nullptr;
    delete decimalFormats_;
    decimalFormats_ = nullptr;
    numberCaches_.freeAll();
    numberOwners_.clear();
}

NumberCache& Processor::numberCacheFor(const XSLElement& instruction)
{
    // A run has few xsl:number instructions; a walk finds each one's cache.
    for (int i = 0; i < numberOwners_.count(); ++i)
        if (numberOwners_[i] == &instruction)
            return *numberCaches_[i];
    numberCaches_.appendOwned(new NumberCache());
    numberOwners_.append(&instruction);
    return *numberCaches_.last();
}

// Fuzz target for stylesheets: the input is compiled as a stylesheet and run
// over a small fixed document, with the documents it may read served from
// memory and small budgets for template depth and count, so that runaway
// and exponential stylesheets end quickly. Each input may request a bounded
// number of bytes; past that, allocation fails as out of memory.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "engine/base/dataline.h"
#include "engine/base/holder.h"
#include "engine/base/memory.h"
#include "fuzz/budget_memory.h"
#include "host/tools/textline.h"
#include "engine/base/situation.h"
#include "engine/xslt/entries.h"
#include "engine/xslt/processor.h"

namespace {

constexpr std::size_t maxStylesheetBytes = 16384;
constexpr std::size_t allocationBudget = std::size_t(16) << 20;
constexpr std::size_t maxOutputBytes = std::size_t(1) << 20;

const char kDocument[] =
    "<?xml version='1.0'?>\n"
    "<!DOCTYPE r [<!ATTLIST x id ID #IMPLIED>]>\n"
    "<r xmlns:ns='urn:ns' a='1'> <x id='i1'>a</x><x id='i2' b='2.5'>b<y>c</y></x><x>-3</x>"
    "<!--note--><?tg data?><ns:y ns:at='v'><z>t</z><z lang='de'/></ns:y><p><q>2</q><q>1</q></p>text</r>";
const char kOther[] = "<o><p n='1'/><p n='2'/></o>";

// Counts the result and refuses it past a bound.
class SinkLine : public DataLine {
public:
    int save(Situation&, const char*, int count) override
    {
        written += static_cast<std::size_t>(count);
        return written > maxOutputBytes ? 1 : 0;
    }
    int close(Situation&) override { return 0; }
    std::size_t written = 0;
};

// Messages are dropped; "other.xml" and the stylesheet itself are served
// from memory, nothing else; every limit is small and never raised.
class FuzzSituation : public Situation {
public:
    FuzzSituation(const std::string& stylesheet) : stylesheet_(stylesheet)
    {
        setLimitHandlerPresent(1);
        setLiveLimit(0, 20000);
        setLiveLimit(1, 2000);
        setLiveLimit(2, 200);
        setLiveLimit(3, 200);
        setLiveLimit(4, 20000);
    }
    void reportMessage(int type, int code, const Str&, const Str&) override
    {
        if (type != MT_WARNING)
            setErrorCode(static_cast<std::uint32_t>(code));
    }
    DataLine* openExternalResource(const Str& uri, ResourceKind, const char*, int) override
    {
        const char* name = uri;
        const char* slash = std::strrchr(name, '/');
        const std::string file = slash ? slash + 1 : name;
        DataLine* line = nullptr;
        if (file == "other.xml")
            line = new TextLine(std::string(kOther, sizeof kOther - 1));
        else if (file == "main.xsl")
            line = new TextLine(stylesheet_);
        if (line)
            line->setName(uri);
        return line;
    }
    std::uint64_t limitReached(int) override { return 0; }
    void createProcessor(Processor** out) override
    {
        *out = new Processor();
        setProcessor(*out);
        (*out)->attachSituation(*this, 1);
    }

private:
    const std::string& stylesheet_;
};

void runOne(const std::string& stylesheet)
{
    FuzzSituation situation(stylesheet);
    Processor* made = nullptr;
    situation.createProcessor(&made);
    Holder<Processor> processor(made);
    engineAddParam(situation, *processor, "p", "1");
    TextLine sheet(stylesheet);
    sheet.setName(Str("file:///fuzz/main.xsl"));
    TextLine source(std::string(kDocument, sizeof kDocument - 1));
    source.setName(Str("file:///fuzz/doc.xml"));
    SinkLine out;
    engineTransform(situation, *processor, sheet, source, out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    budget_memory::install();
    if (size > maxStylesheetBytes)
        return 0;
    const std::string stylesheet(reinterpret_cast<const char*>(data), size);
    budget_memory::runWithin(allocationBudget, [&] { runOne(stylesheet); });
    return 0;
}

// Fuzz target for XPath: the input after its first byte is compiled as an
// expression (or a pattern) and evaluated (or matched) at one node of a small
// fixed document, with the prefix ns bound and variables of every type. Each
// input may request a bounded number of bytes; past that, allocation fails as
// out of memory, which ends runaway evaluations and exercises the engine's
// unwinding.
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
#include "engine/tree/tree.h"
#include "engine/tree/treebuilder.h"
#include "engine/xpath/expression.h"
#include "engine/xpath/owner.h"

namespace {

// Expressions longer than this only make the evaluation slower, not deeper.
constexpr std::size_t maxExpressionBytes = 2048;
// Bytes one input may request in all (frees are not counted back).
constexpr std::size_t allocationBudget = std::size_t(4) << 20;

const char kDocument[] =
    "<?xml version='1.0'?>\n"
    "<!DOCTYPE r [<!ATTLIST x id ID #IMPLIED>]>\n"
    "<r xmlns:ns='urn:ns' xml:lang='en-US' a='1'>"
    "<x id='i1'>a</x><x id='i2' b='2.5'>b<y>c</y></x><x>-3</x>"
    "<!--note--><?tg data?><![CDATA[<c>]]>"
    "<ns:y ns:at='v' xmlns='urn:default'><z>t</z><z lang='de'/></ns:y>"
    "<p><q>1</q><q>2</q><q>NaN</q></p>text"
    "</r>";

// Messages are expected and dropped; nothing is ever opened.
class QuietSituation : public Situation {
public:
    QuietSituation() : Situation(1) {}
    void reportMessage(int type, int code, const Str&, const Str&) override
    {
        if (type != MT_WARNING)
            setErrorCode(static_cast<std::uint32_t>(code));
    }
    DataLine* openExternalResource(const Str&, ResourceKind, const char*, int) override { return nullptr; }
};

// The document, its nodes and the owner with its variables, made once.
struct HookInstaller {
    HookInstaller() { budget_memory::install(); }
};

struct Fixture {
    HookInstaller hook;  // first: every other member allocates through it
    QuietSituation situation;
    Tree tree{Str("fuzz.xml"), 0};
    NamespaceOwner owner;
    Context* nodes = nullptr;

    Fixture()
    {
        TextLine line(kDocument);
        line.setName(Str("fuzz.xml"));
        TreeBuilder builder(situation);
        Str base("fuzz.xml");
        if (builder.parseDataLine(situation, &tree, &line, &base))
            std::abort();
        owner.bind("ns", "urn:ns");
        owner.bind("d", "urn:default");
        NodeHandle root = reinterpret_cast<NodeHandle>(&tree.getRoot());
        Expression all(&owner, EX_NONE);
        Context start(root);
        start.append(root);
        if (all.parse(situation, Str("/ | //node() | //@* | //namespace::*"), 0) ||
            all.createContext(situation, nodes, start, -1, 0))
            std::abort();
        bindNumber("n", 3);
        bindNumber("ns:n", -0.5);
        bind("s", [](Expression& e) { e.setString("x"); });
        bind("b", [](Expression& e) { e.setBoolean(1); });
        bind("empty", [](Expression& e) { e.setNodeSet(new Context()); });
        bind("all", [this](Expression& e) { e.setNodeSet(nodes->copy()); });
    }
    ~Fixture() { delete nodes; }

    template <class Set>
    void bind(const char* name, Set set)
    {
        auto* value = new Expression(&owner, EX_NONE);
        set(*value);
        if (owner.bindVariable(situation, name, value))
            std::abort();
    }
    void bindNumber(const char* name, double number)
    {
        bind(name, [number](Expression& e) { e.setNumber(Number(number)); });
    }
};

Fixture& fixture()
{
    static Fixture* f = new Fixture();  // lives to the end of the process
    return *f;
}

void runOne(Fixture& f, const std::uint8_t* data, std::size_t size)
{
    std::uint8_t control = data[0];
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    QuietSituation situation;
    int at = f.nodes->getSize() ? control % f.nodes->getSize() : 0;
    NodeHandle node = (*f.nodes)[at];
    Expression expression(&f.owner, EX_NONE);
    if (control & 0x80) {
        if (expression.parse(situation, Str(text.c_str()), 1))
            return;
        Context context(node);
        context.append(node);
        bool matched = false;
        expression.matchesPattern(situation, context, matched, 0);
        return;
    }
    if (expression.parse(situation, Str(text.c_str()), 0))
        return;
    // A context of three copies of the node, positioned at the second, so
    // position() and last() have values of their own.
    Context context(node);
    for (int i = 0; i < 3; ++i)
        context.append(node);
    context.setPosition(1);
    Expression result(&f.owner, EX_NONE);
    if (expression.evaluate(situation, result, context, 0))
        return;
    Str value;
    result.toString(situation, value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > maxExpressionBytes + 1)
        return 0;
    Fixture& f = fixture();
    budget_memory::runWithin(allocationBudget, [&] { runOne(f, data, size); });
    return 0;
}

// kyr-xpath: evaluates an XPath expression over an XML file built into a
// tree (external entities read from local files) and writes the value, or
// the nodes of a node set one per line in document order.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "engine/base/dataline.h"
#include "engine/base/situation.h"
#include "engine/tree/domprovider.h"
#include "engine/tree/tree.h"
#include "engine/tree/treebuilder.h"
#include "engine/xpath/expression.h"
#include "engine/xpath/owner.h"
#include "host/tools/textline.h"
#include "host/tools/xmlload.h"

namespace {

// Evaluates one expression against one document and exits with 0 for a printed value, 1 for an
// error in the expression or document or for exhausted memory, and 2 for bad arguments or an
// unreadable file. main installs the memory hook before run creates any engine object. run binds
// the prefixes, parses the expression, builds the tree and evaluates, passing the same
// ToolSituation to each engine step. A failing step leaves its code and arguments there for the
// message that run prints next. The expression is parsed before the tree is built, so a bad one is
// reported without parsing the document.
void* mallocOrNull(std::size_t size) { return std::malloc(size ? size : 1); }
// A size of 0 is raised to 1 because realloc with 0 may free the block and return null, which
// would look like exhausted memory.
void* reallocOrNull(void* block, std::size_t size) { return std::realloc(block, size ? size : 1); }
// Thrown by the hook when memory runs out; main reports it.
struct ToolOutOfMemory {};
[[noreturn]] void outOfMemory() { throw ToolOutOfMemory(); }
const MemoryHook kHook = {mallocOrNull, reallocOrNull, std::free, outOfMemory};

std::string text(const Str& s) { return std::string(static_cast<const char*>(s), static_cast<std::size_t>(s.length())); }

// Keeps the first error with its place; external entities come from local files.
class ToolSituation : public Situation {
public:
    void reportMessage(int type, int code, const Str& arg1, const Str& arg2) override
    {
        // A later error is dropped before setErrorCode as well, so the code, arguments and place
        // all belong to one report. Warnings leave no trace.
        if (type == MT_WARNING || failed)
            return;
        failed = true;
        setErrorCode(static_cast<std::uint32_t>(code));
        this->code = code;
        first = text(arg1);
        second = text(arg2);
        // The position is the one current at the moment of the report, so it is copied now; run
        // prints it only after the engine has returned.
        file = text(getCurrentFile());
        line = getCurrentLine();
        column = getCurrentColumn();
    }
    DataLine* openExternalResource(const Str& uri, ResourceKind, const char*, int) override
    {
        std::string path = XmlFileParser::resolve(nullptr, text(uri).c_str());
        std::string content;
        // resolve answers an empty path for a scheme other than file, so such a URI yields null
        // without a file being opened.
        if (path.empty() || !XmlFileParser::readFile(path, content))
            return nullptr;
        auto* line = new TextLine(std::move(content));
        line->setName(uri);
        return line;
    }

    bool failed = false;
    int code = 0;
    std::string first, second, file;
    std::uint32_t line = 0, column = 0;
};

int usage()
{
    std::fputs("usage: kyr-xpath [--ns PREFIX=URI]... EXPR FILE\n", stderr);
    return 2;
}

void writeNode(DOMProvider& provider, NodeHandle node)
{
    // The name may be null, which prints as empty. It is copied into n before freeName gives the
    // buffer back to the provider that made it.
    char* name = provider.getNodeName(node);
    std::string n = name ? name : "";
    provider.freeName(node, name);
    switch (provider.getNodeType(node)) {
    case DOM_DOCUMENT:
        std::puts("root");
        break;
    case DOM_ELEMENT:
        std::printf("element %s\n", n.c_str());
        break;
    case DOM_ATTRIBUTE:
        std::printf("attribute %s\n", n.c_str());
        break;
    // The XPath data model has no CDATA node, so both kinds print alike.
    case DOM_TEXT:
    case DOM_CDATA:
        std::puts("text");
        break;
    case DOM_COMMENT:
        std::puts("comment");
        break;
    case DOM_PI:
        std::printf("processing-instruction %s\n", n.c_str());
        break;
    case DOM_NAMESPACE:
        std::printf("namespace %s\n", n.c_str());
        break;
    default:
        std::puts("unknown");
        break;
    }
}

int expressionError(const ToolSituation& s)
{
    std::fprintf(stderr, "error %d", s.code);
    if (!s.first.empty())
        std::fprintf(stderr, " %s", s.first.c_str());
    if (!s.second.empty())
        std::fprintf(stderr, " %s", s.second.c_str());
    std::fputc('\n', stderr);
    return 1;
}

int run(int argc, char** argv)
{
    ToolSituation situation;
    NamespaceOwner owner;
    int i = 1;
    // Options must come before the expression, and each takes two arguments. With "--ns p=urn:x
    // /p:a f.xml" argc is 5, i moves from 1 to 3, and the two arguments left are the expression
    // and the file.
    for (; i < argc && std::strcmp(argv[i], "--ns") == 0; i += 2) {
        if (i + 1 >= argc)
            return usage();
        const char* binding = argv[i + 1];
        const char* equals = std::strchr(binding, '=');
        // An empty prefix is refused. The split is at the first equals sign, so "p=u?a=b" binds p
        // to "u?a=b".
        if (!equals || equals == binding)
            return usage();
        std::string prefix(binding, equals);
        owner.bind(prefix.c_str(), equals + 1);
    }
    if (argc - i != 2)
        return usage();
    const char* expressionText = argv[i];
    const char* file = argv[i + 1];

    std::string content;
    if (!XmlFileParser::readFile(file, content)) {
        std::fprintf(stderr, "%s: cannot read the file\n", file);
        return 2;
    }

    Expression expression(&owner, EX_NONE);
    if (expression.parse(situation, Str(expressionText), 0))
        return expressionError(situation);

    Tree tree{Str(file), 0};
    {
        // The block ends the text line and the builder once the tree is built. The tree itself
        // must outlive the context and the result, which refer to its nodes.
        TextLine line(std::move(content));
        line.setName(Str(file));
        TreeBuilder builder(situation);
        Str base(file);
        if (builder.parseDataLine(situation, &tree, &line, &base)) {
            // Code 2 carries the parser's own code and text as its arguments. The message names
            // the situation's file, as the error can lie in an external entity rather than in the
            // file given on the command line.
            if (situation.code == 2)
                std::fprintf(stderr, "%s:%u:%u: error %s: %s\n", situation.file.c_str(), situation.line,
                             situation.column, situation.first.c_str(), situation.second.c_str());
            else
                std::fprintf(stderr, "%s: error %d %s\n", file, situation.code, situation.first.c_str());
            return 1;
        }
    }

    NodeHandle root = reinterpret_cast<NodeHandle>(&tree.getRoot());
    // Evaluation starts at the document root, so the relative path "a" selects the same nodes as
    // "/a".
    Context context(root);
    context.append(root);
    Expression result(&owner, EX_NONE);
    if (expression.evaluate(situation, result, context, 0))
        return expressionError(situation);
    if (result.type == VT_NODESET) {
        const Context& nodes = *result.getNodeSet();
        // The size comes first: an empty set prints just 0, and three nodes print four lines.
        std::printf("%d\n", nodes.getSize());
        DOMProvider& provider = domProviderOf(situation);
        for (int k = 0; k < nodes.getSize(); ++k)
            writeNode(provider, nodes[k]);
        return 0;
    }
    Str value;
    result.toString(situation, value);
    std::printf("%s\n", text(value).c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    installMemoryHook(&kHook);
    // Running out of memory unwinds everything run made and ends as an error.
    try {
        // The engine's failed allocations arrive as ToolOutOfMemory through the hook, those of
        // std::string as std::bad_alloc. Both handlers are empty and fall through to the message.
        return run(argc, argv);
    } catch (const ToolOutOfMemory&) {
    } catch (const std::bad_alloc&) {
    }
    std::fputs("kyr-xpath: out of memory\n", stderr);
    return 1;
}

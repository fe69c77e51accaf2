// kyr-domxslt: a transformation through the host DOM road, for the DOM-road
// conformance runner. The source is parsed with the project's parser, copied
// into a document of the stand-in DOM component, transformed with
// transformDOMWithCS into a new document of that component, which is written
// to standard output as XML.
//
// Usage: kyr-domxslt [--stringparam NAME VALUE]... STYLESHEET SOURCE
// Exit 0 on success, 1 when the transformation fails, 2 for a usage error.
#include "component/api/compiledobjects.h"
#include "component/api/kyrstring.h"
#include "component/api/kyrtransformer.h"
#include "component/api/parsingcontext.h"
#include "component/api/stringclient.h"
#include "component/broker/client.h"
#include "component/dom/domroads.h"
#include "engine/tree/domprovider.h"
#include "engine/tree/tree.h"
#include "host/broker.h"
#include "host/dom.h"
#include "host/tools/xmlload.h"
#include "kyr/compiled.h"
#include "kyr/parsingcontext.h"
#include "kyr/transformerinterface.h"
#include "tests/support/client_fixtures.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using kyr::host::StandInBroker;
using kyr::host::StandInDOM;
using kyr::test::ClientBase;
using kyr::test::FixtureInputStream;
using kyr::test::ProcTable;

// Looks a procedure up by its names alone. Callers use the answer at once, so the interface must
// be registered by then, which run does at start-up. P must match the procedure's real type.
template <typename P>
P proc(const char* iface, const char* method, const std::string& name)
{
    return reinterpret_cast<P>(StandInBroker::lookup(iface, method, name.c_str()));
}

std::string fileURI(const std::string& path) { return "file://" + std::filesystem::absolute(path).string(); }

// Input streams over local files, answering their URI as system identifier.
FixtureInputStream* fileStream(const std::string& uri)
{
    std::string path = uri.rfind("file://", 0) == 0 ? uri.substr(7) : uri;
    std::string text;
    if (!XmlFileParser::readFile(path, text))
        return nullptr;
    auto* s = new FixtureInputStream(text);
    s->systemId.reset(fileURI(path).c_str());
    return s;
}

// Entity resolver that uses the system identifier alone. A missing identifier or an unreadable
// file leaves out null without an error.
MOKError resolve(void** out, MOKContainer, MOKContainer, MOKContainer system)
{
    *out = nullptr;
    if (system)
        if (FixtureInputStream* s = fileStream(kyr::test::textOf(system))) {
            // This stream is handed over with no owner here, so it is flagged as heap-owned. The
            // streams in compile aren't, because a unique_ptr deletes them.
            s->heapOwned = true;
            *out = static_cast<ClientBase*>(s);
        }
    return nullptr;
}

// The parsed source's tree copied into a stand-in document: every node kind,
// namespace declarations where the namespaces in scope change, ID attributes.
class Copier {
public:
    Copier(StandInDOM& dom, DOMProvider& tree) : dom_(dom), tree_(tree) {}
    // Copies the children of from, not from itself, below to. It calls itself for elements, so the
    // recursion is as deep as the tree. document is the source's root, passed down unchanged for
    // the ID lookups.
    void copy(NodeHandle from, KYRDOMNode to, NodeHandle document)
    {
        for (int i = 0; i < tree_.getChildCount(from); ++i) {
            NodeHandle c = tree_.getChildNo(from, i);
            switch (tree_.getNodeType(c)) {
            case DOM_ELEMENT: {
                KYRDOMNode e = dom_.appendElement(to, text(tree_.getNodeNameURI(c), c), text(tree_.getNodeName(c), c));
                declare(c, from, e);
                for (int a = 0; a < tree_.getAttributeCount(c); ++a) {
                    NodeHandle at = tree_.getAttributeNo(c, a);
                    const std::string value = tree_.getNodeValue(at);
                    dom_.setAttribute(e, text(tree_.getNodeNameURI(at), at), text(tree_.getNodeName(at), at), value);
                    // An attribute's type isn't asked for; its value is looked up as an ID
                    // instead. If id="a1" on this element finds this element, a1 is set as its ID
                    // in the copy. Another attribute of the element with the same value just sets
                    // the same pair again.
                    if (tree_.getNodeWithID(document, value.c_str()) == c)
                        dom_.setID(e, value);
                }
                copy(c, e, document);
                break;
            }
            case DOM_TEXT:
            // CDATA sections become text nodes: the copy doesn't keep where they began and ended.
            case DOM_CDATA: dom_.appendText(to, tree_.getNodeValue(c)); break;
            case DOM_COMMENT: dom_.appendComment(to, tree_.getNodeValue(c)); break;
            case DOM_PI: dom_.appendPI(to, text(tree_.getNodeName(c), c), tree_.getNodeValue(c)); break;
            default: break;
            }
        }
    }

private:
    // Takes over a name string from the tree: copies it first, then gives it back with freeName,
    // so name mustn't be used afterwards. A null name becomes an empty string. Node values don't
    // go through here.
    std::string text(char* name, NodeHandle h)
    {
        std::string s = name ? name : "";
        tree_.freeName(h, name);
        return s;
    }
    std::vector<std::pair<std::string, std::string>> scope(NodeHandle e)
    {
        // Prefix and URI pairs in scope on e. For a node that isn't an element, such as the root,
        // the list is empty, so declare writes out whatever the top element has in scope apart
        // from xml.
        std::vector<std::pair<std::string, std::string>> list;
        if (tree_.getNodeType(e) != DOM_ELEMENT)
            return list;
        for (int i = 0; i < tree_.getNamespaceCount(e); ++i) {
            NodeHandle n = tree_.getNamespaceNo(e, i);
            list.emplace_back(text(tree_.getNodeName(n), n), tree_.getNodeValue(n));
        }
        return list;
    }
    void declare(NodeHandle e, NodeHandle parent, KYRDOMNode to)
    {
        const auto outer = scope(parent);
        for (const auto& [prefix, uri] : scope(e)) {
            // Skips what the parent already gives. With a=urn:a outside and a=urn:a, b=urn:b
            // inside, only xmlns:b is written. A prefix bound to another URI is a different pair
            // and is declared anew. The xml prefix is bound by definition.
            if (prefix == "xml" || std::find(outer.begin(), outer.end(), std::make_pair(prefix, uri)) != outer.end())
                continue;
            dom_.setAttribute(to, "http://www.w3.org/2000/xmlns/", prefix.empty() ? "xmlns" : "xmlns:" + prefix, uri);
        }
        // The loop above walks what is in scope here, so it can't see a default namespace that the
        // parent has and this element has lost. Without a cancelling declaration the copy would
        // inherit the parent's default.
        if (tree_.getNodeType(parent) == DOM_ELEMENT) {
            bool defaultInScope = false;
            for (const auto& [prefix, uri] : scope(e))
                defaultInScope |= prefix.empty();
            for (const auto& [prefix, uri] : outer)
                if (prefix.empty() && !defaultInScope)
                    dom_.setAttribute(to, "http://www.w3.org/2000/xmlns/", "xmlns", "");
        }
    }
    StandInDOM& dom_;
    DOMProvider& tree_;
};

int usage()
{
    std::fputs("usage: kyr-domxslt [--stringparam NAME VALUE]... STYLESHEET SOURCE\n", stderr);
    return 2;
}

std::string errorText(MOKError e)
{
    // The wrapper takes the error over, so e mustn't be used or released after this. fail
    // therefore ends an error's life as well as reporting it.
    MOK_T_NMT::CMOKError error = MOK_T_NMT::CMOKError::adopt(e);
    return std::string(error.getComponent().text()) + " " + std::to_string(error.getID()) + ": " + error.getMessage();
}

int run(int argc, char** argv)
{
    std::vector<std::pair<std::string, std::string>> params;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        // Takes three arguments at once: i moves past two and the loop past the third. With fewer
        // than two arguments after it, the option counts as a file name.
        if (!std::strcmp(argv[i], "--stringparam") && i + 2 < argc) {
            params.emplace_back(argv[i + 1], argv[i + 2]);
            i += 2;
        } else
            files.push_back(argv[i]);
    }
    if (files.size() != 2)
        return usage();

    StandInBroker broker(kyr::host::MemoryMode::Lean);
    if (!MOK_T_NMT::startBrokerClient(&StandInBroker::lookup) || !MOK_T_NMT::registerStringInterfaces() ||
        !MOK_T_NMT::registerParsingContextInterfaces() || !MOK_T_NMT::registerTransformerInterfaces(nullptr, 0) ||
        !MOK_T_NMT::registerCompiledObjectInterfaces()) {
        std::fputs("kyr-domxslt: start-up failed\n", stderr);
        return 1;
    }
    MOK_T_NMT::installHostDOMRoads();
    int status = 1;
    {
        // The objects in this block, dom included, have to end before the interfaces are
        // unregistered and the client is stopped below.
        StandInDOM dom(broker);
        MOKContainer context = nullptr, transformer = nullptr, compiled = nullptr, parsed = nullptr,
                     source = nullptr, result = nullptr;
        FixtureInputStream sample;
        ProcTable streamTable = sample.methods();
        static const std::vector<MOKProc> resolverProcs = {reinterpret_cast<MOKProc>(resolve)};
        ProcTable resolverTable(resolverProcs, 1);
        ClientBase resolver;
        auto fail = [&](const char* what, MOKError e) {
            std::fprintf(stderr, "kyr-domxslt: %s: %s\n", what, errorText(e).c_str());
        };
        do {
            MOKError e = proc<KYRNewParsingContextProc>(KYR_NEW_PARSING_CONTEXT_INTERFACE, "NewFunc",
                                                        "KYRNewParsingContext_NewFunc")(&context, KYR_CHARSEL_UTF8);
            if (e) {
                fail("parsing context", e);
                break;
            }
            e = proc<KYRPCSetEntityResolverProc>(KYR_PARSING_CONTEXT_INTERFACE, "setEntityResolver",
                                                 "KYRParsingContext_setEntityResolverMeth")(
                context, &resolver, resolver.factory(), resolverTable.get(), sample.factory(), streamTable.get());
            if (e) {
                fail("resolver", e);
                break;
            }
            // Parsing a source and compiling a stylesheet have the same signature, so one helper
            // does both. The stream is deleted on return, so the called procedure has to be done
            // reading by then. When the answer is false, a message has already been written.
            auto compile = [&](const char* iface, const char* method, const char* name, const std::string& file,
                               MOKContainer* out) {
                std::unique_ptr<FixtureInputStream> s(fileStream(file));
                if (!s) {
                    std::fprintf(stderr, "kyr-domxslt: cannot read %s\n", file.c_str());
                    return false;
                }
                MOKError err = proc<KYRCompileProc>(iface, method, name)(out, static_cast<ClientBase*>(s.get()),
                                                                        s->factory(), streamTable.get(), context,
                                                                        nullptr);
                if (err)
                    fail(file.c_str(), err);
                return !err;
            };
            if (!compile(KYR_NEW_PARSED_SOURCE_INTERFACE, "ParseSource", "KYRNewParsedSource_ParseSource", files[1],
                         &parsed) ||
                !compile(KYR_NEW_COMPILED_STYLESHEET_INTERFACE, "CompileStylesheet",
                         "KYRNewCompiledStylesheet_CompileStylesheet", files[0], &compiled))
                break;
            {
                // The tree is borrowed from the parsed object, so parsed must stay held while it
                // is copied. The root's address serves as its handle, passed both as the start and
                // as the document for ID lookups.
                MOK_T_NMT::CKYRCompiledObject object(parsed, MOK_T_NMT::kParsedSourceKind);
                Tree* tree = object.object()->tree();
                DOMProviderStandard provider;
                source = dom.newDocument();
                const NodeHandle root = reinterpret_cast<NodeHandle>(&tree->getRoot());
                Copier(dom, provider).copy(root, dom.nodeOf(source), root);
            }
            e = proc<KYRNewTransformerProc>(KYR_NEW_TRANSFORMER_INTERFACE, "NewFunc", "KYRNewTransformer_NewFunc")(
                &transformer, context);
            if (e) {
                fail("transformer", e);
                break;
            }
            for (const auto& [name, value] : params) {
                MOK_T_NMT::CKYRString k = MOK_T_NMT::newStringUTF8(name.c_str());
                MOK_T_NMT::CKYRString v = MOK_T_NMT::newStringUTF8(value.c_str());
                proc<KYRTRSetStylesheetParamProc>(KYR_TRANSFORMER_INTERFACE, "setStylesheetParam",
                                                  "KYRTransformer_setStylesheetParamMeth")(transformer, k.container(),
                                                                                           v.container());
            }
            // There are two separate outcomes. An error stops the run before output, whereas a
            // call without one that leaves ok other than KYR_TRUE still writes the result and
            // exits with 1.
            char ok = 0;
            e = proc<KYRTRTransformDOMWithCSProc>(KYR_TRANSFORMER_INTERFACE, "transformDOMWithCS",
                                                  "KYRTransformer_transformDOMWithCSMeth")(&ok, transformer, source,
                                                                                           compiled, &result);
            if (e) {
                fail("transformation", e);
                break;
            }
            const std::string out = dom.serialize(dom.nodeOf(result));
            std::fwrite(out.data(), 1, out.size(), stdout);
            status = ok == KYR_TRUE ? 0 : 1;
        } while (false);
        // A break above leads here as well, and steps not reached have left their containers null.
        // dom must still exist at this point.
        for (MOKContainer c : {result, source, transformer, compiled, parsed, context})
            if (c)
                broker.releaseContainer(c);
    }
    // The reverse of the start-up order, with the client stopped last.
    MOK_T_NMT::unregisterCompiledObjectInterfaces();
    MOK_T_NMT::unregisterTransformerInterfaces();
    MOK_T_NMT::unregisterParsingContextInterfaces();
    MOK_T_NMT::unregisterStringInterfaces();
    MOK_T_NMT::stopBrokerClient();
    return status;
}

}  // namespace

int main(int argc, char** argv) { return run(argc, argv); }

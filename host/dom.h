// The stand-in host DOM component: DOM documents of our own as counted broker
// containers, registered with the stand-in broker under the host's names, with
// the navigation record, fault injection and a leak check. Test and program
// infrastructure; only one component is current at a time.
#pragma once

#include "host/broker.h"
#include "component/dom/names.h"
#include "kyr/dom.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

namespace kyr::host {

// Documents and containers of the component that are still alive.
struct DOMLeakReport {
    std::size_t documents = 0;
    std::size_t containers = 0;
    std::vector<std::string> misuse;
    bool clean() const { return !documents && !containers && misuse.empty(); }
    std::string describe() const;
};

class StandInDOM {
public:
    explicit StandInDOM(StandInBroker& broker);  // registers and becomes current
    ~StandInDOM();
    StandInDOM(const StandInDOM&) = delete;
    StandInDOM& operator=(const StandInDOM&) = delete;

    static StandInDOM* current();

    void registerInterfaces();
    void unregisterInterfaces();  // every interface of the component, one broker call each

    // Building without the broker's procedures, for tests and programs. The
    // document's container belongs to the caller; the other calls answer
    // handles of nodes that live as long as their document.
    MOKContainer newDocument();
    KYRDOMNode appendElement(KYRDOMNode parent, const std::string& uri, const std::string& qname);
    void setAttribute(KYRDOMNode element, const std::string& uri, const std::string& qname,
                      const std::string& value);
    KYRDOMNode appendText(KYRDOMNode parent, const std::string& text);
    KYRDOMNode appendCDATA(KYRDOMNode parent, const std::string& text);
    KYRDOMNode appendComment(KYRDOMNode parent, const std::string& text);
    KYRDOMNode appendPI(KYRDOMNode parent, const std::string& target, const std::string& data);
    void setID(KYRDOMNode element, const std::string& id);  // found by getNodeWithID

    // A new container of the node's own class (or the bare node class), owned by the caller.
    MOKContainer containerFor(KYRDOMNode node, bool bare = false);
    // The node a container of this component holds; 0 for another container.
    KYRDOMNode nodeOf(MOKContainer container) const;
    KYRDOMNode documentOf(KYRDOMNode node) const;
    KYRDOMNode documentElement(KYRDOMNode document) const;
    std::uint32_t typeOf(KYRDOMNode node) const;
    // The node written as XML: namespace declarations as the attributes say.
    std::string serialize(KYRDOMNode node) const;
    // Containers alive on the node's document (its reference count); 0 when it is gone.
    int documentRefs(KYRDOMNode node) const;
    const KYRDOMProviderRegistry* registry() const { return &registry_; }

    // Fault injection.
    void nullRegistryEntry(int index) { registry_.procs[index] = nullptr; }
    void setRegistryShape(std::uint32_t version, std::uint32_t size)
    {
        registry_.version = version;
        registry_.size = size;
    }
    // The named procedure (broker or registry name) answers an error of that component.
    void failProcedure(const std::string& procName, const std::string& component = "KYRDOM")
    {
        failing_[procName] = component;
    }
    // getNodeHandle answers this value instead of the node's handle.
    void setNodeHandleAnswer(std::optional<KYRDOMNode> value) { nodeHandleAnswer_ = value; }
    void clearFaults();

    // Calls of a procedure by its broker or registry name.
    std::uint64_t calls(const std::string& procName) const;
    DOMLeakReport leaks() const;

    // Internals; public so that the procedures can reach them.
    struct Node;
    struct Document;
    struct Ref;
    MOKError enter(const char* procName);
    MOKError fail(const char* message);
    Node* node(KYRDOMNode handle) const;
    Node* nodeIn(MOKContainer container) const;
    MOKError answerContainer(MOKContainer* out, Node* n, bool bare = false);
    MOKError readText(MOKContainer string, std::string& out);
    Node* newNode(Document& doc, std::uint32_t type);
    void append(Node* parent, Node* child);
    void dropRef(Ref* ref);
    const std::vector<Node*>& namespaces(Node* element);
    void renumber(Document& doc);
    void misuse(std::string what) { misuse_.push_back(std::move(what)); }
    StandInBroker& broker() { return broker_; }
    MOKContainer makeContainer(Node* n, bool bare);
    KYRDOMProviderRegistry& liveRegistry() { return registry_; }
    const std::optional<KYRDOMNode>& nodeHandleAnswer() const { return nodeHandleAnswer_; }
    Document* adopt(std::unique_ptr<Document> doc);
    void resetRegistry();  // the record as the component hands it out, every procedure present

    MOKContainer makeContainer(Node* n, MOK_T_NMT::DOMClass c);

private:

    StandInBroker& broker_;
    bool registered_ = false;
    std::vector<MOKStringAtom> classAtoms_;      // by DOM class
    std::vector<MOKStringAtom> interfaceAtoms_;  // by DOM class
    std::map<const Document*, std::unique_ptr<Document>> documents_;
    std::unordered_set<const Node*> liveNodes_;
    std::unordered_set<const Ref*> liveRefs_;
    KYRDOMProviderRegistry registry_{};
    std::map<std::string, std::string> failing_;
    std::map<std::string, std::uint64_t> calls_;
    std::optional<KYRDOMNode> nodeHandleAnswer_;
    std::vector<std::string> misuse_;
};

}  // namespace kyr::host

// The stand-in DOM component's document model, shared by its building code and
// its procedures: nodes owned by their document, counted through containers.
#pragma once

#include "host/dom.h"

namespace kyr::host {

struct StandInDOM::Node {
    std::uint32_t type = 0;
    std::string name;  // qualified name, PI target, namespace prefix
    std::string uri;
    std::string local;
    std::string value;
    std::string id;
    Node* parent = nullptr;
    Document* doc = nullptr;
    std::vector<Node*> children;
    std::vector<Node*> attributes;  // namespace declarations included, as a DOM keeps them
    std::vector<Node*> nsNodes;     // in-scope namespaces, made on first request
    bool nsBuilt = false;
    std::uint64_t order = 0;
};

struct StandInDOM::Document {
    std::vector<std::unique_ptr<Node>> nodes;
    Node* root = nullptr;
    int refs = 0;
    bool dirty = true;
};

// The instance of one container: one reference to its node's document.
struct StandInDOM::Ref {
    Node* node;
};

// The handle of a node: its address with bit 0 set.
inline KYRDOMNode handleOf(const void* n) { return n ? reinterpret_cast<KYRDOMNode>(n) | 1u : 0; }

}  // namespace kyr::host

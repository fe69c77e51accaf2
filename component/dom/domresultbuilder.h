// The DOM result builder: a SAXHandler table (handler kind 2) whose user data
// is the builder's state, building the result of a run as a document of the
// host's DOM component.
#pragma once

#include "component/dom/nodedom.h"
#include "engine/tree/outputevents.h"
#include "kyr/strings.h"

namespace MOK_T_NMT {

class OMOKHashtable;

struct DOMResultBuilder {
    struct Scope {
        OMOKHashtable* table;  // prefix to a copy of its URI
        Scope* next;
    };
    Scope* scopes = nullptr;  // the head belongs to the innermost open element
    OMOKHashtable* pending = nullptr;
    CKYRDocumentDOM document;
    CKYRNodeDOM current;  // receives the next child

    DOMResultBuilder();
    DOMResultBuilder(const DOMResultBuilder&) = delete;
    DOMResultBuilder& operator=(const DOMResultBuilder&) = delete;
    ~DOMResultBuilder();
};

// Sets the builder up from the caller's result pointer: a new document when it
// holds null (made with the selector as CreateDocument's value), else the
// document or element it holds; any other node fails.
void setUpDOMResultTarget(KYR_CharSelector selector, MOKContainer resultPointer, DOMResultBuilder& builder);

// Entries 0 to 8 build the result.
extern const SAXHandler kDOMResultBuilder;

}  // namespace MOK_T_NMT

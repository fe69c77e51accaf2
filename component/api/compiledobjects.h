// Compiled stylesheets and parsed sources: a stylesheet compiled, or a source
// document parsed, once from a client stream and then used by any number of
// transforms. Both kinds are one class driven by a row of what differs (names,
// engine entry, information lists); the client wrapper that transforms hold;
// and their registration.
#pragma once

#include "component/api/kyrtransformer.h"
#include "component/api/stringclient.h"
#include "component/broker/containerbase.h"

class Tree;

namespace MOK_T_NMT {

struct CompiledKind;
extern const CompiledKind& kCompiledStylesheetKind;
extern const CompiledKind& kParsedSourceKind;

class KYRCompiledObject : public Allocated {
public:
    explicit KYRCompiledObject(const CompiledKind& kind);
    KYRCompiledObject(const KYRCompiledObject&) = delete;
    KYRCompiledObject& operator=(const KYRCompiledObject&) = delete;
    // The processor (with the tree read), the situation, the birthmark and the context.
    virtual ~KYRCompiledObject();

    // The factory procedure's work: *out gets the new container, or stays
    // null when the compile or parse failed (which throws).
    static void create(const CompiledKind& kind, MOKContainer* out, void* instance, const MOKProc* factory,
                       const MOKProc* methods, MOKContainer parsingContext, const char* birthmark);

    MOKContainer getBirthmark() const { return birthmark_.container(); }
    MOKContainer getParsingContext() const { return context_ ? context_->container() : nullptr; }
    // found 'T' and a new UTF-8 string of the index-th entry (the caller's);
    // found 0 and out untouched for other keys and indexes.
    void getInfoListEntry(char* found, const char* key, std::uint32_t index, MOKContainer* out) const;
    std::uint32_t getInfoListLength(const char* key) const;

    Tree* tree() const { return tree_; }
    const CompiledKind& kind() const { return kind_; }
    KYRTSituation* situation() const { return situation_; }

private:
    // The list of a key of this kind, or null.
    const PrivKYRStrList* listFor(const char* key) const;

    const CompiledKind& kind_;
    std::unique_ptr<CKYRParsingContext> context_;
    KYRParsingContext* contextObject_ = nullptr;
    KYRTSituation* situation_ = nullptr;  // owned
    // Settings whose error handler is the situation's run handler (never set).
    KYRTransformer settings_;
    Processor* processor_ = nullptr;  // owned; holds the tree in its data lines
    Tree* tree_ = nullptr;
    CKYRString birthmark_;
};

// A container of the kind's interface, held for a transform; a container of
// another kind fails with "invalid container".
class CKYRCompiledObject : public MOKContainerBaseGeneric {
public:
    CKYRCompiledObject(MOKContainer container, const CompiledKind& kind);
    KYRCompiledObject* object() const { return object_; }

private:
    KYRCompiledObject* object_;
};

// Both kinds' factory and object interfaces; 1 only when all four were accepted.
int registerCompiledObjectInterfaces();
void unregisterCompiledObjectInterfaces();

}  // namespace MOK_T_NMT

// The DOM client's helper singletons: one per DOM class, and the six whose
// tables this library never fetches (they are only terminated and forgotten).
// All of them join the api's list of DOM helpers, which shut-down reaches at
// one fixed place of the main list.
#include "component/dom/domhelpers.h"

#include "component/api/helpers.h"
#include "component/broker/client.h"

#include <iterator>

namespace MOK_T_NMT {

namespace {
// The row order is the order of the pointers factoryProcs() hands out: New at 0, GetNodeType at 1,
// GetNode at 2.
constexpr ProcName kNodeRows[] = {{"New", "KYRNewNodeDOM_NewFunc"},
                                  {"GetNodeType", "KYRNewNodeDOM_GetNodeTypeFunc"},
                                  {"GetNode", "KYRNewNodeDOM_GetNodeFunc"}};
constexpr ProcName kCharRows[] = {{"NewText", "KYRNewAllCharDataDOM_NewTextFunc"},
                                  {"NewCDATASection", "KYRNewAllCharDataDOM_NewCDATASectionFunc"},
                                  {"NewComment", "KYRNewAllCharDataDOM_NewCommentFunc"}};
constexpr ProcName kDocumentRows[] = {{"New", "KYRNewDocumentDOM_NewFunc"},
                                      {"CreateDocument", "KYRNewDocumentDOM_CreateDocumentFunc"}};
// NEW_ROW(Element) defines kElementRows with one row, New and KYRNewElementDOM_NewFunc.
#define NEW_ROW(cls) constexpr ProcName k##cls##Rows[] = {{"New", "KYRNew" #cls "DOM_NewFunc"}};
NEW_ROW(Element)
NEW_ROW(Attr)
NEW_ROW(DocFragment)
NEW_ROW(ProcessingInstruction)
NEW_ROW(RefEntity)
NEW_ROW(XPathNamespace)
#undef NEW_ROW

template <DOMClass C>
int fillMethods(MOKContainer container, MOKProc* out, bool)
{
    // The class is a template argument because a MOKFillProc is a plain function pointer with no
    // room for state. The required flag is ignored, so missing methods are accepted although
    // refill passes true.
    const DOMClassNames& names = domClassNames(C);
    // A method the container lacks stays null and calling it is refused; a
    // container that offers none of the class's methods is not of the class.
    fetchInstanceProcs(names.methods, names.methodCount, container, false, out);
    // With three methods of which only the second was found, this answers 1 at i = 1 and the table
    // counts as valid with nulls at 0 and 2.
    for (std::size_t i = 0; i < names.methodCount; ++i)
        if (out[i])
            return 1;
    return 0;
}

// Indexed by the DOMClass value, so the entries must keep the enumerators' order. A missing last
// entry would still compile and leave a null pointer to be called.
constexpr MOKFillProc kFills[kDOMClassCount] = {
    fillMethods<DOMClass::Node>,        fillMethods<DOMClass::Document>,
    fillMethods<DOMClass::Element>,     fillMethods<DOMClass::Attr>,
    fillMethods<DOMClass::AllCharData>, fillMethods<DOMClass::DocFragment>,
    fillMethods<DOMClass::ProcessingInstruction>, fillMethods<DOMClass::RefEntity>,
    fillMethods<DOMClass::XPathNamespace>};
}  // namespace

// The table size given to the base and the count used by fillMethods both come from domClassNames,
// so a fill stays within its table.
CKYRDOMClassHelper::CKYRDOMClassHelper(DOMClass c, const ProcName* rows, std::size_t rowCount, LazyTerminateList& list)
    : MOKHelper(static_cast<std::uint32_t>(domClassNames(c).methodCount), list), class_(c), rows_(rows),
      rowCount_(rowCount)
{
}

const MOKProc* CKYRDOMClassHelper::factoryProcs()
{
    const std::uint32_t now = currentUnregisterCount();
    // Fetches on first use and whenever the unregister count has moved: pointers fetched at count
    // 5 are reused until it reads 6. A failure is stamped too, so it is not retried at the same
    // count.
    if (!valid_ || counter_ != now) {
        counter_ = now;
        valid_ = tryFetchInterfaceProcs(rows_, rowCount_, domClassNames(class_).factoryInterface, procs_) != 0;
    }
    // Kept in step with valid_, so factory() gives null rather than outdated procedures after a
    // failed fetch.
    factory() = valid_ ? procs_ : nullptr;
    return valid_ ? procs_ : nullptr;
}

MOKVTabGeneric* CKYRDOMClassHelper::methodTable(MOKContainer container)
{
    const DOMClassNames& names = domClassNames(class_);
    // Does nothing once the names are held; after terminate() or forget() it interns them again.
    acquireNames(names.className, names.objectInterface);
    return getInstanceProcs(tables(), container, kFills[static_cast<std::size_t>(class_)]);
}

void CKYRDOMClassHelper::terminate()
{
    // Forces a new fetch after a restart even if the unregister count is the same as before.
    valid_ = false;
    // Cleared here because the base's terminate() leaves the factory pointer alone.
    factory() = nullptr;
    MOKHelper::terminate();
}

void CKYRDOMClassHelper::forget()
{
    // The base's forget() clears the factory pointer itself, so only the flag is left to reset.
    valid_ = false;
    MOKHelper::forget();
}

// One named singleton each, in DOM class order.
#define CLASS_HELPER(name, cls, rows)                                                       \
    class name : public CKYRDOMClassHelper {                                                \
    public:                                                                                 \
        name() : CKYRDOMClassHelper(DOMClass::cls, rows, std::size(rows), domHelperList) {} \
    };
// The rows argument must be the array itself, since std::size takes the row count from its type: 3
// for Node, 2 for Document, 1 for Element.
CLASS_HELPER(CKYRNodeDOMHelper, Node, kNodeRows)
CLASS_HELPER(CKYRDocumentDOMHelper, Document, kDocumentRows)
CLASS_HELPER(CKYRElementDOMHelper, Element, kElementRows)
CLASS_HELPER(CKYRAttrDOMHelper, Attr, kAttrRows)
CLASS_HELPER(CKYRAllCharDataDOMHelper, AllCharData, kCharRows)
CLASS_HELPER(CKYRDocFragmentDOMHelper, DocFragment, kDocFragmentRows)
CLASS_HELPER(CKYRProcessingInstructionDOMHelper, ProcessingInstruction, kProcessingInstructionRows)
CLASS_HELPER(CKYRRefEntityDOMHelper, RefEntity, kRefEntityRows)
CLASS_HELPER(CKYRXPathNamespaceDOMHelper, XPathNamespace, kXPathNamespaceRows)
#undef CLASS_HELPER

#define BARE_HELPER(name)                       \
    class name : public MOKHelper {             \
    public:                                     \
        name() : MOKHelper(0, domHelperList) {} \
    };
BARE_HELPER(CKYRDOMImplementationHelper)
BARE_HELPER(CKYRDOMParserHelper)
BARE_HELPER(CKYRNListDOMHelper)
BARE_HELPER(CKYRNamedNodeMapDOMHelper)
BARE_HELPER(CKYRXPathResultHelper)
BARE_HELPER(CKYRXPathExpressionHelper)
#undef BARE_HELPER

namespace {
// Each links at the head of the list, so shut-down runs from the last one up.
CKYRDOMParserHelper parserHelper;
// Statics of one source file are constructed in the order they are defined, so moving a line here
// changes the order in which the helpers start and terminate.
CKYRDOMImplementationHelper implementationHelper;
CKYRAttrDOMHelper attrHelper;
CKYRAllCharDataDOMHelper allCharDataHelper;
CKYRDocumentDOMHelper documentHelper;
CKYRDocFragmentDOMHelper docFragmentHelper;
CKYRElementDOMHelper elementHelper;
CKYRNListDOMHelper nlistHelper;
CKYRNamedNodeMapDOMHelper namedNodeMapHelper;
CKYRNodeDOMHelper nodeHelper;
CKYRProcessingInstructionDOMHelper piHelper;
CKYRRefEntityDOMHelper refEntityHelper;
CKYRXPathResultHelper xpathResultHelper;
CKYRXPathExpressionHelper xpathExpressionHelper;
// Constructed last, so it stands ahead of the other fourteen in the list and is reached before
// them.
CKYRXPathNamespaceDOMHelper xpathNamespaceHelper;

// Follows the DOMClass order like kFills, not the order of the definitions above; a swapped pair
// would hand out the helper of the wrong class.
CKYRDOMClassHelper* const classHelpers[kDOMClassCount] = {
    &nodeHelper, &documentHelper, &elementHelper, &attrHelper, &allCharDataHelper,
    &docFragmentHelper, &piHelper, &refEntityHelper, &xpathNamespaceHelper};
}  // namespace

// The index is not checked, so c must be one of the kDOMClassCount classes. Static constructors in
// other files must not rely on this, as the helper may not be constructed yet.
CKYRDOMClassHelper& domHelper(DOMClass c) { return *classHelpers[static_cast<std::size_t>(c)]; }

}  // namespace MOK_T_NMT

/* The MOK component broker as the library sees it: handle types, the
   signatures of the broker's procedures, and the interface and procedure names
   that a host and the library share. */
#ifndef KYR_BROKER_H
#define KYR_BROKER_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct MOKContainerRec* MOKContainer; /* counted; null is no container */
typedef struct MOKErrorRec* MOKError;         /* counted; null means success */
typedef struct MOKStringAtomRec* MOKStringAtom; /* counted interned text */

/* Every procedure travels as this type and is cast back to its own. */
typedef void (*MOKProc)(void);

/* Found in every container at the offset that GetOffsetToPrimaryInstance
   answers. className and signature are atom texts (compared by pointer). */
typedef struct MOKPrimaryRecord {
    const char* className;
    const char* signature;
    void* instance;
} MOKPrimaryRecord;

typedef void (*MOKDestroyProc)(void* instance);
typedef void (*MOKInfoReleaseProc)(void* info);

/* Pseudo-interface "MOK": method name and procedure name are the same. */
typedef int32_t (*MOKRegisterProcAddressProc)(const char* interfaceName, const char* methodName,
                                              const char* procName, MOKProc proc);
typedef void (*MOKUnregisterInterfaceProc)(const char* interfaceName);
typedef const volatile uint32_t* (*MOKGetUnregisterCountAddrProc)(void);
typedef void (*MOKReportErrorProc)(MOKError error);
typedef int32_t (*MOKIsMultiThreadedProc)(void);

/* "MOKContainerInterface", in table order. */
typedef MOKError (*MOKNewFullContainerProc)(MOKContainer* out, void* instance, MOKStringAtom className,
                                            MOKDestroyProc destroy, MOKStringAtom interfaceName, void* reserved1,
                                            void* reserved2, void* reserved3);
typedef MOKError (*MOKNewContainerProc)(MOKContainer* out);
typedef MOKError (*MOKCloneContainerProc)(MOKContainer* out, MOKContainer container);
typedef int32_t (*MOKAddRefContainerProc)(MOKContainer container); /* 0 for a dead or null container */
typedef void (*MOKReleaseContainerProc)(MOKContainer container);
typedef void (*MOKDecrementWithoutDeleteProc)(MOKContainer container);
typedef void (*MOKDeleteUnownedContainerProc)(MOKContainer container);
typedef MOKError (*MOKRegisterInterfaceProc)(MOKContainer container, MOKStringAtom interfaceName);
typedef MOKError (*MOKRegisterInstanceProc)(MOKContainer container, void* instance, MOKStringAtom className,
                                            MOKDestroyProc destroy);
typedef MOKError (*MOKGetMethodProc)(MOKProc* out, MOKContainer container, MOKStringAtom methodName,
                                     MOKStringAtom procName, int32_t optional);
typedef MOKError (*MOKGetParentMethodProc)(MOKProc* out, MOKContainer container, MOKStringAtom methodName,
                                           MOKStringAtom procName, int32_t optional);
typedef MOKError (*MOKGetInstanceProc)(void** out, MOKContainer container);
typedef MOKError (*MOKNGetInstanceProc)(void** out, MOKContainer container, MOKStringAtom className);
typedef MOKError (*MOKGetSignatureProc)(const char** out, MOKContainer container);
typedef int32_t* (*MOKGetRefCountAddrProc)(MOKContainer container);
typedef int32_t (*MOKGetOffsetToPrimaryInstProc)(void);

/* "MOKErrorInterface". */
typedef MOKError (*MOKNewErrorProc)(const char* message, const char* component, int32_t code, void* info,
                                    MOKInfoReleaseProc releaseInfo);
typedef MOKError (*MOKGetCoreErrorProc)(int32_t which); /* 0 generic, 1 out of memory */
typedef MOKError (*MOKErrorAddRefProc)(MOKError error);  /* accepts null */
typedef void (*MOKErrorReleaseProc)(MOKError error);     /* accepts null */
typedef MOKStringAtom (*MOKErrorGetMessageProc)(MOKError error); /* not counted for the caller */
typedef MOKStringAtom (*MOKErrorGetComponentProc)(MOKError error);
typedef int32_t (*MOKErrorGetIDProc)(MOKError error);
typedef void* (*MOKGetErrorInfoProc)(MOKError error);

/* "MOKStringInterface". */
typedef MOKStringAtom (*MOKNewStringAtomProc)(const char* text); /* null when it cannot */
typedef void (*MOKDeleteStringAtomProc)(MOKStringAtom atom);
typedef const char* (*MOKGetCStringProc)(MOKStringAtom atom); /* one pointer for equal texts */
typedef MOKStringAtom (*MOKAddRefStringAtomProc)(MOKStringAtom atom);

/* "MOKMemoryInterface": blocks aligned to 16 bytes; null when memory runs out. */
typedef void* (*MOKMemAllocProc)(size_t size);
typedef void* (*MOKMemReallocProc)(void* block, size_t size);
typedef void (*MOKMemFreeProc)(void* block); /* accepts null */
typedef size_t (*MOKMemGetBlockSizeProc)(void* block);

#define MOK_INTERFACE "MOK"
#define MOK_CONTAINER_INTERFACE "MOKContainerInterface"
#define MOK_ERROR_INTERFACE "MOKErrorInterface"
#define MOK_STRING_INTERFACE "MOKStringInterface"
#define MOK_MEMORY_INTERFACE "MOKMemoryInterface"

#define MOK_REGISTER_PROC_ADDRESS "MOKRegisterProcAddress"
#define MOK_UNREGISTER_INTERFACE "MOKUnregisterInterface"
#define MOK_GET_UNREGISTER_COUNT_ADDR "MOKGetUnregisterCountAddr"
#define MOK_REPORT_ERROR "MOKReportError"
#define MOK_IS_MULTI_THREADED "MOKIsMultiThreaded"

#ifdef __cplusplus
}

#include <cstddef>

namespace kyr::mok {

// One (method, procedure) name pair of a procedure table.
struct ProcName {
    const char* method;
    const char* proc;
};

// Positions in the core tables; the row tables below follow them.
enum ContainerRow {
    kNewFullContainer, kNewContainer, kCloneContainer, kContainerAddRef, kContainerRelease,
    kDecrementWithoutDelete, kDeleteUnownedContainer, kRegisterInterface, kRegisterInstance, kGetMethod,
    kGetParentMethod, kGetInstance, kNGetInstance, kGetSignature, kDebugGetRefCountAddr,
    kGetOffsetToPrimaryInstance
};
enum ErrorRow {
    kNewError, kGetCoreError, kErrorAddRef, kErrorRelease, kGetErrorMessage, kGetComponent, kGetID,
    kGetErrorInfo
};
enum StringRow { kNewStringAtom, kDeleteStringAtom, kGetCString, kStringAddRef };
enum MemoryRow { kAlloc, kRealloc, kFree, kGetBlockSize };
enum MOKRow {
    kRegisterProcAddress, kReportError, kUnregisterInterface, kGetUnregisterCountAddr, kIsMultiThreaded
};
inline constexpr std::size_t kMOKRowCount = 5;
inline constexpr std::size_t kContainerRowCount = 16;
inline constexpr std::size_t kErrorRowCount = 8;
inline constexpr std::size_t kStringRowCount = 4;
inline constexpr std::size_t kMemoryRowCount = 4;

// The "MOK" procedures in the order the library fetches them.
inline constexpr ProcName mokProcs[kMOKRowCount] = {
    {MOK_REGISTER_PROC_ADDRESS, MOK_REGISTER_PROC_ADDRESS},
    {MOK_REPORT_ERROR, MOK_REPORT_ERROR},
    {MOK_UNREGISTER_INTERFACE, MOK_UNREGISTER_INTERFACE},
    {MOK_GET_UNREGISTER_COUNT_ADDR, MOK_GET_UNREGISTER_COUNT_ADDR},
    {MOK_IS_MULTI_THREADED, MOK_IS_MULTI_THREADED},
};

inline constexpr ProcName containerProcs[kContainerRowCount] = {
    {"NewFullContainer", "MOKNewFullContainerV5Proc"},
    {"NewContainer", "MOKNewContainerV2Proc"},
    {"CloneContainer", "MOKCloneContainerProc"},
    {"AddRef", "MOKAddRefContainerV2Proc"},
    {"Release", "MOKReleaseContainerProc"},
    {"DecrementWithoutDelete", "MOKDecrementWithoutDeleteProc"},
    {"DeleteUnownedContainer", "MOKDeleteUnownedContainerProc"},
    {"RegisterInterface", "MOKRegisterInterfaceV2Proc"},
    {"RegisterInstance", "MOKRegisterInstanceV2Proc"},
    {"GetMethod", "MOKGetMethodV3Proc"},
    {"GetParentMethod", "MOKGetParentMethodV2Proc"},
    {"GetInstance", "MOKGetInstanceProc"},
    {"NGetInstance", "MOKNGetInstanceProc"},
    {"GetSignature", "MOKGetSignatureProc"},
    {"DebugGetRefCountAddr", "MOKGetRefCountAddrProc"},
    {"GetOffsetToPrimaryInstance", "MOKGetOffsetToPrimaryInstProc"},
};

inline constexpr ProcName errorProcs[kErrorRowCount] = {
    {"NewError", "MOKNewErrorProc"},
    {"GetCoreError", "MOKGetCoreErrorProc"},
    {"AddRef", "MOKErrorAddRefProcV2"},
    {"Release", "MOKErrorReleaseProc"},
    {"GetErrorMessage", "MOKErrorGetMessageProc"},
    {"GetComponent", "MOKErrorGetComponentProc"},
    {"GetID", "MOKErrorGetIDProc"},
    {"GetErrorInfo", "MOKGetErrorInfoProc"},
};

inline constexpr ProcName stringProcs[kStringRowCount] = {
    {"NewStringAtom", "MOKNewStringAtomProc"},
    {"DeleteStringAtom", "MOKDeleteStringAtomProc"},
    {"GetCString", "MOKGetCStringProc"},
    {"AddRef", "MOKAddRefStringAtomProc"},
};

inline constexpr ProcName memoryProcs[kMemoryRowCount] = {
    {"Alloc", "MOKMemAllocProc"},
    {"Realloc", "MOKMemReallocProc"},
    {"Free", "MOKMemFreeProc"},
    {"GetBlockSize", "MOKMemGetBlockSizeProc"},
};

// Casts a stored procedure back to its own type.
template <typename P>
inline P procAs(MOKProc proc)
{
    return reinterpret_cast<P>(proc);
}

}  // namespace kyr::mok
#endif

#endif

// The stream wrappers: calls into the client with the deferred-error checks,
// the identifier procedures with their local fallback, and the second input
// stream constructor over the broker-registered interface.
#include "component/api/clientstreams.h"

namespace MOK_T_NMT {

namespace {
using kyr::mok::procAs;

// An identifier through the client's procedure, or the local one.
CKYRString askID(MOKProc proc, MOKContainer container, const CKYRString& local)
{
    // A missing procedure is a normal case: the caller passes a null table entry straight in, and
    // the identifier kept by the wrapper is the answer.
    if (!proc)
        return local;
    MOKContainer answered = nullptr;
    checkHostError(procAs<KYRStreamGetIDProc>(proc)(&answered, container));
    // A null answer from the client gives an empty string, not the local identifier: once the
    // procedure exists, only the client is asked.
    return answered ? CKYRString(answered) : CKYRString();
}

// The identifiers go to one place only. Without a procedure both are kept in the wrapper's
// strings, where askID finds them; with one, the client gets them and the local strings stay as
// they were.
void giveIDs(MOKProc proc, MOKContainer container, const CKYRString& systemId, const CKYRString& publicId,
             CKYRString& localSystem, CKYRString& localPublic)
{
    if (!proc) {
        localSystem = systemId;
        localPublic = publicId;
        return;
    }
    checkHostError(procAs<KYRStreamSetIDsProc>(proc)(container, systemId.container(), publicId.container()));
}

// The rows stand in the order of the KYR_IN_ positions, because each fetched procedure lands at
// its row's index and the wrapper later calls it by that index. A row moved here without its
// constant would make one method call another's procedure.
constexpr ProcName kRegisteredMethods[KYR_IN_METHODS] = {
    {"selfDestruct", "KYRBinInputStream_selfDestructMeth"},
    {"curPos", "KYRBinInputStream_curPosMeth"},
    {"isPositionable", "KYRBinInputStream_isPositionableMeth"},
    {"readBytes", "KYRBinInputStream_readBytesMeth"},
    {"setPos", "KYRBinInputStream_setPosMeth"},
    {"getPublicID", "KYRBinInputStream_getPublicIDMeth"},
    {"getSystemID", "KYRBinInputStream_getSystemIDMeth"},
    {"setIDs", "KYRBinInputStream_setIDsMeth"},
    {"progressInBytes", "KYRBinInputStream_progressInBytesMeth"},
};
// Positions up to setPos are required, the identifier and progress ones optional.
int fillRegisteredStream(MOKContainer container, MOKProc* out, bool required)
{
    // The table is fetched in two runs split at KYR_IN_GET_PUBLIC_ID: selfDestruct to setPos
    // follow the caller's required flag, and getPublicID to progressInBytes are fetched with
    // false. The second run starts only when the first succeeded, and writes from the same offset
    // in out, so positions stay aligned.
    return fetchInstanceProcs(kRegisteredMethods, KYR_IN_GET_PUBLIC_ID, container, required, out) &&
           fetchInstanceProcs(kRegisteredMethods + KYR_IN_GET_PUBLIC_ID, KYR_IN_METHODS - KYR_IN_GET_PUBLIC_ID,
                              container, false, out + KYR_IN_GET_PUBLIC_ID);
}

constexpr ProcName kRegisteredFactory[1] = {{"Delete", KYR_NEW_BIN_INPUT_STREAM_DELETE}};
// Shared by all registered streams, so Delete need not be looked up for each instance.
MOKFactoryTable<1> registeredFactory;

// Destroy procedure of registered-stream containers: the registered Delete,
// fetched again when the broker's unregister count has moved.
void deleteRegisteredStream(void* instance)
{
    // Without a table for the factory interface nothing is called.
    if (const MOKProc* table = registeredFactory.get(kRegisteredFactory, KYR_NEW_BIN_INPUT_STREAM_INTERFACE))
        procAs<KYRClientDeleteProc>(table[0])(instance);
}

// Both input stream constructors refuse a null instance through this one error.
[[noreturn]] void nullInstance() { throwNewError("", "KYR", 2); }
}  // namespace

WKYRBinInputStream::WKYRBinInputStream(void* instance, const MOKProc* factory, const MOKProc* methods)
    : WKYRClient("WKYRBinInputStream")
{
    // Checked here because wrap passes over a null instance silently and would leave a wrapper
    // without a container.
    if (!instance)
        nullInstance();
    // The helper supplies the class name, so the last argument can be null.
    wrap(instance, factory, methods, procs_, kProcCount, &binInputStreamHelper(), nullptr);
}

WKYRBinInputStream::WKYRBinInputStream(void* registeredInstance) : WKYRClient("WKYRBinInputStream")
{
    if (!registeredInstance)
        nullInstance();
    WKYRHelper& helper = binInputStreamHelper();
    MOKContainer made = nullptr;
    // deleteRegisteredStream becomes the container's destroy procedure, so the instance is deleted
    // through the broker's registered Delete and not through a factory table as in the other
    // constructor.
    MOKError failed = host::newFullContainer(&made, registeredInstance, helper.classAtom().atom(),
                                             deleteRegisteredStream, helper.interfaceAtom().atom());
    if (failed || !made) {
        // As for client tables, no container and nothing reported; the
        // instance goes back to its implementation.
        host::errorRelease(failed);
        deleteRegisteredStream(registeredInstance);
        return;
    }
    // The holder takes the container before the procedures are fetched. If the fetch fails and the
    // constructor throws, the base class is already built, and its destructor releases the
    // container.
    container_ = ContainerRef::adopt(made);
    MOKVTabGeneric* table = getInstanceProcs(helper.tables(), made, fillRegisteredStream);
    if (!table)
        throwInvalidContainer();
    // Copying into procs_ lets the methods below work the same way for registered instances and
    // for client tables.
    for (std::size_t i = 0; i < kProcCount; ++i)
        procs_[i] = table->procs()[i];
}

std::uint64_t WKYRBinInputStream::curPos()
{
    // The container is tested before the procedure is looked up, so a wrapper without a client
    // answers 0 even when its table is empty; the missing-procedure error arises only with a
    // container.
    if (!hasContainer())
        return 0;
    std::uint64_t position = 0;
    checkHostError(required<KYRBinInputStreamCurPosProc>(KYR_IN_CUR_POS, "curPos")(&position, container()));
    return position;
}

bool WKYRBinInputStream::isPositionable()
{
    if (!hasContainer())
        return false;
    char answer = 0;
    checkHostError(
        required<KYRBinInputStreamIsPositionableProc>(KYR_IN_IS_POSITIONABLE, "isPositionable")(&answer, container()));
    // Only the character 'T' means true; any other value, such as 1, counts as false.
    return answer == 'T';
}

std::uint32_t WKYRBinInputStream::readBytes(void* buffer, std::uint32_t size)
{
    // An error left in the slot earlier is thrown before the client is called, so no bytes are
    // taken from the stream for a job that has already failed.
    throwDeferredError();
    if (!hasContainer())
        return 0;
    std::uint32_t count = 0;
    checkHostError(required<KYRBinInputStreamReadBytesProc>(KYR_IN_READ_BYTES, "readBytes")(&count, container(),
                                                                                            buffer, size));
    // An error stored while the client was running comes out here, ahead of the check of its
    // count.
    throwDeferredError();
    // With size 4096, a count of 4096 passes and 4097 throws. Callers can therefore use the count
    // as a length within their buffer.
    if (count > size)
        throwNewError("WKYRBinInputStream::readBytes, count larger than asked", "KYR", 2);
    return count;
}

void WKYRBinInputStream::setPos(std::uint64_t position)
{
    // Without a container the call does nothing, and a missing procedure is not reported.
    if (hasContainer())
        checkHostError(required<KYRBinInputStreamSetPosProc>(KYR_IN_SET_POS, "setPos")(container(), position));
}

CKYRString WKYRBinInputStream::getPublicID()
{
    // The table entry may be null, which askID turns into the local identifier. Without a
    // container the answer is empty even if an identifier is kept locally.
    return hasContainer() ? askID(table_[KYR_IN_GET_PUBLIC_ID], container(), publicId_) : CKYRString();
}

CKYRString WKYRBinInputStream::getSystemID()
{
    return hasContainer() ? askID(table_[KYR_IN_GET_SYSTEM_ID], container(), systemId_) : CKYRString();
}

void WKYRBinInputStream::setIDs(const CKYRString& systemId, const CKYRString& publicId)
{
    if (hasContainer())
        giveIDs(table_[KYR_IN_SET_IDS], container(), systemId, publicId, systemId_, publicId_);
}

std::uint32_t WKYRBinInputStream::progressInBytes(std::uint32_t bytes)
{
    // Reading the entry calls nothing, so it can come before the container test. Progress is
    // optional: a null entry gives 0 and no error.
    auto progress = optional<KYRBinInputStreamProgressProc>(KYR_IN_PROGRESS_IN_BYTES);
    if (!hasContainer() || !progress)
        return 0;
    std::uint32_t answer = 0;
    checkHostError(progress(&answer, container(), bytes));
    return answer;
}

WKYRBinOutputStream::WKYRBinOutputStream(void* instance, const MOKProc* factory, const MOKProc* methods)
    : WKYRClient("WKYRBinOutputStream")
{
    // Unlike the input stream, a null instance is not refused: the wrapper just has no container,
    // and write then answers 0.
    wrap(instance, factory, methods, procs_, kProcCount, &binOutputStreamHelper(), nullptr);
}

std::uint32_t WKYRBinOutputStream::write(const void* bytes, std::uint32_t count)
{
    // The slot is shared by the process, so the error thrown here may come from another wrapper,
    // such as one whose table was refused at construction.
    throwDeferredError();
    if (!hasContainer())
        return 0;
    std::uint32_t written = 0;
    checkHostError(
        required<KYRBinOutputStreamWriteProc>(KYR_OUT_WRITE, "write")(&written, container(), bytes, count));
    throwDeferredError();
    return written;
}

void WKYRBinOutputStream::close()
{
    // The client's close is called each time; the container stays held until the wrapper releases
    // it.
    if (hasContainer())
        checkHostError(required<KYRBinOutputStreamCloseProc>(KYR_OUT_CLOSE, "close")(container()));
}

CKYRString WKYRBinOutputStream::getPublicID()
{
    return hasContainer() ? askID(table_[KYR_OUT_GET_PUBLIC_ID], container(), publicId_) : CKYRString();
}

CKYRString WKYRBinOutputStream::getSystemID()
{
    return hasContainer() ? askID(table_[KYR_OUT_GET_SYSTEM_ID], container(), systemId_) : CKYRString();
}

void WKYRBinOutputStream::setIDs(const CKYRString& systemId, const CKYRString& publicId)
{
    // For example, after setIDs("a", "b") on a client without this procedure, systemId_ is "a" and
    // publicId_ is "b".
    if (hasContainer())
        giveIDs(table_[KYR_OUT_SET_IDS], container(), systemId, publicId, systemId_, publicId_);
}

}  // namespace MOK_T_NMT

// ContainerRef, NameAtom, CMOKError, the throw procedures and the object
// lookup, against the stand-in broker's counts.
#include "component/broker/error.h"
#include "component/broker/holders.h"
#include "kit_fixture.h"

#include <cstring>

namespace {

using namespace MOK_T_NMT;

class Holders : public KitTest {
protected:
    void SetUp() override
    {
        // The base must run first, since it creates the broker that start() looks its procedures
        // up in.
        KitTest::SetUp();
        ASSERT_EQ(start(), 1);
    }
    // A container of class "KYRThing" answering "ZKYRThingInterface"; the caller owns it.
    MOKContainer newThing(void* instance)
    {
        NameAtom cls("KYRThing");
        NameAtom iface("ZKYRThingInterface");
        MOKContainer c = nullptr;
        checkHostError(host::newFullContainer(&c, instance, cls.atom(), nullptr, iface.atom()));
        return c;
    }
};

void expectError(const CMOKError& e, const char* message, const char* component, int32_t code)
{
    EXPECT_STREQ(e.getMessage(), message);
    EXPECT_STREQ(e.getComponent().text(), component);
    EXPECT_EQ(e.getID(), code);
}

TEST_F(Holders, ContainerRefHoldsOneReference)
{
    MOKContainer c = newThing(nullptr);
    {
        ContainerRef a(c);
        EXPECT_EQ(broker->containerRefs(c), 2);
        ContainerRef b(a);
        ContainerRef d;
        d = b;
        // One reference from newThing plus one each for a, b and d, which was empty until the
        // assignment.
        EXPECT_EQ(broker->containerRefs(c), 4);
        // A move hands the reference over: d becomes empty and the count stays at 4.
        ContainerRef moved(std::move(d));
        EXPECT_FALSE(d);
        EXPECT_EQ(broker->containerRefs(c), 4);
    }
    EXPECT_EQ(broker->containerRefs(c), 1);
    // Adopting adds nothing, so the owner's destructor gives back the reference from newThing and
    // the leak check passes.
    ContainerRef owner = ContainerRef::adopt(c);
    ContainerRef none;
    ContainerRef copyOfNone(none);  // a null source gives a null holder
    EXPECT_FALSE(copyOfNone);
}

TEST_F(Holders, ContainerRefOfADeadOrNullContainerThrowsInvalidContainer)
{
    MOKContainer dead = newThing(nullptr);
    // This drops the only reference, so the broker no longer accepts the handle.
    host::containerRelease(dead);
    for (MOKContainer raw : {dead, static_cast<MOKContainer>(nullptr)}) {
        try {
            ContainerRef r(raw);
            ADD_FAILURE() << "no exception";
        } catch (const CMOKError& e) {
            expectError(e, "invalid container", "", 0);
        }
    }
    // Adopting does not check the handle, so a holder can carry a dead one; copying it adds a
    // reference and therefore throws.
    ContainerRef stale = ContainerRef::adopt(dead);
    EXPECT_THROW(ContainerRef copy(stale), CMOKError);
    // Lets go of the dead handle, so that the destructor has nothing to release.
    stale.release();
}

TEST_F(Holders, NameAtomsAreEqualByTheirTextPointer)
{
    NameAtom a("name");
    NameAtom b("name");
    NameAtom c("other");
    NameAtom empty("");
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == c);
    EXPECT_STREQ(empty.text(), "");
    NameAtom copy(a);
    // With false the holder adds its own reference. Together with a, b and copy that makes 4 for
    // "name".
    NameAtom counted(a.atom(), false);
    EXPECT_EQ(broker->atomRefs("name"), 4);
    // With true it takes over the reference just added by stringAddRef, so c and adopted make 2
    // and not 3.
    NameAtom adopted(host::stringAddRef(c.atom()), true);
    EXPECT_EQ(broker->atomRefs("other"), 2);
}

TEST_F(Holders, ANameTheBrokerCannotInternThrowsTheOutOfMemoryError)
{
    broker->setStringAtomBudget(0);
    try {
        NameAtom a("name");
        ADD_FAILURE() << "no exception";
    } catch (const CMOKErrorParent& e) {
        EXPECT_EQ(e.handle(), broker->coreError(1));
    }
}

TEST_F(Holders, CMOKErrorCopiesAddReferencesAndAssignmentSwaps)
{
    CMOKError a("first", "KYR", 4);
    MOKError h = a.handle();
    {
        CMOKError b(a);
        EXPECT_EQ(broker->errorRefs(h), 2);
        CMOKError c("second", "KYR", 5);
        MOKError second = c.handle();
        // The assignment drops the error c held before. That was its last reference, so the broker
        // answers -1 for it, while h rises from 2 to 3.
        c = b;
        EXPECT_EQ(broker->errorRefs(h), 3);
        EXPECT_EQ(broker->errorRefs(second), -1);  // released by the assignment
    }
    EXPECT_EQ(broker->errorRefs(h), 1);
    expectError(a, "first", "KYR", 4);
    // An error without a handle can still be read: empty texts and code 0.
    CMOKError none = CMOKError::adopt(nullptr);
    expectError(none, "", "", 0);
}

TEST_F(Holders, ThrowProceduresMakeTheirErrors)
{
    struct Case {
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*thrower)();
        const char* message;
        const char* component;
        int32_t code;
    } cases[] = {
        {[] { throwInvalidContainer(); }, "invalid container", "", 0},
        {[] { throwNoSignature(); }, "couldn't get signature", "", 0},
        {[] { throwComponentError(nullptr); }, "KYR: Component is not usable!", "KYR", 1},
        {[] { throwComponentError("KYRTransformer::getParsingContext invalid fContext"); },
         "KYRTransformer::getParsingContext invalid fContext", "KYR", 1},
        {[] { throwNewError("custom", "KYRXSLT", 42); }, "custom", "KYRXSLT", 42},
        {[] { throwHostError(host::newError("host", "MOK", 3, nullptr, nullptr)); }, "host", "MOK", 3},
    };
    for (const Case& c : cases) {
        try {
            c.thrower();
            ADD_FAILURE() << "no exception for " << c.message;
        } catch (const CMOKError& e) {
            expectError(e, c.message, c.component, c.code);
        }
    }
    try {
        throwOutOfMemory();
    } catch (const CMOKError& e) {
        // Compared by handle and not by text: the throw uses the error held since start-up and
        // creates no new one.
        EXPECT_EQ(e.handle(), getOutOfMemoryError());
        EXPECT_EQ(e.handle(), broker->coreError(1));
    }
}

TEST_F(Holders, GetObjectUsesThePrimaryRecordAndElseNGetInstance)
{
    int primary = 1;
    int second = 2;
    MOKContainer c = newThing(&primary);
    ContainerRef owner = ContainerRef::adopt(c);
    EXPECT_EQ(getObject(c, "KYRThing"), &primary);
    {
        NameAtom other("KYROther");
        // Adds a second instance record under another class name, so the lookup of "KYROther"
        // cannot be answered by the primary record.
        checkHostError(host::registerInstance(c, &second, other.atom(), nullptr));
    }
    EXPECT_EQ(getObject(c, "KYROther"), &second);
    // A class name without a record throws instead of answering null.
    EXPECT_THROW(getObject(c, "KYRMissing"), CMOKError);
}

}  // namespace

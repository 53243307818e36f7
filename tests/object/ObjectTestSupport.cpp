/*
 * Implements the memory stream and the fixture that the object tests share. Raw bytes move at
 * Position, which each transfer advances, and object references and names are turned into compact
 * integers that take the same path. A read past the end sets Error, and from then on reads deliver
 * zeros. The fixture connects the recording devices before the system starts and detaches them
 * after it has stopped.
 */
#include "ObjectTestSupport.h"

#include "TestClasses.h"
#include "object/objects/Object.h"
#include "object/objects/ObjectTable.h"
#include "object/startup/CoreClasses.h"

void FTestStream::TransferBytes(void* Data, int32_t Count)
{
    if (Count <= 0)
        return;
    if (Loading)
    {
        // The subtraction keeps a large Count from overflowing, which a sum could.
        if (Error || Position > Bytes.Num() - Count)
        {
            Error = 1;
            std::memset(Data, 0, size_t(Count));
            return;
        }
        std::memcpy(Data, Bytes.GetData() + Position, size_t(Count));
    }
    else
    {
        if (Position + Count > Bytes.Num())
            Bytes.AddZeroed(Position + Count - Bytes.Num());
        std::memcpy(Bytes.GetData() + Position, Data, size_t(Count));
    }
    Position += Count;
}

FSerializer& FTestStream::TransferObjectRef(UObject*& Object)
{
    int32_t Handle = Loading ? 0 : IndexOfObject(Object);
    SerializeCompactIndex(*this, Handle);
    if (Loading)
        Object = Handle > 0 ? GetObjectAt(Handle - 1) : nullptr;
    return *this;
}

FSerializer& FTestStream::TransferName(FName& Name)
{
    int32_t Index = Name.GetIndex();
    SerializeCompactIndex(*this, Index);
    if (Loading)
        Name = FName::IsValidIndex(Index) ? FName(Index) : FName();
    return *this;
}

int32_t FTestStream::IndexOfObject(UObject* Object)
{
    // Adding 1 leaves 0 for null and unregistered objects: slot 4 is written as 5 and read back as
    // slot 4.
    return Object && Object->ObjectIndex >= 0 ? Object->ObjectIndex + 1 : 0;
}

void ObjectSystemTest::SetUp()
{
    if (!NamesInitialized())
        RegisterBuiltInNames();
    GWarningOutput = &Feedback;
    GErrorOutput = &Errors;
    RegisterCorePackage();
    RegisterTestPackage();
    InitObjectSystem(u"");
}

void ObjectSystemTest::TearDown()
{
    ShutdownObjectSystem();
    GWarningOutput = nullptr;
    GErrorOutput = nullptr;
}

// Package class registration from rows.

#include "object/objects/NativeClassTable.h"

// Turns a row of class data into a registered class: the row's function pointers supply the
// record, super and within classes, InitNativeClass fills the record in, and the vtable capture
// and BaseWalksOnly follow on it. The array form repeats this in row order and counts the non-null
// results.
UClass* RegisterNativeClassRow(FName PackageName, const FNativeClassRow& Row, uint32_t ObjectFlags)
{
    if (!Row.Record)
        return nullptr;
    UClass* Record = Row.Record();
    UClass* SuperClass = Row.SuperClass ? Row.SuperClass() : Record;
    UClass* Within = Row.WithinClass ? Row.WithinClass() : UObject::StaticClass();
    const FName ConfigName = Row.ConfigName ? FName(Row.ConfigName, FNAME_Add) : FName(NAME_System);
    UClass::InitNativeClass(SuperClass, Row.InstanceSize, Record, Row.ClassFlags, Within, FGuid(),
                            FName(Row.ClassName, FNAME_Add), PackageName, ConfigName, ObjectFlags, Row.Constructor,
                            Row.StaticConstructor);
    Record->CaptureObjectVtable();
    Record->BaseWalksOnly = Row.BaseWalksOnly;
    return Record;
}

int32_t RegisterNativeClassRows(FName PackageName, const FNativeClassRow* Rows, int32_t Count, uint32_t ObjectFlags)
{
    int32_t Registered = 0;
    // A null array registers nothing, and a row without a Record function is skipped uncounted.
    for (int32_t I = 0; Rows && I < Count; ++I)
        if (RegisterNativeClassRow(PackageName, Rows[I], ObjectFlags))
            ++Registered;
    return Registered;
}

// The subsystems' offers. The engine offers the C++ records of the classes
// it defines and the bodies of the actor natives and iterators; every other
// class registers with its generic record, and every row of a class's own
// body with the undefined native, until its subsystem's rows are offered here.

#include "registration/SubsystemOffers.h"

#include "engine/EngineClasses.h"
#include "engine/actor/ActorNatives.h"
#include "registration/NativeFunctionTable.h"
#include "registration/NativeRecords.h"

void OfferSubsystemNativeRecords()
{
    int32_t EngineCount = 0;
    const FNativeClassRow* EngineRows = GetEngineNativeRecords(EngineCount);
    RegisterNativeRecordProvider(u"Engine", EngineRows, EngineCount);
}

void OfferSubsystemNativeBodies()
{
    int32_t Count = 0;
    const FNativeFunctionRow* Modules = GetActorModuleNativeRows(Count);
    ProvideNativeBodies(Modules, Count);
    const FNativeFunctionRow* Script = GetActorScriptNativeRows(Count);
    ProvideNativeBodies(Script, Count);
    const FBytecodeHandlerRow* Iterators = GetActorIteratorRows(Count);
    ProvideIteratorBodies(Iterators, Count);
}

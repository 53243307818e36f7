// Neutral bodies of the entry points that later parts of the object system
// provide (see ObjectHooks.h): the script virtual machine's calls and state
// changes, the package map and network struct forms. Each part replaces its
// bodies here when it lands.

#include "object/ObjectHooks.h"

#include "core/Serializer.h"

#include "object/Class.h"
#include "object/Property.h"
#include "object/StateFrame.h"

int32_t LoadPhase = 0;

// --- Script virtual machine -------------------------------------------------

void UObject::CallScriptFunction(UFunction*, void*, uint32_t)
{
}

void UObject::CallNativeFunction(UFunction*, void*, uint32_t)
{
}

void UObject::CallDelegate(FName, FScriptDelegate*, void*)
{
}

int32_t UObject::EnterState(FName)
{
    return 0;
}

int32_t UObject::EnterStateAtLabel(FName, FName, int32_t)
{
    return 0;
}

int32_t UObject::JumpToLabel(FName)
{
    return 0;
}

void UObject::CallFunctionFromFrame(FScriptFrame&, void*, UFunction*)
{
}

// --- Script machine switch -----------------------------------------------------

int32_t ScriptsEnabled = 0;

// --- Script event calls ---------------------------------------------------------

UFunction* LookupScriptEvent(UObject* Object, FName EventName)
{
    if (!Object || !Object->GetClass())
        return nullptr;
    UField* Found = nullptr;
    if (Object->StateFrame && Object->StateFrame->CurrentState)
        Found = UState::FindFieldInStructChain(Object->StateFrame->CurrentState, EventName);
    if (!Found)
        Found = UState::FindFieldInStructChain(Object->GetClass(), EventName);
    return Found && Found->IsA(UFunction::StaticClass()) ? static_cast<UFunction*>(Found) : nullptr;
}

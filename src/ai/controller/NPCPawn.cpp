// The computer-controlled mercenary's body.

#include "ai/controller/NPCPawn.h"

#include "ai/knowledge/KnowledgeBase.h"
#include "object/objects/Class.h"
#include "object/objects/Property.h"

#include <algorithm>

MG_IMPLEMENT_CLASS(ANPCPawn)

// The body thinks where it has authority (the server, through its computer
// controller); every client's copy of it is a simulated one that follows the
// server's positions and postures. With no remote role a client's copy
// would take none either and stand where it first arrived, and so would a
// copy that starts dead: a client drops the corrections of a dead body.
ANPCPawn::ANPCPawn()
{
    msNetwork.Role = ROLE_Authority;
    msNetwork.RemoteRole = ROLE_SimulatedProxy;
    Health = 100;
}

void ANPCPawn::StaticConstructor(UObject* DefaultObject)
{
    // A class of another package may share the name: it is not this record.
    if (!DefaultObject || !DefaultObject->IsA(StaticClass()))
        return;
    // Blasts (grenades, drones, reactive objects) reach the mercenaries'
    // bodies as they reach the players'.
    static_cast<ANPCPawn*>(DefaultObject)->ActorFlags |= AF_KindC;
    UClass* Class = DefaultObject->GetClass();
    if (FindNamedProperty(Class, u"NPCTuning"))
        return; // declared by an earlier start of the object system
    // Declared last member first: each joins the front of the field list.
    DeclareProperty<UIntProperty>(Class, u"UseAltPeriod", NativeMemberOffset(DefaultObject, &ANPCPawn::UseAltPeriod));
    DeclareProperty<UIntProperty>(Class, u"GlanceMemory", NativeMemberOffset(DefaultObject, &ANPCPawn::GlanceMemory));
    DeclareProperty<UFloatProperty>(Class, u"ConditionMax", NativeMemberOffset(DefaultObject, &ANPCPawn::ConditionMax));
    if (auto* Weights =
            DeclareProperty<UFloatProperty>(Class, u"NPCTuning", NativeMemberOffset(DefaultObject, &ANPCPawn::NPCTuning)))
        Weights->ElementCount = int32_t(sizeof(NPCTuning) / sizeof(NPCTuning[0]));
}

bool ANPCPawn::ListAContains(uint8_t Value) const
{
    return std::find(ListA.begin(), ListA.end(), Value) != ListA.end();
}

bool ANPCPawn::ListBContains(uint8_t Value) const
{
    return std::find(ListB.begin(), ListB.end(), Value) != ListB.end();
}

bool SetNPCVisionMode(APawn* Pawn, uint8_t Mode)
{
    auto* NPC = Cast<ANPCPawn>(Pawn);
    if (!NPC)
        return false;
    NPC->CurrentVisionMode = Mode;
    if (NPC->Controller)
    {
        if (auto* AI = Cast<AAIController>(NPC->Controller); AI && AI->KnowledgeBase)
            AI->KnowledgeBase->SetMode(Mode == VisionMode_EMF ? 4 : 3);
        NPC->Controller->VisionMode = Mode;
    }
    return true;
}

float AlertDurationOf(const APawn* Pawn, int32_t Kind)
{
    const auto* NPC = Cast<ANPCPawn>(Pawn);
    if (!NPC || NPC->AlertDurations.empty())
        return 10.0f;
    const size_t Index = size_t(std::clamp(Kind, 0, int32_t(NPC->AlertDurations.size()) - 1));
    return NPC->AlertDurations[Index];
}

float MemoryDurationOf(const APawn* Pawn)
{
    const auto* NPC = Cast<ANPCPawn>(Pawn);
    return NPC ? float(NPC->MemoryDuration) : 20.0f;
}

float NPCTunedValue(const APawn& Pawn, int32_t Order)
{
    const auto* NPC = Cast<ANPCPawn>(&Pawn);
    return NPC && Order >= 1 && Order <= 22 ? NPC->Tuning.Values[Order - 1] : 0.0f;
}

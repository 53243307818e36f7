/*
 * Carries out the quick use of the health needles. HasSecondaryAction decides whether a use is
 * allowed; SecondaryAction starts the healing effect on the pawn through script, records the use
 * and then calls serverUseHealthNeedles, whose native spends the charge through
 * ServerUseHealthNeedles.
 */
#include "game/gadgets/HealthNeedles.h"

#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/actor/ScriptMembers.h"
#include "game/gadgets/GadgetContext.h"
#include "object/objects/Class.h"
#include "object/objects/Property.h"
#include "object/script/ScriptEvents.h"

MG_IMPLEMENT_CLASS(AHealthNeedles)

namespace
{
// The replication info's count of medical kits used (script member).
constexpr const char16_t* ReplicationMedKitCountMember = u"iMedicalKitCount";
constexpr int32_t FullHealth = 100;

void execServerUseHealthNeedles(UObject* Object, void*, void*, uint32_t*)
{
    static_cast<AHealthNeedles*>(Object)->ServerUseHealthNeedles();
}

const FNativeFunctionRow Rows[] = {
    {3148, &execServerUseHealthNeedles, u"AHealthNeedles", u"execserverUseHealthNeedles"},
};
} // namespace

void AHealthNeedles::StaticConstructor(UObject* Defaults)
{
    UClass* Class = Defaults->GetClass();
    DeclareProperty<UIntProperty>(Class, u"KitParamA", NativeMemberOffset(Defaults, &AHealthNeedles::KitParamA));
    DeclareProperty<UIntProperty>(Class, u"KitParamB", NativeMemberOffset(Defaults, &AHealthNeedles::KitParamB));
    DeclareProperty<UFloatProperty>(Class, u"fKitParamC", NativeMemberOffset(Defaults, &AHealthNeedles::fKitParamC));
}

bool AHealthNeedles::HasSecondaryAction()
{
    auto* Pawn = Cast<APawn>(Instigator);
    // Health of 99 still allows a use and 100 refuses it. Both knocked-out states are named
    // because either one alone must block the kit.
    return Charge > 0 && Pawn && Pawn->Health < FullHealth && !Pawn->IsInStateNamed(FName(u"PawnKO")) &&
           !Pawn->IsInStateNamed(FName(u"PawnFallKO"));
}

int32_t AHealthNeedles::SecondaryAction()
{
    auto* Pawn = Cast<APawn>(Instigator);
    if (Pawn)
    {
        // The three kit values are handed to the pawn's script in this order; nothing here
        // interprets them, and the healing itself happens on the script's side.
        FScriptEventCall(Pawn, FName(u"serverStartMedicalKitEffect"))
            .Add(FScriptEventValue(KitParamA))
            .Add(FScriptEventValue(KitParamB))
            .Add(FScriptEventValue(fKitParamC))
            .Call();
        // The statistic and the replicated count rise together, and only for a controller with a
        // progress record.
        if (HasProgressRecord(Pawn->Controller))
        {
            CountGadgetStat(Pawn->Controller, 1, EStatCounter::C);
            RaiseReplicationCounter(Pawn->Controller, ReplicationMedKitCountMember);
        }
    }
    FScriptEventCall(this, FName(u"serverUseHealthNeedles")).Call();
    return 0;
}

const FNativeFunctionRow* GetHealthNeedlesNativeRows(int32_t& Count)
{
    Count = int32_t(sizeof(Rows) / sizeof(Rows[0]));
    return Rows;
}

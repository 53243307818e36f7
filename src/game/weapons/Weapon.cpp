/*
 * Connects the gun's native functions to their C++ bodies, declares the item and gun members as
 * properties, and keeps the gun's state, skins, spread and effect counts. Handlers unpack their
 * parameters and pass them to the gun. The server's state byte and shot count are compared with
 * local counterparts, clientState and iLocalEffectCount, so a difference means there is something
 * left to apply or play. WeaponFlag_SkinOverridden decides which set of skins may be written.
 */
#include "game/weapons/Weapon.h"
#include "game/weapons/WeaponRemoteFunctions.h"

#include "object/objects/Class.h"
#include "object/objects/Property.h"
#include "engine/actor/ControllerRecords.h"
#include "object/script/NativeParams.h"

#include <algorithm>

MG_IMPLEMENT_CLASS(AInventoryItem)
MG_IMPLEMENT_CLASS(AMGXWeapon)

namespace
{
// Calls only the counter reset, the sole work of this handler.
void execWeaponPostBeginPlay(UObject* Object, void*, void*, uint32_t*)
{
    static_cast<AMGXWeapon*>(Object)->ResetEffectCounts();
}

void execServerChangeState(UObject* Object, void* Block, void*, uint32_t* Bits)
{
    FNativeParams Params(Block, Bits);
    static_cast<AMGXWeapon*>(Object)->ServerChangeState(Params.Get<uint8_t>());
}

AMGXWeapon* Gun(UObject* Object)
{
    return static_cast<AMGXWeapon*>(Object);
}

// Parameters come out of the block in sequence, so the reads must follow the declared order. Each
// goes into a local first because C++ does not fix the order in which call arguments are
// evaluated; reading them inside the call could swap them.
void execServerFireWeapon(UObject* Object, void* Block, void*, uint32_t* Bits)
{
    FNativeParams Params(Block, Bits);
    const FVector Start = Params.GetStruct<FVector>();
    const FRotator Aim = Params.GetStruct<FRotator>();
    // The qualified name turns off virtual dispatch, so this row runs the base body even when the
    // object is a derived gun with an override.
    Gun(Object)->AMGXWeapon::ServerFireWeapon(Start, Aim);
}

void execServerFireWeaponTouchPawn(UObject* Object, void* Block, void*, uint32_t* Bits)
{
    FNativeParams Params(Block, Bits);
    const FVector Start = Params.GetStruct<FVector>();
    const FRotator Aim = Params.GetStruct<FRotator>();
    const FVector HitLocation = Params.GetStruct<FVector>();
    // The cast gives null for an object that is not a pawn, so the body called below can receive
    // no pawn at all.
    auto* HitPawn = Cast<APawn>(Params.Get<UObject*>());
    const int32_t HitItem = Params.Get<int32_t>();
    Gun(Object)->AMGXWeapon::ServerFireWeaponTouchPawn(Start, Aim, HitLocation, HitPawn, HitItem);
}

// The hit comes before the start and aim here, the reverse of the touch-pawn handler, so the two
// read sequences are not interchangeable.
void execNewServerFireWeapon(UObject* Object, void* Block, void*, uint32_t* Bits)
{
    FNativeParams Params(Block, Bits);
    auto* HitActor = Cast<AActor>(Params.Get<UObject*>());
    const int32_t HitItem = Params.Get<int32_t>();
    const FVector Start = Params.GetStruct<FVector>();
    const FRotator Aim = Params.GetStruct<FRotator>();
    Gun(Object)->AMGXWeapon::NewServerFireWeapon(HitActor, HitItem, Start, Aim);
}

void execNewServerFireWeaponHitPawn(UObject* Object, void* Block, void*, uint32_t* Bits)
{
    FNativeParams Params(Block, Bits);
    auto* HitPawn = Cast<APawn>(Params.Get<UObject*>());
    const int32_t HitItem = Params.Get<int32_t>();
    const FVector HitLocation = Params.GetStruct<FVector>();
    Gun(Object)->NewServerFireWeaponHitPawn(HitPawn, HitItem, HitLocation);
}

void execServerBreakAllWindows(UObject* Object, void* Block, void*, uint32_t* Bits)
{
    FNativeParams Params(Block, Bits);
    const FVector Start = Params.GetStruct<FVector>();
    const FRotator Aim = Params.GetStruct<FRotator>();
    Gun(Object)->ServerBreakAllWindows(Start, Aim);
}

void execClientDoLocalEffect(UObject* Object, void*, void*, uint32_t*)
{
    // The method itself is not virtual, but it calls the virtual PlayFireEffects, so a derived
    // gun's own effects are played.
    Gun(Object)->ClientDoLocalEffect();
}

void execWeaponPostNetBeginPlay(UObject* Object, void*, void*, uint32_t*)
{
    Gun(Object)->AMGXWeapon::PostNetBeginPlay();
}

// The name strings differ in letter case from the C++ handlers in places, as in
// execclientDoLocalEffect; keep them as spelled when editing a row.
const FNativeFunctionRow Rows[] = {
    {1390, &execServerFireWeapon, u"AMGXWeapon", u"execServerFireWeapon"},
    {1419, &execWeaponPostNetBeginPlay, u"AMGXWeapon", u"execPostNetBeginPlay"},
    {1922, &execClientDoLocalEffect, u"AMGXWeapon", u"execclientDoLocalEffect"},
    {2697, &execServerChangeState, u"AMGXWeapon", u"execServerChangeState"},
    {2949, &execServerFireWeaponTouchPawn, u"AMGXWeapon", u"execServerFireWeaponTouchPawn"},
    {3297, &execServerBreakAllWindows, u"AMGXWeapon", u"execServerBreakAllWindows"},
    {3313, &execWeaponPostBeginPlay, u"AMGXWeapon", u"execPostBeginPlay"},
    {3335, &execNewServerFireWeapon, u"AMGXWeapon", u"execnewServerFireWeapon"},
    {3491, &execNewServerFireWeaponHitPawn, u"AMGXWeapon", u"execnewServerFireWeaponHitPawn"},
};
} // namespace

void AInventoryItem::StaticConstructor(UObject* Defaults)
{
    auto* Property =
        DeclareProperty<UObjectProperty>(Defaults->GetClass(), u"InventoryManager",
                                         NativeMemberOffset(Defaults, &AInventoryItem::InventoryManager), PropReplicated);
    Property->ObjectClass = AActor::StaticClass();
}

void AMGXWeapon::StaticConstructor(UObject* Defaults)
{
    UClass* Class = Defaults->GetClass();
    // The typed member pointer in these helpers makes the compiler reject a member of the wrong
    // type, such as an int32_t passed to Float.
    const auto Float = [&](const char16_t* Name, float AMGXWeapon::*Member)
    { DeclareProperty<UFloatProperty>(Class, Name, NativeMemberOffset(Defaults, Member)); };
    const auto Int = [&](const char16_t* Name, int32_t AMGXWeapon::*Member)
    { DeclareProperty<UIntProperty>(Class, Name, NativeMemberOffset(Defaults, Member)); };
    const auto Byte = [&](const char16_t* Name, uint8_t AMGXWeapon::*Member, uint32_t Flags = 0)
    { DeclareProperty<UByteProperty>(Class, Name, NativeMemberOffset(Defaults, Member), Flags); };
    // Takes a finished offset because the object members have differing pointer types. The
    // compiler therefore cannot check that Referenced agrees with the member, and each call must
    // pair them correctly.
    const auto Reference = [&](const char16_t* Name, int32_t Offset, UClass* Referenced, uint32_t Flags = 0)
    {
        if (auto* Property = DeclareProperty<UObjectProperty>(Class, Name, Offset, Flags))
            Property->ObjectClass = Referenced;
    };
    Reference(u"OverrideSkin", NativeMemberOffset(Defaults, &AMGXWeapon::OverrideSkin), UObject::StaticClass());
    Reference(u"OwnerPawn", NativeMemberOffset(Defaults, &AMGXWeapon::OwnerPawn), APawn::StaticClass(),
              PropReplicated);
    Reference(u"FireSound", NativeMemberOffset(Defaults, &AMGXWeapon::FireSound), UObject::StaticClass());
    Reference(u"DryFireSound", NativeMemberOffset(Defaults, &AMGXWeapon::DryFireSound), UObject::StaticClass());
    Reference(u"MuzzleFlash", NativeMemberOffset(Defaults, &AMGXWeapon::MuzzleFlash), AActor::StaticClass());
    Reference(u"DamageCurve", NativeMemberOffset(Defaults, &AMGXWeapon::DamageCurve), UObject::StaticClass());
    if (auto* Skins = DeclareProperty<UObjectProperty>(Class, u"WeaponSkins",
                                                       NativeMemberOffset(Defaults, &AMGXWeapon::WeaponSkins)))
    {
        Skins->ObjectClass = UObject::StaticClass();
        // One property covers the whole array. The count uses the same constant as the member's
        // declaration, so the two stay equal when it changes.
        Skins->ElementCount = MaxWeaponSkins;
    }
    Float(u"fLastFireTime", &AMGXWeapon::fLastFireTime);
    Float(u"fFireInterval", &AMGXWeapon::fFireInterval);
    Float(u"fRange", &AMGXWeapon::fRange);
    Int(u"iHitDamage", &AMGXWeapon::iHitDamage);
    Byte(u"DamageType", &AMGXWeapon::DamageType);
    Float(u"fReloadPressTime", &AMGXWeapon::fReloadPressTime);
    Int(u"NumWeaponSkins", &AMGXWeapon::NumWeaponSkins);
    Float(u"fSpreadFloor", &AMGXWeapon::fSpreadFloor);
    Float(u"fSpread", &AMGXWeapon::fSpread);
    Float(u"fSpreadPerShot", &AMGXWeapon::fSpreadPerShot);
    Float(u"fSpreadDecayRate", &AMGXWeapon::fSpreadDecayRate);
    Float(u"fSpreadYaw", &AMGXWeapon::fSpreadYaw);
    Float(u"fSpreadPitch", &AMGXWeapon::fSpreadPitch);
    Float(u"fSpreadFullRange", &AMGXWeapon::fSpreadFullRange);
    Float(u"fSpreadRecoveryDelay", &AMGXWeapon::fSpreadRecoveryDelay);
    // Only the server's half of the pair is marked as replicated. clientState records what this
    // machine has applied, and sending it too would destroy the comparison in
    // ApplyReplicatedState.
    Byte(u"serverState", &AMGXWeapon::serverState, PropReplicated);
    Byte(u"clientState", &AMGXWeapon::clientState);
    Reference(u"ImpactType", NativeMemberOffset(Defaults, &AMGXWeapon::ImpactType), UClass::StaticClass());
    Float(u"fMuzzleFlashTime", &AMGXWeapon::fMuzzleFlashTime);
    Int(u"iDamage", &AMGXWeapon::iDamage);
    Int(u"iLocalEffectCount", &AMGXWeapon::iLocalEffectCount);
    DeclareProperty<UIntProperty>(Class, u"iServerEffectCount",
                                  NativeMemberOffset(Defaults, &AMGXWeapon::iServerEffectCount), PropReplicated);
    DeclareInventoryRemoteFunctions(Defaults->GetClass());
}

// Equal counts mean that no shot is waiting to be shown.
void AMGXWeapon::ResetEffectCounts()
{
    iLocalEffectCount = 0;
    iServerEffectCount = 0;
}

// Returns true only when a new state was taken over. With serverState 2 and clientState 0 the
// first call stores 2 and returns true, and the next returns false. Only the latest value is
// compared, so states passed through between two calls are not seen.
bool AMGXWeapon::ApplyReplicatedState()
{
    if (serverState == clientState)
        return false;
    clientState = serverState;
    if (clientState == 0)
    {
        WeaponFlags &= ~WeaponFlag_StateRequested;
        // Has no effect while the override bit is set.
        RestoreWeaponSkins();
    }
    return true;
}

int32_t AMGXWeapon::UsableSkinCount() const
{
    // Keeps loops within both WeaponSkins and the actor's skin list. A NumWeaponSkins of 20 with
    // 18 entries gives 16, 3 with 2 entries gives 2, and a negative number gives 0.
    return std::clamp(std::min(NumWeaponSkins, GetSkinCount()), 0, MaxWeaponSkins);
}

void AMGXWeapon::ApplyOverrideSkin()
{
    if (WeaponFlags & WeaponFlag_SkinOverridden)
        return;
    // The bit is set even when there are no entries to write, and later calls then return early.
    // The skin entries must therefore exist before the first call.
    WeaponFlags |= WeaponFlag_SkinOverridden;
    for (int32_t Index = 0; Index < UsableSkinCount(); ++Index)
        SetSkin(Index, OverrideSkin);
}

void AMGXWeapon::RestoreWeaponSkins()
{
    // The gun's own skins return only after the override bit has been cleared; this method does
    // not clear it.
    if (WeaponFlags & WeaponFlag_SkinOverridden)
        return;
    for (int32_t Index = 0; Index < UsableSkinCount(); ++Index)
        SetSkin(Index, WeaponSkins[Index]);
}

void AMGXWeapon::ReserveWeaponSkins()
{
    const int32_t Wanted = std::clamp(NumWeaponSkins, 0, MaxWeaponSkins);
    if (GetSkinCount() < Wanted)
        InsertZeroedSkins(0, Wanted);
}

void AMGXWeapon::MarkShotPlayed()
{
    // Levels the counts in one step, however far apart they are. With 7 counted and 4 shown, all
    // three shots are marked and the spread below still grows by a single shot. Without an owner
    // pawn the counts are levelled all the same.
    iLocalEffectCount = iServerEffectCount;
    if (!OwnerPawn)
        return;
    FWeaponSpread Spread = GetSpread();
    AddShotSpread(Spread);
    // AddShotSpread worked on a local record, so the growth would be lost without this write back.
    SetSpread(Spread);
}

FWeaponSpread AMGXWeapon::GetSpread() const
{
    // The values are matched to the record's members by position. All of them are floats, so two
    // swapped entries would still compile; keep this order in step with FWeaponSpread.
    return FWeaponSpread{fSpread,      fSpreadPerShot,  fSpreadDecayRate,  fSpreadFloor,
                         fSpreadYaw,   fSpreadPitch,    fSpreadFullRange,  fSpreadRecoveryDelay};
}

// The counterpart of GetSpread. A field added to one must be added to the other, or a read
// followed by a write loses its value.
void AMGXWeapon::SetSpread(const FWeaponSpread& Spread)
{
    fSpread = Spread.Spread;
    fSpreadPerShot = Spread.SpreadPerShot;
    fSpreadDecayRate = Spread.DecayRate;
    fSpreadFloor = Spread.Floor;
    fSpreadYaw = Spread.Yaw;
    fSpreadPitch = Spread.Pitch;
    fSpreadFullRange = Spread.FullRange;
    fSpreadRecoveryDelay = Spread.RecoveryDelay;
}

const FNativeFunctionRow* GetWeaponNativeRows(int32_t& Count)
{
    // The count follows from the table's size, so a new row needs no change here. The returned
    // pointer refers to static storage and stays valid for the whole run.
    Count = int32_t(sizeof(Rows) / sizeof(Rows[0]));
    return Rows;
}

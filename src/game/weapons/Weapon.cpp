#include "game/weapons/Weapon.h"

#include "object/objects/Class.h"
#include "object/objects/Property.h"
#include "object/script/NativeParams.h"

#include <algorithm>

MG_IMPLEMENT_CLASS(AInventoryItem)
MG_IMPLEMENT_CLASS(AMGXWeapon)

namespace
{
void execWeaponPostBeginPlay(UObject* Object, void*, void*, uint32_t*)
{
    static_cast<AMGXWeapon*>(Object)->ResetEffectCounts();
}

void execServerChangeState(UObject* Object, void* Block, void*, uint32_t* Bits)
{
    FNativeParams Params(Block, Bits);
    static_cast<AMGXWeapon*>(Object)->ServerChangeState(Params.Get<uint8_t>());
}

const FNativeFunctionRow Rows[] = {
    {2697, &execServerChangeState, u"AMGXWeapon", u"execServerChangeState"},
    {3313, &execWeaponPostBeginPlay, u"AMGXWeapon", u"execPostBeginPlay"},
};
} // namespace

void AInventoryItem::StaticConstructor(UObject* Defaults)
{
    auto* Property = DeclareProperty<UObjectProperty>(Defaults->GetClass(), u"InventoryManager",
                                                      NativeMemberOffset(Defaults, &AInventoryItem::InventoryManager));
    Property->ObjectClass = AActor::StaticClass();
}

void AMGXWeapon::StaticConstructor(UObject* Defaults)
{
    UClass* Class = Defaults->GetClass();
    const auto Float = [&](const char16_t* Name, float AMGXWeapon::*Member)
    { DeclareProperty<UFloatProperty>(Class, Name, NativeMemberOffset(Defaults, Member)); };
    const auto Int = [&](const char16_t* Name, int32_t AMGXWeapon::*Member)
    { DeclareProperty<UIntProperty>(Class, Name, NativeMemberOffset(Defaults, Member)); };
    const auto Byte = [&](const char16_t* Name, uint8_t AMGXWeapon::*Member)
    { DeclareProperty<UByteProperty>(Class, Name, NativeMemberOffset(Defaults, Member)); };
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
    Byte(u"serverState", &AMGXWeapon::serverState);
    Byte(u"clientState", &AMGXWeapon::clientState);
    Int(u"ImpactType", &AMGXWeapon::ImpactType);
    Float(u"fMuzzleFlashTime", &AMGXWeapon::fMuzzleFlashTime);
    Int(u"iDamage", &AMGXWeapon::iDamage);
    Int(u"iLocalEffectCount", &AMGXWeapon::iLocalEffectCount);
    Int(u"iServerEffectCount", &AMGXWeapon::iServerEffectCount);
}

void AMGXWeapon::ResetEffectCounts()
{
    iLocalEffectCount = 0;
    iServerEffectCount = 0;
}

bool AMGXWeapon::ApplyReplicatedState()
{
    if (serverState == clientState)
        return false;
    clientState = serverState;
    if (clientState == 0)
    {
        WeaponFlags &= ~WeaponFlag_StateRequested;
        RestoreWeaponSkins();
    }
    return true;
}

int32_t AMGXWeapon::UsableSkinCount() const
{
    return std::clamp(std::min(NumWeaponSkins, GetSkinCount()), 0, MaxWeaponSkins);
}

void AMGXWeapon::ApplyOverrideSkin()
{
    if (WeaponFlags & WeaponFlag_SkinOverridden)
        return;
    WeaponFlags |= WeaponFlag_SkinOverridden;
    for (int32_t Index = 0; Index < UsableSkinCount(); ++Index)
        SetSkin(Index, OverrideSkin);
}

void AMGXWeapon::RestoreWeaponSkins()
{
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
    iLocalEffectCount = iServerEffectCount;
    if (!OwnerPawn)
        return;
    FWeaponSpread Spread = GetSpread();
    AddShotSpread(Spread);
    SetSpread(Spread);
}

FWeaponSpread AMGXWeapon::GetSpread() const
{
    return FWeaponSpread{fSpread,      fSpreadPerShot,  fSpreadDecayRate,  fSpreadFloor,
                         fSpreadYaw,   fSpreadPitch,    fSpreadFullRange,  fSpreadRecoveryDelay};
}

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
    Count = int32_t(sizeof(Rows) / sizeof(Rows[0]));
    return Rows;
}

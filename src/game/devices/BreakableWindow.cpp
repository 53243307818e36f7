/*
 * Runs a pane of glass that takes damage, breaks and then stops blocking. Damage is turned into a
 * break or crack event by MapDamageToEvent, while a script call to breakWindow raises a custom
 * event through ReplicateInteractionTable. The table built in BuildTables turns those events into
 * states, and the state bodies show the break and set the timer delays. BreakLocation links the
 * two ends: it is written before the event is raised and read when the glass is spawned.
 */
#include "game/devices/BreakableWindow.h"

#include "core/LogOutput.h"
#include "core/math/Math.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/DestroyedReferences.h"
#include "engine/collision/CollisionHash.h"
#include "engine/level/Level.h"
#include "mesh_anim/particles/Emitter.h"
#include "mesh_anim/particles/ParticleEmitter.h"
#include "object/script/NativeParams.h"

MG_IMPLEMENT_CLASS(ABreakableWindow)

namespace
{
const FNativeMember WindowMembers[] = {
    MG_NATIVE_MEMBER(ABreakableWindow, m_BrokenMesh, u"m_BrokenMesh"),
    MG_NATIVE_MEMBER(ABreakableWindow, BreakLocation, u"BreakLocation"),
    MG_NATIVE_MEMBER(ABreakableWindow, iOutputEventCount, u"iOutputEventCount"),
    MG_NATIVE_MEMBER(ABreakableWindow, iMaxHealth, u"iMaxHealth"),
    MG_NATIVE_MEMBER(ABreakableWindow, iSpecialHitDamage, u"iSpecialHitDamage"),
    MG_NATIVE_MEMBER(ABreakableWindow, iHealth, u"iHealth"),
};

// The cast is unchecked, so bodies that use it may be bound to this class alone, as BuildTables
// and Rows do.
ABreakableWindow* Window(AInterestPoint* Device)
{
    return static_cast<ABreakableWindow*>(Device);
}

UClass* GlassClass(const char16_t* Name)
{
    return Cast<UClass>(UObject::FindObjectByPath(UClass::StaticClass(), ANY_PACKAGE, Name, false));
}

// Spawns an emitter of the named class on the pane; each of its emitters
// gets the pane's scale on its spawn area and the given mode.
AEmitter* SpawnGlass(ABreakableWindow* W, const char16_t* ClassName, const FRotator& Rotation, uint8_t Mode)
{
    UClass* Class = GlassClass(ClassName);
    // A missing class or level costs just the effect: the caller gets null and the pane still
    // breaks.
    if (!Class || !W->OwningLevel || !Class->IsChildOf(AEmitter::StaticClass()))
        return nullptr;
    auto* Glass = Cast<AEmitter>(W->OwningLevel->SpawnActorOfClass(Class, FName(), W->msPosition.Location, Rotation));
    if (!Glass)
        return nullptr;
    const FVector& Scale = W->GetDrawScale3D();
    for (UParticleEmitter* Emitter : Glass->EmitterList)
    {
        if (!Emitter)
            continue;
        FRangeVector& Area = Emitter->SpawnPositionRange;
        // The range is multiplied in place on the new emitter, so this must run once per spawn.
        // With a scale of 2, an area of -10..10 becomes -20..20.
        Area.X.Min *= Scale.X, Area.X.Max *= Scale.X;
        Area.Y.Min *= Scale.Y, Area.Y.Max *= Scale.Y;
        Area.Z.Min *= Scale.Z, Area.Z.Max *= Scale.Z;
        Emitter->SpaceMode = Mode;
    }
    return Glass;
}

void BeginEntireToBreak(AInterestPoint* Device, float)
{
    // A cracked pane waits 0.5 here and then 0.25 in sBW_Break, so it reaches sBW_Breaked after
    // 0.75 in all.
    Device->TimerDelay = 0.5f;
}

// The break as every machine shows it: the broken mesh, the glass (and
// the burst along the breaker's motion), and the log's line. Once per copy.
void ShowBreak(ABreakableWindow* W)
{
    // The mesh is set ahead of the bBreakShown test, so entering sBW_Breaked after sBW_Break sets
    // it again but spawns no second glass.
    if (W->m_BrokenMesh)
        W->SetStaticMesh(W->m_BrokenMesh);
    if (W->bBreakShown)
        return;
    W->bBreakShown = 1;
    FLogOutput::WriteFormatted(GLogOutput, u"BreakableWindow: %s breaks", *FString(W->GetName()));
    W->m_Particles = SpawnGlass(W, u"WindowParticles", W->msPosition.Rotation, 1);
    // A zero BreakLocation means no known motion, as after a break by damage, and then there is no
    // burst.
    if (!W->BreakLocation.IsNullVector())
        W->m_Burst = SpawnGlass(W, u"WindowExplodeParticles", W->BreakLocation.ToRotator(), 3);
}

void BeginBreak(AInterestPoint* Device, float)
{
    ShowBreak(Window(Device));
    Device->TimerDelay = 0.25f;
}

// A client's copy that learns of the break late follows the server straight
// into the broken state: it still shows the break.
void BeginBroken(AInterestPoint* Device, float)
{
    ShowBreak(Window(Device));
}

// Out of the collision: the pane lets everything through from now on.
void TickBroken(AInterestPoint* Device, float)
{
    FCollisionHash* Hash = Device->OwningLevel ? Device->OwningLevel->CollisionHash : nullptr;
    // The flag makes the removal happen once; later ticks find it cleared and return here.
    if (!Hash || !(Device->msUmbrallLighting.UmbrallFlags & UF_InCollisionHash))
        return;
    Hash->RemoveActor(Device);
    Device->msUmbrallLighting.UmbrallFlags &= ~UF_InCollisionHash;
}

void execWindowPostNetBeginPlay(UObject* Object, void*, void*, uint32_t*)
{
    if (auto* W = Cast<ABreakableWindow>(Object))
        W->StartDevice();
}

void execbreakWindow(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    const FVector Motion = P.GetStruct<FVector>();
    if (auto* W = Cast<ABreakableWindow>(Object))
        W->ReplicateInteractionTable(Motion);
}

void Nothing(AInterestPoint*, float) {}

// The state functions listed here are also bound in BuildTables, so a replaced body has to be
// changed in both places.
const FNativeFunctionRow Rows[] = {
    {1999, &ExecDeviceTick<ABreakableWindow, &Nothing>, u"ABreakableWindow", u"execsBW_Break_Tick"},
    {2266, &execWindowPostNetBeginPlay, u"ABreakableWindow", u"execPostNetBeginPlay"},
    {2267, &ExecDeviceBody<ABreakableWindow, &BeginBreak>, u"ABreakableWindow", u"execsBW_Break_BeginState"},
    {2268, &execbreakWindow, u"ABreakableWindow", u"execbreakWindow"},
    {3070, &ExecDeviceBody<ABreakableWindow, &BeginEntireToBreak>, u"ABreakableWindow",
     u"execsBW_EntireToBreak_BeginState"},
    {3315, &ExecDeviceTick<ABreakableWindow, &TickBroken>, u"ABreakableWindow", u"execsBW_Breaked_Tick"},
    {3317, &ExecDeviceBody<ABreakableWindow, &BeginBroken>, u"ABreakableWindow", u"execsBW_Breaked_BeginState"},
};
} // namespace

void ABreakableWindow::StaticConstructor(UObject* DefaultObject)
{
    // A class of another package may share the name: it is not this record.
    if (!DefaultObject->IsA(StaticClass()))
        return;
    AInterestPoint::StaticConstructor(DefaultObject);
    DefaultObject->GetClass()->SetNativeMembers(WindowMembers);
    FDeviceProperties(DefaultObject, StaticClass())
        .Int(u"iMaxHealth", &ABreakableWindow::iMaxHealth)
        .Int(u"iSpecialHitDamage", &ABreakableWindow::iSpecialHitDamage)
        .Events(u"aOutputBroken", &ABreakableWindow::aOutputBroken);
}

void ABreakableWindow::BuildTables()
{
    FDeviceClassTables& T = Tables();
    T.Reset();
    T.States({u"sBW_Entire", u"sBW_EntireToBreak", u"sBW_Break", u"sBW_Breaked"});
    T.Events({}, {WindowEvent_Break}, {WindowDamage_Break, WindowDamage_Crack}, {}, {}, true);
    T.Outputs({0});
    // No row leaves sBW_Breaked, and sBW_Break answers the timer alone, so a second hit or break
    // event cannot restart the break.
    T.Row(u"sBW_Entire", IE_Damage, WindowDamage_Break, u"sBW_Break");
    T.Row(u"sBW_Entire", IE_Damage, WindowDamage_Crack, u"sBW_EntireToBreak");
    T.Row(u"sBW_Entire", IE_Custom, WindowEvent_Break, u"sBW_Break");
    // A cracked pane has no damage row: more hits do not hurry it, but a custom break event skips
    // the rest of the wait.
    T.Row(u"sBW_EntireToBreak", IE_Custom, WindowEvent_Break, u"sBW_Break");
    T.Row(u"sBW_EntireToBreak", IE_Timer, InterestAnyValue, u"sBW_Break");
    T.Row(u"sBW_Break", IE_Timer, InterestAnyValue, u"sBW_Breaked");
    T.OnEnter(u"sBW_EntireToBreak", IA_SetTimer, 1);
    T.OnEnter(u"sBW_Break", IA_SetTimer, 1);
    // Sends list 0, which BindDeviceLists ties to aOutputBroken, so the outputs fire at the break
    // and not at the crack.
    T.OnEnter(u"sBW_Break", IA_SendEvents, 0);
    T.Bodies(u"sBW_EntireToBreak", &BeginEntireToBreak);
    T.Bodies(u"sBW_Break", &BeginBreak);
    T.Bodies(u"sBW_Breaked", &BeginBroken, nullptr, &TickBroken);
    T.Finish();
}

void ABreakableWindow::BindDeviceLists()
{
    BindSendList(this, &aOutputBroken, 0);
}

void ABreakableWindow::BeginDevice()
{
    iHealth = iMaxHealth;
}

int32_t ABreakableWindow::ClearDestroyedNativeReferences()
{
    int32_t Cleared = AInterestPoint::ClearDestroyedNativeReferences();
    ClearIfDestroyed(m_Particles, Cleared);
    ClearIfDestroyed(m_Burst, Cleared);
    return Cleared;
}

void ABreakableWindow::ReplicateInteractionTable(const FVector& Motion)
{
    // Stored before the event is raised, because ShowBreak reads it on entering sBW_Break.
    BreakLocation = Motion;
    DispatchOwnEvent(IE_Custom, WindowEvent_Break);
}

int32_t ABreakableWindow::MapDamageToEvent(int32_t Amount, AActor*, const FVector&, const FVector&, uint8_t DamageType,
                                           int32_t)
{
    // Cleared ahead of the authority test, so a motion left from an earlier call cannot give a
    // damage break a burst.
    BreakLocation = FVector();
    if (!IsDeviceAuthority(this))
        return InterestNoEvent;
    // For example, with iHealth 100 and iSpecialHitDamage 40, special hits leave 60, 20 and -20,
    // and the third returns WindowDamage_Crack. The type of the last hit alone picks crack or
    // break, and exactly 0 counts as broken.
    if (iHealth > 0)
        iHealth -= DamageType == WindowSpecialDamageType ? iSpecialHitDamage : Amount;
    if (iHealth > 0)
        return InterestNoEvent;
    return DamageType == WindowSpecialDamageType ? WindowDamage_Crack : WindowDamage_Break;
}

bool ABreakableWindow::IsValidDeviceTarget()
{
    return GetCurrentStateName() == FName(u"sBW_Entire");
}

float ABreakableWindow::GetPortalOcclusion() const
{
    const FName State = GetCurrentStateName();
    // A pane with no state yet counts as whole, and a cracked one still occludes fully; the value
    // drops to 0 on entering sBW_Break.
    return State.IsNone() || State == FName(u"sBW_Entire") || State == FName(u"sBW_EntireToBreak") ? 1.0f : 0.0f;
}

const FNativeFunctionRow* GetBreakableWindowNativeRows(int32_t& Count)
{
    Count = int32_t(sizeof(Rows) / sizeof(Rows[0]));
    return Rows;
}

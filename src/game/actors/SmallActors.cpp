/*
 * Connects a few small actors to script: the handlers in the table at the bottom unpack script
 * parameters, cast the object and call the function that does the work, and a failed cast does
 * nothing. A player start is switched through its flag word by event ids. A patrol point lends its
 * own action list to the interest point's stepping. A light stores its brightness once at begin
 * play, and its tick then scales that value by a curve, so begin play must come first.
 */
#include "game/actors/SmallActors.h"

#include "core/Serializer.h"
#include "engine/Projector.h"
#include "engine/TextureTransforms.h"
#include "game/actors/LocalPlayer.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/maps/MapServices.h"
#include "object/objects/Class.h"
#include "object/objects/Property.h"
#include "object/objects/StreamForms.h"
#include "object/script/NativeParams.h"
#include "object/script/ScriptEvents.h"

MG_IMPLEMENT_CLASS(AIPPatrol)
MG_IMPLEMENT_CLASS(ALightEffects)

FInteractionAdvance GInteractionAdvance = nullptr;

void SwitchPlayerStart(UObject* Object, int32_t Id)
{
    // An object that is not a player start is ignored. Only the active bit changes, so the other
    // start flags survive.
    auto* Start = Cast<APlayerStart>(Object);
    if (!Start)
        return;
    if (Id == 0)
        Start->StartFlags |= PlayerStart_Active;
    else if (Id == 1)
        Start->StartFlags &= ~PlayerStart_Active;
}

void BeginPlayerStart(UObject* Object)
{
    auto* Start = Cast<APlayerStart>(Object);
    // Listeners are registered on the authority alone, so no other role reacts to these events
    // through this path.
    if (!Start || Start->msNetwork.Role != ROLE_Authority)
        return;
    // The last argument is the id that SwitchPlayerStart tests, so 0 and 1 must keep the same
    // meaning in both places.
    AActor::AddNamedEventListeners(Start->ActivateEvents, Start, 0);
    AActor::AddNamedEventListeners(Start->DeactivateEvents, Start, 1);
}

// ---------------------------------------------------------------------------
// The patrol point.

void AIPPatrol::StaticConstructor(UObject* Defaults)
{
    UClass* Class = Defaults->GetClass();
    // The boolean is declared at the offset of the whole PatrolFlags word; the code reads it back
    // as PatrolFlag_FaceOnArrival.
    DeclareProperty<UBoolProperty>(Class, u"FaceOnArrival", NativeMemberOffset(Defaults, &AIPPatrol::PatrolFlags));
    // The inner call declares the array, and its result becomes the owner of the byte property
    // that describes one element, hence the offset 0.
    DeclareProperty<UByteProperty>(
        DeclareProperty<UArrayProperty>(Class, u"PatrolActions", NativeMemberOffset(Defaults, &AIPPatrol::PatrolActions)),
        u"ByteProperty0", 0);
}

void AIPPatrol::BeginPatrol()
{
    // This is a pointer to the member, not a copy, so the list in use is the point's own
    // PatrolActions.
    CurrentActionList = &PatrolActions;
    // The merged list is built in a copy, so EnabledActions is not changed while it is read.
    // Available {1, 2} and enabled {5} give {1, 2, 5}. A second call would put the available
    // actions in front again.
    TArray<uint8_t> Enabled = AvailableActions;
    for (uint8_t Action : EnabledActions)
        Enabled.AddItem(Action);
    EnabledActions = Enabled;
}

int32_t AIPPatrol::NextInteractionStep(AActor* User, int32_t Type)
{
    // A refused user gets 1 before the base step runs. Once InteractionType is not 0, the type is
    // no longer tested here and the current list stays as it is.
    if (InteractionType == 0)
    {
        // A new user: only the patrol itself starts here.
        if (Type != PatrolInteractionType)
            return 1;
        CurrentActionList = &PatrolActions;
    }
    const int32_t Action = AInterestPoint::NextInteractionStep(User, Type);
    // The state changes only after the base step has chosen the action, and the action is still
    // returned to the caller. The state's name travels as its name index.
    if (Action == PatrolWaitAction)
        FScriptEventCall(this, FName(u"ChangeState")).Add(FScriptEventValue(FName(u"JustWait").GetIndex())).Call();
    return Action;
}

int32_t AIPPatrol::GetInteractionYaw(bool bEnable, int32_t, int32_t& Yaw)
{
    // Yaw is written only when the result is 1; on 0 the caller's value is left as it was.
    if (!(PatrolFlags & PatrolFlag_FaceOnArrival) || !bEnable)
        return 0;
    Yaw = msPosition.Rotation.Yaw;
    return 1;
}

void AIPPatrol::EndJustWait()
{
    // A user that is not a controller, or a hook not yet installed, ends the wait without
    // advancing anything.
    auto* User = Cast<AController>(InteractionUser);
    if (User && GInteractionAdvance)
        GInteractionAdvance(User, this);
}

// ---------------------------------------------------------------------------
// The light effects.

void ALightEffects::StaticConstructor(UObject* Defaults)
{
    UClass* Class = Defaults->GetClass();
    DeclareProperty<UObjectProperty>(Class, u"BrightnessCurve",
                                     NativeMemberOffset(Defaults, &ALightEffects::BrightnessCurve));
}

void ALightEffects::SerializeContents(FSerializer& Ar)
{
    AActor::SerializeContents(Ar);
    // The curve reference is visited here only by serializers that neither load nor save; those
    // two get just the base class's contents.
    if (!Ar.IsLoading() && !Ar.IsSaving())
        ObjStream::TypedRef(Ar, BrightnessCurve);
}

void ALightEffects::BeginLightEffects()
{
    // The curve drives the light: the engine's own light effect is switched off.
    if (msLight.LightEffect == 1)
        msLight.LightEffect = 0;
    // The tick overwrites LightMultiplier, so the full brightness has to be kept apart. Taking it
    // again later would use an already scaled value as the base.
    BaseBrightness = msLight.LightMultiplier;
}

void ALightEffects::TickScriptAndTimers(float DeltaSeconds)
{
    // The local player may keep every light effect dark.
    if (SuppressesLightEffects(LocalPlayerControllerOf(this)))
    {
        msLight.LightMultiplier = 0.0f;
        // Leaving before CurveTime moves pauses the curve, which goes on from the same time once
        // the light is allowed again.
        return;
    }
    float Start = 0.0f;
    float End = 0.0f;
    // Without a curve, a base brightness, the curve service or a time range, the light keeps its
    // present brightness and place.
    if (!BrightnessCurve || BaseBrightness == 0.0f || !GTransformCurves ||
        !GTransformCurves->GetTimeRange(BrightnessCurve, Start, End))
        return;
    CurveTime += DeltaSeconds;
    // Past the end the time restarts exactly at Start and the overshoot is dropped: with a range
    // of 0 to 2, 1.95 plus 0.1 becomes 0, not 0.05.
    if (CurveTime > End)
        CurveTime = Start;
    // The curve gives percent, hence the 0.01: a value of 50 on a base of 0.8 gives 0.4.
    msLight.LightMultiplier = GTransformCurves->Evaluate(BrightnessCurve, CurveTime) * BaseBrightness * 0.01f;
    msLight.LightFlags |= LF_LightChanged;
    // An attached light takes its base's exact location, with no offset; its rotation is not
    // touched.
    if (AActor* Base = GetBase())
        msPosition.Location = Base->msPosition.Location;
}

namespace
{
void execPlayerStartPostNetBeginPlay(UObject* Object, void*, void*, uint32_t*)
{
    BeginPlayerStart(Object);
}

void execPlayerStartOnSMS(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    // Parameters are read in order, so the name must be taken even though it is unused; otherwise
    // the id would be read from the wrong place.
    P.Get<FName>(); // the event's name: the id says everything
    SwitchPlayerStart(Object, P.Get<int32_t>());
}

void execPatrolPostBeginPlay(UObject* Object, void*, void*, uint32_t*)
{
    if (auto* Patrol = Cast<AIPPatrol>(Object))
        Patrol->BeginPatrol();
}

void execPatrolJustWaitEndState(UObject* Object, void*, void*, uint32_t*)
{
    if (auto* Patrol = Cast<AIPPatrol>(Object))
        Patrol->EndJustWait();
}

void execLightEffectsPostBeginPlay(UObject* Object, void*, void*, uint32_t*)
{
    if (auto* Light = Cast<ALightEffects>(Object))
        Light->BeginLightEffects();
}

void execDynamicProjectorTick(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    P.Get<float>(); // the delta: the projection is rebuilt whatever it is
    if (auto* Projector = Cast<ADynamicProjector>(Object))
        Projector->Reproject();
}

const FNativeFunctionRow Rows[] = {
    {1109, &execPlayerStartPostNetBeginPlay, u"APlayerStart", u"execPostNetBeginPlay"},
    {1110, &execPlayerStartOnSMS, u"APlayerStart", u"execonSMS"},
    {1698, &execPatrolPostBeginPlay, u"AIPPatrol", u"execPostBeginPlay"},
    {1655, &execPatrolJustWaitEndState, u"AIPPatrol", u"execJustWait_EndState"},
    {2311, &execLightEffectsPostBeginPlay, u"ALightEffects", u"execPostBeginPlay"},
    {3470, &execDynamicProjectorTick, u"ADynamicProjector", u"execTick"},
};
} // namespace

const FNativeFunctionRow* GetSmallActorNativeRows(int32_t& Count)
{
    // The count comes from the array itself, so a new row needs no other change. The table is
    // static, and the caller must not free it.
    Count = int32_t(sizeof(Rows) / sizeof(Rows[0]));
    return Rows;
}

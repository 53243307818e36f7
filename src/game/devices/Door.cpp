/*
 * Runs a sliding door and its optional second wing as two table-driven state machines. The door
 * looks for a pawn of its team in a detection box, raises events for what it finds, and the tables
 * turn these, messages and timers into state changes. State bodies move a progress value between 0
 * and 1, and a curve turns it into a displacement from the closed position. The wing has no
 * sensor: it gets its settings from the door and changes state on messages and its own timer.
 * Geometry must be computed while a wing stands closed, before any body places it.
 */
#include "game/devices/Door.h"

#include "engine/actor/ControllerRecords.h"
#include "engine/actor/DestroyedReferences.h"
#include "engine/actor/NamedEvents.h"
#include "engine/collision/Primitive.h"
#include "engine/level/Level.h"
#include "engine/level/LevelActorLists.h"
#include "game/devices/DeviceSounds.h"
#include "game/versus/EvolutionManager.h"
#include "render_base/curves/Curve.h"

#include <algorithm>

MG_IMPLEMENT_CLASS(ADoor)
MG_IMPLEMENT_CLASS(ADoorSlave)

namespace
{
const FNativeMember DoorMembers[] = {
    MG_NATIVE_MEMBER(ADoor, iOutputEventCount, u"iOutputEventCount"),
    MG_NATIVE_MEMBER(ADoor, iTeam, u"iTeam"),
    MG_NATIVE_MEMBER(ADoor, m_DoorSlave, u"m_DoorSlave"),
};
const FNativeMember SlaveMembers[] = {
    MG_NATIVE_MEMBER(ADoorSlave, iOutputEventCount, u"iOutputEventCount"),
    MG_NATIVE_MEMBER(ADoorSlave, m_MasterDoor, u"m_MasterDoor"),
};

// The slide settings a map gives a door (its wing takes them from the door).
template <class T>
void DeclareMotion(UObject* DefaultObject, FDoorMotion T::*Motion)
{
    // Finds a field's offset inside FDoorMotion on a sample object. The declaration needs it along
    // with the Motion member, since the property lies in a struct nested in the device.
    auto At = [](auto FDoorMotion::*Field)
    {
        const FDoorMotion Sample;
        return int32_t(reinterpret_cast<const char*>(&(Sample.*Field)) - reinterpret_cast<const char*>(&Sample));
    };
    FDeviceProperties(DefaultObject, T::StaticClass())
        .Float(u"fOpeningTime", Motion, At(&FDoorMotion::fOpeningTime))
        .Float(u"fClosingTime", Motion, At(&FDoorMotion::fClosingTime))
        .Float(u"fSlideDistance", Motion, At(&FDoorMotion::fSlideDistance))
        .Float(u"fDetectionMargin", Motion, At(&FDoorMotion::fDetectionMargin))
        .Byte(u"eSlideAxis", Motion, At(&FDoorMotion::eSlideAxis))
        .Byte(u"eDetectionAxis", Motion, At(&FDoorMotion::eDetectionAxis));
}

// Lets the door and its wing share the motion bodies. A device that is not an ADoor is cast
// unchecked, so it has to be an ADoorSlave.
FDoorMotion& MotionOf(AInterestPoint* Device)
{
    if (auto* Door = Cast<ADoor>(Device))
        return Door->Motion;
    return static_cast<ADoorSlave*>(Device)->Motion;
}

float AxisComponent(const FVector& V, uint8_t Axis)
{
    return Axis == 0 ? V.X : (Axis == 1 ? V.Y : V.Z);
}
void SetAxisComponent(FVector& V, uint8_t Axis, float Value)
{
    (Axis == 0 ? V.X : (Axis == 1 ? V.Y : V.Z)) = Value;
}

// The frame, the slide and the detection box at the start.
void ComputeGeometry(AActor* Wing, FDoorMotion& M)
{
    // The wing's present position becomes the closed frame. Computing this on a half-open wing
    // would shift both the slide and the detection box.
    M.ClosedCoords = UnitCoords.RotatedBy(Wing->msPosition.Rotation);
    M.ClosedCoords.Origin = Wing->msPosition.Location;
    const FVector Axes[] = {M.ClosedCoords.XAxis, M.ClosedCoords.YAxis, M.ClosedCoords.ZAxis};
    // The slide runs along the wing's own axis, whatever way it faces in the world. A distance of
    // 1.5 gives an offset of 150 units, and a negative distance slides the other way. Axis values
    // above 2 are taken as 2, the Z axis.
    M.SlideOffset = Axes[std::min<uint8_t>(M.eSlideAxis, 2)] * (M.fSlideDistance * 100.0f);
    // The wing's mesh (not the collision cylinder every actor answers with).
    UPrimitive* Primitive = Cast<UPrimitive>(Wing->GetStaticMesh());
    if (!Primitive)
        Primitive = Cast<UPrimitive>(Wing->msVisual.Mesh);
    FBox Box = Primitive ? Primitive->BoundingBox : FBox();
    // Minimum above maximum on X marks a box with no extent. The fallback keeps the detection box
    // usable for a wing without bounds.
    if (Box.Min.X > Box.Max.X)
        Box = FBox(FVector(-16.0f, -16.0f, -16.0f), FVector(16.0f, 16.0f, 16.0f)); // no mesh: a small box
    const uint8_t Axis = std::min<uint8_t>(M.eDetectionAxis, 2);
    // The margin widens the box on both sides of one axis, so a pawn is noticed before and behind
    // the door. With a margin of 2, a box from -10 to 10 becomes -210 to 210.
    const float Margin = M.fDetectionMargin * 100.0f;
    SetAxisComponent(Box.Min, Axis, AxisComponent(Box.Min, Axis) - Margin);
    SetAxisComponent(Box.Max, Axis, AxisComponent(Box.Max, Axis) + Margin);
    M.DetectionBox = Box;
}

// The dot products bring the point into the closed frame, where the box is axis-aligned. The frame
// stays fixed while the wing slides, so the detection zone does not travel with it. Points on the
// border count as inside.
bool InBox(const FDoorMotion& M, const FVector& World)
{
    const FVector D = World - M.ClosedCoords.Origin;
    const FVector Local(D | M.ClosedCoords.XAxis, D | M.ClosedCoords.YAxis, D | M.ClosedCoords.ZAxis);
    const FBox& B = M.DetectionBox;
    return Local.X >= B.Min.X && Local.X <= B.Max.X && Local.Y >= B.Min.Y && Local.Y <= B.Max.Y &&
           Local.Z >= B.Min.Z && Local.Z <= B.Max.Z;
}

// The location is computed from the closed origin each time and never added to the last one, so
// rounding does not build up. With an offset of 150 and a curve value of 0.5 the wing stands 75
// units from closed. The stored curve value is what Resynchronise later starts from.
void Place(AActor* Wing, FDoorMotion& M, UObject* Curve)
{
    M.fCurveValue = DoorCurveValue(Curve, M.fProgress);
    Wing->msPosition.Location = M.ClosedCoords.Origin + M.SlideOffset * M.fCurveValue;
}

// Finds where the target curve takes the current displacement, so a
// reversal continues from where the wing is.
void Resynchronise(FDoorMotion& M, UObject* Target)
{
    const auto* Curve = Cast<UCurve>(Target);
    if (!Curve || Curve->Segments.Num() == 0)
    {
        // Without a curve, displacement and progress are the same number, so the last value can be
        // taken over directly.
        M.fProgress = std::clamp(M.fCurveValue, 0.0f, 1.0f);
        return;
    }
    // The accepted range comes from the closing curve when it has segments, even if the target is
    // the opening curve; otherwise it is the target's own.
    float Start = 0.0f, End = 0.0f;
    if (const auto* Closing = Cast<UCurve>(M.m_ClosingCurve); Closing && Closing->Segments.Num() > 0)
        Closing->GetTimeRange(Start, End);
    else
        Curve->GetTimeRange(Start, End);
    float GridX = 0.0f, GridY = 0.0f;
    Curve->GetPrecision(GridX, GridY);
    TArray<float> Inputs;
    Curve->FindInputsForValue(8, Inputs, M.fCurveValue, GridX, GridY);
    // The first input within the range wins. If none fits, the progress stays as it was.
    for (float Input : Inputs)
        if (Input >= Start && Input <= End)
        {
            M.fProgress = std::clamp(Input, 0.0f, 1.0f);
            return;
        }
}

// A zero time completes the motion in one tick.
float Rate(float Delta, float Time)
{
    return Time > 0.0f ? Delta / Time : 1.0f;
}

// The motion's loop sounds: an opening ends the closing loop and starts its
// own; a closing the other way round; a rest ends whichever runs.
void OpeningSounds(AInterestPoint* Device, const FDoorMotion& M)
{
    EndDeviceLoop(Device, M.m_CloseSound, M.m_CloseStopSound);
    // The check keeps a running loop from starting again when one opening state follows another,
    // such as REOPENING to OPENING_NORMAL.
    if (!IsDeviceSoundPlaying(Device, M.m_OpenSound))
        PlayDeviceSound(Device, M.m_OpenSound);
}
void ClosingSounds(AInterestPoint* Device, const FDoorMotion& M)
{
    if (!IsDeviceSoundPlaying(Device, M.m_CloseSound))
        PlayDeviceSound(Device, M.m_CloseSound);
    EndDeviceLoop(Device, M.m_OpenSound, M.m_OpenStopSound);
}
void RestSounds(AInterestPoint* Device, const FDoorMotion& M)
{
    EndDeviceLoop(Device, M.m_CloseSound, M.m_CloseStopSound);
    EndDeviceLoop(Device, M.m_OpenSound, M.m_OpenStopSound);
}

void BeginOpening(AInterestPoint* Device, float Extra)
{
    FDoorMotion& M = MotionOf(Device);
    Resynchronise(M, M.m_OpeningCurve);
    Device->TimerDelay = (1.0f - M.fProgress) * M.fOpeningTime + Extra;
    OpeningSounds(Device, M);
}
void BeginOpeningNormal(AInterestPoint* Device, float)
{
    BeginOpening(Device, 0.01f);
}
void BeginReopening(AInterestPoint* Device, float)
{
    // Half a second more than a normal opening. REOPENING's timer row leads to CLOSING, so the
    // wing rests open for about that long before it tries to close again.
    BeginOpening(Device, 0.51f);
}
void BeginClosing(AInterestPoint* Device, float)
{
    FDoorMotion& M = MotionOf(Device);
    Resynchronise(M, M.m_ClosingCurve);
    // Closing runs progress down to 0, so the time left is proportional to progress itself: 0.5
    // with a closing time of 2 seconds gives 1.01.
    Device->TimerDelay = M.fProgress * M.fClosingTime + 0.01f;
    ClosingSounds(Device, M);
}
// Sets the end position outright, so a timer that fires before the last tick still leaves the wing
// fully closed. BeginOpened does the same for the open end.
void BeginClosed(AInterestPoint* Device, float)
{
    FDoorMotion& M = MotionOf(Device);
    RestSounds(Device, M);
    M.fProgress = 0.0f;
    Place(Device, M, M.m_ClosingCurve);
}
void BeginOpened(AInterestPoint* Device, float)
{
    FDoorMotion& M = MotionOf(Device);
    RestSounds(Device, M);
    M.fProgress = 1.0f;
    Place(Device, M, M.m_OpeningCurve);
}
// Advances progress and stops it at 1, so ticks that come before the timer leave the wing in
// place. It serves directly as the tick of OPENING_HACK and SLAVE_OPENING, where no sensor may
// interfere.
void Open(AInterestPoint* Device, float Delta)
{
    FDoorMotion& M = MotionOf(Device);
    M.fProgress = std::min(1.0f, M.fProgress + Rate(Delta, M.fOpeningTime));
    Place(Device, M, M.m_OpeningCurve);
}
void Close(AInterestPoint* Device, float Delta)
{
    FDoorMotion& M = MotionOf(Device);
    M.fProgress = std::max(0.0f, M.fProgress - Rate(Delta, M.fClosingTime));
    Place(Device, M, M.m_ClosingCurve);
}

// The cast is unchecked, which holds because the bodies that reach it are registered for ADoor and
// not for ADoorSlave.
ADoor* AsDoor(AInterestPoint* Device)
{
    return static_cast<ADoor*>(Device);
}

// The sensor: raises 4 or 5 (the ones the state reacts to); true when it raised one.
bool Sense(AInterestPoint* Device, bool bPresent, bool bNobody)
{
    ADoor* Door = AsDoor(Device);
    APawn* Found = Door->FindTeamPawn();
    if (Found && bPresent)
    {
        // The state is read before the event is dispatched, because the event itself moves the
        // door out of CLOSED. A pawn that keeps a door open or turns a closing one round therefore
        // adds nothing to the count.
        if (Door->GetCurrentStateName() == FName(u"CLOSED"))
            if (AEvolutionManager* Evolution = EvolutionManagerOf(Found->Controller))
                Evolution->IncrementStatGroupE(DoorStat_Opened);
        Door->DispatchOwnEvent(IE_Extra, DoorSensor_Present);
        return true;
    }
    if (!Found && bNobody)
    {
        Door->DispatchOwnEvent(IE_Extra, DoorSensor_Nobody);
        return true;
    }
    return false;
}

void TickClosed(AInterestPoint* Device, float)
{
    if (IsDeviceAuthority(Device))
        Sense(Device, true, false);
}
// When everyone has left, the event has already moved the door to CLOSING, so the tick stops there
// and does not push the wing further open. Without authority the sensor is skipped and just the
// motion runs.
void TickOpeningNormal(AInterestPoint* Device, float Delta)
{
    if (IsDeviceAuthority(Device) && Sense(Device, false, true))
        return;
    Open(Device, Delta);
}
void TickOpenedNormal(AInterestPoint* Device, float)
{
    if (IsDeviceAuthority(Device))
        Sense(Device, false, true);
}
// With both answers allowed, the sensor raises one of them on any authority tick. The state is
// thus left at once, towards open or closing, depending on whether a team pawn is there.
void TickReinit(AInterestPoint* Device, float)
{
    if (IsDeviceAuthority(Device))
        Sense(Device, true, true);
}
// Touching is judged for any pawn, not just the door's team, so a pawn the sensor ignores can
// still block the wing. A null wing counts as not caught, which covers a door without a second
// one.
bool IsCaught(AActor* Wing)
{
    if (!Wing)
        return false;
    for (int32_t I = 0; I < Wing->msCollision.TouchingActors.Num(); ++I)
    {
        AActor* Other = Wing->GetTouching(I);
        if (Other && !Other->IsBeingDeleted() && Cast<APawn>(Other))
            return true;
    }
    return false;
}
void TickClosing(AInterestPoint* Device, float Delta)
{
    if (IsDeviceAuthority(Device))
    {
        // The sensor goes first: a team pawn in the box leads to OPENING_NORMAL, and just when
        // there is none does a touching pawn lead to REOPENING. Each event changes the state, so
        // the tick must not go on to move the wing.
        if (Sense(Device, true, false))
            return;
        ADoor* Door = AsDoor(Device);
        if (IsCaught(Door) || IsCaught(Door->m_DoorSlave))
        {
            Door->DispatchOwnEvent(IE_Obstruction, DoorObstruction);
            return;
        }
    }
    Close(Device, Delta);
}
// An empty box is not reported here, since REOPENING has no row for it; the timer alone takes the
// door back to CLOSING.
void TickReopening(AInterestPoint* Device, float Delta)
{
    if (IsDeviceAuthority(Device) && Sense(Device, true, false))
        return;
    Open(Device, Delta);
}

// The wing learns its door from the first message the door sends it.
void LearnMaster(AInterestPoint* Device)
{
    auto* Slave = static_cast<ADoorSlave*>(Device);
    // Once found, the door is kept. A sender that is not an ADoor leaves the field null, so the
    // next message tries again.
    if (!Slave->m_MasterDoor)
        Slave->m_MasterDoor = Cast<ADoor>(GetNamedEventSender());
}
void BeginSlaveOpening(AInterestPoint* Device, float)
{
    LearnMaster(Device);
    BeginOpeningNormal(Device, 0.0f);
}
void BeginSlaveClosing(AInterestPoint* Device, float)
{
    LearnMaster(Device);
    BeginClosing(Device, 0.0f);
}

// Shared by the door and its wing, each instantiation casting to its own class so that an object
// of another class is ignored.
template <class T>
void execDoorPostNetBeginPlay(UObject* Object, void*, void*, uint32_t*)
{
    if (auto* Wing = Cast<T>(Object))
        Wing->StartDevice();
}
// Hands the settings over ahead of the door's own start; BeginDevice repeats the copy, which
// simply overwrites the same fields.
void execDoorPostBeginPlay(UObject* Object, void*, void*, uint32_t*)
{
    if (auto* Door = Cast<ADoor>(Object))
        Door->CopySettingsToSlave();
}

// These rows pair states with the same bodies that the two BuildTables functions register. A body
// changed in one place has to be changed in the other, or the two routes would behave differently.
const FNativeFunctionRow Rows[] = {
    {2854, &execDoorPostBeginPlay, u"ADoor", u"execPostBeginPlay"},
    {2662, &execDoorPostNetBeginPlay<ADoor>, u"ADoor", u"execPostNetBeginPlay"},
    {2768, &ExecDeviceBody<ADoor, &BeginClosed>, u"ADoor", u"execCLOSED_BeginState"},
    {2769, &ExecDeviceTick<ADoor, &TickClosed>, u"ADoor", u"execCLOSED_Tick"},
    {2771, &ExecDeviceBody<ADoor, &BeginOpeningNormal>, u"ADoor", u"execOPENING_NORMAL_BeginState"},
    {2772, &ExecDeviceTick<ADoor, &TickOpeningNormal>, u"ADoor", u"execOPENING_NORMAL_Tick"},
    {2774, &ExecDeviceBody<ADoor, &BeginOpened>, u"ADoor", u"execOPENED_NORMAL_BeginState"},
    {2775, &ExecDeviceTick<ADoor, &TickOpenedNormal>, u"ADoor", u"execOPENED_NORMAL_Tick"},
    {2777, &ExecDeviceBody<ADoor, &BeginOpeningNormal>, u"ADoor", u"execOPENING_HACK_BeginState"},
    {2778, &ExecDeviceTick<ADoor, &Open>, u"ADoor", u"execOPENING_HACK_Tick"},
    {2780, &ExecDeviceBody<ADoor, &BeginOpened>, u"ADoor", u"execOPENED_HACK_BeginState"},
    {2784, &ExecDeviceTick<ADoor, &TickReinit>, u"ADoor", u"execREINIT_Tick"},
    {2787, &ExecDeviceTick<ADoor, &TickReinit>, u"ADoor", u"execREINIT_OPENING_Tick"},
    {2789, &ExecDeviceBody<ADoor, &BeginClosing>, u"ADoor", u"execCLOSING_BeginState"},
    {2790, &ExecDeviceTick<ADoor, &TickClosing>, u"ADoor", u"execCLOSING_Tick"},
    {2792, &ExecDeviceBody<ADoor, &BeginReopening>, u"ADoor", u"execREOPENING_BeginState"},
    {2793, &ExecDeviceTick<ADoor, &TickReopening>, u"ADoor", u"execREOPENING_Tick"},
    {2800, &execDoorPostNetBeginPlay<ADoorSlave>, u"ADoorSlave", u"execPostNetBeginPlay"},
    {2801, &ExecDeviceBody<ADoorSlave, &BeginClosed>, u"ADoorSlave", u"execSLAVE_CLOSED_BeginState"},
    {2804, &ExecDeviceBody<ADoorSlave, &BeginSlaveOpening>, u"ADoorSlave", u"execSLAVE_OPENING_BeginState"},
    {2819, &ExecDeviceTick<ADoorSlave, &Open>, u"ADoorSlave", u"execSLAVE_OPENING_Tick"},
    {2821, &ExecDeviceBody<ADoorSlave, &BeginOpened>, u"ADoorSlave", u"execSLAVE_OPENED_BeginState"},
    {2829, &ExecDeviceBody<ADoorSlave, &BeginSlaveClosing>, u"ADoorSlave", u"execSLAVE_CLOSING_BeginState"},
    {2830, &ExecDeviceTick<ADoorSlave, &Close>, u"ADoorSlave", u"execSLAVE_CLOSING_Tick"},
};
} // namespace

// A missing or empty curve means linear motion, with progress clamped to 0 to 1. With a curve, the
// result is returned as evaluated, so a curve may overshoot the closed or open position.
float DoorCurveValue(UObject* Curve, float T)
{
    const auto* Typed = Cast<UCurve>(Curve);
    if (!Typed || Typed->Segments.Num() == 0)
        return std::clamp(T, 0.0f, 1.0f);
    float GridX = 0.0f, GridY = 0.0f;
    Typed->GetPrecision(GridX, GridY);
    return Typed->Evaluate(T, GridX, GridY);
}

void ADoor::StaticConstructor(UObject* DefaultObject)
{
    // A class of another package may share the name: it is not this record.
    if (!DefaultObject->IsA(StaticClass()))
        return;
    AInterestPoint::StaticConstructor(DefaultObject);
    DefaultObject->GetClass()->SetNativeMembers(DoorMembers);
    FDeviceProperties(DefaultObject, StaticClass())
        .Int(u"iTeam", &ADoor::iTeam)
        .Names(u"aInputEvents0", &ADoor::aInputEvents0)
        .Names(u"aInputEvents1", &ADoor::aInputEvents1)
        .Events(u"aOutputOpened", &ADoor::aOutputOpened)
        .Events(u"aOutputClosed", &ADoor::aOutputClosed)
        .Events(u"aOutputClosing", &ADoor::aOutputClosing)
        .Events(u"aOutputOpening", &ADoor::aOutputOpening);
    DeclareMotion(DefaultObject, &ADoor::Motion);
    // The property is declared once: a class that already has it keeps the existing one.
    if (!FindNamedProperty(DefaultObject->GetClass(), u"m_DoorSlave"))
        DeclareProperty<UObjectProperty>(DefaultObject->GetClass(), u"m_DoorSlave",
                                         NativeMemberOffset(DefaultObject, &ADoor::m_DoorSlave))
            ->ObjectClass = ADoorSlave::StaticClass();
}

void ADoor::BuildTables()
{
    FDeviceClassTables& T = Tables();
    T.Reset();
    // CLOSED stands first because the first name becomes the startup state.
    T.States({u"CLOSED", u"OPENING_NORMAL", u"OPENED_NORMAL", u"OPENING_HACK", u"OPENED_HACK", u"CLOSING",
              u"REOPENING", u"REINIT", u"REINIT_OPENING"});
    // Ids 0 and 1 are the incoming messages, and 2 to 5 the outgoing ones below. BindDeviceLists
    // uses the same numbers, so both have to change together.
    T.Events({0, 1}, {}, {}, {DoorSensor_Present, DoorSensor_Nobody}, {DoorObstruction}, true);
    T.Outputs({2, 3, 4, 5});
    struct FRowText
    {
        const char16_t* From;
        int32_t Kind;
        int32_t Value;
        const char16_t* To;
    };
    // A normal passage goes CLOSED, OPENING_NORMAL on the sensor, OPENED_NORMAL on the timer,
    // CLOSING when nobody is left, and CLOSED on the timer. Message 0 leads from each of the seven
    // other states into a hack state. The hack states have no sensor rows, so the door stays open
    // until message 1 takes it to REINIT or REINIT_OPENING, where the sensor decides how to go on.
    static constexpr FRowText Table[] = {
        {u"CLOSED", IE_Extra, DoorSensor_Present, u"OPENING_NORMAL"},
        {u"CLOSED", IE_SMS, 0, u"OPENING_HACK"},
        {u"OPENING_NORMAL", IE_Extra, DoorSensor_Nobody, u"CLOSING"},
        {u"OPENING_NORMAL", IE_SMS, 0, u"OPENING_HACK"},
        {u"OPENING_NORMAL", IE_Timer, InterestAnyValue, u"OPENED_NORMAL"},
        {u"OPENED_NORMAL", IE_Extra, DoorSensor_Nobody, u"CLOSING"},
        {u"OPENED_NORMAL", IE_SMS, 0, u"OPENED_HACK"},
        {u"OPENING_HACK", IE_SMS, 1, u"REINIT_OPENING"},
        {u"OPENING_HACK", IE_Timer, InterestAnyValue, u"OPENED_HACK"},
        {u"OPENED_HACK", IE_SMS, 1, u"REINIT"},
        {u"REINIT", IE_Extra, DoorSensor_Present, u"OPENED_NORMAL"},
        {u"REINIT", IE_Extra, DoorSensor_Nobody, u"CLOSING"},
        {u"REINIT", IE_SMS, 0, u"OPENED_HACK"},
        {u"REINIT_OPENING", IE_Extra, DoorSensor_Present, u"OPENING_NORMAL"},
        {u"REINIT_OPENING", IE_Extra, DoorSensor_Nobody, u"CLOSING"},
        {u"REINIT_OPENING", IE_SMS, 0, u"OPENING_HACK"},
        {u"REINIT_OPENING", IE_Timer, InterestAnyValue, u"OPENED_NORMAL"},
        {u"CLOSING", IE_Extra, DoorSensor_Present, u"OPENING_NORMAL"},
        {u"CLOSING", IE_Obstruction, DoorObstruction, u"REOPENING"},
        {u"CLOSING", IE_SMS, 0, u"OPENING_HACK"},
        {u"CLOSING", IE_Timer, InterestAnyValue, u"CLOSED"},
        {u"REOPENING", IE_Extra, DoorSensor_Present, u"OPENING_NORMAL"},
        {u"REOPENING", IE_SMS, 0, u"OPENING_HACK"},
        {u"REOPENING", IE_Timer, InterestAnyValue, u"CLOSING"},
    };
    for (const FRowText& Row : Table)
        T.Row(Row.From, Row.Kind, Row.Value, Row.To);
    // Announces the state just entered: 2 for opened, 3 for closed, 4 for opening and 5 for
    // closing. REINIT sends nothing, as the door has not moved.
    T.OnEnter(u"CLOSED", IA_SendEvents, 3);
    T.OnEnter(u"OPENED_NORMAL", IA_SendEvents, 2);
    T.OnEnter(u"OPENED_HACK", IA_SendEvents, 2);
    for (const char16_t* Opening : {u"OPENING_NORMAL", u"REINIT_OPENING", u"OPENING_HACK", u"REOPENING"})
        T.OnEnter(Opening, IA_SendEvents, 4);
    T.OnEnter(u"CLOSING", IA_SendEvents, 5);
    // These are exactly the five states with a timer row; without the timer they would have no
    // timed way out.
    for (const char16_t* Timed : {u"OPENING_NORMAL", u"OPENING_HACK", u"REINIT_OPENING", u"CLOSING", u"REOPENING"})
        T.OnEnter(Timed, IA_SetTimer, 1);
    T.Bodies(u"CLOSED", &BeginClosed, nullptr, &TickClosed);
    T.Bodies(u"OPENING_NORMAL", &BeginOpeningNormal, nullptr, &TickOpeningNormal);
    T.Bodies(u"OPENED_NORMAL", &BeginOpened, nullptr, &TickOpenedNormal);
    T.Bodies(u"OPENING_HACK", &BeginOpeningNormal, nullptr, &Open);
    T.Bodies(u"OPENED_HACK", &BeginOpened);
    // The two REINIT states have no begin body, so the wing keeps its position and progress until
    // the next state takes over.
    T.Bodies(u"REINIT", nullptr, nullptr, &TickReinit);
    T.Bodies(u"REINIT_OPENING", nullptr, nullptr, &TickReinit);
    T.Bodies(u"CLOSING", &BeginClosing, nullptr, &TickClosing);
    T.Bodies(u"REOPENING", &BeginReopening, nullptr, &TickReopening);
    T.Finish();
}

// Ties the map's event lists to the ids used in the tables. Opening is 4 and closing is 5, and
// swapping them would send a linked wing the wrong way.
void ADoor::BindDeviceLists()
{
    BindReceiveList(this, &aInputEvents0, 0);
    BindReceiveList(this, &aInputEvents1, 1);
    BindSendList(this, &aOutputOpened, 2);
    BindSendList(this, &aOutputClosed, 3);
    BindSendList(this, &aOutputOpening, 4);
    BindSendList(this, &aOutputClosing, 5);
}

void ADoor::BeginDevice()
{
    // Both calls read present positions, so they have to run before a state body moves either
    // wing.
    CopySettingsToSlave();
    ComputeGeometry(this, Motion);
}

void ADoor::CopySettingsToSlave()
{
    if (!m_DoorSlave)
        return;
    FDoorMotion& S = m_DoorSlave->Motion;
    S.m_OpeningCurve = Motion.m_OpeningCurve;
    S.m_ClosingCurve = Motion.m_ClosingCurve;
    S.fOpeningTime = Motion.fOpeningTime;
    S.fClosingTime = Motion.fClosingTime;
    S.eSlideAxis = Motion.eSlideAxis;
    // The negated distance makes the two wings part: 1.5 on the door becomes -1.5 here, so a wing
    // facing the same way slides 150 units in the opposite direction.
    S.fSlideDistance = -Motion.fSlideDistance;
    S.eDetectionAxis = Motion.eDetectionAxis;
    S.fDetectionMargin = Motion.fDetectionMargin;
    // The wing's offset and box depend on the values just copied, so they are computed again from
    // its own position. The door's sensor reads that box as well.
    ComputeGeometry(m_DoorSlave, S);
}

// Drops the pointer to a destroyed wing, after which the door works alone. The count includes what
// the base class cleared.
int32_t ADoor::ClearDestroyedNativeReferences()
{
    int32_t Cleared = AInterestPoint::ClearDestroyedNativeReferences();
    ClearIfDestroyed(m_DoorSlave, Cleared);
    return Cleared;
}

// Returns 1 for a shut door and 0 for an open one, following the wing in between: a curve value of
// 0.25 gives 0.75. A door without a state yet counts as shut, while the opened states and REINIT
// fall through to 0.
float ADoor::GetPortalOcclusion() const
{
    const FName State = GetCurrentStateName();
    if (State.IsNone() || State == FName(u"CLOSED"))
        return 1.0f;
    if (State == FName(u"OPENING_NORMAL") || State == FName(u"OPENING_HACK") || State == FName(u"REOPENING") ||
        State == FName(u"REINIT_OPENING"))
        return 1.0f - DoorCurveValue(Motion.m_OpeningCurve, Motion.fProgress);
    if (State == FName(u"CLOSING"))
        return 1.0f - DoorCurveValue(Motion.m_ClosingCurve, Motion.fProgress);
    return 0.0f;
}

// The REINIT states do not count: the hack is over as soon as message 1 arrives.
bool ADoor::IsHacked() const
{
    const FName State = GetCurrentStateName();
    return State == FName(u"OPENING_HACK") || State == FName(u"OPENED_HACK");
}

APawn* ADoor::FindTeamPawn() const
{
    if (!OwningLevel)
        return nullptr;
    // Held for the whole loop, since the pawn list is walked by index.
    FListIterationLock Lock(OwningLevel->Actors, ActorList_Pawns);
    const TArray<AActor*>& Pawns = OwningLevel->Actors[ActorList_Pawns].Actors;
    for (int32_t I = 0; I < Pawns.Num(); ++I)
    {
        auto* Pawn = Cast<APawn>(Pawns[I]);
        if (!Pawn || Pawn->IsBeingDeleted() || Pawn->GetHidden())
            continue;
        const AController* Controller = Pawn->Controller;
        // A pawn without a controller or replication info has no team to compare, so it cannot
        // open the door.
        const APlayerReplicationInfo* Info = Controller ? Controller->PlayerReplicationInfo : nullptr;
        if (!Info || Info->TeamIndex != iTeam)
            continue;
        // Either wing's zone is enough. The first match in list order is returned, and Sense
        // credits the opening to that pawn.
        if (InBox(Motion, Pawn->msPosition.Location) ||
            (m_DoorSlave && InBox(m_DoorSlave->Motion, Pawn->msPosition.Location)))
            return Pawn;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------

void ADoorSlave::StaticConstructor(UObject* DefaultObject)
{
    // A class of another package may share the name: it is not this record.
    if (!DefaultObject->IsA(StaticClass()))
        return;
    AInterestPoint::StaticConstructor(DefaultObject);
    DefaultObject->GetClass()->SetNativeMembers(SlaveMembers);
    FDeviceProperties(DefaultObject, StaticClass())
        .Names(u"aInputEvents0", &ADoorSlave::aInputEvents0)
        .Names(u"aInputEvents1", &ADoorSlave::aInputEvents1);
}

// For the wing, message 0 means open and 1 means close, unlike the door, where 1 ends a hack.
// Either can arrive in mid-slide: SLAVE_OPENING goes straight to SLAVE_CLOSING, whose begin body
// picks up the current displacement. A message for the direction already under way has no row and
// changes nothing.
void ADoorSlave::BuildTables()
{
    FDeviceClassTables& T = Tables();
    T.Reset();
    T.States({u"SLAVE_CLOSED", u"SLAVE_OPENING", u"SLAVE_OPENED", u"SLAVE_CLOSING"});
    T.Events({1, 0}, {}, {}, {}, {}, true);
    T.Row(u"SLAVE_CLOSED", IE_SMS, 0, u"SLAVE_OPENING");
    T.Row(u"SLAVE_OPENING", IE_SMS, 1, u"SLAVE_CLOSING");
    T.Row(u"SLAVE_OPENING", IE_Timer, InterestAnyValue, u"SLAVE_OPENED");
    T.Row(u"SLAVE_OPENED", IE_SMS, 1, u"SLAVE_CLOSING");
    T.Row(u"SLAVE_CLOSING", IE_SMS, 0, u"SLAVE_OPENING");
    T.Row(u"SLAVE_CLOSING", IE_Timer, InterestAnyValue, u"SLAVE_CLOSED");
    T.OnEnter(u"SLAVE_OPENING", IA_SetTimer, 1);
    T.OnEnter(u"SLAVE_CLOSING", IA_SetTimer, 1);
    // The resting states have no timer row, so they pass 0 where the moving states pass 1.
    T.OnEnter(u"SLAVE_CLOSED", IA_SetTimer, 0);
    T.OnEnter(u"SLAVE_OPENED", IA_SetTimer, 0);
    T.Bodies(u"SLAVE_CLOSED", &BeginClosed);
    T.Bodies(u"SLAVE_OPENING", &BeginSlaveOpening, nullptr, &Open);
    T.Bodies(u"SLAVE_OPENED", &BeginOpened);
    T.Bodies(u"SLAVE_CLOSING", &BeginSlaveClosing, nullptr, &Close);
    T.Finish();
}

void ADoorSlave::BindDeviceLists()
{
    BindReceiveList(this, &aInputEvents0, 0);
    BindReceiveList(this, &aInputEvents1, 1);
}

// Uses whatever settings the wing has at this point. If the door copies its own over later, that
// call computes the geometry again.
void ADoorSlave::BeginDevice()
{
    ComputeGeometry(this, Motion);
}

int32_t ADoorSlave::ClearDestroyedNativeReferences()
{
    int32_t Cleared = AInterestPoint::ClearDestroyedNativeReferences();
    // With the door gone the field is null again, so LearnMaster can take a new sender.
    ClearIfDestroyed(m_MasterDoor, Cleared);
    return Cleared;
}

const FNativeFunctionRow* GetDoorNativeRows(int32_t& Count)
{
    Count = int32_t(sizeof(Rows) / sizeof(Rows[0]));
    return Rows;
}

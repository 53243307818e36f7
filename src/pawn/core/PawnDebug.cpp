/*
 * Turns a pawn's current state into coloured text lines and draws them on a canvas. The script
 * native unpacks its parameters and hands the two out floats by reference to the drawing function,
 * which has the line builder fill a local array and then walks down the canvas. The builder itself
 * touches no renderer, so its lines can also be gathered without a canvas. Y is the cursor shared
 * with the script caller, read on entry and left advanced.
 */
#include "pawn/core/PawnDebug.h"

#include "engine/EngineServices.h"
#include "engine/actor/ActorNatives.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "object/objects/Class.h"
#include "object/objects/StateFrame.h"
#include "object/script/NativeParams.h"

namespace
{
const char16_t* const RoleNames[] = {u"None", u"DumbProxy", u"SimulatedProxy", u"AutonomousProxy", u"Authority"};
const char16_t* const PhysicsNames[] = {
    u"None",    u"Walking", u"Falling",  u"Rotating", u"RootMotion", u"Follow",         u"OnLedge", u"MovingBrush",
    u"Flying",  u"OnPipeV", u"OnPipeH",  u"OnFence",  u"OnLadder",   u"OnZipLine",      u"HyperCrouching",
    u"OnCord",  u"StraffFacingGE"};

// N is deduced from the table, so the bound follows the table when a name is added. With the five
// role names, 4 gives Authority and 5 gives an empty text; a negative value converts to a huge
// unsigned one and also fails the test.
template <size_t N>
const char16_t* NameOf(const char16_t* const (&Names)[N], uint32_t Value)
{
    return Value < N ? Names[Value] : u"";
}

const char16_t* StateName(APawn& Pawn)
{
    const ObjectStateFrame* Frame = Pawn.StateFrame;
    // An object in no state has its class as its current state.
    if (!Frame || !Frame->CurrentState || Frame->CurrentState == static_cast<UState*>(Pawn.GetClass()))
        return u"None";
    return Frame->CurrentState->GetName();
}
} // namespace

// Lines are appended and the array is not cleared first, so what a caller already put there stays
// in front.
void BuildPawnDebugLines(APawn& Pawn, TArray<FActorDebugLine>& Lines)
{
    const FColor Grey(128, 128, 128, 255);
    auto Add = [&](FString Text) { Lines.AddItem(FActorDebugLine{Grey, std::move(Text)}); };
    FString Name(Pawn.GetName());
    if (Pawn.IsBeingDeleted())
        Name += u" DELETED (bDeleteMe == true)";
    Lines.AddItem(FActorDebugLine{FColor(128, 0, 0, 255), Name});
    if (Pawn.Level && Pawn.Level->NetMode != NetMode_Standalone)
    {
        FString Roles(u"ROLE ");
        Roles += NameOf(RoleNames, Pawn.msNetwork.Role);
        Roles += u" REMOTE ROLE ";
        Roles += NameOf(RoleNames, Pawn.msNetwork.RemoteRole);
        if (Pawn.msNetwork.NetFlags & NF_TearOff)
            Roles += u" Tear Off";
        Add(Roles);
    }
    FString Physics(u"Physics ");
    Physics += NameOf(PhysicsNames, Pawn.msPhysics.Physics);
    if (AActor* Base = Pawn.msPhysics.Base)
        Physics += FString::FromFormat(u" on base %s", Base->GetName());
    Add(Physics);
    const FVector& L = Pawn.msPosition.Location;
    const FRotator& R = Pawn.msPosition.Rotation;
    // The mask shows each angle as its 16-bit turn, so -16384 prints as 49152.
    Add(FString::FromFormat(u"Location: %.2f,%.2f,%.2f, Rotation=%d,%d,%d", double(L.X), double(L.Y), double(L.Z),
                            R.Pitch & 0xFFFF, R.Yaw & 0xFFFF, R.Roll & 0xFFFF));
    const FVector& V = Pawn.msPhysics.Velocity;
    Add(FString::FromFormat(u"Velocity: %.2f,%.2f,%.2f Speed %.2f", double(V.X), double(V.Y), double(V.Z),
                            double(V.Length())));
    Add(FString::FromFormat(u"SlowMotion: %.2f", double(Pawn.SlowMotion)));
    Add(FString::FromFormat(u" PAWN %s", Pawn.GetName()));
    Add(FString::FromFormat(u" STATE: %s", StateName(Pawn)));
    if (Pawn.PawnFlags & PawnFlag_OnSlope)
        Add(FString::FromFormat(u" OnSlope, slopeNormal.Z=%.5f", double(Pawn.slopeNormal.Z)));
    if (Pawn.PawnFlags & PawnFlag_ProbablyOnSteps)
        Add(FString::FromFormat(u" ProbablyOnSteps, stepSize=%.2f", double(Pawn.stepSize)));
    Add(FString::FromFormat(u" IKType: %d", int32_t(Pawn.IKType)));
}

// Y moves before each draw, so the incoming position is left free for what the caller drew there.
// With Y at 10, a text height of 12 and three lines, the draws land at 22, 34 and 46 and Y ends at
// 58.
void DisplayPawnDebug(APawn& Pawn, UObject* Canvas, float& YL, float& Y)
{
    FSceneServices* Scene = GEngineServices.Scene;
    if (!Scene)
        return; // nothing draws text in a program without a renderer
    YL = Scene->CanvasTextHeight(Canvas, u"TEST");
    TArray<FActorDebugLine> Lines;
    BuildPawnDebugLines(Pawn, Lines);
    for (const FActorDebugLine& Line : Lines)
    {
        Y += YL;
        Scene->CanvasDrawText(Canvas, 4.0f, Y, Line.Color, 1, Line.Text.CharsOrEmpty());
    }
    Y += YL;
}

void execPawnDisplayDebug(UObject* Object, void* Params, void*, uint32_t* OptionalBits)
{
    // The reads must keep the order of the script's parameters.
    FNativeParams P(Params, OptionalBits);
    UObject* Canvas = P.Get<UObject*>();
    float* YL = P.Out<float>();
    float* Y = P.Out<float>();
    if (auto* Pawn = Cast<APawn>(Object); Pawn && YL && Y)
        DisplayPawnDebug(*Pawn, Canvas, *YL, *Y);
}

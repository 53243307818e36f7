/*
 * Draws controller debug text on a canvas. Each native unpacks its script parameters and hands
 * them to DisplayControllerDebug, which measures the line height, builds the lines and prints
 * them. The vertical position is the caller's own variable, moved down line by line, so later text
 * continues below. For a player, the move statistics follow only if that first display succeeded.
 */
#include "controller/player/ControllerDebug.h"

#include "controller/core/StateMachine.h"
#include "controller/net/ClientMoves.h"
#include "engine/EngineServices.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/actor/VoiceChatNatives.h"
#include "object/script/NativeParams.h"

namespace ControllerDebug
{
namespace
{
// The server checks corrections with their sequence numbers.
constexpr bool UsesSequencedCorrections = true;

// Y moves before each draw and ends on the last line drawn: from 50 with a height of 10, three
// lines land at 60, 70 and 80. Scene is not tested here, so callers must have checked the renderer
// first.
void DrawLines(UObject* Canvas, float LineHeight, float& Y, const TArray<FActorDebugLine>& Lines)
{
    FSceneServices* Scene = GEngineServices.Scene;
    for (const FActorDebugLine& Line : Lines)
    {
        Y += LineHeight;
        Scene->CanvasDrawText(Canvas, 4.0f, Y, Line.Color, 1, Line.Text.CharsOrEmpty());
    }
}

// The controller's lines, then its replication info's; false without a renderer.
bool DisplayControllerDebug(AController* Controller, UObject* Canvas, float* LineHeight, float* Y)
{
    FSceneServices* Scene = GEngineServices.Scene;
    if (!Scene || !Controller || !LineHeight || !Y)
        return false;
    *LineHeight = Scene->CanvasTextHeight(Canvas, u"TEST");
    TArray<FActorDebugLine> Lines;
    BuildControllerLines(Controller, Lines);
    DrawLines(Canvas, *LineHeight, *Y, Lines);
    // Y is not passed on, so it counts only the controller's own lines afterwards.
    if (Controller->Pawn && Controller->PlayerReplicationInfo)
        DisplayPlayerDebug(Controller->PlayerReplicationInfo, Canvas);
    return true;
}
} // namespace

void BuildControllerLines(AController* Controller, TArray<FActorDebugLine>& Lines)
{
    if (!Controller->Pawn)
    {
        BuildActorDebugLines(Controller, Lines);
        return;
    }
    const FColor Red(128, 0, 0, 255);
    Lines.AddItem(FActorDebugLine{Red, FString(u"CONTROLLER ") + FString(Controller->GetName())});
    const FName State = ControllerStateName(Controller);
    // An empty state name is written out as None.
    Lines.AddItem(FActorDebugLine{Red, FString(u" STATE: ") + (State == FName() ? FString(u"None") : State.ToString())});
    Lines.AddItem(FActorDebugLine{Red, FString::FromFormat(u" ControlledByServer: %d",
                                                           Controller->ControlledByServer() ? 1 : 0)});
    if (!Controller->PlayerReplicationInfo)
        Lines.AddItem(FActorDebugLine{Red, FString(u"     NO PLAYERREPLICATIONINFO")});
}

FActorDebugLine MoveStatisticsLine(float Now)
{
    const std::u16string Text = ControllerNet::MoveReceiveStats().DebugLine(Now, UsesSequencedCorrections);
    return FActorDebugLine{FColor(32, 200, 64, 255), FString(Text.c_str())};
}

void execControllerDisplayDebug(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    // Parameters are taken from the block in sequence, so these reads must keep the order of the
    // script declaration.
    FNativeParams P(Params, Bits);
    UObject* Canvas = P.Get<UObject*>();
    float* LineHeight = P.Out<float>();
    float* Y = P.Out<float>();
    DisplayControllerDebug(Cast<AController>(Object), Canvas, LineHeight, Y);
}

void execPlayerDisplayDebug(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    UObject* Canvas = P.Get<UObject*>();
    float* LineHeight = P.Out<float>();
    float* Y = P.Out<float>();
    auto* Player = Cast<APlayerController>(Object);
    // Success also proves that the renderer and both pointers exist and that LineHeight has been
    // measured, which the drawing below relies on. An object that is not a player controller casts
    // to null and stops here.
    if (!DisplayControllerDebug(Player, Canvas, LineHeight, Y))
        return;
    TArray<FActorDebugLine> Lines;
    // Without a level the statistics are taken at time 0.
    Lines.AddItem(MoveStatisticsLine(Player->Level ? Player->Level->TimeSeconds : 0.0f));
    DrawLines(Canvas, *LineHeight, *Y, Lines);
}
} // namespace ControllerDebug

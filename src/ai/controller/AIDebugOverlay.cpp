/*
 * Draws a mercenary's AI state as coloured lines in the world and as a block of text at the pawn's
 * place on the canvas. DrawAIDebugOverlay takes the knowledge base's order lock, hands the same
 * order to the line pass and the text pass, and releases the lock after both. The text pass
 * projects the pawn's location first, then writes the lines built by AIDebugTextLines downward
 * from that point. Without a knowledge base the order is null and its readers fall back to
 * defaults.
 */
#include "ai/controller/AIDebugOverlay.h"

#include "ai/controller/AIOrder.h"
#include "ai/controller/NPCPawn.h"
#include "ai/knowledge/KnowledgeBase.h"
#include "controller/core/StateMachine.h"
#include "core/LogOutput.h"
#include "core/String.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/PawnTypes.h"
#include "engine/actor/ScriptMembers.h"
#include "object/objects/Field.h"
#include "render_base/canvas/Canvas.h"
#include "render_base/canvas/LineBatch.h"
#include "render_base/curves/Curve.h"
#include "render_base/scene/SceneNode.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace
{
constexpr FColor PathColor{255, 255, 0, 128};
constexpr FColor DetourColor{0, 255, 255, 128};
constexpr FColor DetourGoalColor{255, 0, 0, 255};
constexpr FColor ViewAxisColor{255, 255, 128, 255};
constexpr FColor ViewEdgeColor{0, 255, 128, 255};
constexpr FColor LookColor{0, 128, 0, 255};
constexpr FColor MoveColor{255, 255, 255, 255};
constexpr FColor FacingColor{0, 128, 255, 255};
constexpr FColor AccelColor{255, 128, 0, 255};
constexpr FColor PortalColor{255, 255, 255, 255};
// From here on the colours are those of the text block; the ones above belong to the lines.
constexpr FColor Grey{128, 128, 128, 255};
constexpr FColor DarkGrey{100, 100, 100, 255};
constexpr FColor Green{0, 255, 0, 255};
constexpr FColor Red{255, 20, 20, 255};
constexpr FColor Orange{255, 128, 0, 255};
constexpr float CrossSize = 40.0f;
constexpr float DefaultViewLength = 5000.0f;

// Three axis-aligned lines meet at At, each reaching half of CrossSize to either side: 20 units
// below to 20 above on Z.
void DrawCross(FLineBatch& Lines, const FVector& At, FColor Color)
{
    const float H = CrossSize * 0.5f;
    Lines.AddLine(At - FVector(H, 0, 0), At + FVector(H, 0, 0), Color);
    Lines.AddLine(At - FVector(0, H, 0), At + FVector(0, H, 0), Color);
    Lines.AddLine(At - FVector(0, 0, H), At + FVector(0, 0, H), Color);
}

// How far the view cone is drawn: the first input at which the body's
// sight-distance curve reaches 0, else a fixed length.
float ViewLength(const APawn* Pawn)
{
    const auto* Body = Cast<ANPCPawn>(Pawn);
    const UCurve* Curve = Body ? Body->SightDistanceCurve : nullptr;
    if (!Curve)
        return DefaultViewLength;
    float GridX = 0.0f, GridY = 0.0f;
    Curve->GetPrecision(GridX, GridY);
    TArray<float> Inputs;
    // When no input is found the fixed length is used, so Inputs[0] is read only if it exists. The
    // result is cut to whole units: 3200.7 becomes 3200.
    if (Curve->FindInputsForValue(1, Inputs, 0.0f, GridX, GridY) < 1)
        return DefaultViewLength;
    return std::trunc(Inputs[0]);
}

void DrawLines(AAIController& Controller, FRenderInterface* RenderInterface, const FAIOrder* Order)
{
    FLineBatch Lines(RenderInterface, 1);
    APawn* Pawn = Controller.Pawn;
    // Neighbouring points are joined, so a path needs at least two: three points give two lines.
    if (Order && Order->PathPoints.size() >= 2)
        for (size_t I = 1; I < Order->PathPoints.size(); ++I)
            Lines.AddLine(Order->PathPoints[I - 1], Order->PathPoints[I], PathColor);
    if (!Controller.DetourPoints.empty() && Pawn)
    {
        // The detour starts where the pawn stands now, hence the pawn test above. With points A
        // and B the lines run from the pawn to A, then from A to B.
        FVector From = Pawn->msPosition.Location;
        for (const FVector& Point : Controller.DetourPoints)
        {
            Lines.AddLine(From, Point, DetourColor);
            From = Point;
        }
    }
    // A null vector stands for no goal; without the test a cross would appear at the world's
    // origin.
    if (!Controller.DetourGoal.IsNullVector())
        DrawCross(Lines, Controller.DetourGoal, DetourGoalColor);

    const float Length = ViewLength(Pawn);
    const FVector Eye = Controller.EyeLocation;
    const FRotator Look = Controller.EyeDirection.ToRotator();
    Lines.AddLine(Eye, Eye + Controller.EyeDirection.NormalOrZero() * Length, ViewAxisColor);
    // Each half angle is added to the look rotation on its own, both ways, which gives the two
    // side edges and the upper and lower ones. At 65536 a turn, a half yaw of 8192 puts the side
    // edges 45 degrees from the axis.
    const int32_t Yaw = Controller.ViewHalfYaw, Pitch = Controller.ViewHalfPitch;
    for (const FRotator& Turn : {FRotator(0, Yaw, 0), FRotator(0, -Yaw, 0), FRotator(Pitch, 0, 0), FRotator(-Pitch, 0, 0)})
        Lines.AddLine(Eye, Eye + RotatorToDirection(Look + Turn) * Length, ViewEdgeColor);
    // LookVector keeps its own length here, unlike the axis and the edges, which are stretched to
    // Length.
    Lines.AddLine(Eye, Eye + Controller.LookVector, LookColor);
    if (Pawn)
    {
        const FVector Here = Pawn->msPosition.Location;
        // A null vector has no direction to turn into a rotator, so its arrow is left out.
        if (!Controller.MoveDirection.IsNullVector())
            Lines.DrawArrow(Here, Controller.MoveDirection.ToRotator(), MoveColor, 1.0f);
        Lines.AddLine(Here, Here + RotatorToDirection(Pawn->msPosition.Rotation) * 100.0f, FacingColor);
        if (!Controller.DesiredAccel.IsNullVector())
            Lines.DrawArrow(Here, Controller.DesiredAccel.ToRotator(), AccelColor, 1.0f);
    }
    if (!Controller.PortalPoint.IsNullVector())
        DrawCross(Lines, Controller.PortalPoint, PortalColor);
    // The log tells once for each mercenary that its overlay reached the
    // render interface, and with how many lines.
    static std::unordered_set<const AAIController*> Told;
    // The insert reports true only for a controller not yet in the set. A line is two vertices, so
    // the bytes divided by twice the stride give the lines: 24 vertices are 12 lines.
    if (Told.insert(&Controller).second)
        FLogOutput::WriteFormatted(GLogOutput, u"AI: %s debug overlay draws %d lines", Controller.GetName(),
                                   Lines.GetByteSize() / (2 * Lines.GetStride()));
}

// A text of the overlay, cut to its longest line.
FString Cut(FString Text)
{
    if (Text.Len() <= AIDebugTextMax)
        return Text;
    // The length test has to come first, because this constructor copies exactly AIDebugTextMax
    // characters without looking for an end. A text of 130 characters loses its last three.
    return FString(std::u16string(*Text, size_t(AIDebugTextMax)).c_str());
}

FString PlayerNameOf(const APawn* Pawn)
{
    // A null pawn, a pawn without replication info and a missing member all end as an empty text.
    const FString* Name =
        Pawn && Pawn->PlayerReplicationInfo ? ScriptMembers::StringMember(Pawn->PlayerReplicationInfo, u"PlayerName")
                                            : nullptr;
    return Name ? *Name : FString();
}

// The name of an order's entry: a pawn's player name, else its object's
// name, else its knowledge type.
FString EntryName(const FAIKBEntry* Entry, const char16_t* None)
{
    if (!Entry)
        return FString(None);
    // Pawns are tested before the general case, since a pawn is an object too. A pawn without a
    // player name gives an empty text; its object name is not tried.
    if (const auto* Pawn = Cast<APawn>(Entry->Object))
        return PlayerNameOf(Pawn);
    if (Entry->Object)
        return FString(*Entry->Object->GetFName().ToString());
    return FString::FromFormat(u"knowledge type %d", Entry->Type);
}

// The name of a value of a script enum, or the number when the enum is not loaded.
FString EnumText(const char16_t* EnumName, int32_t Value)
{
    const auto* Enum = static_cast<const UEnum*>(
        UObject::FindObjectByName(UEnum::StaticClass(), nullptr, FName(), FName(), FName(EnumName), false));
    // The value serves as an index, so both ends are checked; one outside the enum is shown as its
    // number.
    if (Enum && Value >= 0 && Value < Enum->EnumNames.Num())
        return FString(*Enum->EnumNames[Value].ToString());
    return FString::FromFormat(u"%d", Value);
}

void DrawText(UCanvas& Canvas, AAIController& Controller, const FSceneNodeBase& View, const FAIOrder* Order)
{
    // Without a font no text can be drawn (and the canvas would warn of it
    // for every line of every frame).
    float X = 0.0f, Y = 0.0f;
    if (!Canvas.Font || !Controller.Pawn ||
        !AIDebugTextOrigin(View, Canvas.SizeX, Canvas.SizeY, Controller.Pawn->msPosition.Location, X, Y))
        return;
    float Width = 0.0f, Height = 0.0f;
    // The height of one letter becomes the step from each line to the next.
    Canvas.StrLen(u"A", Width, Height);
    for (const FAIDebugTextLine& Line : AIDebugTextLines(Controller, Order))
    {
        Canvas.DrawColor = Line.Color;
        Canvas.SetPos(X, Y);
        Canvas.DrawText(*Line.Text, false);
        Y += Height;
    }
}
} // namespace

void DrawAIDebugOverlay(UCanvas* Canvas, AAIController& Controller, FRenderInterface* RenderInterface,
                        const FSceneNodeBase& View, bool DrawLinesNow, bool DrawTextNow)
{
    UAIKnowledgeBase* Kb = Controller.KnowledgeBase;
    plat::CriticalSection* Lock = Kb ? Kb->OrderLock.get() : nullptr;
    // The order lives inside the knowledge base and both passes read its path points and entries,
    // so the lock spans both. A return added between Enter and Leave would have to release it
    // first.
    if (Lock)
        Lock->Enter();
    const FAIOrder* Order = Kb ? &Kb->Order : nullptr;
    if (DrawLinesNow && RenderInterface)
        DrawLines(Controller, RenderInterface, Order);
    if (DrawTextNow && Canvas)
        DrawText(*Canvas, Controller, View, Order);
    if (Lock)
        Lock->Leave();
}

bool AIDebugTextOrigin(const FSceneNodeBase& View, int32_t SizeX, int32_t SizeY, const FVector& Point, float& OutX,
                       float& OutY)
{
    const FPlane Screen = FSceneView::ProjectPoint(Point, View);
    if (Screen.W <= 0.0f)
        return false; // behind the view
    // Projected X and Y run from -1 to 1 across the view, and Y is turned over because canvas rows
    // count downward. On an 800 by 600 canvas, (0.5, 0.5) lands at X 600 and Y 150.
    OutX = (Screen.X + 1.0f) * 0.5f * float(SizeX);
    OutY = (1.0f - Screen.Y) * 0.5f * float(SizeY);
    // The right and bottom edges are outside: a projected X of 1 gives 800 on an 800 wide canvas
    // and fails. The outputs are already written by then, so only the result tells whether they
    // can be used.
    return OutX >= 0.0f && OutY >= 0.0f && OutX < float(SizeX) && OutY < float(SizeY);
}

std::vector<FAIDebugTextLine> AIDebugTextLines(const AAIController& Controller, const FAIOrder* Order)
{
    std::vector<FAIDebugTextLine> Lines;
    const APawn* Pawn = Controller.Pawn;
    if (!Pawn)
        return Lines;
    // Texts enter the list only through this helper, which is what keeps the length limit for all
    // of them.
    auto Line = [&](const FString& Text, FColor Color) { Lines.push_back({Cut(Text), Color}); };
    Line(PlayerNameOf(Pawn), Grey);
    // The skill is scaled by four and cut to a whole number: 0.2 gives level 0 in green, 0.5 gives
    // level 2 in orange, and 1.0 gives 4, shown as level 3 in red.
    const int32_t Level = int32_t(4.0f * Controller.Skill);
    const char16_t* Suffix = Level <= 0 ? u"(Easiest)" : (Level >= 3 ? u"(Hardest)" : u"");
    Line(FString::FromFormat(u"Level %d %s", std::min(Level, 3), Suffix),
         Level <= 0 ? Green : (Level >= 3 ? Red : Orange));
    // The texts made inside the call live until the whole statement ends, so the character
    // pointers passed to the format stay valid while it runs.
    Line(FString::FromFormat(u"state: %s %s", *ControllerStateName(&Controller).ToString(),
                             Controller.DetourPoints.empty() ? u"" : u"- Avoiding"),
         Grey);
    Line(FString((Pawn->MoveFlags & MoveFlag_IsCrouched) ? u"crouched" : u"stand"), Grey);
    if (Pawn->Weapon)
        Line(FString::FromFormat(u"%s", *Pawn->Weapon->GetClass()->GetFName().ToString()), DarkGrey);
    else
        Line(FString(u"No weapon"), DarkGrey);
    const UAIKnowledgeBase* Kb = Controller.KnowledgeBase;
    const int32_t Visible = Kb ? Kb->VisibleSamples : 0, Total = Kb ? Kb->TotalSamples : 0;
    // No samples count as full efficiency, which also avoids a division by zero. With 30 of 100
    // visible the value is 0.300 and the line turns red.
    const float Efficiency = Total < 1 ? 1.0f : float(Visible) / float(Total);
    Line(FString::FromFormat(u"Efficiency : %.3f (%d/%d)", double(Efficiency), Visible, Total),
         Efficiency < 0.33f ? Red : DarkGrey);
    // Without a knowledge base the mode is 0, and a value other than 2 or 4 reads as normal.
    const int32_t Mode = Kb ? Kb->Mode : 0;
    Line(FString::FromFormat(u"Vision %s %s", Mode == 2 ? u"MTV" : (Mode == 4 ? u"EMF" : u"normal"),
                             (Controller.AIOptions & 0x8) ? u"Torch" : u""),
         DarkGrey);
    Line(FString::FromFormat(u"physic: %s", *EnumText(u"EPhysics", Pawn->msPhysics.Physics)), DarkGrey);
    // The order's lines keep the colour the last line left.
    Line(FString::FromFormat(u"Move to %s (%d)", *EntryName(Order ? Order->Target : nullptr, u"nowhere"),
                             Order ? Order->Reached : 0),
         DarkGrey);
    Line(FString::FromFormat(u"Look at %s", *EntryName(Order ? Order->LookAt : nullptr, u"nothing")), DarkGrey);
    // Without an order this line shows action 0 as not finished.
    Line(FString::FromFormat(u"Do %s (%s)", *EnumText(u"NPCInstantActions", Order ? Order->Mode : 0),
                             Order && Order->ModeDone ? u"finished" : u"not finished"),
         DarkGrey);
    return Lines;
}

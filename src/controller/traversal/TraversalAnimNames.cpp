// Which of the pawn's own sequence settings each transition state plays, in
// the order of the state's animation-end row: a pawn's TraversalAnims rows
// are filled from them when its body starts, so the animation ends of the
// running program find the sequences the pawn's actions really play. A row
// whose sequences the pawn's actions do not name yet stays empty (its state
// then ends by its other exits only).

#include "controller/traversal/TraversalGraph.h"

#include "engine/actor/ControllerRecords.h"

#include <initializer_list>

namespace Traversal
{
namespace
{
using FSequenceOf = const FName& (*)(const APawn&);

struct FAnimSource
{
    const char16_t* State;
    std::initializer_list<FSequenceOf> Sequences;
};

#define SEQ(Field) [](const APawn& P) -> const FName& { return P.Field; }

// Ladder sequences by the ladder actions that play them: 184 the mount from
// the walk ([9], [21] with a stowed weapon), 185 the mount from a fall
// ([13] to [16] by hand side and speed), 187/188 the half turn ([0], [1]),
// 193 the step onto the top ([5] to [8], [17] to [20] with a stowed weapon),
// 189 the climb out at the top ([10], [11], [22], [23]) and 195 the step off
// at the bottom ([12] spy, [24] mercenary).
const FAnimSource Sources[] = {
    {u"GrabLadder_FromWalk", {SEQ(LadderAnims[9]), SEQ(LadderAnims[21])}},
    {u"GrabLadder_FromFall", {SEQ(LadderAnims[13]), SEQ(LadderAnims[14]), SEQ(LadderAnims[15]), SEQ(LadderAnims[16])}},
    {u"GrabLadder_FromTop",
     {SEQ(LadderAnims[5]), SEQ(LadderAnims[6]), SEQ(LadderAnims[7]), SEQ(LadderAnims[8]), SEQ(LadderAnims[17]),
      SEQ(LadderAnims[18]), SEQ(LadderAnims[19]), SEQ(LadderAnims[20])}},
    {u"OnLadder_HalfTurn", {SEQ(LadderAnims[0]), SEQ(LadderAnims[1])}},
    {u"OnLadder_ToPlateform",
     {SEQ(LadderAnims[10]), SEQ(LadderAnims[11]), SEQ(LadderAnims[22]), SEQ(LadderAnims[23])}},
    {u"OnLadder_ToWalk_Dn", {SEQ(LadderAnims[12]), SEQ(LadderAnims[24])}},
    // The ledge catch (actions 26 and 27), the settling after the first
    // catch (the hanging state's arrival), and the climbs by probe result:
    // 30 and 29 (kinds 1, 2, 6), 42 (kind 4), 43 (kind 3), then 41 (kind 5,
    // the climb that may end over a drop).
    {u"SpyGrabLedge", {SEQ(LedgeHangAltAnims[0]), SEQ(LedgeHangAltAnims[1])}},
    {u"SpyHangingOnLedge", {SEQ(LedgeHangAltAnims[2])}},
    {u"SpyTopLedgeTr",
     {SEQ(ActionAnims[0]), SEQ(ActionAnims[1]), SEQ(ActionAnims[3]), SEQ(ActionAnims[15]), SEQ(ActionAnims[2])}},
    // The fence: the mount (one list for both grabs), the half turn over
    // the top and the move onto a ledge.
    {u"SpyGrabFence_FromWalk", {SEQ(ObstacleAnims[2]), SEQ(ObstacleAnims[3])}},
    {u"SpyGrabFence_FromFall", {SEQ(ObstacleAnims[2]), SEQ(ObstacleAnims[3])}},
    {u"SpyOnFenceHalfTurn", {SEQ(ObstacleAnims[0])}},
    {u"SpyOnFence_To_Ledge", {SEQ(ObstacleAnims[1])}},
    // The horizontal pipe's grips and the four-limb fire pose.
    {u"SpyOnPipeH_To_PipeH4P", {SEQ(AnimPipeHToPipeH4P)}},
    {u"SpyOnPipeH4P_To_PipeH", {SEQ(AnimPipeH4PToPipeH)}},
    {u"SpyOnPipeH4P_To_Fall", {SEQ(AnimPipeH4PToFall)}},
    {u"SpyOnPipeH4P_To_PipeH4PFire", {SEQ(AnimPipeH4PToFire)}},
    {u"SpyOnPipeH4PFire_To_PipeH4P", {SEQ(AnimPipeH4PFireToPipeH4P)}},
    {u"SpyOnPipeH4PFire_To_Fall", {SEQ(AnimPipeH4PFireToFall)}},
    // The catch of a horizontal pipe from a fall (87), the half turn on it
    // (72) and the weapon taken up (78) or put away (82) while hanging.
    {u"SpyGrabPipeH", {SEQ(Action87Anim)}},
    {u"SpyOnPipeH_HalfTurn", {SEQ(Action72Anim)}},
    {u"SpyOnPipeH_To_PipeHFire", {SEQ(Action78Anim)}},
    {u"SpyOnPipeHFire_To_PipeH", {SEQ(Action82Anim)}},
    // The horizontal pipe's transfers: onto a vertical pipe (73, 74), onto a
    // pipe at right angles (75, 76), across (86), onto a ledge (91, 92) and
    // onto a zip line (88, 89).
    {u"SpyOutFromPipeHToPipeV", {SEQ(Action73Anim), SEQ(Action74Anim)}},
    {u"SpyOnPipeH_ToPipeH_Ortho", {SEQ(Action75Anim), SEQ(Action76Anim)}},
    {u"SpyOnPipeH_Crossing", {SEQ(Action86Anim)}},
    {u"SpyOnPipeH_ToLedge", {SEQ(Action91Anim), SEQ(Action92Anim)}},
    {u"SpyOnPipeH_To_ZipLine", {SEQ(Action88Anim), SEQ(Action89Anim)}},
    // The vertical pipe: the take-holds (52 from the walk, 53 from a fall),
    // the steps onto it from above (94 to 97), and the moves off it, each by
    // the hand that is up: over the top beside a ledge (59, 60, 66, 67),
    // onto a ledge (51, 61 to 64), onto a bar (55 to 58), onto a zip line (65).
    {u"SpyGrabPipeV", {SEQ(Action52Anim), SEQ(AnimPipeVTakeHold), SEQ(Action53Anim)}},
    {u"SpyGrabPipeV_FromTop",
     {SEQ(Action94AnimCrouched), SEQ(Action94Anim), SEQ(Action95AnimCrouched), SEQ(Action95Anim), SEQ(Action96Anim),
      SEQ(Action97Anim), SEQ(Action96AnimAlt), SEQ(Action97AnimAlt)}},
    {u"SpyOutTopPipeV",
     {SEQ(Action59AnimA), SEQ(Action59AnimB), SEQ(Action60AnimA), SEQ(Action60AnimB), SEQ(Action66AnimA),
      SEQ(Action66AnimB), SEQ(Action67AnimA), SEQ(Action67AnimB)}},
    {u"SpyOutLedgePipeV",
     {SEQ(Action51AnimA), SEQ(Action51AnimB), SEQ(Action61AnimA), SEQ(Action61AnimB), SEQ(Action62AnimA),
      SEQ(Action62AnimB), SEQ(Action63AnimA), SEQ(Action63AnimB), SEQ(Action64AnimA), SEQ(Action64AnimB)}},
    {u"SpyOutFromPipeVToPipeH",
     {SEQ(Action55AnimA), SEQ(Action55AnimB), SEQ(Action56AnimA), SEQ(Action56AnimB), SEQ(Action57AnimA),
      SEQ(Action57AnimB), SEQ(Action58AnimA), SEQ(Action58AnimB)}},
    {u"SpyOutFromPipeVToZipLine", {SEQ(Action65AnimA), SEQ(Action65AnimB)}},
    // The zip line: its catch from a fall (200; the drop off its end is not
    // named yet), onto a hand-over-hand bar and onto a vertical pipe (209).
    {u"GrabZipLine_FromFall", {SEQ(Action200Anim)}},
    {u"OnZipLine_To_PipeH", {SEQ(ZipLineToBarAnims[0]), SEQ(ZipLineToBarAnims[1])}},
    {u"OnZipLine_To_PipeV", {SEQ(Action209Anim)}},
};
#undef SEQ
} // namespace

void FillTraversalAnims(APawn& Pawn)
{
    for (auto& Row : Pawn.TraversalAnims)
        for (FName& Slot : Row)
            Slot = FName();
    for (const FAnimSource& Source : Sources)
    {
        int32_t Row = -1;
        const FAnimEndRow* End = FindAnimEndRow(FName(Source.State), &Row);
        if (!End)
            continue;
        const int32_t Listed = End->Groups[0].Count + End->Groups[1].Count;
        int32_t Slot = 0;
        for (FSequenceOf Sequence : Source.Sequences)
            if (Slot < Listed && Slot < APawn::TraversalAnimsPerRow)
                Pawn.TraversalAnims[Row][Slot++] = Sequence(Pawn);
    }
}
} // namespace Traversal

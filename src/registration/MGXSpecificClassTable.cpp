// The MGXSpecific package's native classes (game modes, pawns, cameras
// and objectives), in their registration order. Super classes outside the
// package are Engine classes.

#include "registration/ClassTable.h"

namespace
{
// Keeps the package's class list as constant data, reached through GetMGXSpecificClassTable. Each
// row gives a class and its super class as text, and parents may lie in the same list, as
// Objective does for Objective_Recovery, or in another table. A super name that matches no entry
// of the class tree is treated as Object by RecordOf, without a report, so the spelling of the
// names matters.
constexpr FClassTableRow Rows[] = {
    ClassRow(u"MGXZipLineRope", u"ZipLineRope", 0),
    ClassRow(u"MGXVisualRope", u"VisualRope", 0),
    ClassRow(u"MGXGameInfo", u"GameInfo", 0x804),
    ClassRow(u"ObjectiveManager", u"Actor", 0x800),
    ClassRow(u"PawnMerc", u"Pawn", 0x804),
    ClassRow(u"PawnSpy", u"Pawn", 0x804),
    ClassRow(u"NPCPawnMerc", u"NPCPawn", 0x804),
    ClassRow(u"ImpactEffectShocker", u"SImpactEffectBase", 0),
    ClassRow(u"ImpactEffectBullet", u"SImpactEffectBase", 0),
    ClassRow(u"MGXPlayerCam", u"PlayerCam", 0x4),
    ClassRow(u"Objective", u"PlayerInteractions", 0x800),
    ClassRow(u"StickyCam", u"RemoteCam", 0x800),
    ClassRow(u"StickyCamManager", u"Actor", 0x804),
    ClassRow(u"Hook", u"Actor", 0),
    ClassRow(u"Mission", u"PlayerInteractions", 0x4),
    ClassRow(u"Objective_Recovery", u"Objective", 0x800),
    ClassRow(u"Objective_FlagDropZone", u"Objective", 0x800),
    ClassRow(u"LocalMessage_Alarm", u"LocalMessage", 0),
    ClassRow(u"LocalMessage_General", u"LocalMessage", 0),
    ClassRow(u"LocalMessage_Challenge", u"LocalMessage", 0),
    ClassRow(u"LocalMessage_GameMessage", u"LocalMessage", 0),
    ClassRow(u"WindowParticles", u"Emitter", 0),
    ClassRow(u"WindowExplodeParticles", u"Emitter", 0),
    ClassRow(u"MGXGI_Recovery", u"MGXGameInfo", 0x804),
    ClassRow(u"OM_Recovery", u"ObjectiveManager", 0x800),
    ClassRow(u"Mission_Recovery", u"Mission", 0x804),
    ClassRow(u"MGXGI_Challenge", u"MGXGameInfo", 0x804),
    ClassRow(u"OM_Challenge", u"ObjectiveManager", 0),
    ClassRow(u"Mission_Challenge", u"Mission", 0x804),
    ClassRow(u"MGXGI_Secret", u"MGXGameInfo", 0x804),
    ClassRow(u"OM_Secret", u"ObjectiveManager", 0),
    ClassRow(u"Mission_Secret", u"Mission", 0x804),
    ClassRow(u"Objective_Secret", u"Objective", 0x800),
    ClassRow(u"ToolTips", u"Actor", 0),
    ClassRow(u"CowManager", u"Actor", 0x804),
    ClassRow(u"EvolutionManager", u"Actor", 0x800),
    ClassRow(u"KillCamList", u"KillCamActor", 0),
    ClassRow(u"KillCamPawnMerc", u"KillCamActor", 0),
    ClassRow(u"KillCamPawnSpy", u"KillCamActor", 0),
    ClassRow(u"DroneProjector", u"Actor", 0),
    ClassRow(u"LightEffectsSpy", u"LightEffects", 0),
    ClassRow(u"MGXLoadingScreen", u"Object", 0),
};
// These 42 rows also take up room in the class tree, which holds at most MaxEntries (512) classes
// over all the tables; BuiltTree stops adding entries at that limit.
static_assert(sizeof(Rows) / sizeof(Rows[0]) == 42);
} // namespace

const FPackageClassTable& GetMGXSpecificClassTable()
{
    // The table only points at Rows and owns nothing. Both have static storage, so the pointers
    // that the class tree keeps to this table and its rows stay valid for the rest of the run.
    static constexpr FPackageClassTable Table{u"MGXSpecific", Rows, int32_t(sizeof(Rows) / sizeof(Rows[0]))};
    return Table;
}

// The MGXSpecific run (game modes, missions, objectives, pawns, progression):
// by class, in descending order of their counts, each in index order.

#include "registration/NativeFunctionTable.h"

namespace
{
// A row gives the native index, the class with its C++ prefix, and the function name with its exec
// prefix. Indices rise within a class but not across the array: AEvolutionManager ends at 3308 and
// AMGXGI_Challenge then starts at 2907. A search that expects the whole array to be sorted by
// index would therefore miss rows. Numbers may also skip within a class, as from 3592 to 3595 in
// AMGXGI_Secret, so an index cannot be worked out from a row's position. No index occurs twice
// here; a new row needs a number of its own and goes in index order within its class.
constexpr FNativeTableRow Rows[] = {
    // AEvolutionManager (7)
    {2583, u"AEvolutionManager", u"execPostNetBeginPlay"},
    {2585, u"AEvolutionManager", u"execclientsetVersusGameInfo"},
    {2657, u"AEvolutionManager", u"execclientLogStat"},
    {2972, u"AEvolutionManager", u"execstartGame"},
    {3130, u"AEvolutionManager", u"execclientsetMedalInChallenge"},
    {3146, u"AEvolutionManager", u"execclientSaveSettings"},
    {3308, u"AEvolutionManager", u"execclientSetStat"},

    // AMGXGI_Challenge (7)
    {2907, u"AMGXGI_Challenge", u"execs_PreGame_BeginState"},
    {2908, u"AMGXGI_Challenge", u"execs_PreGame_Tick"},
    {2909, u"AMGXGI_Challenge", u"execs_Game_BeginState"},
    {2910, u"AMGXGI_Challenge", u"execs_Game_Tick"},
    {2911, u"AMGXGI_Challenge", u"execs_PostGame_BeginState"},
    {2912, u"AMGXGI_Challenge", u"execs_PostGame_Tick"},
    {3162, u"AMGXGI_Challenge", u"execPostNetBeginPlay"},

    // AMGXGI_Recovery (7)
    {2508, u"AMGXGI_Recovery", u"execPostNetBeginPlay"},
    {2889, u"AMGXGI_Recovery", u"execs_PreGame_BeginState"},
    {2890, u"AMGXGI_Recovery", u"execs_PreGame_Tick"},
    {2891, u"AMGXGI_Recovery", u"execs_Game_BeginState"},
    {2892, u"AMGXGI_Recovery", u"execs_Game_Tick"},
    {2893, u"AMGXGI_Recovery", u"execs_PostGame_BeginState"},
    {2894, u"AMGXGI_Recovery", u"execs_PostGame_Tick"},

    // AMGXGI_Secret (7)
    {3589, u"AMGXGI_Secret", u"execs_PreGame_BeginState"},
    {3590, u"AMGXGI_Secret", u"execs_PreGame_Tick"},
    {3591, u"AMGXGI_Secret", u"execs_Game_BeginState"},
    {3592, u"AMGXGI_Secret", u"execs_Game_Tick"},
    {3595, u"AMGXGI_Secret", u"execs_PostGame_BeginState"},
    {3596, u"AMGXGI_Secret", u"execs_PostGame_Tick"},
    {3597, u"AMGXGI_Secret", u"execPostNetBeginPlay"},

    // AObjective_Recovery (6)
    {2637, u"AObjective_Recovery", u"execPostNetBeginPlay"},
    {3351, u"AObjective_Recovery", u"execsOBJR_ACTIVE_BeginState"},
    {3352, u"AObjective_Recovery", u"execsOBJR_ACTIVE_Tick"},
    {3353, u"AObjective_Recovery", u"execsOBJR_HACKING_BeginState"},
    {3354, u"AObjective_Recovery", u"execsOBJR_HACKING_Tick"},
    {3355, u"AObjective_Recovery", u"execsOBJR_HACKING_EndState"},

    // AMission_Challenge (4)
    {2900, u"AMission_Challenge", u"execPostNetBeginPlay"},
    {2905, u"AMission_Challenge", u"execsMISC_VICTORY_BeginState"},
    {3519, u"AMission_Challenge", u"execsMISC_GAME_BeginState"},
    {3520, u"AMission_Challenge", u"execsMISC_GAME_Tick"},

    // AMission_Recovery (4)
    {2633, u"AMission_Recovery", u"execPostNetBeginPlay"},
    {2636, u"AMission_Recovery", u"execsMISR_VICTORY_BeginState"},
    {3349, u"AMission_Recovery", u"execsMISR_GAME_BeginState"},
    {3350, u"AMission_Recovery", u"execsMISR_GAME_Tick"},

    // AMission_Secret (4)
    {3583, u"AMission_Secret", u"execPostNetBeginPlay"},
    {3584, u"AMission_Secret", u"execsMISS_GAME_BeginState"},
    {3585, u"AMission_Secret", u"execsMISS_GAME_Tick"},
    {3586, u"AMission_Secret", u"execsMISS_VICTORY_BeginState"},

    // ACowManager (3)
    {2295, u"ACowManager", u"execPostNetBeginPlay"},
    {2379, u"ACowManager", u"execLaunchEntireFileEffect"},
    {2380, u"ACowManager", u"execLaunchFileSecuredEffect"},

    // AObjectiveManager (2)
    {2125, u"AObjectiveManager", u"execPreBeginPlay"},
    {2126, u"AObjectiveManager", u"execCheckVictory"},

    // AObjective_FlagDropZone (2)
    {2646, u"AObjective_FlagDropZone", u"execPostNetBeginPlay"},
    {2647, u"AObjective_FlagDropZone", u"execPostBeginPlay"},

    // APawnSpy (2)
    {3447, u"APawnSpy", u"execPostNetBeginPlay"},
    {3448, u"APawnSpy", u"execDestroyed"},

    // AStickyCamManager (2)
    {2127, u"AStickyCamManager", u"execPreBeginPlay"},
    {3009, u"AStickyCamManager", u"execTimer"},

    // ADroneProjector (1)
    {3257, u"ADroneProjector", u"execPostNetBeginPlay"},

    // AOM_Challenge (1)
    {2918, u"AOM_Challenge", u"execPostBeginPlay"},

    // AOM_Recovery (1)
    {2806, u"AOM_Recovery", u"execPostBeginPlay"},

    // AOM_Secret (1)
    {3588, u"AOM_Secret", u"execPostBeginPlay"},

    // AObjective_Secret (1)
    {3587, u"AObjective_Secret", u"execPostNetBeginPlay"},

    // APawnMerc (1)
    {1216, u"APawnMerc", u"execPostNetBeginPlay"},

    // AMGXGameInfo (1)
    {2004, u"AMGXGameInfo", u"execDestroyAllStickyCamera"},

    // AStickyCam (1)
    {2123, u"AStickyCam", u"execPostNetBeginPlay"},

    // AToolTips (1)
    {3163, u"AToolTips", u"execPostNetBeginPlay"},
};
// Stops the build when a row is lost or added by accident. The groups add up as 4 classes of 7
// rows, 1 of 6, 3 of 4, 1 of 3, 4 of 2 and 9 of 1: 28 + 6 + 12 + 3 + 8 + 9 = 66. A deliberate
// change to the rows has to change this number too.
static_assert(sizeof(Rows) / sizeof(Rows[0]) == 66);
// The run consists of a single part that points at Rows and carries its length. The length is
// computed, so it follows the array; the rows themselves are not copied, which is why they need
// static storage.
constexpr FNativeRunPart Parts[] = {{Rows, int32_t(sizeof(Rows) / sizeof(Rows[0]))}};
} // namespace

const FNativeRun& GetSpecificNativeRun()
{
    // The static object makes the returned reference valid for the life of the program, and
    // constexpr means that it is ready before any run-time initialiser. The last value is the
    // number of entries in Parts and is written by hand, so a second part would stay unseen until
    // the 1 became 2.
    static constexpr FNativeRun Run{u"RegisterSpecificNatives", Parts, 1};
    return Run;
}

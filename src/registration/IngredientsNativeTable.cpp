// The MGXIngredients run (doors, lights, panels, buttons, reactive objects,
// spy-move devices): by class, in descending order of their counts, each in
// index order.

#include "registration/NativeFunctionTable.h"

namespace
{
// Each row ties an index to a class name and a function name, both char16_t literals. An index is
// not a position in the array: numbers jump inside a class (ADoor goes from 2662 to 2768) and
// interleave between classes. The class has to be part of the row because function names repeat:
// execsAnimatedMesh_Wait_BeginState is 2296 for AAnimatedMesh and 2252 for AAnimatedCam. No index
// occurs twice here, and a new row must keep that true. Classes with equal counts follow character
// order, which puts AexplosiveReactiveObject after AWindBlower, since capitals sort before small
// letters.
constexpr FNativeTableRow Rows[] = {
    // ADoor (29)
    {2662, u"ADoor", u"execPostNetBeginPlay"},
    {2768, u"ADoor", u"execCLOSED_BeginState"},
    {2769, u"ADoor", u"execCLOSED_Tick"},
    {2770, u"ADoor", u"execCLOSED_EndState"},
    {2771, u"ADoor", u"execOPENING_NORMAL_BeginState"},
    {2772, u"ADoor", u"execOPENING_NORMAL_Tick"},
    {2773, u"ADoor", u"execOPENING_NORMAL_EndState"},
    {2774, u"ADoor", u"execOPENED_NORMAL_BeginState"},
    {2775, u"ADoor", u"execOPENED_NORMAL_Tick"},
    {2776, u"ADoor", u"execOPENED_NORMAL_EndState"},
    {2777, u"ADoor", u"execOPENING_HACK_BeginState"},
    {2778, u"ADoor", u"execOPENING_HACK_Tick"},
    {2779, u"ADoor", u"execOPENING_HACK_EndState"},
    {2780, u"ADoor", u"execOPENED_HACK_BeginState"},
    {2781, u"ADoor", u"execOPENED_HACK_Tick"},
    {2782, u"ADoor", u"execOPENED_HACK_EndState"},
    {2783, u"ADoor", u"execREINIT_BeginState"},
    {2784, u"ADoor", u"execREINIT_Tick"},
    {2785, u"ADoor", u"execREINIT_EndState"},
    {2786, u"ADoor", u"execREINIT_OPENING_BeginState"},
    {2787, u"ADoor", u"execREINIT_OPENING_Tick"},
    {2788, u"ADoor", u"execREINIT_OPENING_EndState"},
    {2789, u"ADoor", u"execCLOSING_BeginState"},
    {2790, u"ADoor", u"execCLOSING_Tick"},
    {2791, u"ADoor", u"execCLOSING_EndState"},
    {2792, u"ADoor", u"execREOPENING_BeginState"},
    {2793, u"ADoor", u"execREOPENING_Tick"},
    {2794, u"ADoor", u"execREOPENING_EndState"},
    {2854, u"ADoor", u"execPostBeginPlay"},

    // AECC (26)
    {1880, u"AECC", u"execsECC_HACKING_ON_Tick"},
    {1882, u"AECC", u"execsECC_REPAIRING_OFF_Tick"},
    {2556, u"AECC", u"execsECC_HACKING_SYS_ERROR_Tick"},
    {2562, u"AECC", u"execsECC_ON_Tick"},
    {2563, u"AECC", u"execsECC_SYSTEM_ERROR_Tick"},
    {2609, u"AECC", u"execsECC_ON_BeginState"},
    {2610, u"AECC", u"execsECC_ON_EndState"},
    {2611, u"AECC", u"execsECC_OFF_BeginState"},
    {2612, u"AECC", u"execsECC_OFF_EndState"},
    {2613, u"AECC", u"execsECC_HACKING_ON_BeginState"},
    {2614, u"AECC", u"execsECC_HACKING_ON_EndState"},
    {2615, u"AECC", u"execsECC_HACKING_SYS_ERROR_BeginState"},
    {2616, u"AECC", u"execsECC_HACKING_SYS_ERROR_EndState"},
    {2617, u"AECC", u"execsECC_REPAIRING_OFF_BeginState"},
    {2618, u"AECC", u"execsECC_REPAIRING_OFF_EndState"},
    {2619, u"AECC", u"execsECC_REPAIRING_SYS_ERROR_BeginState"},
    {2620, u"AECC", u"execsECC_REPAIRING_SYS_ERROR_EndState"},
    {2621, u"AECC", u"execsECC_RESETING_BeginState"},
    {2622, u"AECC", u"execsECC_RESETING_EndState"},
    {2623, u"AECC", u"execsECC_SHUTING_DOWN_BeginState"},
    {2624, u"AECC", u"execsECC_SHUTING_DOWN_EndState"},
    {2625, u"AECC", u"execsECC_SYSTEM_ERROR_BeginState"},
    {2626, u"AECC", u"execsECC_SYSTEM_ERROR_EndState"},
    {2627, u"AECC", u"execPostNetBeginPlay"},
    {2716, u"AECC", u"execsECC_REPAIRING_SYS_ERROR_Tick"},
    {3433, u"AECC", u"execonSMS"},

    // ADoorSlave (13)
    {2800, u"ADoorSlave", u"execPostNetBeginPlay"},
    {2801, u"ADoorSlave", u"execSLAVE_CLOSED_BeginState"},
    {2802, u"ADoorSlave", u"execSLAVE_CLOSED_Tick"},
    {2803, u"ADoorSlave", u"execSLAVE_CLOSED_EndState"},
    {2804, u"ADoorSlave", u"execSLAVE_OPENING_BeginState"},
    {2819, u"ADoorSlave", u"execSLAVE_OPENING_Tick"},
    {2820, u"ADoorSlave", u"execSLAVE_OPENING_EndState"},
    {2821, u"ADoorSlave", u"execSLAVE_OPENED_BeginState"},
    {2822, u"ADoorSlave", u"execSLAVE_OPENED_Tick"},
    {2828, u"ADoorSlave", u"execSLAVE_OPENED_EndState"},
    {2829, u"ADoorSlave", u"execSLAVE_CLOSING_BeginState"},
    {2830, u"ADoorSlave", u"execSLAVE_CLOSING_Tick"},
    {2831, u"ADoorSlave", u"execSLAVE_CLOSING_EndState"},

    // AVisualLight (13)
    {2510, u"AVisualLight", u"execsVLIGHT_ON_BeginState"},
    {2511, u"AVisualLight", u"execsVLIGHT_OFF_BeginState"},
    {2512, u"AVisualLight", u"execsVLIGHT_DESTROYED_BeginState"},
    {2525, u"AVisualLight", u"execPostNetBeginPlay"},
    {2528, u"AVisualLight", u"execsVLIGHT_STICKED_BeginState"},
    {2529, u"AVisualLight", u"execsVLIGHT_HACKED_BeginState"},
    {2530, u"AVisualLight", u"execsVLIGHT_REPAIRED_BeginState"},
    {3271, u"AVisualLight", u"execsVLIGHT_TransitionTo_ON_BeginState"},
    {3272, u"AVisualLight", u"execsVLIGHT_TransitionTo_OFF_BeginState"},
    {3273, u"AVisualLight", u"execsVLIGHT_TransitionTo_STICKED_BeginState"},
    {3274, u"AVisualLight", u"execsVLIGHT_TransitionTo_HACKED_BeginState"},
    {3275, u"AVisualLight", u"execsVLIGHT_TransitionTo_REPAIRED_BeginState"},
    {3276, u"AVisualLight", u"execsVLIGHT_TransitionTo_DESTROYED_BeginState"},

    // ALight (12)
    {2602, u"ALight", u"execPostNetBeginPlay"},
    {2603, u"ALight", u"execsLIGHT_ON_BeginState"},
    {2604, u"ALight", u"execsLIGHT_OFF_BeginState"},
    {2607, u"ALight", u"execsLIGHT_DESTROYED_BeginState"},
    {2810, u"ALight", u"execsLIGHT_STICKED_BeginState"},
    {2811, u"ALight", u"execsLIGHT_HACKED_BeginState"},
    {2812, u"ALight", u"execsLIGHT_HACKED_EndState"},
    {3266, u"ALight", u"execsLIGHT_TransitionTo_ON_BeginState"},
    {3267, u"ALight", u"execsLIGHT_TransitionTo_OFF_BeginState"},
    {3268, u"ALight", u"execsLIGHT_TransitionTo_STICKED_BeginState"},
    {3269, u"ALight", u"execsLIGHT_TransitionTo_DESTROYED_BeginState"},
    {3270, u"ALight", u"execsLIGHT_TransitionTo_HACKED_BeginState"},

    // AAnimatedMesh (11)
    {2059, u"AAnimatedMesh", u"execPostNetBeginPlay"},
    {2062, u"AAnimatedMesh", u"execfAnimateForward_AnimEnd"},
    {2068, u"AAnimatedMesh", u"execfAnimateBackward_AnimEnd"},
    {2099, u"AAnimatedMesh", u"execAnimEnd"},
    {2103, u"AAnimatedMesh", u"execfAnimateContinueForward_AnimEnd"},
    {2115, u"AAnimatedMesh", u"execfAnimateContinueBackward_AnimEnd"},
    {2116, u"AAnimatedMesh", u"execfAnimateStop_AnimEnd"},
    {2296, u"AAnimatedMesh", u"execsAnimatedMesh_Wait_BeginState"},
    {2297, u"AAnimatedMesh", u"execsAnimatedMesh_Forward_BeginState"},
    {2299, u"AAnimatedMesh", u"execsAnimatedMesh_Backward_BeginState"},
    {2303, u"AAnimatedMesh", u"execfAnimatePause_AnimEnd"},

    // AGadgetStock (11)
    {2974, u"AGadgetStock", u"execsGagdetStock_Wait_Tick"},
    {2975, u"AGadgetStock", u"execsGadgetStock_Reload_Tick"},
    {2976, u"AGadgetStock", u"execsGadgetStock_Select_Tick"},
    {2977, u"AGadgetStock", u"execsGagdetStock_Wait_BeginState"},
    {2978, u"AGadgetStock", u"execsGagdetStock_Wait_EndState"},
    {2979, u"AGadgetStock", u"execsGadgetStock_Reload_BeginState"},
    {2980, u"AGadgetStock", u"execsGadgetStock_Reload_EndState"},
    {2981, u"AGadgetStock", u"execsGadgetStock_Select_BeginState"},
    {2983, u"AGadgetStock", u"execsGadgetStock_Select_EndState"},
    {3131, u"AGadgetStock", u"execserverGetGadget"},
    {3133, u"AGadgetStock", u"execPostBeginPlay"},

    // AHackingPanel (11)
    {2250, u"AHackingPanel", u"execsCOH_Repaired_BeginState"},
    {2561, u"AHackingPanel", u"execsCOH_Active_Tick"},
    {2796, u"AHackingPanel", u"execsCOH_Repaired_Tick"},
    {3036, u"AHackingPanel", u"execsCOH_Hack_Tick"},
    {3065, u"AHackingPanel", u"execsCOH_HackedNotByEcc_BeginState"},
    {3066, u"AHackingPanel", u"execsCOH_HackedByEcc_BeginState"},
    {3094, u"AHackingPanel", u"execPostNetBeginPlay"},
    {3095, u"AHackingPanel", u"execsCOH_Active_BeginState"},
    {3096, u"AHackingPanel", u"execsCOH_Hack_BeginState"},
    {3097, u"AHackingPanel", u"execsCOH_Hack_EndState"},
    {3098, u"AHackingPanel", u"execsCOH_Passive_BeginState"},

    // ASpyMoveManager (10)
    {3191, u"ASpyMoveManager", u"execPostNetBeginPlay"},
    {3217, u"ASpyMoveManager", u"execsSpyMoveManager_Enable_Tick"},
    {3242, u"ASpyMoveManager", u"execsSpyMoveManager_DeactivateSpy1_Tick"},
    {3243, u"ASpyMoveManager", u"execsSpyMoveManager_DeactivateSpy2_Tick"},
    {3246, u"ASpyMoveManager", u"execsSpyMoveManager_ActivateSpy1_Tick"},
    {3248, u"ASpyMoveManager", u"execsSpyMoveManager_ActivateSpy2_Tick"},
    {3260, u"ASpyMoveManager", u"execsSpyMoveManager_DeactivateSpy1_BeginState"},
    {3261, u"ASpyMoveManager", u"execsSpyMoveManager_DeactivateSpy2_BeginState"},
    {3277, u"ASpyMoveManager", u"execsSpyMoveManager_ActivateSpy1_BeginState"},
    {3278, u"ASpyMoveManager", u"execsSpyMoveManager_ActivateSpy2_BeginState"},

    // AVisualLight_Unshootable (9)
    {2813, u"AVisualLight_Unshootable", u"execPostNetBeginPlay"},
    {2814, u"AVisualLight_Unshootable", u"execsVLIGHTUSHOOT_ON_BeginState"},
    {2815, u"AVisualLight_Unshootable", u"execsVLIGHTUSHOOT_OFF_BeginState"},
    {2816, u"AVisualLight_Unshootable", u"execsVLIGHTUSHOOT_HACKED_BeginState"},
    {2817, u"AVisualLight_Unshootable", u"execsVLIGHTUSHOOT_REPAIRED_BeginState"},
    {3289, u"AVisualLight_Unshootable", u"execsVLIGHTUSHOOT_TransitionTo_ON_BeginState"},
    {3290, u"AVisualLight_Unshootable", u"execsVLIGHTUSHOOT_TransitionTo_OFF_BeginState"},
    {3291, u"AVisualLight_Unshootable", u"execsVLIGHTUSHOOT_TransitionTo_HACKED_BeginState"},
    {3292, u"AVisualLight_Unshootable", u"execsVLIGHTUSHOOT_TransitionTo_REPAIRED_BeginState"},

    // ABreakableWindow (7)
    {1999, u"ABreakableWindow", u"execsBW_Break_Tick"},
    {2266, u"ABreakableWindow", u"execPostNetBeginPlay"},
    {2267, u"ABreakableWindow", u"execsBW_Break_BeginState"},
    {2268, u"ABreakableWindow", u"execbreakWindow"},
    {3070, u"ABreakableWindow", u"execsBW_EntireToBreak_BeginState"},
    {3315, u"ABreakableWindow", u"execsBW_Breaked_Tick"},
    {3317, u"ABreakableWindow", u"execsBW_Breaked_BeginState"},

    // ASpyMoveStation (6)
    {3200, u"ASpyMoveStation", u"execPostNetBeginPlay"},
    {3231, u"ASpyMoveStation", u"execsSpyMoveStation_Disable_BeginState"},
    {3254, u"ASpyMoveStation", u"execsSpyMoveStation_AddSpy1_BeginState"},
    {3256, u"ASpyMoveStation", u"execsSpyMoveStation_AddSpy2_BeginState"},
    {3258, u"ASpyMoveStation", u"execsSpyMoveStation_SupprSpy2_BeginState"},
    {3259, u"ASpyMoveStation", u"execsSpyMoveStation_SupprSpy1_BeginState"},

    // ASpyMoveDetection (5)
    {3161, u"ASpyMoveDetection", u"execPostNetBeginPlay"},
    {3250, u"ASpyMoveDetection", u"execsSpyMoveDetection_DeactivateSpy1_BeginState"},
    {3251, u"ASpyMoveDetection", u"execsSpyMoveDetection_DeactivateSpy2_BeginState"},
    {3252, u"ASpyMoveDetection", u"execsSpyMoveDetection_ActivateSpy1_BeginState"},
    {3253, u"ASpyMoveDetection", u"execsSpyMoveDetection_ActivateSpy2_BeginState"},

    // ASwitchButton (5)
    {2513, u"ASwitchButton", u"execPostNetBeginPlay"},
    {2514, u"ASwitchButton", u"execsSWITCH_ON_BeginState"},
    {2515, u"ASwitchButton", u"execsSWITCH_OFF_BeginState"},
    {2516, u"ASwitchButton", u"execsSWITCH_ON_DISABLED_BeginState"},
    {2517, u"ASwitchButton", u"execsSWITCH_OFF_DISABLED_BeginState"},

    // AVisualLight_Alternative (5)
    {2807, u"AVisualLight_Alternative", u"execPostNetBeginPlay"},
    {2808, u"AVisualLight_Alternative", u"execsVLIGHTALT_ON_BeginState"},
    {2809, u"AVisualLight_Alternative", u"execsVLIGHTALT_OFF_BeginState"},
    {3293, u"AVisualLight_Alternative", u"execsVLIGHTALT_TransitionTo_ON_BeginState"},
    {3294, u"AVisualLight_Alternative", u"execsVLIGHTALT_TransitionTo_OFF_BeginState"},

    // AAnimatedCam (4)
    {2251, u"AAnimatedCam", u"execPostNetBeginPlay"},
    {2252, u"AAnimatedCam", u"execsAnimatedMesh_Wait_BeginState"},
    {2253, u"AAnimatedCam", u"execsAnimatedMesh_Forward_BeginState"},
    {2254, u"AAnimatedCam", u"execsAnimatedMesh_Backward_BeginState"},

    // APushButton (4)
    {2505, u"APushButton", u"execsPUSH_1_BeginState"},
    {2506, u"APushButton", u"execsPUSH_2_BeginState"},
    {2507, u"APushButton", u"execsPUSH_DISABLED_BeginState"},
    {2518, u"APushButton", u"execPostNetBeginPlay"},

    // ASoundTrigger (4)
    {2135, u"ASoundTrigger", u"execPostNetBeginPlay"},
    {2136, u"ASoundTrigger", u"execsSOUNDTRIG_ON_Tick"},
    {2137, u"ASoundTrigger", u"execsSOUNDTRIG_ON_BeginState"},
    {2860, u"ASoundTrigger", u"execsSOUNDTRIG_OFF_BeginState"},

    // AMaintainedPushButton (3)
    {2764, u"AMaintainedPushButton", u"execPostNetBeginPlay"},
    {2765, u"AMaintainedPushButton", u"execsPUSHED_BeginState"},
    {2766, u"AMaintainedPushButton", u"execsPUSHED_EndState"},

    // AMusicTrigger (3)
    {2823, u"AMusicTrigger", u"execPostNetBeginPlay"},
    {2827, u"AMusicTrigger", u"execonSMS"},
    {2835, u"AMusicTrigger", u"execclientPlayEvents"},

    // APawnZDD (3)
    {1704, u"APawnZDD", u"execPostNetBeginPlay"},
    {2044, u"APawnZDD", u"execTick"},
    {2045, u"APawnZDD", u"execsPAWNZDD_Passive_Tick"},

    // AWindBlower (3)
    {3359, u"AWindBlower", u"execPostNetBeginPlay"},
    {3360, u"AWindBlower", u"execsWINDBLOWER_ON_BeginState"},
    {3361, u"AWindBlower", u"execsWINDBLOWER_OFF_BeginState"},

    // AexplosiveReactiveObject (3)
    {2951, u"AexplosiveReactiveObject", u"execERO_Wait_Tick"},
    {2952, u"AexplosiveReactiveObject", u"execERO_Explode_BeginState"},
    {2953, u"AexplosiveReactiveObject", u"execERO_Explode_Tick"},

    // AMotherDroneCam (2)
    {3372, u"AMotherDroneCam", u"execTimer"},
    {3373, u"AMotherDroneCam", u"execTick"},

    // AAnimatedRemoteCam (1)
    {2255, u"AAnimatedRemoteCam", u"execTick"},

    // ACircuitBreaker (1)
    {2524, u"ACircuitBreaker", u"execPostNetBeginPlay"},

    // AGhost (1)
    {2549, u"AGhost", u"execPostNetBeginPlay"},

    // AGiveGadgetToMate (1)
    {2007, u"AGiveGadgetToMate", u"execPostNetBeginPlay"},

    // AHealMate (1)
    {2259, u"AHealMate", u"execPostNetBeginPlay"},

    // AMotherDrone (1)
    {3245, u"AMotherDrone", u"execPostNetBeginPlay"},

    // AReactiveObjectBase (1)
    {3166, u"AReactiveObjectBase", u"execPostNetBeginPlay"},

    // AStandardReactiveObject (1)
    {3190, u"AStandardReactiveObject", u"execPostNetBeginPlay"},

    // AVisualLights (1)
    {2008, u"AVisualLights", u"execPostNetBeginPlay"},
};
// The array bound comes from the initializer, so a lost or extra row would compile silently
// without this check. The class headings add up to the same total: 29+26+13+13+12 is 93, three
// elevens make 126, 10+9+7+6 makes 158, three fives 173, three fours 185, five threes 200, one two
// 202 and nine ones 211. Adding or removing a row means changing this number and the count in the
// class heading, which the compiler does not read. The check sees only the total: a wrong index, a
// misspelt name, or one row dropped while another is added still passes.
static_assert(sizeof(Rows) / sizeof(Rows[0]) == 211);
// Wraps the whole table as a single part, pairing the rows with their count of 211. The count
// travels beside Rows because an array that decays to a pointer no longer knows its length. The
// division has to be done here, where Rows is still an array; on a pointer, sizeof would give the
// pointer's size and a meaningless quotient. It is computed rather than typed in, so it follows
// the table when rows change, and the cast turns the size_t result into a signed 32-bit value.
// Rows and Parts are local to this source file, which lets the inventory table use the same two
// names.
constexpr FNativeRunPart Parts[] = {{Rows, int32_t(sizeof(Rows) / sizeof(Rows[0]))}};
} // namespace

// The one name here with external linkage; the rows and the part list are reached through the run
// it returns. It takes no input, has no failure path and does no registering itself: it only hands
// out a description of the table. Each call gives a reference to the same constant object, so
// callers may keep the reference or its address for the life of the program, and must not free it.
const FNativeRun& GetIngredientsNativeRun()
{
    // Being constexpr, the run is built at compile time, so the first call does no set-up and the
    // function can be used even while other static objects are still being initialized. It must
    // also be static, because a reference to an ordinary local would dangle after the return. Rows
    // and Parts need static storage for a similar reason: a constant expression may not hold the
    // address of an automatic variable. The final 1 is the number of entries in Parts and is typed
    // by hand, unlike the row count. No assertion covers it, so adding a part means raising it
    // too.
    static constexpr FNativeRun Run{u"RegisterIngredientsNatives", Parts, 1};
    // Nothing is copied on return, as the function yields a reference. A caller that stores the
    // result in a plain FNativeRun variable makes its own copy of the run, while one that binds it
    // to a const reference keeps using this object.
    return Run;
}

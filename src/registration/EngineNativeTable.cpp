// The Engine run, apart from the controller, player controller, pawn and AI
// controller rows (EngineControllerNativeTable.cpp): its classes by count,
// each in index order. The order of the calls within a run carries no
// meaning; only the index binds.

#include "registration/NativeFunctionTable.h"

namespace
{
// Lists native functions of the Engine classes as constant rows and hands them out, joined with
// the controller rows kept elsewhere, as one run. A row gives an index, a class name and a
// function name, and a fourth value where the function is an iterator (NB_Iterator) or is marked
// NB_False or NB_Empty. The array stays private to the file; GetEngineNativeRun is the way to it.
// A function name alone does not identify a row: execPostBeginPlay is 2309 and NB_Empty for
// AActor, but 2117 and unmarked for AInteractionManager. Indices have gaps, as between 616 and
// 618, so a position in the array is not an index.
constexpr FNativeTableRow Rows[] = {
    // AActor (217, of them 18 iterators)
    {233, u"AActor", u"execError"},
    {264, u"AActor", u"execPlaySound"},
    {266, u"AActor", u"execMove"},
    {267, u"AActor", u"execSetLocation"},
    {272, u"AActor", u"execSetOwner"},
    {277, u"AActor", u"execTrace"},
    {278, u"AActor", u"execSpawn"},
    {279, u"AActor", u"execDestroy"},
    {280, u"AActor", u"execSetTimer"},
    {283, u"AActor", u"execSetCollisionSize"},
    {298, u"AActor", u"execSetBase"},
    {299, u"AActor", u"execSetRotation"},
    {301, u"AActor", u"execFinishInterpolation"},
    {302, u"AActor", u"execPollFinishInterpolation"},
    {383, u"AActor", u"execSleep"},
    {384, u"AActor", u"execPollSleep"},
    {512, u"AActor", u"execMakeNoise"},
    {532, u"AActor", u"execPlayerCanSeeMe"},
    {539, u"AActor", u"execGetMapName"},
    {547, u"AActor", u"execGetURLMap"},
    {548, u"AActor", u"execFastTrace"},
    {600, u"AActor", u"execAllActors", NB_Iterator},
    {601, u"AActor", u"execDynamicActors", NB_Iterator},
    {602, u"AActor", u"execChildActors", NB_Iterator},
    {603, u"AActor", u"execBasedActors", NB_Iterator},
    {604, u"AActor", u"execTouchingActors", NB_Iterator},
    {605, u"AActor", u"execRadiusActors", NB_Iterator},
    {606, u"AActor", u"execVisibleActors", NB_Iterator},
    {607, u"AActor", u"execAllPawns", NB_Iterator},
    {608, u"AActor", u"execDynamicPawns", NB_Iterator},
    {609, u"AActor", u"execRadiusPawns", NB_Iterator},
    {610, u"AActor", u"execVisiblePawns", NB_Iterator},
    {611, u"AActor", u"execAllPlayerControllers", NB_Iterator},
    {612, u"AActor", u"execDynamicPlayerControllers", NB_Iterator},
    {613, u"AActor", u"execRadiusAlarms", NB_Iterator},
    {614, u"AActor", u"execAllInfos", NB_Iterator},
    {615, u"AActor", u"execDynamicInfos", NB_Iterator},
    {616, u"AActor", u"execVisibleProjectiles", NB_Iterator},
    {618, u"AActor", u"execAllObjectives", NB_Iterator},
    {1028, u"AActor", u"execmsNetwork_IsValid"},
    {1029, u"AActor", u"execmsNetwork_GetRole"},
    {1043, u"AActor", u"execmsNetwork_GetRemoteRole"},
    {1046, u"AActor", u"execFoundAcceptedGameInvite", NB_False},
    {1055, u"AActor", u"execmsNetwork_GetTearOff"},
    {1056, u"AActor", u"execmsNetwork_SetRemoteRole"},
    {1060, u"AActor", u"execGetGamertagOption", NB_Empty},
    {1061, u"AActor", u"execConvertToGamertag", NB_Empty},
    {1069, u"AActor", u"execNetType"},
    {1070, u"AActor", u"execEnterLAN", NB_Empty},
    {1071, u"AActor", u"execLeaveLAN", NB_Empty},
    {1072, u"AActor", u"execLaunchContext"},
    {1073, u"AActor", u"execClearLaunchContext", NB_Empty},
    {1074, u"AActor", u"execLaunchData", NB_False},
    {1075, u"AActor", u"execCheckSignature", NB_False},
    {1076, u"AActor", u"execSetCollision"},
    {1077, u"AActor", u"execSetDrawScale"},
    {1078, u"AActor", u"execSetDrawScale3D"},
    {1079, u"AActor", u"execSetStaticMesh"},
    {1080, u"AActor", u"execSetDrawType"},
    {1083, u"AActor", u"execMoveSmooth"},
    {1085, u"AActor", u"execGetMeshName"},
    {1094, u"AActor", u"execLinkSkelAnim"},
    {1095, u"AActor", u"execLinkMesh"},
    {1096, u"AActor", u"execBoneRefresh"},
    {1099, u"AActor", u"execGetBoneCoords"},
    {1100, u"AActor", u"execGetBoneRotation"},
    {1103, u"AActor", u"execGetRootLocationDelta"},
    {1104, u"AActor", u"execGetRootRotationDelta"},
    {1105, u"AActor", u"execAttachToBone"},
    {1106, u"AActor", u"execDetachFromBone"},
    {1107, u"AActor", u"execLockRootMotion"},
    {1113, u"AActor", u"execGetRenderBoundingSphere"},
    {1114, u"AActor", u"execDrawDebugLine", NB_Empty},
    {1115, u"AActor", u"execIsLightUmbrall"},
    {1116, u"AActor", u"execDebugClock", NB_Empty},
    {1117, u"AActor", u"execDebugUnclock", NB_Empty},
    {1118, u"AActor", u"execSetPhysics"},
    {1119, u"AActor", u"execOnlyAffectPawns"},
    {1120, u"AActor", u"execClock", NB_Empty},
    {1121, u"AActor", u"execUnClock", NB_Empty},
    {1123, u"AActor", u"execPlayMusic"},
    {1124, u"AActor", u"execStopMusic"},
    {1125, u"AActor", u"execStopAllMusic"},
    {1126, u"AActor", u"execStopSound"},
    {1127, u"AActor", u"execSetSoundVolume"},
    {1128, u"AActor", u"execGetSoundVolume"},
    {1129, u"AActor", u"execSetMusicVolume"},
    {1130, u"AActor", u"execGetMusicVolume"},
    {1131, u"AActor", u"execSetAmbientVolume"},
    {1132, u"AActor", u"execGetAmbientVolume"},
    {1133, u"AActor", u"execGetAllPlayingSounds"},
    {1134, u"AActor", u"execSetAudioZoom"},
    {1135, u"AActor", u"execSetWeirdEffect"},
    {1136, u"AActor", u"execPlayOwnedSound"},
    {1137, u"AActor", u"execGetSoundDuration"},
    {1138, u"AActor", u"execSuggestFallVelocity"},
    {1139, u"AActor", u"execmsDisplay_IsValid"},
    {1140, u"AActor", u"execmsDisplay_GetDrawScale3D"},
    {1141, u"AActor", u"execmsDisplay_GetCullDistance"},
    {1142, u"AActor", u"execmsDisplay_GetMaxLights"},
    {1143, u"AActor", u"execmsDisplay_GetStyle"},
    {1144, u"AActor", u"execmsDisplay_GetHideInNormalVision"},
    {1145, u"AActor", u"execmsDisplay_GetGlassEffect"},
    {1146, u"AActor", u"execmsDisplay_GetUnlit"},
    {1147, u"AActor", u"execmsDisplay_SetCullDistance"},
    {1148, u"AActor", u"execmsDisplay_SetMaxLights"},
    {1149, u"AActor", u"execmsDisplay_SetStyle"},
    {1150, u"AActor", u"execmsDisplay_SetHideInNormalVision"},
    {1151, u"AActor", u"execmsDisplay_SetUnlit"},
    {1178, u"AActor", u"execmsNetwork_SetNetPriority"},
    {1220, u"AActor", u"execmsNetwork_SetReplicateMovement"},
    {1233, u"AActor", u"execmsNetwork_SetTearOff"},
    {1287, u"AActor", u"execTakeDamage"},
    {1315, u"AActor", u"execmsNetwork_SetSimAnimRate"},
    {1357, u"AActor", u"execmsNetwork_SetAlwaysRelevant"},
    {1370, u"AActor", u"execmsNetwork_SetSkipActorReplication"},
    {1439, u"AActor", u"execmsNetwork_SetUpdateSimPosition"},
    {1580, u"AActor", u"execmsCollision_GetCollisionRadius"},
    {1581, u"AActor", u"execmsCollision_GetCollisionHeight"},
    {1582, u"AActor", u"execmsCollision_GetCollideActors"},
    {1583, u"AActor", u"execmsCollision_GetCollideWorld"},
    {1584, u"AActor", u"execmsCollision_GetBlockActors"},
    {1585, u"AActor", u"execmsCollision_GetBlockPlayers"},
    {1586, u"AActor", u"execmsCollision_GetProjTarget"},
    {1587, u"AActor", u"execmsCollision_SetCollideWorld"},
    {1588, u"AActor", u"execmsCollision_SetProjTarget"},
    {1591, u"AActor", u"execmsVisual_IsValid"},
    {1592, u"AActor", u"execmsVisual_GetDrawType"},
    {1593, u"AActor", u"execmsVisual_GetBrush"},
    {1606, u"AActor", u"execSetReverbEffect"},
    {1657, u"AActor", u"execConnectionAsServerOnly"},
    {1658, u"AActor", u"execmsDisplay_SetIgnoreUmbrallLighting"},
    {1676, u"AActor", u"execmsVisual_GetStaticMesh"},
    {1687, u"AActor", u"execmsVisual_GetMaterial"},
    {1688, u"AActor", u"execGetXboxLanguage", NB_Empty},
    {1713, u"AActor", u"execGetPersistentData"},
    {1714, u"AActor", u"execSetSwitch"},
    {1715, u"AActor", u"execGetRainVolume"},
    {1719, u"AActor", u"execmsVisual_GetMesh"},
    {1720, u"AActor", u"execOnScriptEvent", NB_Empty},
    {1721, u"AActor", u"execGetCurrentMusic"},
    {1728, u"AActor", u"execmsVisual_GetSkinsNumber"},
    {1737, u"AActor", u"execmsLight_IsValid"},
    {1738, u"AActor", u"execmsLight_SetLightType"},
    {1739, u"AActor", u"execmsLight_SetRadius"},
    {1741, u"AActor", u"execmsLight_SetCone"},
    {1742, u"AActor", u"execmsLight_SetBrightness"},
    {1743, u"AActor", u"execmsLight_SetHue", NB_Empty},
    {1744, u"AActor", u"execmsLight_SetSaturation", NB_Empty},
    {1745, u"AActor", u"execmsLight_SetDynamicFlag"},
    {1746, u"AActor", u"execmsLight_SetChangedFlag"},
    {1747, u"AActor", u"execmsLight_GetLightType"},
    {1748, u"AActor", u"execmsLight_GetRadius"},
    {1750, u"AActor", u"execmsLight_GetCone"},
    {1751, u"AActor", u"execmsLight_GetBrightness"},
    {1752, u"AActor", u"execmsLight_GetHue", NB_Empty},
    {1753, u"AActor", u"execmsLight_GetSaturation", NB_Empty},
    {1754, u"AActor", u"execmsPhysics_IsValid"},
    {1755, u"AActor", u"execmsPhysics_SetVelocity"},
    {1756, u"AActor", u"execmsPhysics_SetAcceleration"},
    {1758, u"AActor", u"execmsPhysics_SetBouncing"},
    {1759, u"AActor", u"execmsPhysics_SetInterpolating"},
    {1762, u"AActor", u"execmsPhysics_SetVelocityX"},
    {1763, u"AActor", u"execmsPhysics_SetVelocityY"},
    {1764, u"AActor", u"execmsPhysics_SetVelocityZ"},
    {1771, u"AActor", u"execmsPhysics_GetMode"},
    {1772, u"AActor", u"execmsPhysics_GetBase"},
    {1773, u"AActor", u"execmsPhysics_GetVelocity"},
    {1774, u"AActor", u"execmsPhysics_GetAcceleration"},
    {1777, u"AActor", u"execmsPhysics_IsBouncing"},
    {1778, u"AActor", u"execmsPhysics_IsInterpolating"},
    {1779, u"AActor", u"execmsSound_IsValid"},
    {1780, u"AActor", u"execmsSound_SetAmbientSound"},
    {1781, u"AActor", u"execmsSound_GetAmbientSound"},
    {1782, u"AActor", u"execmsSound_GetSoundRadius"},
    {1783, u"AActor", u"execmsSound_GetSoundVolume"},
    {1784, u"AActor", u"execmsSound_GetSoundPitch"},
    {1785, u"AActor", u"execmsSound_SetSoundRadius"},
    {1786, u"AActor", u"execmsSound_SetSoundVolume"},
    {1787, u"AActor", u"execmsVisual_GetSkin"},
    {1788, u"AActor", u"execmsVisual_SetMaterial"},
    {1789, u"AActor", u"execmsVisual_SetSkin"},
    {1790, u"AActor", u"execmsVisual_GetRepSkin"},
    {1791, u"AActor", u"execmsVisual_SetRepSkin"},
    {1792, u"AActor", u"execmsVisual_InsertSkin"},
    {1793, u"AActor", u"execmsVisual_RemoveSkin"},
    {1794, u"AActor", u"execmsDisplay_GetDrawScale"},
    {1795, u"AActor", u"execmsDisplay_SetHeatOpacity"},
    {1796, u"AActor", u"execmsDisplay_SetHeatIntensity"},
    {1797, u"AActor", u"execmsDisplay_SetSideFadeEffect"},
    {1798, u"AActor", u"execmsDisplay_SetEMFIntensity"},
    {1799, u"AActor", u"execmsDisplay_SetEMFOpacity"},
    {1800, u"AActor", u"execmsDisplay_SetEMFIsOn"},
    {1801, u"AActor", u"execmsUmbrallLighting_GetMaterial"},
    {1802, u"AActor", u"execmsUmbrallLighting_GetRange"},
    {1803, u"AActor", u"execmsUmbrallLighting_GetSpotHeight"},
    {1804, u"AActor", u"execmsUmbrallLighting_SetRange"},
    {1805, u"AActor", u"execmsUmbrallLighting_SetSpotHeight"},
    {1806, u"AActor", u"execmsUmbrallLighting_SetSpotWidth"},
    {1807, u"AActor", u"execmsUmbrallLighting_GetSpotWidth"},
    {1809, u"AActor", u"execmsUmbrallLighting_IsValid"},
    {1810, u"AActor", u"execmsLightBeam_IsValid"},
    {1811, u"AActor", u"execmsLightBeam_GetUsesLightBeam"},
    {1812, u"AActor", u"execmsLightBeam_SetUsesLightBeam"},
    {1826, u"AActor", u"execActorIsIrrelevant", NB_Empty},
    {1827, u"AActor", u"execActorIsRelevant", NB_Empty},
    {1902, u"AActor", u"execServerClearVisualData"},
    {1904, u"AActor", u"execClientClearVisualData"},
    {2063, u"AActor", u"execmsSound_SetAmbientStopSound"},
    {2064, u"AActor", u"execmsSound_SetIsPlaying"},
    {2065, u"AActor", u"execmsSound_GetAmbientStopSound"},
    {2066, u"AActor", u"execmsSound_GetIsPlaying"},
    {2309, u"AActor", u"execPostBeginPlay", NB_Empty},
    {2411, u"AActor", u"execDestroyed", NB_Empty},
    {3176, u"AActor", u"execDisplayDebug"},
    {3220, u"AActor", u"execPostNetBeginPlay", NB_Empty},
    {3472, u"AActor", u"execTick", NB_Empty},

    // UCanvas (18)
    {1040, u"UCanvas", u"execDrawTextStretched"},
    {1230, u"UCanvas", u"execStrLen"},
    {1231, u"UCanvas", u"execDrawText"},
    {1232, u"UCanvas", u"execDrawTile"},
    {1235, u"UCanvas", u"execDrawTileClipped"},
    {1236, u"UCanvas", u"execDrawTextClipped"},
    {1237, u"UCanvas", u"execTextSize"},
    {1238, u"UCanvas", u"execDrawPortal"},
    {1244, u"UCanvas", u"execWrapStringToArray"},
    {1245, u"UCanvas", u"execDrawTileStretchedScreenPercentUV"},
    {1246, u"UCanvas", u"execDrawTextJustified"},
    {1247, u"UCanvas", u"execSetDrawColor"},
    {1248, u"UCanvas", u"execMakeColor"},
    {1678, u"UCanvas", u"execDrawTextTRC"},
    {3082, u"UCanvas", u"execReset"},
    {3083, u"UCanvas", u"execSetPos"},
    {3084, u"UCanvas", u"execSetOrigin"},
    {3085, u"UCanvas", u"execSetClip"},

    // AInteractionManager (15)
    {2117, u"AInteractionManager", u"execPostBeginPlay"},
    {2118, u"AInteractionManager", u"execs_IM_Detect_Tick"},
    {2119, u"AInteractionManager", u"execs_IM_Select_BeginState"},
    {2120, u"AInteractionManager", u"execs_IM_Select_Tick"},
    {2178, u"AInteractionManager", u"execs_IM_Detect_BeginState"},
    {2867, u"AInteractionManager", u"execs_IM_Detect_EndState", NB_Empty},
    {2868, u"AInteractionManager", u"execs_IM_Select_EndState", NB_Empty},
    {2869, u"AInteractionManager", u"execs_IM_DO_ACTION_BeginState"},
    {2870, u"AInteractionManager", u"execs_IM_DO_ACTION_Tick", NB_Empty},
    {2871, u"AInteractionManager", u"execs_IM_DO_ACTION_EndState", NB_Empty},
    {2917, u"AInteractionManager", u"execaddPlayerInteraction", NB_False},
    {2919, u"AInteractionManager", u"execcheckLeaveDetection", NB_Empty},
    {2920, u"AInteractionManager", u"execs_IM_Detect_addPlayerInteraction"},
    {2921, u"AInteractionManager", u"execs_IM_Detect_checkLeaveDetection"},
    {2922, u"AInteractionManager", u"execs_IM_Select_checkLeaveDetection"},

    // AGameInfo (13)
    {1051, u"AGameInfo", u"execFindPlayerStart"},
    {1081, u"AGameInfo", u"execMuteVoiceChatters"},
    {1082, u"AGameInfo", u"execInitHeadsetPlayers"},
    {1084, u"AGameInfo", u"execMutePlayer1AndPlayer2"},
    {1156, u"AGameInfo", u"execGetNetworkNumber"},
    {1157, u"AGameInfo", u"execParseKillMessage"},
    {1883, u"AGameInfo", u"execMutePlayer1ForPlayer2"},
    {1884, u"AGameInfo", u"execUpdateVoiceChatterList"},
    {1885, u"AGameInfo", u"execMutePlayerForEverybody"},
    {2415, u"AGameInfo", u"execRAZ_DTEvents"},
    {2504, u"AGameInfo", u"execSpawnBot"},
    {2687, u"AGameInfo", u"execSpawnPlayer"},
    {3471, u"AGameInfo", u"execs_Game_Tick"},

    // AStatLogger (12)
    {1374, u"AStatLogger", u"execINT_SyncServerToClient"},
    {1375, u"AStatLogger", u"execFLOAT_SyncServerToClient"},
    {1376, u"AStatLogger", u"execINT_SyncClientToServer"},
    {1377, u"AStatLogger", u"execFLOAT_SyncClientToServer"},
    {1378, u"AStatLogger", u"execRequestPlayerResult"},
    {1382, u"AStatLogger", u"execModifyStat"},
    {1383, u"AStatLogger", u"execModifyStatF"},
    {1384, u"AStatLogger", u"execGetValue"},
    {1385, u"AStatLogger", u"execGetValueF"},
    {1425, u"AStatLogger", u"execResetStats"},
    {1426, u"AStatLogger", u"execInc"},
    {1427, u"AStatLogger", u"execDec"},

    // ALevelInfo (9)
    {1159, u"ALevelInfo", u"execGetLevelPicture"},
    {1160, u"ALevelInfo", u"execGetLevelLoading"},
    {1161, u"ALevelInfo", u"execGetLevelSettings"},
    {1162, u"ALevelInfo", u"execGetLocalPlayerController"},
    {1163, u"ALevelInfo", u"execDetailChange"},
    {1164, u"ALevelInfo", u"execIsEntry"},
    {1165, u"ALevelInfo", u"execGetLocalURL"},
    {1166, u"ALevelInfo", u"execGetAddressURL"},
    {1652, u"ALevelInfo", u"execGetLevelBrief"},

    // AMessageManager (7)
    {2320, u"AMessageManager", u"execbroadcastMessage"},
    {2321, u"AMessageManager", u"execLocalMessage"},
    {2322, u"AMessageManager", u"execLocalTextMessage"},
    {2323, u"AMessageManager", u"execToClientLocal"},
    {2324, u"AMessageManager", u"execToServerBroadcast"},
    {3916, u"AMessageManager", u"execSimpleStringToTeam"},
    {3917, u"AMessageManager", u"execSimpleStringToClient"},

    // ASLogManager (7)
    {1209, u"ASLogManager", u"execLoadTagLog"},
    {1210, u"ASLogManager", u"execSaveTagLog"},
    {1211, u"ASLogManager", u"execOpenEventLog"},
    {1212, u"ASLogManager", u"execCloseEventLog"},
    {1213, u"ASLogManager", u"execLogEvent"},
    {1214, u"ASLogManager", u"execGetCurrentMapName"},
    {1215, u"ASLogManager", u"execGetAverageFPS"},

    // AEmitter (6)
    {1155, u"AEmitter", u"execKill"},
    {2407, u"AEmitter", u"execDestroyed", NB_Empty},
    {3140, u"AEmitter", u"execonSMS"},
    {3185, u"AEmitter", u"execPreBeginPlay"},
    {3186, u"AEmitter", u"execTrigger"},
    {3187, u"AEmitter", u"execReplicateTrigger"},

    // UInteraction (5)
    {1217, u"UInteraction", u"execInitialize"},
    {1218, u"UInteraction", u"execConsoleCommand"},
    {1219, u"UInteraction", u"execWorldToScreen"},
    {3089, u"UInteraction", u"execPreRender", NB_Empty},
    {3090, u"UInteraction", u"execPostRender", NB_Empty},

    // UScriptedTexture (5)
    {1225, u"UScriptedTexture", u"execSetSize"},
    {1226, u"UScriptedTexture", u"execDrawText"},
    {1227, u"UScriptedTexture", u"execTextSize"},
    {1228, u"UScriptedTexture", u"execDrawTile"},
    {1229, u"UScriptedTexture", u"execDrawPortal"},

    // APlayerCam (4)
    {1036, u"APlayerCam", u"execSGetCamModeStringFromEnum"},
    {2256, u"APlayerCam", u"execSetDebugCamMode"},
    {2310, u"APlayerCam", u"execPostBeginPlay"},
    {3178, u"APlayerCam", u"execDisplayDebug"},

    // UPlayerProfile (4)
    {2945, u"UPlayerProfile", u"execgetPlayerName"},
    {3262, u"UPlayerProfile", u"execSaveProfile"},
    {3263, u"UPlayerProfile", u"execLoadProfile"},
    {3955, u"UPlayerProfile", u"execSetPlayerName"},

    // AESoftBodyActor (3)
    {1152, u"AESoftBodyActor", u"execSBBulletHit"},
    {1153, u"AESoftBodyActor", u"execSBExplosionHit"},
    {1154, u"AESoftBodyActor", u"execRemoveAttach"},

    // AFileLog (3)
    {1169, u"AFileLog", u"execOpenLog"},
    {1170, u"AFileLog", u"execCloseLog"},
    {1171, u"AFileLog", u"execLogf"},

    // AHUD (3)
    {1208, u"AHUD", u"execDraw3DLine"},
    {2227, u"AHUD", u"execResetHud"},
    {3182, u"AHUD", u"execPostRender"},

    // AMassiveAdActor (3)
    {3673, u"AMassiveAdActor", u"execPostNetBeginPlay"},
    {3674, u"AMassiveAdActor", u"execTick"},
    {3675, u"AMassiveAdActor", u"execDestroyed"},

    // AProjectile (3)
    {1172, u"AProjectile", u"execExplode"},
    {1173, u"AProjectile", u"execNativeTouch"},
    {2033, u"AProjectile", u"execPostNetBeginPlay"},

    // AProjector (3)
    {1202, u"AProjector", u"execAttachProjector"},
    {1204, u"AProjector", u"execDetachProjector"},
    {1205, u"AProjector", u"execAbandonProjector"},

    // ASImpactManager (3)
    {2548, u"ASImpactManager", u"execNotifyDestroyedEffect"},
    {2580, u"ASImpactManager", u"execAddImpact"},
    {3411, u"ASImpactManager", u"execAddBloodEffect"},

    // AIPPatrol (2)
    {1655, u"AIPPatrol", u"execJustWait_EndState"},
    {1698, u"AIPPatrol", u"execPostBeginPlay"},

    // AInterestPoint (2)
    {1600, u"AInterestPoint", u"execonSMS"},
    {1601, u"AInterestPoint", u"execTimer"},

    // APlayerInteractions (2)
    {1598, u"APlayerInteractions", u"execPostNetBeginPlay"},
    {3048, u"APlayerInteractions", u"execDestroyed"},

    // APlayerReplicationInfo (2)
    {1890, u"APlayerReplicationInfo", u"execSetTargetPlayer"},
    {3177, u"APlayerReplicationInfo", u"execDisplayDebug"},

    // APlayerStart (2)
    {1109, u"APlayerStart", u"execPostNetBeginPlay"},
    {1110, u"APlayerStart", u"execonSMS"},

    // ASurroundAmbience (2)
    {2749, u"ASurroundAmbience", u"execPlayOn4Speakers"},
    {2750, u"ASurroundAmbience", u"execPostBeginPlay"},

    // ATeamInfo (2)
    {3039, u"ATeamInfo", u"execAddToTeam"},
    {3040, u"ATeamInfo", u"execRemoveFromTeam"},

    // AZoneInfo (2, of them 1 iterators)
    {619, u"AZoneInfo", u"execZoneActors", NB_Iterator},
    {2544, u"AZoneInfo", u"execLinkToSkybox"},

    // UInteractionMaster (2)
    {3087, u"UInteractionMaster", u"execProcess_PreRender"},
    {3088, u"UInteractionMaster", u"execProcess_PostRender"},

    // ULANErrorHandler (2)
    {1030, u"ULANErrorHandler", u"execisRJ45Plugged"},
    {1222, u"ULANErrorHandler", u"execInitialize"},

    // ADofManager (1)
    {3414, u"ADofManager", u"execPostNetBeginPlay"},

    // ADynamicProjector (1)
    {3470, u"ADynamicProjector", u"execTick"},

    // AGameReplicationInfo (1)
    {2009, u"AGameReplicationInfo", u"execPostNetBeginPlay"},

    // AKillCam (1)
    {3076, u"AKillCam", u"execPostNetBeginPlay"},

    // ALightEffects (1)
    {2311, u"ALightEffects", u"execPostBeginPlay"},

    // ARemoteCam (1)
    {2384, u"ARemoteCam", u"execPostNetBeginPlay"},

    // ASecurity (1)
    {1158, u"ASecurity", u"execNativePerform", NB_Empty},

    // AVisualRope (1)
    {2797, u"AVisualRope", u"execDestroyed"},

    // AZipLineRope (1)
    {3512, u"AZipLineRope", u"execPostBeginPlay"},

    // UConsole (1)
    {3086, u"UConsole", u"execTyping_PostRender"},
};
// The total is the sum of the counts in the class headings: 217 for AActor, 94 for the twelve
// classes from UCanvas to UPlayerProfile, 21 for the seven classes with three rows, 20 for the ten
// with two and 10 for the ten with one, which makes 373. A row lost or pasted twice stops the
// build here. Adding or removing one on purpose means changing this number and the count in the
// class heading together. The check sees the number of rows and nothing else: a wrong index, a
// repeated index or a misspelt name still compiles. The controller rows are not part of this
// total.
static_assert(sizeof(Rows) / sizeof(Rows[0]) == 373);
} // namespace

// Puts the run together from two parts on the first call and answers the same object on later
// ones. Both statics are local to the function, so GetEngineControllerNativePart is called when
// the run is first asked for, and the result does not depend on the order in which the program's
// files set up their globals. The language lets one thread initialise a local static while others
// wait, so a first call from two threads at once still builds one run. Rows themselves are
// compile-time constants and need no such care.
const FNativeRun& GetEngineNativeRun()
{
    // The controller part comes first and this file's 373 rows second; a reader that walks the
    // parts in order meets them that way, though the binding rests on the index and not on this
    // order. The second part pairs the address of Rows with its length, because the length is lost
    // once the array is passed as a pointer. It is computed from the array, so it follows any
    // change to the rows. The array of parts is static because Run, which outlives the call, is
    // set up from it; a plain local would be gone when the function returns.
    static const FNativeRunPart Parts[] = {
        GetEngineControllerNativePart(),
        {Rows, int32_t(sizeof(Rows) / sizeof(Rows[0]))},
    };
    // This has to stand after Parts, since it takes both the array and its size. The last value
    // counts parts, not rows: with the two entries above it is 2, while the 373 rows are counted
    // inside the second part. Because it is worked out with sizeof, a third part added to the
    // array is included without a change here. The total number of functions in the run is
    // therefore not stored at this level; a reader gets it by adding up the counts of the parts.
    static const FNativeRun Run{u"RegisterEngineNatives", Parts, int32_t(sizeof(Parts) / sizeof(Parts[0]))};
    // The reference stays good after the return because Run has static storage, and it refers to
    // the same object on every call. Callers own nothing and have nothing to free. The object is
    // const, so a change to the run belongs in the tables or in the list of parts, not in code
    // that receives it.
    return Run;
}

// The subsystems' offers. The engine, the render base, the meshes, the
// particles, the AI and the HUD offer the C++ records of the classes they define (the
// engine also the natives of the interactions and the player profile and the
// bodies of the actor natives and iterators; the render base the static
// constructors of the render device and the client, the canvas natives and
// the curves the engine's texture transformations sample); the net code
// offers the natives that the net driver carries out. Every other class
// registers with its generic record, and every row of a class's own body
// with the undefined native, until its subsystem's rows are offered here.

#include "registration/SubsystemOffers.h"

#include "ai/AIClasses.h"
#include "ai/controller/AIControllerTick.h"
#include "controller/ControllerWork.h"
#include "controller/core/GeneralNatives.h"
#include "controller/net/NetPlay.h"
#include "engine/EngineClasses.h"
#include "engine/Projector.h"
#include "engine/TextureTransforms.h"
#include "engine/actor/ActorNatives.h"
#include "engine/actor/ActorQueryNatives.h"
#include "engine/actor/ActorSounds.h"
#include "engine/actor/PlayerInteractions.h"
#include "engine/actor/ReplicationInfoNatives.h"
#include "engine/actor/VoiceChatNatives.h"
#include "engine/maps/GameInfoNatives.h"
#include "engine/maps/MapServices.h"
#include "engine/records/FileLog.h"
#include "engine/records/RecordClasses.h"
#include "game/GameClasses.h"
#include "game/devices/DeviceClasses.h"
#include "game/weapons/Weapon.h"
#include "game/weapons/WeaponRemoteFunctions.h"
#include "hud/items/HudItemClasses.h"
#include "menus/content/MenuClasses.h"
#include "menus/launcher/MenuLauncher.h"
#include "mesh_anim/MeshAnimClasses.h"
#include "mesh_anim/particles/ParticleClasses.h"
#include "net/NetDriver.h"
#include "net/NetNatives.h"
#include "physics/PhysicsMaterial.h"
#include "physics/actors/VisualRope.h"
#include "physics/softbody/SoftBodyActor.h"
#include "pawn/actions/PawnNatives.h"
#include "pawn/core/PawnClasses.h"
#include "pawn/core/PawnHooks.h"
#include "registration/NativeFunctionTable.h"
#include "registration/NativeRecords.h"
#include "registration/PackageRegistration.h"
#include "render/materials/ProjectorMaterial.h"
#include "render/movies/MovieClasses.h"
#include "render_base/RenderBaseClasses.h"
#include "render_base/curves/Curve.h"
#include "render_base/viewport/ViewportBase.h"
#include "render_d3d9/device/D3DRenderDevice.h"
#include "sound_engine/engine_audio/RivoAudioSubsystem.h"
#include "sound_engine/engine_audio/SurroundAmbienceAudio.h"

// Runs once before the tables are registered. The pattern repeats: a subsystem's function returns
// its row array and writes the length into the count passed to it, and the array is then offered
// under a package name. The two steps stay separate statements, because within one call C++ does
// not fix whether the count is read before or after the function writes it. Order matters where
// two arrays name the same class of the same package, since the later offer stands.
void OfferSubsystemNativeRecords()
{
    int32_t EngineCount = 0;
    const FNativeClassRow* EngineRows = GetEngineNativeRecords(EngineCount);
    // The first of sixteen arrays offered to Engine in this function. A class that appears here
    // and again in a later Engine array gets its record from the later one.
    RegisterNativeRecordProvider(u"Engine", EngineRows, EngineCount);

    int32_t RenderBaseCount = 0;
    const FNativeClassRow* RenderBaseRows = GetRenderBaseNativeRecords(RenderBaseCount);
    RegisterNativeRecordProvider(u"Engine", RenderBaseRows, RenderBaseCount);
    // Set by class name and apart from the rows, so these two hold even if a row for RenderDevice
    // or Client brings a static constructor of its own, whether that row is offered earlier or
    // later.
    SetClassStaticConstructor(u"RenderDevice", &StaticConstructRenderDevice);
    SetClassStaticConstructor(u"Client", &StaticConstructClient);
    int32_t D3DDrvCount = 0;
    const FNativeClassRow* D3DDrvRows = GetD3DDrvNativeRecords(D3DDrvCount);
    // The package name selects the table that the rows are matched against, so these rows have to
    // go to D3DDrv; offered to Engine, a class that only the D3DDrv table lists would be ignored.
    RegisterNativeRecordProvider(u"D3DDrv", D3DDrvRows, D3DDrvCount);
    // The engine's audio: the sound engine's host.
    int32_t RivoAudioCount = 0;
    const FNativeClassRow* RivoAudioRows = GetRivoAudioNativeRecords(RivoAudioCount);
    RegisterNativeRecordProvider(u"RivoAudio", RivoAudioRows, RivoAudioCount);
    // The engine's texture transformations sample the render base's curves.
    GTransformCurves = GetCurveSamplerForTransforms();

    int32_t MeshCount = 0;
    const FNativeClassRow* MeshRows = GetMeshAnimNativeRecords(MeshCount);
    RegisterNativeRecordProvider(u"Engine", MeshRows, MeshCount);

    int32_t ParticleCount = 0;
    const FNativeClassRow* ParticleRows = GetParticleNativeRecords(ParticleCount);
    RegisterNativeRecordProvider(u"Engine", ParticleRows, ParticleCount);
    int32_t MapCount = 0;
    const FNativeClassRow* MapRows = GetMapNativeRecords(MapCount);
    RegisterNativeRecordProvider(u"Engine", MapRows, MapCount);
    // MapCount is used again for the length of this second array. That works because the map rows
    // were offered in the statement before, with the old value.
    const FNativeClassRow* RecordRows = GetEngineRecordNativeClasses(MapCount);
    RegisterNativeRecordProvider(u"Engine", RecordRows, MapCount);

    int32_t AICount = 0;
    const FNativeClassRow* AIRows = GetAINativeRecords(AICount);
    RegisterNativeRecordProvider(u"Engine", AIRows, AICount);
    // AICount now becomes the length of the pawn rows. The controller rows above must be offered
    // before this call overwrites it.
    const FNativeClassRow* AIPawnRows = GetAIPawnNativeRecords(AICount);
    RegisterNativeRecordProvider(u"Engine", AIPawnRows, AICount);

    int32_t MovieCount = 0;
    const FNativeClassRow* MovieRows = GetMovieNativeRecords(MovieCount);
    RegisterNativeRecordProvider(u"Engine", MovieRows, MovieCount);
    int32_t SceneMaterialCount = 0;
    const FNativeClassRow* SceneMaterialRows = GetSceneMaterialNativeRecords(SceneMaterialCount);
    RegisterNativeRecordProvider(u"Engine", SceneMaterialRows, SceneMaterialCount);

    int32_t HudCount = 0;
    const FNativeClassRow* HudRows = GetHudNativeRecords(HudCount);
    RegisterNativeRecordProvider(u"Engine", HudRows, HudCount);

    int32_t NetCount = 0;
    const FNativeClassRow* NetRows = GetNetNativeRecords(NetCount);
    RegisterNativeRecordProvider(u"Engine", NetRows, NetCount);

    int32_t PhysicsCount = 0;
    const FNativeClassRow* PhysicsRows = GetPhysicsNativeRecords(PhysicsCount);
    RegisterNativeRecordProvider(u"Engine", PhysicsRows, PhysicsCount);
    // PhysicsCount serves three arrays in turn. The soft body classes come in two of them because
    // they belong to two packages: this one goes to Engine and the next to SoftBody.
    const FNativeClassRow* SoftBodyEngineRows = GetSoftBodyEngineNativeRecords(PhysicsCount);
    RegisterNativeRecordProvider(u"Engine", SoftBodyEngineRows, PhysicsCount);
    const FNativeClassRow* SoftBodyRows = GetSoftBodyPackageNativeRecords(PhysicsCount);
    RegisterNativeRecordProvider(u"SoftBody", SoftBodyRows, PhysicsCount);

    int32_t GameCount = 0;
    const FNativeClassRow* GameRows = GetGameEngineNativeRecords(GameCount);
    RegisterNativeRecordProvider(u"Engine", GameRows, GameCount);
    // The pawns' bodies and their behaviour.
    int32_t PawnCount = 0;
    const FNativeClassRow* PawnRows = GetPawnNativeRecords(PawnCount);
    RegisterNativeRecordProvider(u"MGXSpecific", PawnRows, PawnCount);
    // These three calls offer no rows; they install the pawns' and controllers' behaviour
    // directly. They stand here so that it is in place before the class registration starts.
    InstallPawnHooks();
    InstallControllerWork();
    ControllerNet::InstallNetPlay();

    int32_t SpecificCount = 0;
    const FNativeClassRow* SpecificRows = GetSpecificNativeRecords(SpecificCount);
    // The second array for MGXSpecific. If the pawn rows and these both name a class, the row from
    // this array replaces the pawn one.
    RegisterNativeRecordProvider(u"MGXSpecific", SpecificRows, SpecificCount);
    int32_t CameraCount = 0;
    const FNativeClassRow* CameraRows = GetCameraNativeRecords(CameraCount);
    // One array with camera classes of several packages is offered three times. A row counts only
    // where the package's own table lists its class, so a class listed in MGXInventory alone is
    // ignored by the first two offers and taken by the third. The offers come after the other
    // Engine and MGXSpecific arrays, so a camera row stands over an earlier row for the same
    // class.
    RegisterNativeRecordProvider(u"Engine", CameraRows, CameraCount);
    RegisterNativeRecordProvider(u"MGXSpecific", CameraRows, CameraCount);
    RegisterNativeRecordProvider(u"MGXInventory", CameraRows, CameraCount);

    // The guns' and gadgets' remote calls, declared as their classes are built.
    GDeclareRemoteFunctions = &ControllerNet::DeclareNativeRemoteFunctions;
    int32_t InventoryCount = 0;
    const FNativeClassRow* InventoryRows = GetInventoryNativeRecords(InventoryCount);
    // Follows the camera rows' offer to the same package, so for a class named in both arrays the
    // row given here is the one that stands.
    RegisterNativeRecordProvider(u"MGXInventory", InventoryRows, InventoryCount);
    GWeaponFireRecoil = &AddFireRecoil;

    int32_t IngredientsCount = 0;
    const FNativeClassRow* IngredientsRows = GetGameIngredientsNativeRecords(IngredientsCount);
    RegisterNativeRecordProvider(u"MGXIngredients", IngredientsRows, IngredientsCount);
    // The devices' state tables, built by the class registration.
    const FDeviceTableBuilderRow* Builders = GetDeviceTableBuilders(IngredientsCount);
    // IngredientsCount now holds the number of builders, not of class rows. A builder whose class
    // has a row in GetDeviceStateTableRows goes into that row's slot, so the order of this array
    // does not matter for it. The others go to the late list in the order met here, and that list
    // has room for eight. Running the loop again adds nothing twice, because both setters write
    // the same builder to the same slot.
    for (int32_t I = 0; I < IngredientsCount; ++I)
        if (!SetDeviceStateTableBuilder(Builders[I].ClassName, Builders[I].Build))
            AddLateDeviceStateTableBuilder(Builders[I].Build);

    int32_t MenuCount = 0;
    const FNativeClassRow* MenuRows = GetMenuNativeRecords(MenuCount);
    RegisterNativeRecordProvider(u"MGXMenus", MenuRows, MenuCount);
}

// Offers the functions behind the native rows, as the function above offers class records. The
// calls take no package name, since a body belongs to a native function and not to a package
// table. The same pairing is used: fetch the array and its length in one statement, hand both over
// in the next. RegisterAllNativeClasses calls the record offers directly, but not this function.
void OfferSubsystemNativeBodies()
{
    int32_t EngineCount = 0;
    const FNativeFunctionRow* EngineBodies = GetEngineNativeBodies(EngineCount);
    ProvideNativeBodies(EngineBodies, EngineCount);

    int32_t RenderBaseCount = 0;
    const FNativeFunctionRow* RenderBaseBodies = GetRenderBaseNativeBodies(RenderBaseCount);
    ProvideNativeBodies(RenderBaseBodies, RenderBaseCount);

    int32_t PawnCount = 0;
    const FNativeFunctionRow* PawnBodies = GetPawnNativeBodies(PawnCount);
    ProvideNativeBodies(PawnBodies, PawnCount);
    int32_t ControllerCount = 0;
    const FNativeFunctionRow* ControllerBodies = GetControllerNativeBodies(ControllerCount);
    ProvideNativeBodies(ControllerBodies, ControllerCount);
    // ControllerCount is overwritten with the length of the net play bodies, after the controller
    // bodies have been handed over with the earlier value.
    const FNativeFunctionRow* NetPlayBodies = ControllerNet::GetNetPlayNativeBodies(ControllerCount);
    ProvideNativeBodies(NetPlayBodies, ControllerCount);

    int32_t AICount = 0;
    const FNativeFunctionRow* AIBodies = GetAINativeBodies(AICount);
    ProvideNativeBodies(AIBodies, AICount);

    int32_t ParticleCount = 0;
    const FNativeFunctionRow* ParticleBodies = GetParticleNativeBodies(ParticleCount);
    ProvideNativeBodies(ParticleBodies, ParticleCount);
    // From here to the end of the group ParticleCount is just the length of the latest array:
    // first the soft body's, then the visual rope's.
    const FNativeFunctionRow* SoftBodyBodies = GetSoftBodyNativeBodies(ParticleCount);
    ProvideNativeBodies(SoftBodyBodies, ParticleCount);
    const FNativeFunctionRow* VisualRopeBodies = GetVisualRopeNativeBodies(ParticleCount);
    ProvideNativeBodies(VisualRopeBodies, ParticleCount);

    // One count serves all the arrays below. Each fetch overwrites it, so an array must be handed
    // over before the next is fetched; two fetches in a row would pair the first array with the
    // length of the second, and rows would be dropped or memory read past its end.
    int32_t Count = 0;
    const FNativeFunctionRow* Modules = GetActorModuleNativeRows(Count);
    ProvideNativeBodies(Modules, Count);
    const FNativeFunctionRow* Script = GetActorScriptNativeRows(Count);
    ProvideNativeBodies(Script, Count);
    const FNativeFunctionRow* Maps = GetMapNativeBodies(Count);
    ProvideNativeBodies(Maps, Count);
    const FNativeFunctionRow* Queries = GetActorQueryNativeRows(Count);
    ProvideNativeBodies(Queries, Count);
    const FNativeFunctionRow* GameInfo = GetGameInfoNativeRows(Count);
    ProvideNativeBodies(GameInfo, Count);
    // Iterators have a row type of their own, FBytecodeHandlerRow, and go through
    // ProvideIteratorBodies; the ordinary call does not take them.
    const FBytecodeHandlerRow* Iterators = GetActorIteratorRows(Count);
    ProvideIteratorBodies(Iterators, Count);
    const FNativeFunctionRow* ReplicationInfos = GetReplicationInfoNativeRows(Count);
    ProvideNativeBodies(ReplicationInfos, Count);
    const FNativeFunctionRow* VoiceChat = GetVoiceChatNativeRows(Count);
    ProvideNativeBodies(VoiceChat, Count);
    const FNativeFunctionRow* FileLogs = GetFileLogNativeRows(Count);
    ProvideNativeBodies(FileLogs, Count);
    const FNativeFunctionRow* Sounds = GetActorSoundNativeRows(Count);
    ProvideNativeBodies(Sounds, Count);
    // The zone ambience around the listener: its natives and its tick.
    const FNativeFunctionRow* Ambience = GetSurroundAmbienceNativeRows(Count);
    ProvideNativeBodies(Ambience, Count);
    // The natives alone do not make the ambience run: this call puts its tick in place, so the two
    // steps belong together.
    InstallSurroundAmbience();
    const FNativeFunctionRow* Interactions = GetPlayerInteractionsNativeRows(Count);
    ProvideNativeBodies(Interactions, Count);
    const FNativeFunctionRow* InterestPoints = GetInterestPointNativeRows(Count);
    ProvideNativeBodies(InterestPoints, Count);
    const FNativeFunctionRow* ProjectorRows = GetProjectorNativeRows(Count);
    ProvideNativeBodies(ProjectorRows, Count);
    // These are the natives that the net driver carries out, apart from the net play bodies of the
    // controllers offered further up.
    const FNativeFunctionRow* Net = GetNetNativeBodies(Count);
    ProvideNativeBodies(Net, Count);
    const FNativeFunctionRow* Game = GetGameNativeBodies(Count);
    ProvideNativeBodies(Game, Count);
    const FNativeFunctionRow* Launcher = GetMenuLauncherNativeRows(Count);
    ProvideNativeBodies(Launcher, Count);
}

/*
 * Builds the level the blast tests run in. SetUp registers the test controller and pawn classes on
 * top of the box level and then spawns the thrower and his inventory manager. MakePawn joins each
 * pawn to a recording controller in both directions, so it can only run once both classes are
 * registered.
 */
#include "BlastTestSupport.h"

#include "engine/actor/InfoActors.h"
#include "game/gadgets/GadgetClasses.h"

MG_IMPLEMENT_CLASS(ABlastTestController)
MG_IMPLEMENT_CLASS(ABlastTestPawn)

void BlastLevelTest::SetUp()
{
    GadgetBoxLevelTest::SetUp();
    RegisterNativeClass<ABlastTestController>(FName(u"LevelTests"), 0, UObject::StaticClass());
    RegisterNativeClass<ABlastTestPawn>(FName(u"LevelTests"), 0, UObject::StaticClass());
    ProcessPendingRegistrations();
    // The flag goes on the default object before the first pawn is spawned, so that later pawns
    // start with it.
    static_cast<AActor*>(ABlastTestPawn::StaticClass()->GetDefaultObject())->ActorFlags |= AF_KindC;
    RegisterNativeBodies(&GetGadgetsNativeBodies);
    Info->TimeSeconds = 5.0f;
    Thrower = MakePawn(FVector(-500.0f, 0.0f, 50.0f));
    Manager = static_cast<AInventoryManager*>(Spawn(AInventoryManager::StaticClass()));
    Manager->OwnerPawn = Thrower;
    Manager->OwnerController = Thrower->Controller;
}

APawn* BlastLevelTest::MakePawn(const FVector& Location, ABlastTestController** OutController)
{
    auto* Pawn = static_cast<APawn*>(Spawn(ABlastTestPawn::StaticClass(), nullptr, Location));
    auto* Controller = static_cast<ABlastTestController*>(Spawn(ABlastTestController::StaticClass()));
    Pawn->Health = 100;
    Pawn->Controller = Controller;
    Controller->Pawn = Pawn;
    PlaceBox(Hash, Pawn, Location, 20.0f, 40.0f);
    if (OutController)
        *OutController = Controller;
    return Pawn;
}

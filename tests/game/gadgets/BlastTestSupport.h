#pragma once
// The fixture of the grenade and drone tests: a box level with the gadget
// classes, pawns of the radius effects' list whose controllers record the
// blasts they take, and a thrower with his inventory manager.

#include "engine/LevelTestSupport.h"
#include "game/gadgets/GadgetTestSupport.h"

#include "engine/actor/ControllerRecords.h"
#include "game/weapons/InventoryManager.h"

#include <vector>

struct FBlastHit
{
    int32_t Strength = 0;
    int32_t BlastKind = 0;
    AActor* Source = nullptr;
};

// A controller that records the blasts its pawn takes.
class ABlastTestController : public AController
{
    MG_DECLARE_CLASS(ABlastTestController, AController, u"BlastTestController")

public:
    ABlastTestController() = default;
    void ReceiveImpulse(int32_t Strength, AActor*, const FCheckHit&, const FVector&, uint8_t, int32_t, int32_t BlastKind,
                        AActor* Source) override
    {
        Hits.push_back({Strength, BlastKind, Source});
    }

    std::vector<FBlastHit> Hits;
};

// A pawn that radius effects reach.
class ABlastTestPawn : public APawn
{
    MG_DECLARE_CLASS(ABlastTestPawn, APawn, u"BlastTestPawn")

public:
    ABlastTestPawn() = default;
};

class BlastLevelTest : public GadgetBoxLevelTest
{
protected:
    void SetUp() override;

    // A living pawn with a recording controller, a box in the hash.
    APawn* MakePawn(const FVector& Location, ABlastTestController** OutController = nullptr);

    template <class T>
    T* MakeGadget(int32_t Charge)
    {
        auto* Gadget = static_cast<T*>(Spawn(T::StaticClass()));
        Gadget->InventoryManager = Manager;
        Gadget->Instigator = Thrower;
        Gadget->MaxCharge = Gadget->Charge = Charge;
        return Gadget;
    }

    // The live actors of the class in the level.
    template <class T>
    std::vector<T*> LiveActors() const
    {
        std::vector<T*> Found;
        for (AActor* Actor : ListedActors())
            if (auto* Each = Cast<T>(Actor); Each && !Each->IsBeingDeleted())
                Found.push_back(Each);
        return Found;
    }

    APawn* Thrower = nullptr;
    AInventoryManager* Manager = nullptr;
};

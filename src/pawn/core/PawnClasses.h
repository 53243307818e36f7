#pragma once
// The C++ records of the spy's and the mercenary's bodies (package
// "MGXSpecific"): the pawn record with its side set. The registration
// offers them before the package tables are registered.

#include "engine/actor/ControllerRecords.h"

#include <cstdint>

struct FNativeClassRow;

class APawnSpy : public APawn
{
    MG_DECLARE_CLASS(APawnSpy, APawn, u"PawnSpy")

public:
    APawnSpy();
    // The pawn's list, then on the authority the spy's detectable flag
    // ("bIsDetectable", a member its script class declares) when it changed.
    int32_t* BuildReplicationList(const uint8_t* Recent, int32_t* Cursor, FRepReferenceContext* Context) override;
    void GotoStartupState() override;
};

class APawnMerc : public APawn
{
    MG_DECLARE_CLASS(APawnMerc, APawn, u"PawnMerc")

public:
    APawnMerc();
    void GotoStartupState() override;
};

// The movement set and tree node names a side's class defaults give: the
// sequences of the demo figures (data-src/meshes/PawnSpy.txt, PawnMerc.txt).
void SetDefaultMoveAnimNames(APawn& Pawn);

// The figure each side's body draws when nothing gave it one: the skeletal
// mesh of the demo figure packages (package.object).
const char16_t* PlayerFigurePath(const APawn& Pawn);

// An actor that draws no mesh yet takes the skeletal figure at Path
// (package.object, loaded quietly) at its own size; false, and the actor
// left as it was, when it already draws one or the package is not there.
bool WearFigure(AActor& Actor, const char16_t* Path);

// A players' body about to start: it takes its class's figure when it draws
// none. When its class has no script of its own, which would run the pawn's
// begin play, and it draws a skeletal figure, it builds its limb chains and
// starts in the walking state (the start a script's begin play reaches),
// so its feet are placed. A body without a figure is left as spawned.
void StartPlayerBody(APawn& Pawn);

// The pawn work's class records, and their number.
const FNativeClassRow* GetPawnNativeRecords(int32_t& Count);

#pragma once
// The native class registration of every package above Core, one function
// per package, each called once by the launcher after RegisterCorePackage
// and before the core services start, in this order:
//
//   RegisterD3DDrvClasses, RegisterEngineClasses, RegisterMGXSpecificClasses,
//   RegisterMGXInventoryClasses, RegisterMGXIngredientsClasses,
//   RegisterMGXMenusClasses, RegisterSoftBodyClasses, RegisterAudioClasses,
//   RegisterWinDrvClasses, RegisterWindowClasses
//
// (RegisterAllNativeClasses runs Core's and these in that order, after the
// subsystems have offered their C++ records). Each
// registers its table's classes in table order (NativeRecords.h says with
// which C++ records), then runs its package's closing steps:
//
//   Engine          the module struct names msPosition, msLight, msPhysics,
//                   msSound, msNetwork, msCollision, msVisual, msDisplay,
//                   msUmbrallLighting, msLightBeam (in that search order);
//                   per-class object lists for Player, SkeletalMeshInstance
//                   and PlayerReplicationInfo
//   MGXSpecific     a per-class object list for Objective_FlagDropZone
//   MGXIngredients  a per-class object list for ECC, then the device state
//                   table builders of its world objects, in the order of
//                   GetDeviceStateTableRows, then those the rows leave out
//
// Registration logs nothing and checks nothing: it runs before any output
// device exists, and the tables are constants of the program.

#include <cstdint>

void RegisterD3DDrvClasses();
void RegisterEngineClasses();
void RegisterMGXSpecificClasses();
void RegisterMGXInventoryClasses();
void RegisterMGXIngredientsClasses();
void RegisterMGXMenusClasses();
void RegisterSoftBodyClasses();
void RegisterAudioClasses();
void RegisterWinDrvClasses();
void RegisterWindowClasses();

// The ten functions above, in the launcher's order.
void RegisterPackageClasses();
// The subsystems' offers of C++ records (OfferSubsystemNativeRecords),
// RegisterCorePackage and the ten functions above: the launcher's whole
// class registration.
void RegisterAllNativeClasses();

// The device state tables of the world objects: each builder declares the
// states of one class's device state machine. The game subsystem sets the
// builders; a class without one builds nothing (its world objects do not
// exist yet either).
using FDeviceStateTableBuilder = void (*)();

struct FDeviceStateTableRow
{
    const char16_t* ClassName;
    const char16_t* FirstStateName; // the first state its builder declares
};

// The builders' order: 22 rows (two classes start with the same state name).
const FDeviceStateTableRow* GetDeviceStateTableRows(int32_t& Count);
// Sets the builder of a class of GetDeviceStateTableRows; false for another class.
bool SetDeviceStateTableBuilder(const char16_t* ClassName, FDeviceStateTableBuilder Builder);
// Adds the builder of a world-object class the rows leave out, run after
// theirs (once per builder); false when the list is full.
bool AddLateDeviceStateTableBuilder(FDeviceStateTableBuilder Builder);
// Forgets every builder (tests).
void ResetDeviceStateTableBuilders();

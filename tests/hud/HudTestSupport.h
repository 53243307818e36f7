#pragma once
// The HUD tests' fixture: the render base fixture (object system with the
// Core, engine and render base classes, a test client and viewports with a
// recording render interface) plus the mesh and HUD classes, a stand-in
// static-mesh actor class, a clock the tests move, a level built in code
// with its level info and a HUD actor, and memory streams whose references
// go through a shared table.

#include "../engine/TableStreamSupport.h"
#include "../render_base/RenderBaseTestSupport.h"

#include "core/math/Matrix.h"
#include "platform/win32/Clock.h"
#include "render_base/curves/Curve.h"

#include <initializer_list>

class AHUD;
class ALevelInfo;
class ULevel;
class UPackage;
class UStaticMesh;
class UHudDisplayElement;
class UTranspBasicModernMaterial;

class HudTest : public RenderBaseTest
{
protected:
    void SetUp() override;
    void TearDown() override;
    void RegisterExtraClasses() override;

    // A new object of the class in the test package.
    template <class T>
    T* New()
    {
        return static_cast<T*>(NewObject(T::StaticClass()));
    }
    UObject* NewObject(UClass* Class);
    // A flat square mesh with one translucent modern material.
    UStaticMesh* MakeMesh(float Side = 10.0f);
    // The mesh's first material.
    static UTranspBasicModernMaterial* MeshMaterial(UStaticMesh* Mesh);
    // A curve of straight pieces through the points (input, value).
    UCurve* MakeCurve(std::initializer_list<FCurvePoint> Points);
    // Saves the object's contents and loads them into Into (a new object of
    // the same class when null); the load's stream error in Error.
    TArray<uint8_t> Save(UObject* Object);
    UObject* Load(const TArray<uint8_t>& Bytes, UClass* Class, int32_t& Error, UObject* Into = nullptr);
    // Moves the clock on.
    void Advance(double Seconds);

    plat::ManualClock Clock;
    FObjectTable Table;
    UPackage* Package = nullptr;
    ULevel* Level = nullptr;
    ALevelInfo* Info = nullptr;
    AHUD* Hud = nullptr;
};

// Every component of two vectors within Tolerance.
::testing::AssertionResult Near(const FVector& A, const FVector& B, float Tolerance = 0.01f);
// The actor's location.
FVector LocationOf(const AActor* Actor);

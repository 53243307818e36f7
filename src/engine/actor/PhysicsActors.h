#pragma once
// Records of the Engine package's physics-driven actors that the physics
// code reads: a fluid actor's settings and its emitters.

#include "core/math/Vector.h"

#include <cstdint>

struct FFluidSettings
{
    FVector ExternalAcceleration;
    int32_t MaxParticles = 0;
    float Stiffness = 0.0f;
    float Viscosity = 0.0f;
    float StaticCollisionRestitution = 0.0f;
    float StaticCollisionAdhesion = 0.0f;
    float DynamicCollisionRestitution = 0.0f;
    float DynamicCollisionAdhesion = 0.0f;
    float Unused = 0.0f;
    float RestParticlesPerMeter = 0.0f;
    float RestDensity = 0.0f;
    float Damping = 0.0f;
    float KernelRadiusMultiplier = 0.0f;
    uint8_t SimulationMethod = 0; // 1: no particle interaction; other: smoothed particles
    uint8_t CollisionMethod = 0;  // 1: dynamic shapes only; other: static shapes only
};

struct FFluidEmitterSettings
{
    FVector Offset; // from the actor
    int32_t Unused[3] = {0, 0, 0};
    int32_t MaxParticles = 0;
    float DimensionX = 0.0f;
    float DimensionY = 0.0f;
    FVector RandomPosition;
    float RandomAngle = 0.0f;
    float VelocityMagnitude = 0.0f;
    float Rate = 0.0f;
    float ParticleLifetime = 0.0f;
    uint8_t EmitterType = 0;  // 1: constant flow rate; other: constant pressure
    uint8_t EmitterShape = 0; // 1: ellipse; other: rectangle
};

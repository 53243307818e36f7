#pragma once
// The computer-controlled mercenary's body (class "NPCPawn" of package
// Engine; "NPCPawnMerc" derives from it): the pawn record plus what its AI
// reads of it, its skill curves and the tuned values they give, the aim
// error bound, the view cone, the sight-distance curve and the durations
// its memory and alerts last.

#include "ai/controller/AIController.h"
#include "engine/actor/ControllerRecords.h"

#include <cstdint>
#include <vector>

class UCurve;

// The vision mode that switches a mercenary to the electromagnetic sense.
inline constexpr uint8_t VisionMode_EMF = 38;

class ANPCPawn : public APawn
{
    MG_DECLARE_CLASS(ANPCPawn, APawn, u"NPCPawn")

public:
    ANPCPawn();
    // Declares the fields a level's data sets per mercenary: the decision
    // network's weights and the period choice of its contested spots.
    static void StaticConstructor(UObject* DefaultObject);

    FAISkillCurves SkillCurves; // evaluated at the controller's skill into Tuning
    FAINPCTuning Tuning;
    // The decision network's 18 tuning weights ("NPCTuning(0)" to
    // "NPCTuning(17)" of the level's data; a node whose weight is 0 never
    // runs, so a body left at 0 only takes the network's stay-put choices).
    float NPCTuning[18] = {};
    int32_t UseAltPeriod = 0; // contested spots count by their second period
    // The health at which the decision network counts the mercenary whole
    // ("ConditionMax"), the seconds a look along a slot or at an objective
    // counts as recent ("GlanceMemory"), and the fire gain by the magazine's
    // fill (none: the fill itself).
    float ConditionMax = 100.0f;
    int32_t GlanceMemory = 20;
    UCurve* AmmoCurve = nullptr;
    int32_t AimErrorMax = 0;    // rotation units (65536 a turn); skill curve 12
    int32_t ViewHalfYaw = 8192; // the view cone's half-angles
    int32_t ViewHalfPitch = 5461;
    UCurve* SightDistanceCurve = nullptr; // sight intensity by eye distance
    // How far the eye sees when no sight-distance curve gives the range (the
    // curve's last time otherwise): about the length of the demo's hall and
    // store.
    int32_t SightRangeWithoutCurve = 2500;
    UCurve* InterestDecayCurve = nullptr; // weight of a device's remembered state by its age in seconds
    int32_t MemoryDuration = 20;          // seconds a perceived thing stays fresh
    int32_t AlertMemory = 0;              // whether expired alerts make the AI forget a pawn
    std::vector<float> AlertDurations;    // seconds an alert lasts, by its kind
    std::vector<float> AlertRadii;     // ascending; the bands of the pawn's area alerts
    int32_t AlertLevel = 0;            // how widely its alerts spread (0: the radii are not used)
    int32_t LogsSightings = 0; // the pawn's sightings of enemies go into the level points' logs
    // The senses (curves are read inside their time range; without the
    // intensity or hearing curve the intensity is its input, without the
    // sight-distance curve distance does not weaken it).
    UCurve* SightIntensityCurve = nullptr; // sight intensity by how visible the seen thing is
    UCurve* ReportValueCurve = nullptr;    // handed to the intake with a sighting
    UCurve* HearingCurve = nullptr;        // noise intensity by loudness at the eye
    float ReportScale = 1.0f;
    float ProximityShrinkRate = 0.0f; // units a second while moving fast
    float ProximityGrowRate = 0.0f;
    float FlashHoldTime = 0.0f; // seconds a flash blinds fully
    float FlashFadeTime = 1.0f; // seconds it then takes to fade
    uint8_t FlashEffect = 1;    // 0: flashes never blind
    std::vector<uint8_t> ListA; // the two byte lists of the record
    std::vector<uint8_t> ListB;

    bool ListAContains(uint8_t Value) const;
    bool ListBContains(uint8_t Value) const;
};

// The vision mode of a mercenary's body: stored on the body and, with a
// controller, on the controller, whose knowledge senses by it (mode 38 the
// electromagnetic sense, else normal sight and movement). False for a body
// that is no mercenary (the pawn's own rule applies).
bool SetNPCVisionMode(APawn* Pawn, uint8_t Mode);

// The pawn's alert duration for an alert of that kind: the table's value,
// its last one past its end, 10 s without a table.
float AlertDurationOf(const APawn* Pawn, int32_t Kind);
// The pawn's memory duration in seconds (20 for a pawn without one).
float MemoryDurationOf(const APawn* Pawn);
// The body's tuned value of the skill curve of that order (1..22); 0 for a
// body that is no mercenary.
float NPCTunedValue(const APawn& Pawn, int32_t Order);

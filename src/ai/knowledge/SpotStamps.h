#pragma once
// The visit stamps of the level's spots, and the other facts of level
// points and stations that each knowledge update renews. A spot's record in the navigation
// mesh holds when a mercenary last visited or perceived it, shared by every
// controller; each knowledge update renews the stamps this controller earns
// and copies them into its spot entries, whose age then tells how long the
// spot has gone unwatched.

#include <cstdint>

class FAIKBEntry;
struct FVector;
struct FAIKBSpotTiming;
struct FNavSpot;
class UAIKnowledgeBase;
class UNavMesh;

// The spot record of a type 18, 19 or 20 entry in the knowledge base's mesh;
// null for other entries or a record index outside its list.
const FNavSpot* SpotRecordOf(const UAIKnowledgeBase& Kb, const FAIKBEntry& Entry);
// The timing a spot entry keeps; null for other entries.
const FAIKBSpotTiming* SpotTimingOf(const FAIKBEntry& Entry);

// How a spot wants visiting, from its record's stored words: the weight in
// hundredths (Param1) for every list; the period in seconds, Param3 for the
// due spots (type 18) and window spots (type 20), Param4 for the contested
// spots (type 19), whose second period is Param2; the fresh window of a
// window spot in seconds (Param2). A spot without a record has all 0.
struct FAISpotTuning
{
    float Weight = 0.0f;
    float Period = 0.0f;
    float FreshWindow = 0.0f;
};
FAISpotTuning ReadSpotTuning(const UAIKnowledgeBase& Kb, const FAIKBEntry& Entry, bool UseAltPeriod);

// Stamps the type-18 spots whose radius holds the controller's pawn, or
// whose entry was perceived now (seen, bits 0, 2 or 3 of the stimulus
// flags), with the knowledge base's time; notes the arrival at the window
// spot the controller is heading for (within 150 units: stamped unless it
// is already fresh, then flagged fresh; a window spot no longer pursued
// loses the flag, so it counts by its age again); then copies every spot
// record's stamp into the entries of types 18, 20 and 19 (in that order).
void UpdateSpotStamps(UAIKnowledgeBase& Kb);

// How far (rotation units, 65536 a turn) the direction to a look point may
// lie from the view, in yaw and in pitch, for the point to count as looked at.
inline constexpr int32_t LookPointTurnTolerance = 500;

// Whether a view from Eye along ViewDirection looks at Point (within the
// tolerance above in yaw and in pitch); never for a point at the eye.
bool IsLookingAt(const FVector& Eye, const FVector& ViewDirection, const FVector& Point);

// Renews the look-point facts of the route-point entries: stamps the
// record's last-seen time with the knowledge's time when the controller
// looks at the point, then copies that time and the distance from the eye
// into the entry (an entry without a record keeps its values).
void UpdateLookPoints(UAIKnowledgeBase& Kb);

// How far (horizontally) from a grenade spot an enemy may be for a
// sighting of it to report the spot.
inline constexpr float FragReportReach = 1500.0f;

// Reports the grenade spots (type 23) beyond which an enemy was sighted:
// every confirmed enemy sighting newer than a spot's last report, within
// the reach above and in another region than the spot's own, counts as a
// report (the spot comes into use, becomes known with the sighting's
// certainty and time). The thinking thread's half of the knowledge update.
void UpdateFragSpots(UAIKnowledgeBase& Kb);

// Renews the spy score of the spy-move station entries from their stations
// (an entry whose actor is gone or no station keeps its value).
void UpdateStationValues(UAIKnowledgeBase& Kb);

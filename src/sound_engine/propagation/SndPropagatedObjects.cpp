// Propagated sound objects: their records per (game object, type), the
// callback table the sound engine calls them through, the deferral of
// event commands until a first path is known, play ids and the per-frame
// update on the game thread.
#include "sound_engine/base/SndError.h"
#include "sound_engine/propagation/SndPropagationManager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{

// The smoothing weights every object shares (under the global lock).
float GPositionWeight = 1.f;
// Share of the new obstruction taken in by each smoothing step in FillOpenings. A jump sets it to
// 0.01 and each steady call adds 0.001, so it takes about 990 steady calls to climb back to 1.
float GObstructionWeight = 1.f;

SNDSoundObject* AsObject(void* Object)
{
    return static_cast<SNDSoundObject*>(Object);
}

// GameEntry counts from 1 while the Forward array counts from 0. The game knows its objects by
// handle, so the handle replaces the object pointer and the five arguments pass through unchanged.
// A type without that routine answers 0.
template <int GameEntry>
intptr_t Forwarder(void* Object, intptr_t A1, intptr_t A2, intptr_t A3, intptr_t A4, intptr_t A5)
{
    SNDSoundObject* Sound = AsObject(Object);
    const SNDGameForward Routine = Sound->Type->Game.Forward[GameEntry - 1];
    return Routine ? Routine(Sound->GameHandle, A1, A2, A3, A4, A5) : 0;
}

intptr_t ExtraForwarder(void* Object, intptr_t A1, intptr_t A2, intptr_t A3, intptr_t A4, intptr_t A5)
{
    // Game entry 5 (the sound engine's entry 8).
    return Forwarder<5>(Object, A1, A2, A3, A4, A5);
}

// Writes the object's address in hexadecimal, such as [0x1f40], not a name given by the game. A
// text longer than Length is cut short and still ends in a zero; without a buffer the answer is 0.
intptr_t NameFormatter(void* Object, intptr_t Destination, intptr_t Length, intptr_t, intptr_t, intptr_t)
{
    char* Text = reinterpret_cast<char*>(Destination);
    if (!Text || Length <= 0)
        return 0;
    std::snprintf(Text, size_t(Length), "[0x%llx]", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(Object)));
    return 1;
}

// Rewrites the list in place, replacing each object pointer with its game handle, then hands the
// whole list over in one call. The routine comes from the type of the last non-null entry, so a
// batch is expected to hold objects of one type. Null entries stay as they are, and a list with
// nothing else in it answers 0 without a call.
template <class Entry, int GameEntry>
intptr_t BatchForwarder(void*, intptr_t Entries, intptr_t Count, intptr_t, intptr_t, intptr_t)
{
    Entry* List = reinterpret_cast<Entry*>(Entries);
    SNDPropagatedType* Type = nullptr;
    for (intptr_t Index = 0; List && Index < Count; ++Index)
        if (SNDSoundObject* Sound = AsObject(reinterpret_cast<void*>(List[Index].Object)))
        {
            Type = Sound->Type;
            List[Index].Object = Sound->GameHandle;
        }
    if (!Type)
        return 0;
    // GameEntry serves only to choose the routine that fits the entry layout: 9 goes with the
    // Entry8 records, 10 with the Entry20 ones.
    const SNDGameBatch Routine = GameEntry == 9 ? Type->Game.Batch8 : Type->Game.Batch20;
    return Routine ? Routine(List, Count) : 0;
}

intptr_t PositionCallback(void* Object, intptr_t Out, intptr_t, intptr_t, intptr_t, intptr_t);
intptr_t OpeningsCallback(void* Object, intptr_t Out, intptr_t, intptr_t, intptr_t, intptr_t);
intptr_t PlacePosition(SNDPropagationManager& TheManager, SNDSoundObject* Sound, float* Output);
intptr_t FillOpenings(SNDPropagationManager& TheManager, SNDSoundObject* Sound, SNDPathOpenings* Openings);

} // namespace

// Entries 0 and 6 are answered from the computed paths; the others set here, apart from the name
// formatter, go on to the game. The game's numbering differs from the engine's: its routines 1 to
// 4 sit at entries 2 to 5, 5 at 8 and 6 at 13. Entries 1, 7 and 9 to 11 are given no routine.
SndObjectTypeCallbacks SndPropagatedTypeTable()
{
    SndObjectTypeCallbacks Table{};
    Table.Entries[0] = PositionCallback;
    Table.Entries[2] = Forwarder<1>;
    Table.Entries[3] = Forwarder<2>;
    Table.Entries[4] = Forwarder<3>;
    Table.Entries[5] = Forwarder<4>;
    Table.Entries[6] = OpeningsCallback;
    Table.Entries[8] = ExtraForwarder;
    Table.Entries[12] = NameFormatter;
    Table.Entries[13] = Forwarder<6>;
    Table.Entries[14] = BatchForwarder<SndObjectBatchEntry8, 9>;
    Table.Entries[15] = BatchForwarder<SndObjectBatchEntry20, 10>;
    return Table;
}

SndObjectNameFormatter SndPropagatedNameFormatter()
{
    return NameFormatter;
}

// The same routine as entry 13 of the table, for callers that need it apart from the table.
SndObjectCallback SndPropagatedRollOffForwarder()
{
    return Forwarder<6>;
}

void SndResetPropagationWeights()
{
    // At weight 1 a steady target is taken over in full, with nothing left of the earlier smoothed
    // value.
    GPositionWeight = GObstructionWeight = 1.f;
}

namespace
{

// The sound engine calls the callbacks from its own threads: they take the
// global lock and run only while the manager exists.
template <class Body>
intptr_t UnderGlobalLock(void* Object, Body&& Run)
{
    plat::CriticalSection* Lock = SndGetPropagationLock();
    if (!Lock || !Object)
        return 0;
    // The manager is looked up after the lock is taken; a pointer fetched earlier could be stale
    // by the time Run uses it. When there is none, 0 is returned and the output is left unwritten.
    plat::ScopeLock Guard(*Lock);
    SNDPropagationManager* Manager = SndGetPropagationManager();
    return Manager ? Run(*Manager, *AsObject(Object)) : 0;
}

intptr_t PositionCallback(void* Object, intptr_t Out, intptr_t, intptr_t, intptr_t, intptr_t)
{
    return UnderGlobalLock(Object, [Out](SNDPropagationManager& Manager, SNDSoundObject& Target) -> intptr_t {
        return PlacePosition(Manager, &Target, reinterpret_cast<float*>(Out));
    });
}

// Works in three stages: find the point where the sound should seem to come from, glide the stored
// position towards it, then pass the result to the game's routine or straight to Output. The
// smoothing state moves on with each call, so the result depends on how often the engine asks.
intptr_t PlacePosition(SNDPropagationManager& TheManager, SNDSoundObject* Sound, float* Output)
{
    SNDPropagationManager* Manager = &TheManager;
    const SNDMicroState& Micro = Manager->MicroA;
    const float B = Sound->Blend;
    float X, Y, Z;
    // With a blend this close to 0 the second path has no say, and its values are not read.
    if (std::fabs(B) > 0.001f)
    {
        const float C = 1.f - B;
        const float PX = C * Sound->Path1.VirtualX + B * Sound->Path2.VirtualX;
        const float PY = C * Sound->Path1.VirtualY + B * Sound->Path2.VirtualY;
        // Averaging two points that lie in different directions pulls the result towards the
        // listener, so the point is pushed back out to the blended path length. With the listener
        // at (0, 0), points (10, 0) and (0, 10), both lengths 10 and B at 0.5, the average (5, 5)
        // is only 7.07 away; the ratio of about 1.414 moves it to (7.07, 7.07), at distance 10.
        // The added 0.001 avoids a division by zero when the average falls on the listener.
        const float Ratio = (C * Sound->Path1.Length + B * Sound->Path2.Length) /
                            (std::sqrt(SndDistance2(Micro.Position.X, Micro.Position.Y, PX, PY)) + 0.001f);
        X = Micro.Position.X + Ratio * (PX - Micro.Position.X);
        Y = Micro.Position.Y + Ratio * (PY - Micro.Position.Y);
        Z = Sound->PortalHeights ? C * Sound->Path1.Height + B * Sound->Path2.Height : Sound->Z;
    }
    else
    {
        X = Sound->Path1.VirtualX;
        Y = Sound->Path1.VirtualY;
        Z = Sound->PortalHeights ? Sound->Path1.Height : Sound->Z;
    }
    SNDSmoothing& S = Sound->PositionSmoothing;
    // The first position is taken as it is, so a new sound does not glide in from wherever the
    // fields started.
    if (!S.Initialised)
    {
        S.Target[0] = S.Smoothed[0] = X;
        S.Target[1] = S.Smoothed[1] = Y;
        S.Target[2] = S.Smoothed[2] = Z;
        S.Initialised = 1;
    }
    else
    {
        // The new target is compared with the previous target, not with the smoothed position, so
        // the weight can climb while the smoothed position is still catching up. For a jump from 0
        // to 100 on one axis, the first call uses 0.01 and gives 1; the next steady call uses
        // 0.011 and gives about 2.09.
        const float DX = X - S.Target[0], DY = Y - S.Target[1], DZ = Z - S.Target[2];
        if (DX * DX + DY * DY + DZ * DZ < 0.001f)
            GPositionWeight = std::min(GPositionWeight + 0.001f, 1.f);
        else
            GPositionWeight = 0.01f;
        S.Target[0] = X, S.Target[1] = Y, S.Target[2] = Z;
        for (int Axis = 0; Axis < 3; ++Axis)
            S.Smoothed[Axis] = GPositionWeight * S.Target[Axis] + (1 - GPositionWeight) * S.Smoothed[Axis];
    }
    // The game's routine gets the smoothed position along with Output and then has charge of
    // filling it; without such a routine the three coordinates are written here.
    if (Sound->Type->Game.VirtualPosition)
        Sound->Type->Game.VirtualPosition(Sound->GameHandle, S.Smoothed[0], S.Smoothed[1], S.Smoothed[2], 0.f,
                                          Sound->Zone, Output);
    else if (Output)
        Output[0] = S.Smoothed[0], Output[1] = S.Smoothed[1], Output[2] = S.Smoothed[2];
    return 1;
}

// Fills up to five (opening value, state) pairs from a path's openings,
// leaving out the object's own door; answers the count.
uint32_t FillPairs(const SNDPropagationManager& Manager, const SNDSoundObject& Sound, const SNDObjectPath& Path,
                   uint32_t* Pairs)
{
    uint32_t Count = 0;
    for (const SNDCrossedOpening& Crossed : Path.Openings)
    {
        // Tested before the limit below, so the object's own door takes up none of the five
        // places.
        if (uint32_t(Crossed.OccluderId) == Sound.GameHandle)
            continue;
        const SNDDynamicOpening* Opening = Manager.ResolveOpening(Crossed);
        if (!Opening)
            continue;
        // Reached only by an opening that resolved and would be reported, so the warning means
        // that a sixth one really exists.
        if (Count == 5)
        {
            SND_fn_vDisplayErrorEx(SndErrWarning, "You have reached the maximum number of dynamic opening in the path");
            break;
        }
        Pairs[Count * 2] = Opening->OpeningValue;
        // The state's bits are copied unchanged into the integer slot; an assignment could convert
        // the value and lose its fraction.
        std::memcpy(&Pairs[Count * 2 + 1], &Opening->State, sizeof(float));
        ++Count;
    }
    // Clears the unused pairs, so nothing from an earlier query stays in the ten words.
    for (uint32_t Index = Count * 2; Index < 10; ++Index)
        Pairs[Index] = 0;
    return Count;
}

intptr_t OpeningsCallback(void* Object, intptr_t Out, intptr_t, intptr_t, intptr_t, intptr_t)
{
    if (!Out)
        return 0;
    return UnderGlobalLock(Object, [Out](SNDPropagationManager& Manager, SNDSoundObject& Target) -> intptr_t {
        return FillOpenings(Manager, &Target, reinterpret_cast<SNDPathOpenings*>(Out));
    });
}

// Fills the pairs of each path, then smooths the obstruction, then adds the game's extra openings.
// The extras come last because they go after the pairs already counted and depend on PathCount
// being final.
intptr_t FillOpenings(SNDPropagationManager& TheManager, SNDSoundObject* Sound, SNDPathOpenings* Openings)
{
    SNDPropagationManager* Manager = &TheManager;
    Openings->Obstruction = 0.f;
    Openings->Weight1 = 1.f - Sound->Blend;
    Openings->Weight2 = Sound->Blend;
    Openings->PathCount = 1;
    float A = 0.f;
    if (!Sound->Path1.Points.IsEmpty())
    {
        A = Sound->Path1.Obstruction;
        Openings->Count1 = FillPairs(*Manager, *Sound, Sound->Path1, Openings->Pairs1);
    }
    else
    {
        Openings->Count1 = 0;
        for (uint32_t& Word : Openings->Pairs1)
            Word = 0;
    }
    // A length below SndNoPath means a second path was found, but PathCount becomes 2 only if it
    // also has points. The obstruction is then mixed by the blend: 0.2 on the first path and 0.8
    // on the second with a blend of 0.25 give 0.35.
    if (Sound->Path2.Length < SndNoPath)
    {
        if (!Sound->Path2.Points.IsEmpty())
        {
            Openings->PathCount = 2;
            A = Sound->Path2.Obstruction * Sound->Blend + Sound->Path1.Obstruction * (1.f - Sound->Blend);
            Openings->Count2 = FillPairs(*Manager, *Sound, Sound->Path2, Openings->Pairs2);
        }
        else
        {
            Openings->Count2 = 0;
            for (uint32_t& Word : Openings->Pairs2)
                Word = 0;
        }
    }
    if (!Sound->ObstructionInitialised)
    {
        Sound->ObstructionSmoothed = A;
        Sound->ObstructionInitialised = 1;
    }
    else
    {
        // Compares the raw value with the previous raw value; against the smoothed one, the weight
        // would keep falling back to 0.01 for as long as the smoothing lagged behind.
        if (std::fabs(A - Sound->ObstructionLast) < 0.001f)
            GObstructionWeight = std::min(GObstructionWeight + 0.001f, 1.f);
        else
            GObstructionWeight = 0.01f;
        Sound->ObstructionSmoothed = (1 - GObstructionWeight) * Sound->ObstructionSmoothed + GObstructionWeight * A;
    }
    Sound->ObstructionLast = A;
    Openings->Obstruction = Sound->ObstructionSmoothed;

    if (Sound->Type->Game.ExtraOpenings)
    {
        // Word 0 is the number of pairs and the other four words hold up to two (value, state)
        // pairs, hence the cap at 2. The zero fill means a routine that writes nothing adds
        // nothing.
        uint32_t Buffer[5] = {};
        Sound->Type->Game.ExtraOpenings(Sound->GameHandle, Buffer);
        const uint32_t Extra = Buffer[0] > 2 ? 2 : Buffer[0];
        for (uint32_t Index = 0; Index < Extra; ++Index)
        {
            const uint32_t Value = Buffer[1 + Index * 2], State = Buffer[2 + Index * 2];
            // An extra opening belongs to the object and not to one route, so it is added to each
            // path in use, with each path's own limit of five.
            for (uint32_t Path = 0; Path < Openings->PathCount; ++Path)
            {
                uint32_t& Count = Path == 0 ? Openings->Count1 : Openings->Count2;
                uint32_t* Pairs = Path == 0 ? Openings->Pairs1 : Openings->Pairs2;
                if (Count < 5)
                {
                    Pairs[Count * 2] = Value;
                    Pairs[Count * 2 + 1] = State;
                    ++Count;
                }
                else
                    SND_fn_vDisplayErrorEx(SndErrWarning,
                                           "You have reached the maximum number of dynamic opening in the path");
            }
        }
    }
    return 1;
}

} // namespace

// ---------------------------------------------------------------------------
// Objects

void SNDSoundObject::UpdateInaudibleDistance(float ReceptionDistance)
{
    // Stays at -1 if no play gives a distance; an answer of -1 from the engine is passed over.
    float Largest = -1.f;
    for (const SNDCommand& Play : Plays)
    {
        const float Answer = SND_fn_bGetInaudibleDistance(Play.Play, this);
        if (Answer != -1.f && Answer > Largest)
            Largest = Answer;
    }
    // Stored squared: answers of 20, -1 and 35 give 1225. Without a usable answer the value is
    // SndNoPath, which also rules out the report below.
    const float Value = Largest < 0.f ? SndNoPath : Largest * Largest;
    if (std::fabs(Value - InaudibleDistance2) <= 0.001f)
        return;
    // Only a larger range discards the visible data; a smaller one keeps it. The test needs the
    // old value, so it comes before the assignment.
    if (Value > InaudibleDistance2)
        InvalidateVisible();
    InaudibleDistance2 = Value;
    // The reception distance is not squared, so it is squared here to compare like with like.
    // Because an unchanged value returns above, the message appears on a change and not on each
    // frame.
    if (Value < SndNoPath && ReceptionDistance < SndNoPath && Value > ReceptionDistance * ReceptionDistance)
        SndReportFormatted(false, SndErrFatal,
                           "The Sound Object with the handle (0x%x) in zone with the zone handle (0x%x) has an "
                           "inaudibility distance more than the listener reception distance.\n The propagation path "
                           "will be incorrect.",
                           GameHandle, SndIsRealZone(Zone) ? uint32_t(Zone->ZoneId) : 0u);
}

// A game handle alone does not identify an object: the same number under another type is a
// different one. Null means that the pair has no object yet.
SNDSoundObject* SNDPropagationManager::FindObject(uint32_t GameHandle, const SNDPropagatedType* Type) const
{
    for (SNDSoundObject* Object : Objects)
        if (Object->GameHandle == GameHandle && Object->Type == Type)
            return Object;
    return nullptr;
}

// An object has to be in both the handle table and the Objects list. If either refuses it, the
// object is deleted and null is returned, so no half registered object remains.
SNDSoundObject* SNDPropagationManager::CreateObject(uint32_t GameHandle, SNDPropagatedType* Type)
{
    SNDSoundObject* Object = new SNDSoundObject;
    if (!Object)
        return nullptr;
    Object->GameHandle = GameHandle;
    Object->Type = Type;
    Object->Handle = SndGetHandleTable().Add(Object, SndPropagatedObjectHandleKind);
    if (Object->Handle == SndNullHandle || !Objects.Add(Object))
    {
        SndGetHandleTable().Remove(Object->Handle, SndPropagatedObjectHandleKind);
        delete Object;
        return nullptr;
    }
    return Object;
}

// Taken out of the list and the handle table before it is deleted, so neither can still lead to
// freed memory. The later entries of Objects move down by one, which matters to a loop that
// destroys as it goes.
void SNDPropagationManager::DestroyObject(SNDSoundObject* Object)
{
    Objects.Remove(Object);
    SndGetHandleTable().Remove(Object->Handle, SndPropagatedObjectHandleKind);
    delete Object;
}

int32_t SNDPropagationManager::NextPlayId()
{
    // The count goes from -3 to -2 and then to 1, leaving out -1 and 0. Adding as unsigned lets it
    // pass the largest positive value without signed overflow.
    const int32_t Id = PlayIdCounter == -2 ? 1 : int32_t(uint32_t(PlayIdCounter) + 1u);
    PlayIdCounter = Id;
    return Id;
}

bool SNDPropagationManager::UpdateMicro()
{
    if (!MicroCallback)
        return false;
    // The callback starts from the current position and height, so a value it leaves alone stays
    // the same. The zone starts as null and has to be given on each call.
    float XY[2] = {MicroA.Position.X, MicroA.Position.Y};
    float Z = MicroA.Z;
    SNDZone* Zone = nullptr;
    MicroCallback(XY, &Z, &Zone);
    if (!HasZone(Zone))
    {
        SND_fn_vDisplayError(SndErrWarning, "An invalid zone was given in micro CallBack\n");
        // The listener still takes the new position, but without a zone; UpdateObject, by
        // contrast, drops the whole answer.
        Zone = nullptr;
    }
    MicroA.Position.X = XY[0];
    MicroA.Position.Y = XY[1];
    MicroA.Position.Zone = Zone;
    MicroA.Z = Z;
    // Measured against MicroB, the thread's copy, and not against the last frame. Small moves
    // therefore add up: steps of 0.2 pass the 0.5 limit at the third frame if the thread has not
    // taken a newer state in between.
    MicroA.Changed = Zone != MicroB.Position.Zone || std::fabs(XY[0] - MicroB.Position.X) > 0.5f ||
                     std::fabs(XY[1] - MicroB.Position.Y) > 0.5f || std::fabs(Z - MicroB.Z) > 0.2f;
    return true;
}

void SNDPropagationManager::UpdateObject(SNDSoundObject& Object)
{
    if (!Object.Type->Game.Position)
        return;
    float X = Object.Position.X, Y = Object.Position.Y, Z = Object.Z;
    SNDZone* Zone = nullptr;
    Object.Type->Game.Position(Object.GameHandle, &X, &Y, &Z, &Zone);
    if (!HasZone(Zone))
    {
        SND_fn_vDisplayError(SndErrWarning, "An invalid zone was given in Object CallBack\n");
        // The object keeps its last position, zone and path state, as if the game had not been
        // asked.
        return;
    }
    Object.Moved = Zone != Object.Zone || std::fabs(X - Object.Position.X) > 0.5f ||
                   std::fabs(Y - Object.Position.Y) > 0.5f || std::fabs(Z - Object.Z) > 0.2f;
    // When both stand still the new position is not stored, so slow drift is measured from the
    // last stored place and counts once it passes the limit. A change of the listener alone still
    // goes on, since the path between the two has to be found again.
    if (!Object.Moved && !MicroA.Changed)
        return;
    // The visible data is dropped only when the object itself moves; a moving listener leaves it
    // valid.
    if (Object.Moved)
        Object.InvalidateVisible();
    Object.Position.X = X;
    Object.Position.Y = Y;
    Object.Position.Zone = Zone;
    Object.Z = Z;
    Object.Zone = Zone;
    // The path is marked as outdated and the serial raised only after the new inputs are stored;
    // the early returns above leave both alone.
    Object.UpToDate = 0;
    ++Object.InputSerial;
}

// Runs the waiting commands in the order they were given, so a parameter set after a play still
// comes after it. Update calls this only once the first path has points.
void SNDPropagationManager::FlushDeferredCommands(SNDSoundObject& Object)
{
    void* Self = &Object;
    const int32_t TypeId = Object.Type->TypeId;
    for (int32_t Index = 0; Index < Object.Deferred.Num(); ++Index)
    {
        SNDCommand& Command = Object.Deferred[Index];
        switch (Command.Kind)
        {
        case 0:
        {
            Command.InstanceId =
                SndEventEngine::PlayObjectEvent(Self, TypeId, Command.Play.EventHandle, Command.Play.Arguments[0],
                                                Command.Play.Value, int32_t(Command.Play.Arguments[1]),
                                                Command.Play.Arguments[2]);
            // A parameter command given while its play was waiting knew only the play id, as no
            // instance existed yet. It gets the real instance id here, before the outer loop
            // reaches it: a play with id 7 at index 0 fills in each later kind 1 command that
            // carries play id 7.
            for (int32_t Later = Index + 1; Later < Object.Deferred.Num(); ++Later)
                if (Object.Deferred[Later].Kind == 1 && Object.Deferred[Later].PlayId == Command.PlayId)
                    Object.Deferred[Later].InstanceId = Command.InstanceId;
            // Started plays are kept because UpdateInaudibleDistance asks each of them how far it
            // can be heard.
            Object.Plays.Add(Command);
            break;
        }
        case 1:
            SndEventEngine::SetInstanceParameter(Command.InstanceId, Command.Value, Command.Extra);
            break;
        case 2:
            // Kinds 2 to 4 address an event by object and type, not by instance, so they need no
            // id from an earlier play.
            SndEventEngine::SetObjectEventParameter(Self, TypeId, Command.Value, Command.Extra);
            break;
        case 3:
            SndEventEngine::PauseObjectEvent(Self, TypeId, Command.Value, Command.Extra);
            break;
        case 4:
            SndEventEngine::ResumeObjectEvent(Self, TypeId, Command.Value, Command.Extra);
            break;
        default:
            break;
        }
    }
    // Emptied after the whole run, since the commands are read and changed in place. An empty list
    // also lets Update destroy the object once its events have ended.
    Object.Deferred.Empty();
}

void SNDPropagationManager::UpdateMicroInaudibleDistance()
{
    // With no objects the last distance stays in force.
    if (Objects.IsEmpty())
        return;
    float Largest = 0.f;
    // The listener needs the reach of the object heard from farthest away. Both sides are squared
    // distances, so they compare directly.
    for (const SNDSoundObject* Object : Objects)
        Largest = std::max(Largest, Object->InaudibleDistance2);
    // The game side's value; the thread takes it into its copy (state B).
    if (std::fabs(Largest - MicroA.InaudibleDistance2) > 0.001f)
        MicroA.InaudibleDistance2 = Largest;
}

void SNDPropagationManager::Update()
{
    // The listener comes first because UpdateObject reads MicroA.Changed to decide whether a still
    // object needs a new path.
    UpdateMicro();
    for (SNDSoundObject* Object : Objects)
        UpdateObject(*Object);
    for (SNDSoundObject* Object : Objects)
    {
        if (!Object->Path1.Points.IsEmpty() && !Object->Deferred.IsEmpty())
            FlushDeferredCommands(*Object);
        // Finished plays are cleared only once more than ten have gathered, which spares the
        // engine a query per play on most objects. The loop runs backwards because RemoveAt moves
        // the later entries down.
        if (Object->Plays.Num() > 10)
            for (int32_t Index = Object->Plays.Num() - 1; Index >= 0; --Index)
                if (!SndEventEngine::IsInstanceActive(Object->Plays[Index].InstanceId))
                    Object->Plays.RemoveAt(Index);
        // Comes after the flush so that plays started in this frame already count towards the
        // distance.
        Object->UpdateInaudibleDistance(ReceptionDistance);
    }
    UpdateMicroInaudibleDistance();
    // Runs backwards because DestroyObject closes the gap in Objects; going forwards would skip
    // the object after each one destroyed.
    for (int32_t Index = Objects.Num() - 1; Index >= 0; --Index)
    {
        SNDSoundObject* Object = Objects[Index];
        // An object with waiting commands is kept even though none of its events is active: its
        // sound has yet to start and is waiting for a first path.
        if (Object->Deferred.IsEmpty() && !SndEventEngine::IsObjectEventActive(Object, Object->Type->TypeId))
            DestroyObject(Object);
    }
    SND_fn_vResetTimer(Timer);
}

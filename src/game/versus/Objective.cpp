/*
 * Adds the manager reference OM to what an interaction point replicates and to the references its
 * serializer visits. The property behind OM is found by name on first use and cached for the file;
 * StaticConstructor clears that cache. BuildReplicationList then compares OM with the connection's
 * last copy and appends the property's index when an update is due.
 */
#include "game/versus/Objective.h"

#include "core/Serializer.h"
#include "engine/actor/ModuleReplication.h"
#include "object/objects/Class.h"
#include "object/objects/Property.h"
#include "object/objects/StreamForms.h"

#include <cstring>

MG_IMPLEMENT_CLASS(AObjective)

namespace
{
// Script mirrors the interaction point's members and the manager.
const FNativeMember ObjectiveNativeMembers[] = {
    MG_NATIVE_MEMBER(AObjective, InteractionOffset, u"InteractionOffset"),
    MG_NATIVE_MEMBER(AObjective, InteractionRadius, u"InteractionRadius"),
    MG_NATIVE_MEMBER(AObjective, InteractionLocation, u"InteractionLocation"),
    MG_NATIVE_MEMBER(AObjective, InteractionFlags, u"bActive"),
    MG_NATIVE_MEMBER(AObjective, OM, u"OM"),
};

// The property "OM" of the class, looked up once per object-system start.
UObjectProperty* GManagerProperty = nullptr;
// Kept apart from the pointer so that a failed lookup is remembered too and not repeated for every
// list.
bool GManagerLookedUp = false;

UObjectProperty* ManagerProperty()
{
    if (!GManagerLookedUp)
    {
        GManagerLookedUp = true;
        GManagerProperty = Cast<UObjectProperty>(FindNamedProperty(AObjective::StaticClass(), u"OM"));
    }
    return GManagerProperty;
}
} // namespace

void AObjective::StaticConstructor(UObject* DefaultObject)
{
    APlayerInteractions::StaticConstructor(DefaultObject);
    DefaultObject->GetClass()->SetNativeMembers(ObjectiveNativeMembers);
    // A property found before this start may no longer exist, so the next list has to look it up
    // again.
    GManagerProperty = nullptr;
    GManagerLookedUp = false;
}

void AObjective::SerializeContents(FSerializer& Ar)
{
    APlayerInteractions::SerializeContents(Ar);
    // Only archives that neither load nor save visit OM here.
    if (!Ar.IsLoading() && !Ar.IsSaving())
        ObjStream::TypedRef(Ar, OM);
}

int32_t* AObjective::BuildReplicationList(const uint8_t* Recent, int32_t* Cursor, FRepReferenceContext* Context)
{
    Cursor = APlayerInteractions::BuildReplicationList(Recent, Cursor, Context);
    if (!Recent || msNetwork.Role != ROLE_Authority)
        return Cursor;
    UObjectProperty* Manager = ManagerProperty();
    if (!Manager)
        return Cursor;
    // Compared by reference with the copy the connection last received.
    AActor* Now = OM;
    AActor* Was = nullptr;
    // Recent is a raw byte image laid out like the object, so the old pointer is copied out from
    // OM's offset.
    std::memcpy(&Was, Recent + NativeMemberOffset(this, &AObjective::OM), sizeof(Was));
    if (Now == Was)
        return Cursor;
    if (Context && !Context->CanSendObject(Now))
    {
        Context->MarkUnmappedReference();
        // With Was null the client has nothing outdated to replace, so OM waits. If Was names
        // manager A and Now is an unsendable B, OM is listed anyway, since the client still holds
        // A.
        if (!Was)
            return Cursor;
    }
    *Cursor++ = Manager->ReplicationIndex;
    return Cursor;
}

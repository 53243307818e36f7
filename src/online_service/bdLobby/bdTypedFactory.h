#pragma once
// bdTypedFactory: makes objects of a family by a 32-bit type, through the
// creator registered for that type. A creator makes a new object of its
// class, constructed with the type.

#include "online_service/bdCore/bdContainers.h"
#include "online_service/bdCore/bdLog.h"

#include <cstdint>

template <class Base>
class bdTypedCreatorBase
{
public:
    virtual ~bdTypedCreatorBase() = default;
    virtual Base* create(uint32_t Type) const = 0;
    virtual uint32_t getSize() const = 0;
};

template <class Base, class Derived>
class bdTypedCreator final : public bdTypedCreatorBase<Base>
{
public:
    Base* create(uint32_t Type) const override { return new Derived(Type); }
    uint32_t getSize() const override { return uint32_t(sizeof(Derived)); }
};

template <class Base>
class bdTypedFactory
{
public:
    bdTypedFactory() = default;
    ~bdTypedFactory()
    {
        m_creators.forEach([](const uint32_t&, bdTypedCreatorBase<Base>*& Creator) { delete Creator; });
        m_creators.clear();
    }
    bdTypedFactory(const bdTypedFactory&) = delete;
    bdTypedFactory& operator=(const bdTypedFactory&) = delete;

    // A new object of the type's class, or null (logged) for an unknown type.
    Base* create(uint32_t Type) const
    {
        bdTypedCreatorBase<Base>* Creator = nullptr;
        if (!m_creators.get(Type, Creator) || !Creator)
        {
            bdLogWarn("bdCore/bdTypedFactory", "No creator registered for object type.");
            return nullptr;
        }
        return Creator->create(Type);
    }
    // Takes the creator for the type; false (the caller keeps the creator)
    // when the type already has one.
    bool registerClass(uint32_t Type, bdTypedCreatorBase<Base>* Creator)
    {
        if (m_creators.containsKey(Type))
        {
            bdLogWarn("bdCore/bdFactory", "Creator already registered for object type %u.", Type);
            return false;
        }
        if (!m_creators.put(Type, Creator))
        {
            bdLogWarn("bdCore/bdFactory", "Unable to register creator already type %u.", Type);
            return false;
        }
        return true;
    }
    bool isRegistered(uint32_t Type) const { return m_creators.containsKey(Type); }

private:
    struct TypeHash
    {
        static uint32_t getHash(const uint32_t& Type) { return Type; }
    };
    bdHashMap<uint32_t, bdTypedCreatorBase<Base>*, TypeHash> m_creators{4, 0.75f};
};

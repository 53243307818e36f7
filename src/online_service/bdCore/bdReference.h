#pragma once
// Reference counting of the online kit: a bdReferencable object starts with
// a count of 0; bdReference holds one pointer, takes a reference on
// assignment and releases it when it lets go, destroying the object with
// its last reference. Counts are plain integers: an object belongs to one
// thread at a time.

#include <cstdint>
#include <utility>

class bdReferencable
{
public:
    bdReferencable() = default;
    bdReferencable(const bdReferencable&) {}
    bdReferencable& operator=(const bdReferencable&) { return *this; }
    virtual ~bdReferencable() = default;

    void addRef() { ++m_refCount; }
    // True when this was the last reference (the object is then destroyed).
    bool releaseRef()
    {
        if (--m_refCount <= 0)
        {
            delete this;
            return true;
        }
        return false;
    }
    int32_t getRefCount() const { return m_refCount; }

private:
    int32_t m_refCount = 0;
};

template <class T>
class bdReference
{
public:
    bdReference() = default;
    bdReference(T* Object) : m_ptr(Object)
    {
        if (m_ptr)
            m_ptr->addRef();
    }
    bdReference(const bdReference& Other) : bdReference(Other.m_ptr) {}
    bdReference(bdReference&& Other) noexcept : m_ptr(Other.m_ptr) { Other.m_ptr = nullptr; }
    template <class U>
    bdReference(const bdReference<U>& Other) : bdReference(Other.get())
    {
    }
    ~bdReference() { release(); }

    bdReference& operator=(const bdReference& Other) { return assign(Other.m_ptr); }
    bdReference& operator=(bdReference&& Other) noexcept
    {
        if (this != &Other)
        {
            release();
            m_ptr = Other.m_ptr;
            Other.m_ptr = nullptr;
        }
        return *this;
    }
    bdReference& operator=(T* Object) { return assign(Object); }

    T* get() const { return m_ptr; }
    T* operator->() const { return m_ptr; }
    T& operator*() const { return *m_ptr; }
    bool isNull() const { return m_ptr == nullptr; }
    bool notNull() const { return m_ptr != nullptr; }
    explicit operator bool() const { return m_ptr != nullptr; }
    bool operator==(const bdReference& Other) const { return m_ptr == Other.m_ptr; }

    void release()
    {
        T* Old = m_ptr;
        m_ptr = nullptr;
        if (Old)
            Old->releaseRef();
    }

private:
    bdReference& assign(T* Object)
    {
        if (Object != m_ptr)
        {
            if (Object)
                Object->addRef();
            T* Old = m_ptr;
            m_ptr = Object;
            if (Old)
                Old->releaseRef();
        }
        return *this;
    }

    T* m_ptr = nullptr;
};

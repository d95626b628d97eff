// Scope guards: each held mutex, remove lock, handle, heap block, mapped view
// and registry key belongs to one of these, so that a function returns early
// and has no clean-up tail.
//
// Every guard is movable and not copyable. Reset() gives the resource back
// now (leaves the region, releases the lock, closes, frees, unmaps);
// Release() hands it on without giving it back and returns it, for a caller
// that keeps it beyond the scope.
#pragma once

#include <windows.h>

#include <cstddef>
#include <utility>

#include "SynchMgr.h"
#include "SynchUtil.h"

// A slim reader/writer lock of this process, held exclusively or shared for
// the guard's life.
template <void (*Acquire)(PSRWLOCK), void (*Release)(PSRWLOCK)>
class SrwGuard
{
  public:
    explicit SrwGuard(SRWLOCK* pLock) : m_pLock(pLock) { Acquire(m_pLock); }
    ~SrwGuard() { Reset(); }
    SrwGuard(SrwGuard&& other) noexcept : m_pLock(std::exchange(other.m_pLock, nullptr)) {}
    SrwGuard& operator=(SrwGuard&& other) noexcept
    {
        if (this != &other) {
            Reset();
            m_pLock = std::exchange(other.m_pLock, nullptr);
        }
        return *this;
    }
    SrwGuard(const SrwGuard&) = delete;
    SrwGuard& operator=(const SrwGuard&) = delete;

    void Reset()
    {
        if (m_pLock != nullptr)
            Release(std::exchange(m_pLock, nullptr));
    }

  private:
    SRWLOCK* m_pLock;
};

using SrwExclusiveGuard = SrwGuard<AcquireSRWLockExclusive, ReleaseSRWLockExclusive>;
using SrwSharedGuard = SrwGuard<AcquireSRWLockShared, ReleaseSRWLockShared>;

// A mutex held through CriticalRegionEnter.
class CriticalRegionGuard
{
  public:
    CriticalRegionGuard() = default;
    // Enters the region; IsHeld() tells whether it was entered, and after a
    // failure the thread's last error is the one CriticalRegionEnter left.
    explicit CriticalRegionGuard(HANDLE hMutex, HANDLE hCancelEvent = nullptr)
        : m_hMutex(CriticalRegionEnter(hMutex, hCancelEvent) ? hMutex : nullptr)
    {
    }
    // Takes over a mutex that the caller already entered.
    static CriticalRegionGuard Adopt(HANDLE hHeldMutex)
    {
        CriticalRegionGuard guard;
        guard.m_hMutex = hHeldMutex;
        return guard;
    }
    CriticalRegionGuard(CriticalRegionGuard&& other) noexcept : m_hMutex(other.Release()) {}
    CriticalRegionGuard& operator=(CriticalRegionGuard&& other) noexcept
    {
        if (this != &other) {
            Reset();
            m_hMutex = other.Release();
        }
        return *this;
    }
    CriticalRegionGuard(const CriticalRegionGuard&) = delete;
    CriticalRegionGuard& operator=(const CriticalRegionGuard&) = delete;
    ~CriticalRegionGuard() { Reset(); }

    bool IsHeld() const { return m_hMutex != nullptr; }
    explicit operator bool() const { return IsHeld(); }

    // Leaves the region now.
    void Reset()
    {
        if (m_hMutex)
            CriticalRegionLeave(std::exchange(m_hMutex, nullptr));
    }
    // Keeps the region entered; the caller leaves it.
    HANDLE Release() { return std::exchange(m_hMutex, nullptr); }

  private:
    HANDLE m_hMutex = nullptr;
};

// An event or client record held under its remove lock.
class RemoveLockGuard
{
  public:
    RemoveLockGuard() = default;
    // Takes the lock; IsHeld() is false while a removal is pending.
    explicit RemoveLockGuard(tRemoveLock* pLock)
        : m_pLock(pLock && AcquireRemoveLock(pLock) ? pLock : nullptr)
    {
    }
    // Takes over a lock that the caller already holds.
    static RemoveLockGuard Adopt(tRemoveLock* pHeldLock)
    {
        RemoveLockGuard guard;
        guard.m_pLock = pHeldLock;
        return guard;
    }
    RemoveLockGuard(RemoveLockGuard&& other) noexcept : m_pLock(other.Release()) {}
    RemoveLockGuard& operator=(RemoveLockGuard&& other) noexcept
    {
        if (this != &other) {
            Reset();
            m_pLock = other.Release();
        }
        return *this;
    }
    RemoveLockGuard(const RemoveLockGuard&) = delete;
    RemoveLockGuard& operator=(const RemoveLockGuard&) = delete;
    ~RemoveLockGuard() { Reset(); }

    bool IsHeld() const { return m_pLock != nullptr; }
    explicit operator bool() const { return IsHeld(); }

    void Reset()
    {
        if (m_pLock)
            ReleaseRemoveLock(std::exchange(m_pLock, nullptr));
    }
    tRemoveLock* Release() { return std::exchange(m_pLock, nullptr); }

  private:
    tRemoveLock* m_pLock = nullptr;
};

// A device held under the remove lock of one owner (a plug-in slot,
// QD_DEVICE_LOCK or QD_ALL_UMDS).
class DeviceLockGuard
{
  public:
    DeviceLockGuard() = default;
    // Takes the owner's lock; Get() is NULL when it was refused.
    DeviceLockGuard(ULONG DeviceUMD, ULONG ulLockId, tDevice* pDevice)
        : m_pDevice(pDevice && AcquireRemoveLock(DeviceUMD, ulLockId, pDevice) ? pDevice : nullptr),
          m_DeviceUMD(DeviceUMD), m_ulLockId(ulLockId)
    {
    }
    // Takes over a device that the caller already holds under this owner's
    // lock (as a device look-up that locks hands it out).
    static DeviceLockGuard Adopt(ULONG DeviceUMD, ULONG ulLockId, tDevice* pHeldDevice)
    {
        DeviceLockGuard guard;
        guard.m_pDevice = pHeldDevice;
        guard.m_DeviceUMD = DeviceUMD;
        guard.m_ulLockId = ulLockId;
        return guard;
    }
    DeviceLockGuard(DeviceLockGuard&& other) noexcept
        : m_pDevice(other.m_pDevice), m_DeviceUMD(other.m_DeviceUMD), m_ulLockId(other.m_ulLockId)
    {
        other.m_pDevice = nullptr;
    }
    DeviceLockGuard& operator=(DeviceLockGuard&& other) noexcept
    {
        if (this != &other) {
            Reset();
            m_DeviceUMD = other.m_DeviceUMD;
            m_ulLockId = other.m_ulLockId;
            m_pDevice = other.Release();
        }
        return *this;
    }
    DeviceLockGuard(const DeviceLockGuard&) = delete;
    DeviceLockGuard& operator=(const DeviceLockGuard&) = delete;
    ~DeviceLockGuard() { Reset(); }

    tDevice* Get() const { return m_pDevice; }
    tDevice* operator->() const { return m_pDevice; }
    explicit operator bool() const { return m_pDevice != nullptr; }

    void Reset()
    {
        if (m_pDevice)
            ReleaseRemoveLock(m_DeviceUMD, m_ulLockId, std::exchange(m_pDevice, nullptr));
    }
    // Keeps the lock held; the caller releases it with the same owner.
    tDevice* Release() { return std::exchange(m_pDevice, nullptr); }

  private:
    tDevice* m_pDevice = nullptr;
    ULONG m_DeviceUMD = 0;
    ULONG m_ulLockId = 0;
};

// One owned resource of a kind described by Traits:
//   using Type = ...;            the resource value
//   static Type Empty();         the value that owns nothing
//   static bool IsEmpty(Type);   true for every value that owns nothing
//   static void Close(Type);     gives the resource back
template <class Traits>
class UniqueResource
{
  public:
    using Type = typename Traits::Type;

    UniqueResource() = default;
    explicit UniqueResource(Type value) : m_value(value) {}
    UniqueResource(UniqueResource&& other) noexcept : m_value(other.Release()) {}
    UniqueResource& operator=(UniqueResource&& other) noexcept
    {
        if (this != &other)
            Reset(other.Release());
        return *this;
    }
    UniqueResource(const UniqueResource&) = delete;
    UniqueResource& operator=(const UniqueResource&) = delete;
    ~UniqueResource() { Reset(); }

    Type Get() const { return m_value; }
    bool IsValid() const { return !Traits::IsEmpty(m_value); }
    explicit operator bool() const { return IsValid(); }

    // Gives the current resource back now and owns value instead.
    void Reset(Type value = Traits::Empty())
    {
        const Type old = std::exchange(m_value, value);
        if (!Traits::IsEmpty(old))
            Traits::Close(old);
    }
    // Hands the resource on; the guard owns nothing afterwards.
    Type Release() { return std::exchange(m_value, Traits::Empty()); }
    // For an API that returns the resource through a pointer: gives the
    // current one back and returns the address to fill.
    Type* Put()
    {
        Reset();
        return &m_value;
    }

  private:
    Type m_value = Traits::Empty();
};

struct HandleTraits
{
    using Type = HANDLE;
    static Type Empty() { return nullptr; }
    // Both NULL and INVALID_HANDLE_VALUE own nothing (the creators disagree on
    // which one means failure).
    static bool IsEmpty(Type h) { return h == nullptr || h == INVALID_HANDLE_VALUE; }
    static void Close(Type h) { CloseHandle(h); }
};
// A short-lived local handle. Handles kept in records go through
// CleanUpHandle instead.
using UniqueHandle = UniqueResource<HandleTraits>;

struct MappedViewTraits
{
    using Type = void*;
    static Type Empty() { return nullptr; }
    static bool IsEmpty(Type p) { return p == nullptr; }
    static void Close(Type p) { UnmapViewOfFile(p); }
};
// A view of a file mapping (MapViewOfFile).
using MappedView = UniqueResource<MappedViewTraits>;

struct RegistryKeyTraits
{
    using Type = HKEY;
    static Type Empty() { return nullptr; }
    static bool IsEmpty(Type h) { return h == nullptr; }
    static void Close(Type h) { RegCloseKey(h); }
};
// An open registry key (RegOpenKeyExA(..., key.Put())).
using RegistryKey = UniqueResource<RegistryKeyTraits>;

struct HeapBlockTraits
{
    using Type = void*;
    static Type Empty() { return nullptr; }
    static bool IsEmpty(Type p) { return p == nullptr; }
    static void Close(Type p) { HeapFree(GetProcessHeap(), 0, p); }
};

// A block of the process heap.
class HeapBlock : public UniqueResource<HeapBlockTraits>
{
  public:
    using UniqueResource::UniqueResource;

    // A zero-filled block of cb bytes; empty when the heap refused.
    static HeapBlock Allocate(size_t cb)
    {
        return HeapBlock(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, cb));
    }

    template <class T>
    T* As() const
    {
        return static_cast<T*>(Get());
    }
};

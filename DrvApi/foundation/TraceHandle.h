// Guards of the trace files: a handle closed, a mapped view unmapped (unless
// released), and a slim lock held exclusively, until they go out of scope.
#pragma once

#include <windows.h>

class TraceHandle
{
  public:
    TraceHandle() = default;
    explicit TraceHandle(HANDLE hHandle) : m_hHandle(hHandle) {}
    TraceHandle(const TraceHandle&) = delete;
    TraceHandle& operator=(const TraceHandle&) = delete;
    ~TraceHandle() { Reset(); }

    HANDLE Get() const { return m_hHandle; }
    explicit operator bool() const { return m_hHandle != NULL && m_hHandle != INVALID_HANDLE_VALUE; }
    HANDLE Release()
    {
        HANDLE hHandle = m_hHandle;
        m_hHandle = NULL;
        return hHandle;
    }
    void Reset(HANDLE hHandle = NULL)
    {
        if (*this)
            CloseHandle(m_hHandle);
        m_hHandle = hHandle;
    }

  private:
    HANDLE m_hHandle = NULL;
};

class TraceMappedView
{
  public:
    explicit TraceMappedView(void* pView) : m_pView(pView) {}
    TraceMappedView(const TraceMappedView&) = delete;
    TraceMappedView& operator=(const TraceMappedView&) = delete;
    ~TraceMappedView()
    {
        if (m_pView)
            UnmapViewOfFile(m_pView);
    }

    void* Get() const { return m_pView; }
    void* Release()
    {
        void* pView = m_pView;
        m_pView = nullptr;
        return pView;
    }

  private:
    void* m_pView = nullptr;
};

class TraceExclusiveLock
{
  public:
    explicit TraceExclusiveLock(SRWLOCK* pLock) : m_pLock(pLock) { AcquireSRWLockExclusive(m_pLock); }
    TraceExclusiveLock(const TraceExclusiveLock&) = delete;
    TraceExclusiveLock& operator=(const TraceExclusiveLock&) = delete;
    ~TraceExclusiveLock() { ReleaseSRWLockExclusive(m_pLock); }

  private:
    SRWLOCK* m_pLock;
};

// Scope guards: each gives its resource back at scope exit, once, and can
// hand it on by move or by Release.
#include <gtest/gtest.h>

#include "Guards.h"
#include "test_handle_checks.h"

namespace {

bool IsMapped(const void* p)
{
    MEMORY_BASIC_INFORMATION info{};
    return VirtualQuery(p, &info, sizeof(info)) == sizeof(info) && info.State == MEM_COMMIT;
}

TEST(Guards, CriticalRegionIsLeftAtScopeExitAndHandedOnByMove)
{
    UniqueHandle mutex(CreateMutexA(nullptr, FALSE, nullptr));
    {
        CriticalRegionGuard region(mutex.Get());
        ASSERT_TRUE(region.IsHeld());
        CriticalRegionGuard moved = std::move(region);
        // The moved-from guard owns nothing: it must not give the resource back.
        // NOLINTNEXTLINE(bugprone-use-after-move,clang-analyzer-cplusplus.Move)
        EXPECT_FALSE(region.IsHeld());
        EXPECT_TRUE(moved.IsHeld());
        EXPECT_FALSE(FreeForOthers(mutex.Get()));
    }
    EXPECT_TRUE(FreeForOthers(mutex.Get())) << "entered once, left once";

    CriticalRegionGuard kept(mutex.Get());
    const HANDLE hHeld = kept.Release();
    kept.Reset();
    EXPECT_FALSE(FreeForOthers(mutex.Get())) << "a released guard leaves the region to its caller";
    CriticalRegionGuard::Adopt(hHeld).Reset();
    EXPECT_TRUE(FreeForOthers(mutex.Get()));

    SetLastError(0);
    CriticalRegionGuard refused(nullptr);
    EXPECT_FALSE(refused.IsHeld());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE)) << "the reason survives the guard";
}

TEST(Guards, RemoveLockIsReleasedAtScopeExitAndRefusedWhileRemoving)
{
    tRemoveLock lock{};
    {
        RemoveLockGuard held(&lock);
        ASSERT_TRUE(held.IsHeld());
        RemoveLockGuard moved = std::move(held);
        // The moved-from guard owns nothing: it must not give the resource back.
        // NOLINTNEXTLINE(bugprone-use-after-move,clang-analyzer-cplusplus.Move)
        EXPECT_FALSE(held.IsHeld());
        EXPECT_EQ(lock.lLock, 1);
    }
    EXPECT_EQ(lock.lLock, 0);

    RemoveLockGuard kept(&lock);
    tRemoveLock* pKept = kept.Release();
    EXPECT_EQ(lock.lLock, 1) << "a released guard leaves the hold to its caller";
    RemoveLockGuard::Adopt(pKept).Reset();
    EXPECT_EQ(lock.lLock, 0);

    lock.lRemovePending = 1;
    RemoveLockGuard refused(&lock);
    EXPECT_FALSE(refused.IsHeld());
    EXPECT_EQ(lock.lLock, 0);
}

TEST(Guards, HandleIsClosedOnceAndEmptyValuesAreNotClosed)
{
    HANDLE hValue = nullptr;
    {
        UniqueHandle handle(CreateEventA(nullptr, TRUE, FALSE, nullptr));
        hValue = handle.Get();
        UniqueHandle moved = std::move(handle);
        // The moved-from guard owns nothing: it must not give the resource back.
        // NOLINTNEXTLINE(bugprone-use-after-move,clang-analyzer-cplusplus.Move)
        EXPECT_FALSE(handle.IsValid());
        EXPECT_TRUE(IsOpen(hValue));
    }
    EXPECT_FALSE(IsOpen(hValue));

    UniqueHandle kept(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    const HANDLE hKept = kept.Release();
    EXPECT_TRUE(IsOpen(hKept));
    UniqueHandle replaced(hKept);
    replaced.Reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    EXPECT_FALSE(IsOpen(hKept)) << "Reset closes the old handle";

    // INVALID_HANDLE_VALUE is the current process's pseudo-handle: it must
    // never be handed to CloseHandle.
    UniqueHandle invalid(INVALID_HANDLE_VALUE);
    EXPECT_FALSE(invalid.IsValid());
}

TEST(Guards, HeapBlockIsZeroFilledAndViewIsUnmapped)
{
    HeapBlock block = HeapBlock::Allocate(64);
    ASSERT_TRUE(block.IsValid());
    const BYTE* pBytes = block.As<BYTE>();
    for (int i = 0; i < 64; i++)
        ASSERT_EQ(pBytes[i], 0);
    HeapBlock moved = std::move(block);
    // The moved-from guard owns nothing: it must not give the resource back.
    // NOLINTNEXTLINE(bugprone-use-after-move,clang-analyzer-cplusplus.Move)
    EXPECT_FALSE(block.IsValid());
    EXPECT_EQ(moved.As<BYTE>(), pBytes);

    UniqueHandle mapping(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, nullptr));
    void* pView = nullptr;
    {
        MappedView view(MapViewOfFile(mapping.Get(), FILE_MAP_ALL_ACCESS, 0, 0, 0));
        pView = view.Get();
        ASSERT_TRUE(IsMapped(pView));
    }
    EXPECT_FALSE(IsMapped(pView));
}

TEST(Guards, RegistryKeyIsClosedAtScopeExit)
{
    HKEY hSeen = nullptr;
    {
        RegistryKey key;
        ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, key.Put()), ERROR_SUCCESS);
        hSeen = key.Get();
        DWORD dwSubKeys = 0;
        EXPECT_EQ(RegQueryInfoKeyA(hSeen, nullptr, nullptr, nullptr, &dwSubKeys, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr),
                  ERROR_SUCCESS);
    }
    DWORD dwSubKeys = 0;
    EXPECT_NE(RegQueryInfoKeyA(hSeen, nullptr, nullptr, nullptr, &dwSubKeys, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
}

} // namespace

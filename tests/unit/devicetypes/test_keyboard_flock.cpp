// F-Lock across keyboards and receivers: who receives a propagation, the
// forced receivers, and changes and echoes that arrive while it runs.
#include <gtest/gtest.h>

#include <windows.h>

#include <map>
#include <mutex>
#include <vector>

#include "../mainproc/test_device_fixture.h"
#include "ClientMgr.h"
#include "FLock.h"
#include "Keyboard.h"

namespace {

constexpr uint32_t kSlot = 1;

struct Sent
{
    QD_DUID DUID;
    QD_FUNCTION Function;
    uint32_t ulState;
};

class FLockSync : public DeviceFixture
{
  protected:
    void SetUp() override
    {
        DeviceFixture::SetUp();
        m_hChange = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        m_gbl.hFLockChangeEvent = m_hChange;
        // The propagation's requests take the main process's own road.
        m_clientShare.bClientInitialized = TRUE;
        m_clientShare.hNotificationThread = GetCurrentThread();
        g_pClientShare = &m_clientShare;
        m_pShare->dwMainProcessId = GetCurrentProcessId();
        // The requests run the keyboard's own pre and post steps.
        DeviceTypeApi& keyboard = m_gbl.DeviceTypeApi[QD_DEVICETYPE_KEYBOARD];
        keyboard.PreDeviceControl = KeyboardPreDeviceControl;
        keyboard.PostDeviceControl = KeyboardPostDeviceControl;
        FakeUmds::Get().SetBehaviour(
            kSlot, [this](tDevice* pDevice, QD_FUNCTION Function, void* pParam, uint32_t*, UMD_PHASE Phase) {
                if (Phase != UMD_PHASE_DIRECT && Phase != UMD_PHASE_EXECUTE)
                    return QD_SUCCESS;
                if (Function != QD_SET_KBD_FLOCK_STATE && Function != QD_SET_RCV_FLOCK_STATE)
                    return QD_SUCCESS;
                const uint32_t ulState = static_cast<QD_VALUE_PARAM*>(pParam)->ulValue;
                std::function<void()> reaction;
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_sent.push_back({pDevice->DUID, Function, ulState});
                    if (auto it = m_reactions.find(pDevice->DUID); it != m_reactions.end())
                        reaction = it->second;
                }
                if (reaction)
                    reaction();
                return QD_SUCCESS;
            });
    }
    void TearDown() override
    {
        g_pClientShare = nullptr;
        m_gbl.hFLockChangeEvent = nullptr;
        CloseHandle(m_hChange);
        DeviceFixture::TearDown();
    }

    // A started top-level device with its own \FKEY.
    QD_DUID Add(uint32_t DeviceType, uint32_t ulFKey, uint32_t Index)
    {
        const QD_DUID duid = Create(DeviceType, kSlot, 0x100 + Index, Index);
        tDevice* pDevice = At(duid);
        if (DeviceType == QD_DEVICETYPE_KEYBOARD)
            KeyboardInit(pDevice);
        pDevice->CapsList[CAP_FKEY] = ulFKey;
        pDevice->bCapsLoaded = TRUE;
        Start(duid, kSlot, {QD_SET_KBD_FLOCK_STATE, QD_SET_RCV_FLOCK_STATE});
        pDevice->bStarted = 1;
        return duid;
    }
    // The device's key reports a state, as its status event does.
    void Press(QD_DUID duid, uint32_t ulState)
    {
        QD_EVENT_DATA data = {};
        data.cbSize = sizeof(data);
        data.EventType = QD_EVENT_KEYBOARD_STATUS;
        data.DUID = duid;
        data.dwParam = kKeyboardStatusFLock | (ulState << 16);
        EXPECT_EQ(KeyboardOnFLockStatusChange(0, &data), 1u);
    }
    std::vector<Sent> SentTo()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sent;
    }
    void OnSend(QD_DUID duid, std::function<void()> reaction)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_reactions[duid] = std::move(reaction);
    }
    bool ChangeSignalled() { return WaitForSingleObject(m_hChange, 0) == WAIT_OBJECT_0; }

    HANDLE m_hChange = nullptr;
    tClientShare m_clientShare{};
    std::mutex m_mutex;
    std::vector<Sent> m_sent;
    std::map<QD_DUID, std::function<void()>> m_reactions;
};

TEST_F(FLockSync, KeyPressReachesEveryOtherEligibleDeviceOnly)
{
    const QD_DUID a = Add(QD_DEVICETYPE_KEYBOARD, 1, 1);
    const QD_DUID b = Add(QD_DEVICETYPE_KEYBOARD, 1, 2);
    const QD_DUID receiver = Add(QD_DEVICETYPE_RECEIVER, 1, 3);
    const QD_DUID noKey = Add(QD_DEVICETYPE_KEYBOARD, 0, 4);
    const QD_DUID follower = Add(QD_DEVICETYPE_KEYBOARD, 1, 5);
    At(follower)->MasterDevice = b;

    m_pShare->dwFLockState = 1;
    Press(a, 0);
    EXPECT_EQ(m_pShare->dwFLockState, 0u);
    EXPECT_EQ(m_pShare->FLockSourceDUID, a);
    ASSERT_TRUE(ChangeSignalled());

    // A second signal before the thread ran is carried by the same
    // propagation: none follows that would have lost the source.
    SetEvent(m_hChange);
    FLockPropagate();
    EXPECT_FALSE(ChangeSignalled());
    const std::vector<Sent> sent = SentTo();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].DUID, b);
    EXPECT_EQ(sent[0].Function, QD_SET_KBD_FLOCK_STATE);
    EXPECT_EQ(sent[0].ulState, 0u);
    EXPECT_EQ(sent[1].DUID, receiver);
    EXPECT_EQ(sent[1].Function, QD_SET_RCV_FLOCK_STATE);
    EXPECT_EQ(sent[1].ulState, 0u);
    EXPECT_EQ(m_pShare->FLockSourceDUID, QD_INVALID_DUID_VALUE);
    (void)noKey;
}

// The propagation's own requests make the devices report the state they
// were sent; those echoes change nothing. A real change that arrives while
// the walk runs is kept, and ends the stale walk: the devices after it are
// not sent the old state, and the next propagation sends the new one.
TEST_F(FLockSync, ChangeDuringPropagationSurvivesTheEchoes)
{
    const QD_DUID a = Add(QD_DEVICETYPE_KEYBOARD, 1, 1);
    const QD_DUID b = Add(QD_DEVICETYPE_KEYBOARD, 1, 2);
    const QD_DUID c = Add(QD_DEVICETYPE_KEYBOARD, 1, 3);
    OnSend(b, [&] {
        Press(b, 1); // echo of the state sent
        Press(b, 0); // then the user turns it off again
    });
    m_pShare->dwFLockState = 1;
    m_pShare->FLockSourceDUID = a;

    FLockPropagate();
    EXPECT_EQ(m_pShare->dwFLockState, 0u);
    EXPECT_EQ(m_pShare->FLockSourceDUID, b);
    EXPECT_TRUE(ChangeSignalled());

    // The next propagation sends the new state, and not back to b.
    OnSend(b, nullptr);
    FLockPropagate();
    const std::vector<Sent> sent = SentTo();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].DUID, b);
    EXPECT_EQ(sent[0].ulState, 1u);
    EXPECT_EQ(sent[1].DUID, a);
    EXPECT_EQ(sent[1].ulState, 0u);
    EXPECT_EQ(sent[2].DUID, c);
    EXPECT_EQ(sent[2].ulState, 0u);
}

TEST_F(FLockSync, ReceiverOfAKeyboardWithoutTheKeyIsForcedOn)
{
    const QD_DUID receiver = Add(QD_DEVICETYPE_RECEIVER, 1, 1);
    const QD_DUID keyboard = Add(QD_DEVICETYPE_KEYBOARD, 0, 2);
    At(keyboard)->ParentDevice = receiver;
    const QD_DUID other = Add(QD_DEVICETYPE_RECEIVER, 1, 3);
    At(other)->rcv.bForceFLockON = TRUE; // stale: recomputed from scratch

    FLockRecomputeForcedReceivers();
    EXPECT_TRUE(At(receiver)->rcv.bForceFLockON);
    EXPECT_FALSE(At(other)->rcv.bForceFLockON);

    m_pShare->dwFLockState = 0;
    FLockPropagate();
    const std::vector<Sent> sent = SentTo();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].DUID, receiver);
    EXPECT_EQ(sent[0].ulState, 1u);
    EXPECT_EQ(sent[1].DUID, other);
    EXPECT_EQ(sent[1].ulState, 0u);
}

} // namespace

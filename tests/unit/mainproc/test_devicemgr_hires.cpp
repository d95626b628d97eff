// The wheel resolution of each mouse as several clients ask for it, with
// priorities: what each mouse is sent, when clients leave and mice go, and
// a list that cannot be locked.
#include "test_devicemgr_fixture.h"

#include <cstring>
#include <mutex>

#include "../foundation/test_handle_checks.h"
#include "MainIo.h"

namespace {

using namespace devmgrtest;

// One QD_SET_MOUSE_WHEEL_RESOLUTION that a mouse's plug-in received.
struct Sent
{
    QD_DUID DUID;
    uint32_t ulValue;
    bool operator==(const Sent&) const = default;
};

class DeviceMgrHiRes : public DeviceMgrFixture
{
  protected:
    void SetUp() override
    {
        DeviceMgrFixture::SetUp();
        FakeUmds::Get().SetBehaviour(
            kSlot, [this](tDevice* pDevice, QD_FUNCTION Function, void* pParam, uint32_t*, UMD_PHASE) {
                if (Function != QD_SET_MOUSE_WHEEL_RESOLUTION)
                    return QD_INVALID_FUNCTION;
                const auto* pSetting = static_cast<const QD_MOUSE_WHEEL_RESOLUTION_PARAM*>(pParam);
                std::lock_guard<std::mutex> lock(m_mutex);
                m_sent.push_back({pDevice->DUID, pSetting->ulSetting});
                return QD_SUCCESS;
            });
        m_first = Plug(kMouseModel);
        m_second = Plug(kOtherMouseModel);
    }
    // A client's request as the request road runs it for sender.
    QD_STATUS Request(QD_POSITION sender, QD_DUID duid, uint16_t value, int16_t priority,
                      QD_POSITION claimed = 0)
    {
        QD_WHEEL_PRIORITY_PARAM param = {};
        param.ulSize = sizeof(param);
        param.Client = claimed != 0 ? claimed : sender;
        param.DUID = duid;
        param.ulSetting = QD_WHEEL_SETTING(value, priority);
        std::vector<uint8_t> block(sizeof(IOFctData) + sizeof(param));
        const IOFctData header{1, QD_INTERNAL_ERROR, sizeof(param), 0};
        std::memcpy(block.data(), &header, sizeof(header));
        std::memcpy(block.data() + sizeof(header), &param, sizeof(param));
        tIoFct entry{};
        entry.Client = sender;
        entry.DUID = m_pGlobal->DUID;
        entry.Function = QD_SET_MOUSE_WHEEL_RESOLUTION_WITH_PRIORITY;
        entry.ulTotalSize = static_cast<uint32_t>(block.size());
        entry.pIOFctData = reinterpret_cast<IOFctData*>(block.data());
        MainProcessIoRequest(m_pGlobal, &entry);
        return entry.pIOFctData->Status;
    }
    std::vector<Sent> TakeSent()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<Sent> sent;
        sent.swap(m_sent);
        return sent;
    }

    QD_DUID m_first = 0;
    QD_DUID m_second = 0;
    std::mutex m_mutex;
    std::vector<Sent> m_sent;
};

TEST_F(DeviceMgrHiRes, TheHighestPriorityWinsAndTheNewestAmongEquals)
{
    const QD_POSITION A = AddClient(), B = AddClient(), C = AddClient(), D = AddClient();
    struct Step
    {
        QD_POSITION client;
        uint16_t value;
        int16_t priority;
        std::vector<Sent> sent;
    };
    const Step steps[] = {
        {A, 100, 1, {{m_first, 100}}}, {B, 200, 5, {{m_first, 200}}},
        {C, 300, 5, {{m_first, 300}}}, {C, 300, 5, {}}, // the same setting again changes nothing
        {A, 150, 1, {{m_first, 300}}}, {C, 0, QD_WHEEL_PRIORITY_RELEASE, {{m_first, 200}}},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(Request(step.client, m_first, step.value, step.priority), QD_SUCCESS);
        EXPECT_EQ(TakeSent(), step.sent) << "client 0x" << std::hex << step.client << " value " << std::dec
                                         << step.value << " priority " << step.priority;
    }

    // A client without a setting that gives one up holds the lowest priority.
    // Each pass sends every mouse its winner, the newest setting's mouse first.
    EXPECT_EQ(Request(D, m_second, 50, QD_WHEEL_PRIORITY_RELEASE), QD_SUCCESS);
    EXPECT_EQ(TakeSent(), (std::vector<Sent>{{m_second, 50}, {m_first, 200}}));
}

// The setting belongs to the client that sent the request, whatever the
// request names: another client cannot take it away.
TEST_F(DeviceMgrHiRes, ASettingBelongsToTheClientThatSentIt)
{
    const QD_POSITION A = AddClient(), B = AddClient();
    EXPECT_EQ(Request(A, m_first, 400, 3, B), QD_SUCCESS);
    EXPECT_EQ(Request(B, m_first, 0, QD_WHEEL_PRIORITY_RELEASE), QD_SUCCESS);
    TakeSent();
    DeviceMgrRemoveClientHiResSettings(B);
    EXPECT_EQ(TakeSent(), (std::vector<Sent>{{m_first, 400}})) << "A's setting is still there";
    DeviceMgrRemoveClientHiResSettings(A);
    EXPECT_TRUE(TakeSent().empty()) << "a mouse left without settings gets nothing";
}

TEST_F(DeviceMgrHiRes, ALeavingClientOrAGoneMouseTakesItsSettings)
{
    const QD_POSITION A = AddClient(), B = AddClient();
    Request(A, m_first, 900, 9);
    Request(A, m_second, 901, 9);
    Request(B, m_first, 100, 1);
    TakeSent();
    DeviceMgrRemoveClientHiResSettings(A);
    EXPECT_EQ(TakeSent(), (std::vector<Sent>{{m_first, 100}}));

    Request(B, m_second, 222, 2);
    TakeSent();
    Unplug(m_second);
    EXPECT_EQ(m_pMain->HiResSettingList.ulCount, 1u) << "the gone mouse's setting went with it";
    EXPECT_TRUE(TakeSent().empty());
}

TEST_F(DeviceMgrHiRes, ARequestThatCannotLockTheSettingsChangesNothing)
{
    const QD_POSITION A = AddClient();
    MutexHolder holder(m_pMain->hHiResSettingListMutex);
    ASSERT_TRUE(holder.IsHeld());
    EXPECT_EQ(Request(A, m_first, 700, 7), QD_MUTEX_ERROR);
    holder.LetGo();
    EXPECT_EQ(m_pMain->HiResSettingList.ulCount, 0u);
    EXPECT_TRUE(TakeSent().empty());
}

} // namespace

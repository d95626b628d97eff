// The device dump: the layout of one record, the records of each device as
// clients read them from their notification pipes, and the client a dump is
// for.
#include "test_devicemgr_fixture.h"

#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "Dispatch.h"

#include "DeviceMgrDumpRecord.h"

namespace {

using namespace devmgrtest;

// One dump record as a client reads it.
struct Field
{
    std::string name;
    std::string type;
    uint8_t bCode = 0;
    std::vector<uint8_t> data;
    uint64_t Target = 0; // the event's data: the client the dump is for
};

// Splits a record; a record whose lengths do not add up gives a field named
// "<broken>".
Field ParseRecord(const uint8_t* pb, size_t cb)
{
    Field field;
    field.name = "<broken>";
    if (cb < 1 || cb < 1u + pb[0] + 2u)
        return field;
    const size_t cchName = pb[0];
    field.name.assign(reinterpret_cast<const char*>(pb + 1), cchName);
    const size_t cchType = pb[1 + cchName];
    if (cb < 3 + cchName + cchType) {
        field.name = "<broken>";
        return field;
    }
    field.type.assign(reinterpret_cast<const char*>(pb + 2 + cchName), cchType);
    field.bCode = pb[2 + cchName + cchType];
    field.data.assign(pb + 3 + cchName + cchType, pb + cb);
    return field;
}

// A client whose notification pipe the test reads on a thread of its own,
// so that a long dump never fills it.
class PipeClient
{
  public:
    PipeClient(QD_POSITION client, tClient* pRecord) : m_client(client), m_pRecord(pRecord)
    {
        static LONG s_lNext = 0;
        const std::string name = "\\\\.\\pipe\\qd-devmgr-dump-" + std::to_string(GetCurrentProcessId()) + "-"
                                 + std::to_string(InterlockedIncrement(&s_lNext));
        m_hReader = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0,
                                     4096, 0, nullptr);
        pRecord->hNotificationPipe = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                                 FILE_FLAG_OVERLAPPED, nullptr);
        m_thread = std::thread([this] { Read(); });
    }
    // The writing end goes first (the dispatch forgets the client before),
    // which ends the reader.
    ~PipeClient()
    {
        DispatchForgetClient(m_client);
        CloseHandle(std::exchange(m_pRecord->hNotificationPipe, nullptr));
        m_thread.join();
        CloseHandle(m_hReader);
    }
    // The dump records received, once at least ulCount records came.
    std::vector<Field> Fields(size_t ulCount)
    {
        const DWORD dwStart = GetTickCount();
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_fields.size() >= ulCount || GetTickCount() - dwStart > kDeadlineMs)
                    return m_fields;
            }
            Sleep(1);
        }
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_fields.size();
    }

  private:
    void Read()
    {
        ConnectNamedPipe(m_hReader, nullptr);
        std::vector<uint8_t> held;
        uint8_t abChunk[4096];
        DWORD cbRead = 0;
        while (ReadFile(m_hReader, abChunk, sizeof(abChunk), &cbRead, nullptr) && cbRead != 0) {
            held.insert(held.end(), abChunk, abChunk + cbRead);
            size_t ulUsed = 0;
            while (held.size() - ulUsed >= sizeof(tNotifyMessage)) {
                tNotifyMessage header;
                std::memcpy(&header, held.data() + ulUsed, sizeof(header));
                if (held.size() - ulUsed < header.ulSize)
                    break;
                std::lock_guard<std::mutex> lock(m_mutex);
                if (header.EventData.EventType == QD_EVENT_DEVICE_DUMP
                    && header.Registration.Client == m_client) {
                    m_fields.push_back(
                        ParseRecord(held.data() + ulUsed + sizeof(header), header.ulSize - sizeof(header)));
                    m_fields.back().Target = header.EventData.dwParam;
                }
                ulUsed += header.ulSize;
            }
            held.erase(held.begin(), held.begin() + static_cast<ptrdiff_t>(ulUsed));
        }
    }

    QD_POSITION m_client;
    tClient* m_pRecord;
    HANDLE m_hReader = nullptr;
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<Field> m_fields;
};

class DeviceMgrDumps : public DeviceMgrFixture
{
  protected:
    // A client registered for dumps through its pipe.
    std::unique_ptr<PipeClient> DumpClient()
    {
        const QD_POSITION client = AddClient();
        auto* pRecord = static_cast<tClient*>(ListGetAt(m_pShare, &m_pShare->clientList, client));
        auto reader = std::make_unique<PipeClient>(client, pRecord);
        QD_REG_INFO record = {};
        record.cbSize = sizeof(record);
        record.DUID = m_pGlobal->DUID;
        record.EventType = QD_EVENT_DEVICE_DUMP;
        record.dwFlags = QD_EVENT_FLAG_CALLBACK;
        record.pfnCallback = reinterpret_cast<QD_EVENT_CALLBACK>(0x1000);
        record.Client = client;
        uint32_t ulSize = 0;
        EXPECT_EQ(DeviceRegisterEvent(m_pGlobal, &record, &ulSize, 0), QD_SUCCESS);
        m_clients.push_back(client);
        return reader;
    }
    void Dump(QD_POSITION target)
    {
        HWEvent* pDump = GetAndLockHardwareEventFromHandle(m_pGlobal->devMgr.DeviceEventDump);
        ASSERT_NE(pDump, nullptr);
        DeviceMgrDump(m_pGlobal, pDump, target);
        ReleaseRemoveLock(&pDump->Lock);
    }
    std::vector<QD_POSITION> m_clients;
};

std::vector<std::string> Names(const std::vector<Field>& fields, size_t first, size_t count)
{
    std::vector<std::string> names;
    for (size_t i = first; i < first + count && i < fields.size(); ++i)
        names.push_back(fields[i].name);
    return names;
}

TEST(DumpRecord, NamesAndTypesAreCutAndOversizedRecordsRefused)
{
    uint8_t abRecord[kDumpRecordBytes];
    const uint32_t ulValue = 0x11223344;
    const std::string longName(300, 'n');
    struct Case
    {
        const char* pszSection;
        const char* pszName;
        const char* pszType;
        uint16_t wSize;
        const void* pData;
        size_t expected; // the record's length, 0 for refused
        const char* pszExpectedName;
    };
    const Case cases[] = {
        {"mse.", "ulSpeedX", "ULONG", 4, &ulValue, 3 + 12 + 5 + 4, "mse.ulSpeedX"},
        {nullptr, "DUID", "QD_DUID", 4, &ulValue, 3 + 4 + 7 + 4, "DUID"},
        {"umd.", longName.c_str(), "struct", 4, &ulValue, 3 + 255 + 6 + 4, nullptr},
        {"", "Big", longName.c_str(), 4, &ulValue, 3 + 3 + 255 + 4, "Big"},
        {"", "Huge", "BYTE[]", 1001, abRecord, 0, nullptr},
        {"", "NoData", "ULONG", 4, nullptr, 0, nullptr},
    };
    for (const Case& c : cases) {
        const size_t cb = DumpBuildRecord(c.pszSection, c.pszName, c.pszType, 12, c.pData, c.wSize, abRecord,
                                          sizeof(abRecord));
        EXPECT_EQ(cb, c.expected) << c.pszName;
        if (cb == 0)
            continue;
        const Field field = ParseRecord(abRecord, cb);
        EXPECT_EQ(field.data.size(), c.wSize) << "the lengths of a cut record still add up";
        EXPECT_EQ(field.bCode, 12);
        if (c.pszExpectedName != nullptr)
            EXPECT_EQ(field.name, c.pszExpectedName);
        else
            EXPECT_EQ(field.name, ("umd." + longName).substr(0, 255));
    }
}

TEST_F(DeviceMgrDumps, EveryDeviceIsDumpedFieldByFieldWithItsPluginsFields)
{
    const QD_DUID mouse = Plug(kMouseModel);
    const QD_DUID keyboard = Plug(kKeyboardModel);
    const QD_DUID headset = Plug(kAudioModel);
    tDevice* pMouse = At(mouse);
    pMouse->mse.AccelerationCurve[0].ulSize = 8;
    pMouse->mse.AccelerationCurve[1].ulSize = 1000;
    tDevice* pKeyboard = At(keyboard);
    std::memset(pKeyboard->kdb.sEncryptionKey, 0x5A, sizeof(pKeyboard->kdb.sEncryptionKey));
    pKeyboard->kdb.ulKeyLength = 16;
    FakeUmds::Get().SetBehaviour(
        kSlot, [](tDevice* pDevice, QD_FUNCTION Function, void* pParam, uint32_t* pulSize, UMD_PHASE Phase) {
            if (Function != UMD_FUNCTION_DUMP_DEVICE || Phase != UMD_PHASE_DIRECT || *pulSize != 32)
                return QD_INVALID_FUNCTION;
            auto* pRequest = static_cast<tDumpFieldRequest*>(pParam);
            const uint32_t ulValue = static_cast<uint32_t>(pDevice->DUID);
            pRequest->pfnDumpField(pRequest->pGlobalDevice, pRequest->pHWEvent, pRequest->Target, "kyr.",
                                   "Own", "ULONG", 11, sizeof(ulValue), &ulValue);
            // A field of 2000 bytes does not fit a record: it is not sent.
            static uint8_t abLarge[2000];
            pRequest->pfnDumpField(pRequest->pGlobalDevice, pRequest->pHWEvent, pRequest->Target, "kyr.",
                                   "Large", "BYTE[]", 23, sizeof(abLarge), abLarge);
            return QD_SUCCESS;
        });
    std::unique_ptr<PipeClient> client = DumpClient();
    Dump(0);

    // The global device, then the three devices, in list order.
    const size_t kCommon = 30, kClosing = 16;
    const size_t kGlobal = kCommon + 9 + kClosing, kMouse = kCommon + 23 + 8 + 2 + kClosing + 1;
    const size_t kKeyboard = kCommon + 6 + kClosing + 1, kHeadset = kCommon + kClosing + 1;
    const std::vector<Field> fields = client->Fields(kGlobal + kMouse + kKeyboard + kHeadset);
    ASSERT_EQ(fields.size(), kGlobal + kMouse + kKeyboard + kHeadset);

    size_t at = 0;
    auto expectDevice = [&](QD_DUID duid, size_t count) {
        EXPECT_EQ(fields[at].name, "DUID");
        EXPECT_EQ(fields[at].type, "QD_DUID");
        QD_DUID dumped = 0;
        std::memcpy(&dumped, fields[at].data.data(), std::min(fields[at].data.size(), sizeof(dumped)));
        EXPECT_EQ(dumped, duid);
        const size_t first = at;
        at += count;
        return first;
    };
    const size_t global = expectDevice(m_pGlobal->DUID, kGlobal);
    EXPECT_EQ(Names(fields, global + kCommon, 2),
              (std::vector<std::string>{"devmgr.DeviceEventArrival", "devmgr.DeviceEventRemoval"}));
    const size_t mouseAt = expectDevice(mouse, kMouse);
    const Field& curve0 = fields[mouseAt + kCommon + 23];
    const Field& curve1 = fields[mouseAt + kCommon + 24];
    EXPECT_EQ(curve0.name, "mse.AccelerationCurve[0]");
    EXPECT_EQ(curve0.data.size(), 12u) << "its size word and the 8 bytes it holds";
    EXPECT_EQ(curve1.data.size(), 132u) << "never more than the curve element";
    EXPECT_EQ(fields[mouseAt + kMouse - 1].name, "kyr.Own") << "the plug-in's fields close the device";
    const size_t keyboardAt = expectDevice(keyboard, kKeyboard);
    EXPECT_EQ(fields[keyboardAt + kCommon + 5].name, "kdb.hFLockNotification");
    const size_t headsetAt = expectDevice(headset, kHeadset);
    EXPECT_EQ(Names(fields, headsetAt + kCommon - 1, 2),
              (std::vector<std::string>{"LastChangeTime", "UMDcreated"}))
        << "an audio device has no per-type part";

    const Field& name = fields[mouseAt + 12];
    EXPECT_EQ(name.name, "sPersitentName");
    EXPECT_EQ(name.bCode, 30);
    EXPECT_EQ(name.data.size(), 64u);
    const std::vector<uint8_t> key(16, 0x5A);
    for (const Field& field : fields)
        EXPECT_EQ(std::search(field.data.begin(), field.data.end(), key.begin(), key.end()), field.data.end())
            << field.name << " shows the keyboard's key";
}

// The global device alone is dumped, for the second client and then for
// every client: the first one reads only the second dump.
TEST_F(DeviceMgrDumps, ADumpForOneClientReachesItAlone)
{
    constexpr size_t kGlobalFields = 55;
    std::unique_ptr<PipeClient> first = DumpClient();
    std::unique_ptr<PipeClient> second = DumpClient();
    Dump(m_clients[1]);
    Dump(0);
    const std::vector<Field> seconds = second->Fields(2 * kGlobalFields);
    ASSERT_EQ(seconds.size(), 2 * kGlobalFields);
    EXPECT_EQ(seconds.front().Target, m_clients[1]);
    EXPECT_EQ(seconds.back().Target, 0u);
    const std::vector<Field> firsts = first->Fields(kGlobalFields);
    ASSERT_EQ(firsts.size(), kGlobalFields);
    for (const Field& field : firsts)
        EXPECT_EQ(field.Target, 0u) << field.name << " of the other client's dump";
}

} // namespace

// The device manager's system events: who receives which event, arrivals
// and removals as devices come and go, unknown devices, the full picture on
// request, exclusive arrivals.
#include "test_devicemgr_fixture.h"

#include <algorithm>
#include <cstring>

#include "MainIo.h"

namespace {

using namespace devmgrtest;

// Plugs devices into the fixture, registers clients on the global device and compares what they
// receive, in order, with an expected list. Deliveries reach the test as posted window messages
// that Take() drains, so a Take() with its result dropped clears what the setup caused. Where the
// manager hands work to the work-item thread, TakeAfterWork() waits for that queue first; a plain
// Take() there could run too early. The registration's client travels in the message's lParam,
// which is how a delivery shows who received it.
class DeviceMgrEvents : public DeviceMgrFixture
{
};

// Calls the comparison directly with hand-built registrations, so no window or dispatch is
// involved. Every registration belongs to A, which makes filter A mean "its own client" and filter
// B "some other client".
TEST_F(DeviceMgrEvents, CompareEventJudgesEachSystemEvent)
{
    const QD_DUID receiver = Plug(kReceiverModel);
    const QD_DUID mouse = Plug(kMouseModel, receiver);
    constexpr QD_POSITION A = 0x10;
    constexpr QD_POSITION B = 0x20;
    // A DUID that stands for a device no longer present. An arrival needs the device to exist and
    // fails to match, while a removal must still match after the device has gone.
    constexpr uint64_t kGone = 0x7FFF0;
    struct Case
    {
        QD_EVENT_TYPE EventType;
        // For device events this is a model filter: 0 takes every model, 0x03000000 takes type 3
        // whatever the product id, and a full model must be equal, so 0x03001235 does not take
        // 0x03001234.
        uint32_t ulParam;
        uint64_t ulData;
        // 0 means no filter. A foreign client gives a silent match for arrivals and hot status, no
        // match for unknown devices and the end of the enumeration, and makes no difference to a
        // session event. For removals the sense is reversed: the filter names the client that
        // keeps the device, so everyone else is notified.
        QD_POSITION Filter;
        COMPARE_RESULT expected;
    };
    const Case cases[] = {
        {QD_EVENT_DEVICE_ARRIVAL, 0, mouse, 0, COMPARE_MATCH_NOTIFY},
        {QD_EVENT_DEVICE_ARRIVAL, 0x03000000, mouse, 0, COMPARE_MATCH_NOTIFY}, // its parent is a receiver
        {QD_EVENT_DEVICE_ARRIVAL, kMouseModel, receiver, 0, COMPARE_NO_MATCH},
        {QD_EVENT_DEVICE_ARRIVAL, 0x02000000, mouse, 0, COMPARE_NO_MATCH},
        {QD_EVENT_DEVICE_ARRIVAL, kMouseModel, mouse, A, COMPARE_MATCH_NOTIFY},
        {QD_EVENT_DEVICE_ARRIVAL, kMouseModel, mouse, B, COMPARE_MATCH_SILENT},
        {QD_EVENT_DEVICE_ARRIVAL, 0, kGone, 0, COMPARE_NO_MATCH},
        {QD_EVENT_DEVICE_REMOVAL, 0, kGone, 0, COMPARE_MATCH_NOTIFY},
        {QD_EVENT_DEVICE_REMOVAL, 0, mouse, A, COMPARE_NO_MATCH}, // A keeps the device
        {QD_EVENT_DEVICE_REMOVAL, 0, mouse, B, COMPARE_MATCH_NOTIFY},
        {QD_EVENT_READ_COMPLETE, 3, 2, 0, COMPARE_MATCH_NOTIFY},
        {QD_EVENT_READ_COMPLETE, 3, 4, 0, COMPARE_NO_MATCH},
        {QD_EVENT_UNKNOWN_DEVICE, 0, 0x03001234, 0, COMPARE_MATCH_NOTIFY},
        {QD_EVENT_UNKNOWN_DEVICE, 0x03000000, 0x03001234, 0, COMPARE_MATCH_NOTIFY},
        {QD_EVENT_UNKNOWN_DEVICE, 0x03000000, 0x02001234, 0, COMPARE_NO_MATCH},
        {QD_EVENT_UNKNOWN_DEVICE, 0x03001234, 0x03001234, 0, COMPARE_MATCH_NOTIFY},
        {QD_EVENT_UNKNOWN_DEVICE, 0x03001235, 0x03001234, 0, COMPARE_NO_MATCH},
        {QD_EVENT_UNKNOWN_DEVICE, 0, 0x03001234, B, COMPARE_NO_MATCH},
        {QD_EVENT_HOT_STATUS, 0, 0, 0, COMPARE_MATCH_NOTIFY},
        {QD_EVENT_HOT_STATUS, 0, 0, B, COMPARE_MATCH_SILENT},
        {QD_EVENT_USER_SESSION, 0, QD_USER_SESSION_LOCKED, B, COMPARE_MATCH_NOTIFY},
        {QD_EVENT_CURSOR_SETT_CHANGED, 0, 1, 0, COMPARE_MATCH_NOTIFY},
        {QD_EVENT_ENUMERATION_COMPLETE, 0, 0, 0, COMPARE_MATCH_NOTIFY},
        {QD_EVENT_ENUMERATION_COMPLETE, 0, 0, A, COMPARE_MATCH_NOTIFY},
        {QD_EVENT_ENUMERATION_COMPLETE, 0, 0, B, COMPARE_NO_MATCH},
        {QD_EVENT_DEVICE_DUMP, 0, 0, 0, COMPARE_MATCH_NOTIFY},
        {QD_EVENT_DEVICE_DUMP, 0, A, 0, COMPARE_MATCH_NOTIFY}, // a dump names its client in the data
        {QD_EVENT_DEVICE_DUMP, 0, B, 0, COMPARE_NO_MATCH},
        {9, 0, 0, 0, COMPARE_NO_MATCH},
    };
    for (const Case& c : cases) {
        SWEvent registration = {};
        registration.EventType = c.EventType;
        registration.ulParam = c.ulParam;
        registration.Client = A;
        // The pointer parameter carries the client position itself, not an address, and must not
        // be dereferenced.
        void* pFilter = reinterpret_cast<void*>(static_cast<uintptr_t>(c.Filter));
        EXPECT_EQ(DeviceMgrCompareEvent(m_pGlobal, &registration, c.ulData, pFilter), c.expected)
            << "type " << c.EventType << " param 0x" << std::hex << c.ulParam << " data 0x" << c.ulData
            << " filter 0x" << c.Filter;
    }

    // Runs one step past both ends of the valid range, 0 to 8.
    for (int type = -1; type <= 9; ++type) {
        QD_REG_INFO record = {};
        record.EventType = static_cast<QD_EVENT_TYPE>(type);
        EXPECT_EQ(DeviceMgrIsEventValid(m_pGlobal, &record, nullptr),
                  type >= 0 && type <= 8 ? QD_SUCCESS : QD_INTERNAL_ERROR)
            << type;
    }
}

TEST_F(DeviceMgrEvents, ArrivalsAndRemovalsFollowTheDevices)
{
    const QD_POSITION A = AddClient();
    const QD_POSITION B = AddClient();
    Watch(QD_EVENT_DEVICE_ARRIVAL, A);
    Watch(QD_EVENT_DEVICE_ARRIVAL, B);
    // B has no removal registration, so the removals expected below name A alone.
    Watch(QD_EVENT_DEVICE_REMOVAL, A);

    const QD_DUID receiver = Plug(kReceiverModel);
    const QD_DUID mouse = Plug(kMouseModel, receiver);
    Plug(kOtherMouseModel, QD_INVALID_DUID_VALUE, DEVSTART_HIDDEN);
    EXPECT_EQ(Take(), (std::vector<Delivery>{Arrival(A, receiver), Arrival(B, receiver), Arrival(A, mouse),
                                             Arrival(B, mouse)}))
        << "a hidden device arrives for nobody";

    // Unplugging the receiver takes the mouse below it along. The mouse stays in m_devices, which
    // does no harm because the fixture's clean-up checks that a device exists before removing it.
    Unplug(receiver);
    EXPECT_EQ(Take(), (std::vector<Delivery>{Removal(A, mouse), Removal(A, receiver)}))
        << "children go first";
}

TEST_F(DeviceMgrEvents, OnlyTheGlobalDevicesEventKindsAreSent)
{
    const QD_POSITION A = AddClient();
    Watch(QD_EVENT_USER_SESSION, A);
    DeviceMgrDispatchEvent(QD_EVENT_USER_SESSION, QD_USER_SESSION_LOCKED, nullptr, 0);
    EXPECT_EQ(Take(), (std::vector<Delivery>{{QD_EVENT_USER_SESSION, A, QD_USER_SESSION_LOCKED}}));

    // Some of these kinds match in the comparison test above, yet dispatch refuses them. Nobody is
    // registered for them here, so the FALSE result is the real check.
    for (uint32_t kind : {uint32_t{QD_EVENT_READ_COMPLETE}, uint32_t{QD_EVENT_HOT_STATUS}, 99u,
                          uint32_t{QD_EVENT_CURSOR_SETT_CHANGED}})
        EXPECT_FALSE(DeviceMgrDispatchEvent(kind, 1, nullptr, 0)) << kind;
    EXPECT_TRUE(Take().empty());
}

TEST_F(DeviceMgrEvents, AnUnknownDeviceIsReportedOncePerKey)
{
    const QD_POSITION A = AddClient();
    Watch(QD_EVENT_UNKNOWN_DEVICE, A, 0x03000000); // every product id
    // The key puts the type in the top byte and the product id below it: type 3 and id 0x1234 give
    // 0x03001234.
    EXPECT_TRUE(DeviceReportUnknown(3, 0x1234, 0));
    EXPECT_FALSE(DeviceReportUnknown(3, 0x1234, 0));
    // The result says that the key is new, not that anyone was told: type 2 falls outside A's
    // filter, so the list below holds one event.
    EXPECT_TRUE(DeviceReportUnknown(2, 0x55, 0));
    EXPECT_EQ(Take(), (std::vector<Delivery>{{QD_EVENT_UNKNOWN_DEVICE, A, 0x03001234}}));
}

// Three plug-ins and the device manager enumerate for the first time: the
// last of them sends the dump and the end of the enumeration, to every
// client, once.
TEST_F(DeviceMgrEvents, TheEndOfTheFirstEnumerationIsSentOnce)
{
    const QD_POSITION A = AddClient();
    const QD_POSITION B = AddClient();
    for (QD_POSITION client : {A, B}) {
        Watch(QD_EVENT_DEVICE_DUMP, client);
        Watch(QD_EVENT_ENUMERATION_COMPLETE, client);
    }
    // Three signals take the count from 4 to 1, and the manager's own refresh takes it to 0, which
    // triggers the sending.
    m_pMain->lPendingRefreshCount = 4;
    for (int i = 0; i < 3; ++i)
        DevMgrSignalRefreshComplete();
    EXPECT_TRUE(Take().empty());

    EXPECT_TRUE(DeviceMgrControl(UMD_CONTROL_REFRESH, nullptr, 0, 0));
    const std::vector<Delivery> end = Take();
    // Stops the test before the indexing below could run off a short list.
    ASSERT_GE(end.size(), 4u);
    EXPECT_EQ(end[end.size() - 2], (Delivery{QD_EVENT_ENUMERATION_COMPLETE, A, 0}));
    EXPECT_EQ(end.back(), (Delivery{QD_EVENT_ENUMERATION_COMPLETE, B, 0}));
    // Data 0 addresses a dump to every client; a dump for one client would carry that client's
    // position.
    const auto dumped = std::count_if(end.begin(), end.end(), [](const Delivery& delivery) {
        return delivery.EventType == QD_EVENT_DEVICE_DUMP && delivery.ulData == 0;
    });
    EXPECT_EQ(static_cast<size_t>(dumped), end.size() - 2) << "the dump for every client comes first";

    // The extra signal moves the count from 0 to -1. Reaching 0 is what sends the events, so
    // nothing is repeated.
    DevMgrSignalRefreshComplete();
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(m_pMain->lPendingRefreshCount, -1);
}

// The full picture goes to the client that asked for it alone; the dump and
// the end of the enumeration only once every plug-in has enumerated.
TEST_F(DeviceMgrEvents, AFakeArrivalGivesItsSenderTheFullPicture)
{
    const QD_POSITION A = AddClient();
    const QD_POSITION B = AddClient();
    // Both clients watch the same four kinds, so an event sent to the wrong one would show up in
    // the list.
    for (QD_POSITION client : {A, B}) {
        for (QD_EVENT_TYPE type :
             std::initializer_list<QD_EVENT_TYPE>{QD_EVENT_DEVICE_ARRIVAL, QD_EVENT_UNKNOWN_DEVICE,
                                                  QD_EVENT_DEVICE_DUMP, QD_EVENT_ENUMERATION_COMPLETE})
            Watch(type, client);
    }
    const QD_DUID receiver = Plug(kReceiverModel);
    // Plugged before the mouse but expected after it, because the picture follows the device tree
    // and finishes the receiver's children first.
    const QD_DUID keyboard = Plug(kKeyboardModel);
    const QD_DUID mouse = Plug(kMouseModel, receiver);
    DeviceReportUnknown(3, 0x77, 0);
    Take();

    // The request as the request road runs it: its sender is B, whatever
    // the parameter says.
    auto fakeArrival = [&](QD_POSITION sender, QD_POSITION claimed) {
        std::vector<uint8_t> block(sizeof(IOFctData) + sizeof(QD_POSITION));
        // The status starts as an error, so QD_SUCCESS can't be a leftover of the setup.
        IOFctData header{1, QD_INTERNAL_ERROR, sizeof(QD_POSITION), 0};
        std::memcpy(block.data(), &header, sizeof(header));
        std::memcpy(block.data() + sizeof(header), &claimed, sizeof(claimed));
        tIoFct entry{};
        entry.Client = sender;
        entry.DUID = m_pGlobal->DUID;
        entry.Function = QD_FAKE_DEVICE_ARRIVAL;
        entry.lRequestId = 1;
        entry.ulTotalSize = static_cast<uint32_t>(block.size());
        entry.pIOFctData = reinterpret_cast<IOFctData*>(block.data());
        MainProcessIoRequest(m_pGlobal, &entry);
        return entry.pIOFctData->Status;
    };
    // One enumeration is still pending, which holds back the dump and the end event.
    m_pMain->lPendingRefreshCount = 1;
    ASSERT_EQ(fakeArrival(B, A), QD_SUCCESS);
    EXPECT_EQ(TakeAfterWork(), (std::vector<Delivery>{Arrival(B, receiver),
                                                      Arrival(B, mouse),
                                                      Arrival(B, keyboard),
                                                      {QD_EVENT_UNKNOWN_DEVICE, B, 0x03000077}}))
        << "parents before children, to the sender alone, nothing more while plug-ins enumerate";

    m_pMain->lPendingRefreshCount = 0;
    ASSERT_EQ(fakeArrival(A, A), QD_SUCCESS);
    const std::vector<Delivery> picture = TakeAfterWork();
    // Three arrivals, one unknown device and the end event make at least five; it also keeps
    // back() valid.
    ASSERT_GE(picture.size(), 5u);
    EXPECT_EQ(picture.back(), (Delivery{QD_EVENT_ENUMERATION_COMPLETE, A, 0}));
    size_t ulDumpRecords = 0;
    for (const Delivery& delivery : picture) {
        EXPECT_EQ(delivery.Client, A);
        ulDumpRecords += delivery.EventType == QD_EVENT_DEVICE_DUMP ? 1 : 0;
    }
    EXPECT_GT(ulDumpRecords, 4u * 30u) << "four devices dumped, the global one included";
}

TEST_F(DeviceMgrEvents, AnExclusiveClientTakesTheDevicesOfItsFilter)
{
    const QD_POSITION X = AddClient();
    const QD_POSITION Y = AddClient();
    const QD_DUID receiver = Plug(kReceiverModel);
    const QD_DUID keyboard = Plug(kKeyboardModel, receiver);
    const QD_DUID keyboard2 = Plug(kKeyboardModel);
    // Lies outside the exclusive filter used below, so Y keeps this device and its registration on
    // it.
    const QD_DUID mouse = Plug(kMouseModel);
    Watch(QD_EVENT_DEVICE_ARRIVAL, Y);
    Watch(QD_EVENT_DEVICE_REMOVAL, Y);
    const QD_HANDLE hOnKeyboard = Watch(kDeviceEvent, Y, 0, 0, nullptr, keyboard);
    const QD_HANDLE hOnMouse = Watch(kDeviceEvent, Y, 0, 0, nullptr, mouse);
    const QD_HANDLE hOwn = Watch(kDeviceEvent, m_own.ThisPos, 0, 0, nullptr, keyboard);
    Take();

    // The filter takes type 2, the keyboards. X gets no arrivals for keyboards already present,
    // just for those plugged later.
    const QD_HANDLE hExclusive = Watch(QD_EVENT_DEVICE_ARRIVAL, X, 0x02000000, QD_EVENT_FLAG_EXCLUSIVE);
    EXPECT_EQ(TakeAfterWork(), (std::vector<Delivery>{Removal(Y, keyboard2), Removal(Y, keyboard)}))
        << "the others lose every keyboard, children first";
    EXPECT_EQ(m_pGlobal->devMgr.ExclusiveClient, X);
    // The handle no longer names a registration, so unregistering it fails.
    EXPECT_EQ(Unwatch(hOnKeyboard), QD_INVALID_HANDLE) << "their registrations on it went";
    EXPECT_EQ(Unwatch(hOwn), QD_SUCCESS) << "the library's own registrations stay";

    const QD_DUID keyboard3 = Plug(kKeyboardModel);
    const QD_DUID mouse2 = Plug(kMouseModel);
    // The new keyboard goes to X alone; the new mouse doesn't match X's filter and reaches Y as
    // usual.
    EXPECT_EQ(Take(), (std::vector<Delivery>{Arrival(X, keyboard3), Arrival(Y, mouse2)}));

    EXPECT_EQ(Unwatch(hExclusive), QD_SUCCESS);
    EXPECT_EQ(m_pGlobal->devMgr.ExclusiveClient, QD_INVALID_POS);
    // Y hears again even of the receiver and the mice, which it never lost, so a client must cope
    // with repeated arrivals.
    EXPECT_EQ(TakeAfterWork(),
              (std::vector<Delivery>{Arrival(Y, receiver), Arrival(Y, keyboard), Arrival(Y, keyboard2),
                                     Arrival(Y, mouse), Arrival(Y, keyboard3), Arrival(Y, mouse2)}))
        << "every client gets the arrivals again";
    EXPECT_EQ(Unwatch(hOnMouse), QD_SUCCESS);
}

// When the exclusive client's registration goes while another client's
// exclusive one stays, that client takes the devices of its own filter.
TEST_F(DeviceMgrEvents, ExclusivityPassesToTheNextExclusiveClient)
{
    const QD_POSITION X = AddClient(), Z = AddClient(), Y = AddClient();
    const QD_DUID keyboard = Plug(kKeyboardModel);
    const QD_DUID mouse = Plug(kMouseModel);
    Watch(QD_EVENT_DEVICE_REMOVAL, Y);
    const QD_HANDLE hKeyboards = Watch(QD_EVENT_DEVICE_ARRIVAL, X, 0x02000000, QD_EVENT_FLAG_EXCLUSIVE);
    // Z's exclusive registration is accepted but takes nothing while X holds exclusivity, so Y
    // loses just the keyboard.
    Watch(QD_EVENT_DEVICE_ARRIVAL, Z, 0x01000000, QD_EVENT_FLAG_EXCLUSIVE);
    EXPECT_EQ(TakeAfterWork(), (std::vector<Delivery>{Removal(Y, keyboard)}));
    EXPECT_EQ(m_pGlobal->devMgr.ExclusiveClient, X) << "the first exclusive client keeps its devices";

    EXPECT_EQ(Unwatch(hKeyboards), QD_SUCCESS);
    EXPECT_EQ(m_pGlobal->devMgr.ExclusiveClient, Z);
    EXPECT_EQ(m_pGlobal->devMgr.ExclusiveFilter, 0x01000000u);
    // The handover removes the mouse from Y in the same way, and Z gets no arrival for it.
    EXPECT_EQ(TakeAfterWork(), (std::vector<Delivery>{Removal(Y, mouse)}));
}

} // namespace

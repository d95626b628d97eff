// The event registry: registrations share hardware events, are ordered,
// refused or rolled back as a whole, reached through handles that name
// exactly one record, and go with their device.
#include "test_event_fixture.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <set>
#include <thread>

namespace {

using eventtest::EventFixture;
using eventtest::FakeProviders;
using eventtest::kFirstSlot;
using eventtest::kOtherClient;
using eventtest::kOwnClient;
using eventtest::kSecondSlot;
using eventtest::Told;

constexpr QD_EVENT_TYPE kButton = QD_EVENT_MOUSE_BUTTON;
constexpr QD_EVENT_TYPE kWheel = QD_EVENT_MOUSE_WHEEL;

// Both slots hold and have started the mouse, so one registration normally produces two provider
// calls, first slot before second. The call counts and indices in the tests below rest on that.
class Registry : public EventFixture
{
  protected:
    // The base class has to go first: it installs the provider rows and the mutex, and Device()
    // needs the rows to create and start the mouse on both slots.
    void SetUp() override
    {
        EventFixture::SetUp();
        m_pMouse = Device(QD_DEVICETYPE_MOUSE, {kFirstSlot, kSecondSlot}, {kButton, kWheel});
    }
    tDevice* m_pMouse = nullptr;
};

// ---- Sharing and telling the providers -----------------------------------------------------

TEST_F(Registry, TwoClientsShareOneHardwareEventAndEveryProviderHearsOfEach)
{
    const QD_HANDLE hFirst = Register(m_pMouse, Record(m_pMouse, kButton, 1));
    EXPECT_EQ(m_last.Status, QD_SUCCESS);
    const QD_HANDLE hSecond = Register(m_pMouse, Record(m_pMouse, kButton, 1, 0, kOtherClient));
    ASSERT_NE(hFirst, QD_INVALID_HANDLE_VALUE);
    ASSERT_NE(hSecond, QD_INVALID_HANDLE_VALUE);
    EXPECT_NE(hFirst, hSecond);

    const std::vector<HWEvent*> hardware = HardwareEvents(m_pMouse);
    ASSERT_EQ(hardware.size(), 1u);
    EXPECT_EQ(hardware[0]->EventType, kButton);
    // One bit per slot: the hardware event carries the bits of both providers that serve it.
    EXPECT_EQ(hardware[0]->EventUMDFlag, UMD_BIT(kFirstSlot) | UMD_BIT(kSecondSlot));
    EXPECT_EQ(hardware[0]->Lock.lLock, 0) << "the creation hold was given back";
    const std::vector<SWEvent> list = Registrations(hardware[0]);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].hSWEvent, hFirst);
    EXPECT_EQ(list[1].Client, kOtherClient);
    EXPECT_EQ(list[1].hHWEvent, hardware[0]->EventHandle);
    // Record() sets only the post-message flag; the enabled flag is added by the registry when it
    // stores the registration.
    EXPECT_EQ(list[1].dwFlags, QD_EVENT_FLAG_POST_MESSAGE | QD_EVENT_FLAG_ENABLED);

    // Both providers were told after each registration, seeing the list as it was then.
    const std::vector<eventtest::ProviderCall> calls = FakeProviders::Get().Calls();
    // Two registrations times two providers. Calls 0 and 1 belong to the first registration and
    // see one entry, calls 2 and 3 to the second and see two: a registration is linked into the
    // list before the providers are told.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].ulSlot, kFirstSlot);
    EXPECT_EQ(calls[1].ulSlot, kSecondSlot);
    EXPECT_EQ(calls[1].ulRegistrations, 1u);
    EXPECT_EQ(calls[3].ulRegistrations, 2u);
}

TEST_F(Registry, AClientOfZeroIsTheMainProcessItself)
{
    // Client 0 is replaced by ThisPos of g_pClientShare, which the fixture sets to kOwnClient. The
    // replacement shows both in the record handed back and in the stored registration.
    ASSERT_NE(Register(m_pMouse, Record(m_pMouse, kButton, 1, 0, 0)), QD_INVALID_HANDLE_VALUE);
    EXPECT_EQ(m_last.Client, kOwnClient);
    EXPECT_EQ(Registrations(HardwareEvents(m_pMouse)[0])[0].Client, kOwnClient);
}

TEST_F(Registry, ARegistrationNeverHangsUnderAnotherDevicesOrTypesHardwareEvent)
{
    // The providers accept any sharing; the hardware events stay apart all the same.
    tDevice* pOther = Device(QD_DEVICETYPE_MOUSE, {kFirstSlot}, {kButton});
    // Button and wheel on one mouse make two hardware events, and the button of the other mouse
    // makes a third, so device and event type are matched apart from what the providers answer.
    Register(m_pMouse, Record(m_pMouse, kButton));
    Register(m_pMouse, Record(m_pMouse, kWheel));
    Register(pOther, Record(pOther, kButton));
    EXPECT_EQ(HardwareEvents(m_pMouse).size(), 2u);
    EXPECT_EQ(HardwareEvents(pOther).size(), 1u);
}

TEST_F(Registry, ProvidersThatRefuseSharingGetAHardwareEventEach)
{
    // One refusal is enough: the first slot still accepts sharing, yet the second registration
    // gets a hardware event of its own.
    FakeProviders::Get().SetShare(kSecondSlot, false);
    Register(m_pMouse, Record(m_pMouse, kButton, 1));
    Register(m_pMouse, Record(m_pMouse, kButton, 2));
    EXPECT_EQ(HardwareEvents(m_pMouse).size(), 2u);
}

TEST_F(Registry, LastRegistrationGoneUnregistersTheProvidersAndTheHardwareEventIsReused)
{
    const QD_HANDLE hFirst = Register(m_pMouse, Record(m_pMouse, kButton, 1));
    const QD_HANDLE hSecond = Register(m_pMouse, Record(m_pMouse, kButton, 2));
    HWEvent* pHardware = HardwareEvents(m_pMouse)[0];
    const QD_HANDLE hHardware = pHardware->EventHandle;
    // Drops the four calls of the two registrations above, so the counts below cover the
    // unregistering alone.
    FakeProviders::Get().ClearCalls();

    EXPECT_EQ(Unregister(hFirst), QD_SUCCESS);
    // While a registration remains, the providers get RegisterEvent again with the shorter list
    // rather than UnregisterEvent, which comes only once the list is empty.
    EXPECT_EQ(FakeProviders::Get().Count(Told::Register, kFirstSlot), 1u) << "refresh for the one left";
    EXPECT_EQ(FakeProviders::Get().Count(Told::Unregister, kFirstSlot), 0u);
    EXPECT_EQ(Unregister(hSecond), QD_SUCCESS);
    EXPECT_EQ(FakeProviders::Get().Count(Told::Unregister, kFirstSlot), 1u);
    EXPECT_EQ(FakeProviders::Get().Count(Told::Unregister, kSecondSlot), 1u);
    EXPECT_EQ(Unregister(hSecond), QD_INVALID_HANDLE);

    ASSERT_EQ(HardwareEvents(m_pMouse).size(), 1u) << "the empty hardware event stays";
    Register(m_pMouse, Record(m_pMouse, kButton, 3));
    ASSERT_EQ(HardwareEvents(m_pMouse).size(), 1u);
    // An equal handle proves that the record itself was taken again; a count of one alone would
    // also fit a hardware event that was removed and replaced.
    EXPECT_EQ(HardwareEvents(m_pMouse)[0]->EventHandle, hHardware);
}

// ---- What a registration is ----------------------------------------------------------------

struct DuplicateCase
{
    const char* pszName;
    uint32_t dwFlags;         // of both registrations
    QD_POSITION SecondClient; // of the second one
    bool bOtherCallback;      // the second one names another callback
    QD_STATUS expected;       // of the second one
};

class Duplicates : public Registry, public ::testing::WithParamInterface<DuplicateCase>
{
};

// Only the address matters: these tests deliver no event, so the callbacks serve to make two
// records differ in pfnCallback.
uint32_t QD_API CallbackA(LPARAM, QD_EVENT_DATA*)
{
    return 0;
}
uint32_t QD_API CallbackB(LPARAM, QD_EVENT_DATA*)
{
    return 0;
}

// Both records share the parameter 5, the window and the message, so the outcome depends on the
// flags, the client and the callback of the case. A refused duplicate must yield no handle and
// leave the list with one entry.
TEST_P(Duplicates, AreFoundOnlyForTheSameClientDeliveryAndEnabledFlags)
{
    const DuplicateCase& c = GetParam();
    QD_REG_INFO first = Record(m_pMouse, kButton, 5, c.dwFlags);
    first.pfnCallback = CallbackA;
    QD_REG_INFO second = first;
    second.Client = c.SecondClient;
    if (c.bOtherCallback)
        second.pfnCallback = CallbackB;
    ASSERT_NE(Register(m_pMouse, first), QD_INVALID_HANDLE_VALUE);
    QD_STATUS status = QD_SUCCESS;
    const QD_HANDLE hSecond = Register(m_pMouse, second, &status);
    EXPECT_EQ(status, c.expected);
    EXPECT_EQ(hSecond == QD_INVALID_HANDLE_VALUE, c.expected != QD_SUCCESS);
    EXPECT_EQ(Registrations(HardwareEvents(m_pMouse)[0]).size(), c.expected == QD_SUCCESS ? 2u : 1u);
}

constexpr uint32_t kEnabled = QD_EVENT_FLAG_ENABLED;
constexpr uint32_t kCallback = QD_EVENT_FLAG_CALLBACK;

// With flags of 0 the first registration is still stored as enabled, yet the second is accepted:
// the enabled bit has to be in the flags that the caller sends for a duplicate to be found. In the
// last case Record() has also set the post-message flag, so the equal window makes a duplicate
// although the callbacks differ.
INSTANTIATE_TEST_SUITE_P(
    Registry, Duplicates,
    ::testing::Values(DuplicateCase{"EnabledTwice", kEnabled, kOwnClient, false, QD_EVENT_DUPLICATION},
                      DuplicateCase{"WithoutEnabledBit", 0, kOwnClient, false, QD_SUCCESS},
                      DuplicateCase{"FromAnotherClient", kEnabled, kOtherClient, false, QD_SUCCESS},
                      DuplicateCase{"SameCallbackAndWindow", kEnabled | kCallback, kOwnClient, false,
                                    QD_EVENT_DUPLICATION},
                      DuplicateCase{"SameWindowOtherCallback", kEnabled | kCallback, kOwnClient, true,
                                    QD_EVENT_DUPLICATION}),
    [](const auto& info) { return info.param.pszName; });

// For usages 0x04 to 0x27 of page 7 the low 16 bits become 0xFFFF while the upper half, with press
// or release and the page, is kept: 0x01070004 is stored as 0x0107FFFF. The cases sit at both ends
// of that range, one past its end at 0x28, and on another page. The widened value is also written
// back to the caller's record.
TEST_F(Registry, LetterAndDigitKeysAreWidenedToTheirWholePage)
{
    tDevice* pKeyboard = Device(QD_DEVICETYPE_KEYBOARD, {kFirstSlot}, {QD_EVENT_KEYBOARD_KEY});
    const struct
    {
        uint32_t ulParam;
        uint32_t ulStored;
    } cases[] = {
        {0x01070004, 0x0107FFFF}, // A, press
        {0x02070027, 0x0207FFFF}, // 0, release
        {0x01070028, 0x01070028}, // Enter: kept
        {0x010C0004, 0x010C0004}, // usage 4 of another page: kept
    };
    for (const auto& c : cases) {
        const QD_HANDLE hEvent = Register(pKeyboard, Record(pKeyboard, QD_EVENT_KEYBOARD_KEY, c.ulParam));
        EXPECT_NE(hEvent, QD_INVALID_HANDLE_VALUE);
        EXPECT_EQ(m_last.ulParam, c.ulStored) << std::hex << c.ulParam;
        // All four share one hardware event, and a plain registration joins at the tail, so back()
        // is the one just made.
        EXPECT_EQ(Registrations(HardwareEvents(pKeyboard)[0]).back().ulParam, c.ulStored);
    }
}

// ---- Order ---------------------------------------------------------------------------------

constexpr uint32_t kExclusive = QD_EVENT_FLAG_EXCLUSIVE;
constexpr uint32_t kNonMaskable = QD_EVENT_FLAG_NON_MASKABLE;

struct OrderCase
{
    const char* pszName;
    std::vector<uint32_t> flags; // registered in this order, each tagged by its index in lParam
    std::vector<int> order;      // the indices in delivery order
};

class Order : public Registry, public ::testing::WithParamInterface<OrderCase>
{
};

// The parameter is the index as well, so the default comparison never finds two equal ones and no
// exclusive registration is refused. The order is then read back through the tags in lParam.
TEST_P(Order, ExclusiveGoesBeforeThePlainOnesAndNonMaskableFirst)
{
    // Exclusive registrations of different parameters do not conflict.
    const OrderCase& c = GetParam();
    for (size_t i = 0; i < c.flags.size(); ++i) {
        QD_REG_INFO record = Record(m_pMouse, kButton, static_cast<uint32_t>(i), c.flags[i]);
        record.lParam = static_cast<LPARAM>(i);
        ASSERT_NE(Register(m_pMouse, record), QD_INVALID_HANDLE_VALUE) << i;
    }
    std::vector<int> order;
    for (const SWEvent& event : Registrations(HardwareEvents(m_pMouse)[0]))
        order.push_back(static_cast<int>(event.lParam));
    EXPECT_EQ(order, c.order);
}

// The expected orders are those of an exchange, not of an insertion. In the first case the
// newcomer joins the tail, giving 0 1 2, and changes places with the first plain one, giving 2 1
// 0: the two plain ones end up reversed. A non-maskable head is passed over, so in the second case
// 2 changes places with 1 and the result is 0 2 1. An exclusive one stays behind an earlier
// exclusive one, as the last case shows.
INSTANTIATE_TEST_SUITE_P(
    Registry, Order,
    ::testing::Values(OrderCase{"PlainPlainExclusive", {0, 0, kExclusive}, {2, 1, 0}},
                      OrderCase{"NonMaskablePlainExclusive", {kNonMaskable, 0, kExclusive}, {0, 2, 1}},
                      OrderCase{"PlainPlainNonMaskable", {0, 0, kNonMaskable}, {2, 1, 0}},
                      OrderCase{"ExclusivePlainNonMaskable", {kExclusive, 0, kNonMaskable}, {2, 1, 0}},
                      OrderCase{"TwoExclusivesThenPlain", {kExclusive, kExclusive, 0}, {0, 1, 2}}),
    [](const auto& info) { return info.param.pszName; });

TEST_F(Registry, AnExclusiveThatAnotherWouldReceiveTheSameFailsAndChangesNothing)
{
    Register(m_pMouse, Record(m_pMouse, kButton, 1));
    // Being exclusive, this one changes places with the plain registration before it, which is why
    // the holder is expected at index 0 below.
    const QD_HANDLE hHolder = Register(m_pMouse, Record(m_pMouse, kButton, 7, kExclusive));
    const std::vector<SWEvent> before = Registrations(HardwareEvents(m_pMouse)[0]);
    FakeProviders::Get().ClearCalls();

    QD_STATUS status = QD_SUCCESS;
    // Another client asks, so this is not a duplicate; the default comparison finds parameter 7
    // equal to the holder's, and that match is the conflict.
    EXPECT_EQ(Register(m_pMouse, Record(m_pMouse, kButton, 7, kExclusive, kOtherClient), &status),
              QD_INVALID_HANDLE_VALUE);
    EXPECT_EQ(status, QD_EXCLUSIVE_CONFLICT);
    const std::vector<SWEvent> after = Registrations(HardwareEvents(m_pMouse)[0]);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after[0].hSWEvent, hHolder);
    EXPECT_TRUE(FakeProviders::Get().Calls().empty()) << "the providers never heard of it";
    // The two registrations from before keep their slots, and the refused one holds none.
    EXPECT_EQ(UsedSoftwareSlots(), 2u);
}

// The conflict test runs the handlers, which may take the device-list mutex:
// the registry's mutexes are free while they run, and the test still holds.
TEST_F(Registry, TheConflictIsJudgedWithNoRegistryMutexHeld)
{
    Register(m_pMouse, Record(m_pMouse, kButton, 7, kExclusive));
    // Fetched before the handler is set, since the handler needs the list mutex of the very
    // hardware event that the rivals below will join.
    const HANDLE hListMutex = HardwareEvents(m_pMouse)[0]->hEventListMutex;
    // The probe needs a thread of its own: a Windows mutex can be taken again by the thread that
    // owns it, so a wait from the handler's thread would succeed even while the registry held it.
    // The timeout of 0 makes the probe answer at once instead of blocking, and a mutex that it did
    // get is released again.
    auto isFree = [](HANDLE hMutex) {
        bool bFree = false;
        std::thread probe([&] {
            bFree = WaitForSingleObject(hMutex, 0) == WAIT_OBJECT_0;
            if (bFree)
                ReleaseMutex(hMutex);
        });
        // The probe writes bFree through a reference, so it must have finished before the value is
        // read and the variable goes away.
        probe.join();
        return bFree;
    };
    int judged = 0;
    bool bRegistryFree = true;
    eventtest::g_compare = [&](const SWEvent& existing, uint64_t ulParam) {
        ++judged;
        // Once one judgement has found a mutex held, the result stays false, whatever later ones
        // find.
        bRegistryFree = bRegistryFree && isFree(m_pMain->hHWListMutex) && isFree(hListMutex);
        return existing.ulParam == ulParam ? COMPARE_MATCH_NOTIFY : COMPARE_NO_MATCH;
    };
    QD_STATUS status = QD_SUCCESS;
    EXPECT_EQ(Register(m_pMouse, Record(m_pMouse, kButton, 7, kExclusive, kOtherClient), &status),
              QD_INVALID_HANDLE_VALUE);
    EXPECT_EQ(status, QD_EXCLUSIVE_CONFLICT);
    EXPECT_NE(Register(m_pMouse, Record(m_pMouse, kButton, 8, kExclusive, kOtherClient)),
              QD_INVALID_HANDLE_VALUE);
    // Each of the two attempts is compared with the one exclusive registration in the list: 7
    // against 7 conflicts, 8 against 7 does not. The refused attempt left nothing behind that the
    // second would have to be judged against.
    EXPECT_EQ(judged, 2);
    EXPECT_TRUE(bRegistryFree) << "a handler ran under a registry mutex";
}

// The judgement and the placement of an exclusive registration are one step
// for the others: of rivals registering at once, one gets through.
TEST_F(Registry, OfExclusiveRivalsAtOnceOneGetsThrough)
{
    constexpr int kThreads = 6;
    constexpr int kRounds = 20;
    // With the hardware event already there, the rivals meet in its list and do not also compete
    // to create it.
    Register(m_pMouse, Record(m_pMouse, kButton, 0)); // the hardware event exists
    for (int round = 0; round < kRounds; ++round) {
        // The winner of each round stays registered, so each round needs a parameter of its own,
        // 100 to 119; otherwise the later rounds would have no winner at all.
        const uint32_t ulParam = 100 + static_cast<uint32_t>(round);
        // A starting gate: each thread counts itself down and then spins until the count is 0, so
        // that the six calls fall as close together as possible.
        std::atomic<int> waiting{kThreads};
        // Sized up front, with one element per thread, so the threads write without a lock. The
        // main thread reads only after the joins.
        std::vector<QD_STATUS> statuses(kThreads, QD_SUCCESS);
        std::vector<std::thread> threads;
        threads.reserve(kThreads);
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                // A client for each rival keeps them from being duplicates of each other, which
                // leaves the exclusive conflict as the reason for a refusal.
                QD_REG_INFO record = Record(m_pMouse, kButton, ulParam, kExclusive, kOtherClient + 1 + t);
                uint32_t ulSize = 0;
                --waiting;
                while (waiting.load() > 0)
                    std::this_thread::yield();
                // Called directly because the fixture's Register() stores into m_last, which the
                // threads would share.
                statuses[t] = DeviceRegisterEvent(m_pMouse, &record, &ulSize, 0);
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        // With six rivals, one success and five conflicts. Two successes would mean that a rival
        // was judged before the other's entry was in the list.
        EXPECT_EQ(std::count(statuses.begin(), statuses.end(), QD_SUCCESS), 1) << "round " << round;
        EXPECT_EQ(std::count(statuses.begin(), statuses.end(), QD_EXCLUSIVE_CONFLICT), kThreads - 1)
            << "round " << round;
    }
}

// The handler is required even where nothing would be compared: the record is not exclusive and
// the list is empty, and it is refused all the same.
TEST_F(Registry, ATypeWithoutCompareHandlerCannotBeRegistered)
{
    m_gbl.DeviceTypeApi[QD_DEVICETYPE_MOUSE].CompareEvent = nullptr;
    QD_STATUS status = QD_SUCCESS;
    EXPECT_EQ(Register(m_pMouse, Record(m_pMouse, kButton), &status), QD_INVALID_HANDLE_VALUE);
    EXPECT_EQ(status, QD_INTERNAL_ERROR);
    EXPECT_EQ(UsedSoftwareSlots(), 0u);
}

TEST_F(Registry, AnExistingExclusiveOfAnotherClassIsJudgedWithinTheHandlerTable)
{
    // A registration whose class lies beyond the handler rows cannot be judged:
    // it is never taken for a conflict, and nothing reads past the table.
    int calls = 0;
    // This handler would call anything a match, so a single call to it for the altered entry would
    // turn the registration below into a conflict.
    eventtest::g_compare = [&](const SWEvent&, uint64_t) {
        ++calls;
        return COMPARE_MATCH_NOTIFY;
    };
    Register(m_pMouse, Record(m_pMouse, kButton, 1, kExclusive));
    // HardwareEvents() returns the address of the Event member; the cast back to the node holds
    // only as long as Event is the first member of tHWEventNode.
    auto* pNode = reinterpret_cast<tHWEventNode*>(HardwareEvents(m_pMouse)[0]);
    // Alters the stored entry in place, since a registration of such a type could not be made
    // through the front door: no provider lists it.
    pNode->Event.pSWEventList->pHead->Event.EventType = 0x7F000000;
    EXPECT_NE(Register(m_pMouse, Record(m_pMouse, kButton, 1, kExclusive, kOtherClient)),
              QD_INVALID_HANDLE_VALUE);
    EXPECT_EQ(calls, 0);
    // The real type goes back in before TearDown unregisters what is left on the device.
    pNode->Event.pSWEventList->pHead->Event.EventType = kButton;
}

// ---- Failures leave nothing behind -----------------------------------------------------------

TEST_F(Registry, TheLastProvidersAnswerDecidesAndAFailureIsRolledBack)
{
    const QD_HANDLE hKept = Register(m_pMouse, Record(m_pMouse, kButton, 1));
    // Both providers are asked even though the first one fails, and the second one's success
    // overwrites that answer, so the registration stands.
    FakeProviders::Get().SetRegisterStatus(kFirstSlot, QD_HARDWARE_ERROR);
    EXPECT_NE(Register(m_pMouse, Record(m_pMouse, kButton, 2)), QD_INVALID_HANDLE_VALUE)
        << "the second provider answered last";

    FakeProviders::Get().SetRegisterStatus(kFirstSlot, QD_SUCCESS);
    FakeProviders::Get().SetRegisterStatus(kSecondSlot, QD_DEVICE_NOT_CAPABLE);
    FakeProviders::Get().ClearCalls();
    QD_STATUS status = QD_SUCCESS;
    EXPECT_EQ(Register(m_pMouse, Record(m_pMouse, kButton, 3), &status), QD_INVALID_HANDLE_VALUE);
    EXPECT_EQ(status, QD_DEVICE_NOT_CAPABLE);
    EXPECT_EQ(m_last.hEventHandle, QD_INVALID_HANDLE_VALUE);
    const std::vector<SWEvent> list = Registrations(HardwareEvents(m_pMouse)[0]);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].hSWEvent, hKept);
    EXPECT_EQ(UsedSoftwareSlots(), 2u);
    // Told of the new list, and then again of the list without it.
    const std::vector<eventtest::ProviderCall> calls = FakeProviders::Get().Calls();
    // Slots 1 and 2 are told of three registrations, then of two after the failed one has been
    // taken out. The rollback uses RegisterEvent because the list is not empty, so the providers
    // end up with the list as it was before.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].ulRegistrations, 3u);
    EXPECT_EQ(calls[3].kind, Told::Register);
    EXPECT_EQ(calls[3].ulRegistrations, 2u);
}

// Here the rollback empties the list, so both providers get UnregisterEvent instead of a refresh,
// including the one that failed. The hardware event stays without registrations, as it does after
// an ordinary last unregistering.
TEST_F(Registry, AFailedFirstRegistrationUnregistersItsProvidersAndKeepsTheHardwareEvent)
{
    FakeProviders::Get().SetRegisterStatus(kSecondSlot, QD_HARDWARE_ERROR);
    EXPECT_EQ(Register(m_pMouse, Record(m_pMouse, kButton)), QD_INVALID_HANDLE_VALUE);
    EXPECT_EQ(FakeProviders::Get().Count(Told::Unregister, kFirstSlot), 1u);
    EXPECT_EQ(FakeProviders::Get().Count(Told::Unregister, kSecondSlot), 1u);
    ASSERT_EQ(HardwareEvents(m_pMouse).size(), 1u);
    EXPECT_TRUE(Registrations(HardwareEvents(m_pMouse)[0]).empty());
}

TEST_F(Registry, AnEventThatNoStartedProviderListsIsInvalid)
{
    tDevice* pMouse = Device(QD_DEVICETYPE_MOUSE, {kFirstSlot}, {kButton});
    // The slot still holds the device and lists the button event; only its started bit is taken
    // away, which shows that listing an event is not enough.
    pMouse->UMDstarted &= ~UMD_BIT(kFirstSlot);
    const struct
    {
        tDevice* pDevice;
        QD_EVENT_TYPE EventType;
    } cases[] = {{m_pMouse, QD_EVENT_MOUSE_MOVE}, {pMouse, kButton}};
    for (const auto& c : cases) {
        QD_STATUS status = QD_SUCCESS;
        EXPECT_EQ(Register(c.pDevice, Record(c.pDevice, c.EventType), &status), QD_INVALID_HANDLE_VALUE);
        EXPECT_EQ(status, QD_INVALID_EVENT);
        // The refusal comes before a hardware event is created, so there is not even an empty one
        // left.
        EXPECT_TRUE(HardwareEvents(c.pDevice).empty());
    }
}

// The two functions answer differently: registering reports an internal error, unregistering an
// invalid parameter. The null device in the unregister calls is not what is refused, since the
// fixture's Unregister() passes one too and succeeds.
TEST_F(Registry, NullArgumentsAreRefused)
{
    QD_REG_INFO record = Record(m_pMouse, kButton);
    uint32_t ulSize = 0;
    QD_HANDLE hEvent = 0;
    EXPECT_EQ(DeviceRegisterEvent(nullptr, &record, &ulSize, 0), QD_INTERNAL_ERROR);
    EXPECT_EQ(DeviceRegisterEvent(m_pMouse, nullptr, &ulSize, 0), QD_INTERNAL_ERROR);
    EXPECT_EQ(DeviceRegisterEvent(m_pMouse, &record, nullptr, 0), QD_INTERNAL_ERROR);
    EXPECT_EQ(DeviceUnregisterEvent(nullptr, nullptr, &ulSize, 0), QD_INVALID_PARAMETER);
    EXPECT_EQ(DeviceUnregisterEvent(nullptr, &hEvent, nullptr, 0), QD_INVALID_PARAMETER);
    EXPECT_EQ(UsedSoftwareSlots(), 0u);
}

// ---- Tables --------------------------------------------------------------------------------

TEST_F(Registry, TheThousandAndFirstRegistrationOverflowsAndLeavesNothing)
{
    std::vector<QD_HANDLE> handles;
    // The parameters differ and sharing is allowed, so all of these fill the software table while
    // using a single hardware event.
    for (uint32_t i = 0; i < kSoftwareEventSlots; ++i)
        handles.push_back(Register(m_pMouse, Record(m_pMouse, kButton, i)));
    EXPECT_EQ(std::set<QD_HANDLE>(handles.begin(), handles.end()).count(QD_INVALID_HANDLE_VALUE), 0u);
    FakeProviders::Get().ClearCalls();

    QD_STATUS status = QD_SUCCESS;
    EXPECT_EQ(Register(m_pMouse, Record(m_pMouse, kButton, 5000), &status), QD_INVALID_HANDLE_VALUE);
    EXPECT_EQ(status, QD_LIST_OVERFLOW);
    EXPECT_EQ(Registrations(HardwareEvents(m_pMouse)[0]).size(), kSoftwareEventSlots);
    // The lack of a slot is found before a provider is told, so there is nothing to take back from
    // them.
    EXPECT_TRUE(FakeProviders::Get().Calls().empty());

    // One freed slot is enough for the registration that was refused just before.
    EXPECT_EQ(Unregister(handles[500]), QD_SUCCESS);
    EXPECT_NE(Register(m_pMouse, Record(m_pMouse, kButton, 5000)), QD_INVALID_HANDLE_VALUE);
}

TEST_F(Registry, HardwareEventsBeyondTheSharedTableHaveWorkingHandles)
{
    // With sharing refused, each registration needs a hardware event of its own, so the loop fills
    // the hardware table along with the software one.
    FakeProviders::Get().SetShare(kFirstSlot, false);
    std::vector<QD_HANDLE> registrations;
    for (uint32_t i = 0; i < kHardwareEventSlots; ++i)
        registrations.push_back(Register(m_pMouse, Record(m_pMouse, kButton, i)));
    const std::vector<HWEvent*> hardware = HardwareEvents(m_pMouse);
    ASSERT_EQ(hardware.size(), kHardwareEventSlots);

    // The 150th is beyond the 100 slots of the main-process block.
    HWEvent* pLocked = GetAndLockHardwareEventFromHandle(hardware[149]->EventHandle);
    EXPECT_EQ(pLocked, hardware[149]);
    if (pLocked != nullptr)
        ReleaseRemoveLock(&pLocked->Lock);
    EXPECT_EQ(Unregister(registrations[149]), QD_SUCCESS);
    EXPECT_EQ(Unregister(registrations[999]), QD_SUCCESS);

    // Every hardware slot is taken (empty hardware events stay): the next
    // need fails and leaves nothing.
    QD_STATUS status = QD_SUCCESS;
    // The two unregistered entries have freed software slots, so it is the hardware table that
    // overflows here. Their emptied hardware events do not help, because the first slot refuses to
    // share those as well.
    EXPECT_EQ(Register(m_pMouse, Record(m_pMouse, kButton, 5000), &status), QD_INVALID_HANDLE_VALUE);
    EXPECT_EQ(status, QD_LIST_OVERFLOW);
    EXPECT_EQ(HardwareEvents(m_pMouse).size(), kHardwareEventSlots);
    // All registrations minus the two ended above: the failed attempt gave back the software slot
    // it may have taken.
    EXPECT_EQ(UsedSoftwareSlots(), kHardwareEventSlots - 2);
}

TEST_F(Registry, AHandleNamesOneRecordOnlyWhateverItsGeneration)
{
    // Generation 0x8000 makes the handle negative as a 64-bit value.
    m_pMain->ulHandleGeneration = 0x7FFF;
    // A handle keeps the generation in its upper 16 bits and the slot in the lower 16. From 0x8000
    // on, bit 31 is set, and widening to 64 bits copies it through the upper half, which therefore
    // reads 0xFFFFFFFF.
    const QD_HANDLE hNegative = Register(m_pMouse, Record(m_pMouse, kButton, 1));
    EXPECT_LT(hNegative, 0);
    EXPECT_EQ(static_cast<uint64_t>(hNegative) >> 32, 0xFFFFFFFFu);
    // The counter skips 0 when it wraps.
    m_pMain->ulHandleGeneration = 0xFFFFFFFF;
    // The hardware event exists by now, so this draws one generation: 0xFFFFFFFF plus 1 wraps to
    // 0, which is skipped, and 1 is used.
    const QD_HANDLE hWrapped = Register(m_pMouse, Record(m_pMouse, kButton, 2));
    EXPECT_EQ(m_pMain->ulHandleGeneration, 1u);
    EXPECT_EQ(static_cast<uint32_t>(hWrapped) >> 16, 1u);

    EXPECT_EQ(Unregister(hNegative), QD_SUCCESS);
    // The freed slot is taken again: the old handle still names nothing.
    const QD_HANDLE hReused = Register(m_pMouse, Record(m_pMouse, kButton, 3));
    // The slot is the same, so the generation alone tells the old handle from the new one.
    EXPECT_EQ(EventHandleSlot(hReused), EventHandleSlot(hNegative));
    EXPECT_EQ(Unregister(hNegative), QD_INVALID_HANDLE);
    // Flips the lowest generation bit, 1 to 0, and leaves the slot as it is: a live slot with the
    // wrong generation must not be found.
    EXPECT_EQ(Unregister(hWrapped ^ 0x10000), QD_INVALID_HANDLE) << "a made-up generation";
    // The lower half, 0x03E8, is slot 1000; it has to be rejected by its range before the table is
    // read.
    EXPECT_EQ(Unregister(0x7FFF03E8), QD_INVALID_HANDLE) << "a slot beyond the table";
    EXPECT_EQ(Unregister(hReused), QD_SUCCESS);
    EXPECT_EQ(Unregister(hWrapped), QD_SUCCESS);
}

// ---- Requests from clients ------------------------------------------------------------------

// A request block as it comes from a client's pipe.
struct RequestBlock
{
    // EventRunRequest is given the header alone and finds the parameter right behind it, so
    // abParam must directly follow. It is raw bytes, sized for the larger of the two requests, and
    // is filled and read with memcpy.
    IOFctData header;
    BYTE abParam[sizeof(QD_REG_INFO)];
};

TEST_F(Registry, ARequestRegistersForItsSenderOnItsDevice)
{
    tDevice* pOther = Device(QD_DEVICETYPE_MOUSE, {kFirstSlot}, {kButton});
    RequestBlock block = {};
    // The record names the other mouse and client 0, while the request comes in for m_pMouse from
    // kOtherClient. What the request came with must win over what the record claims.
    QD_REG_INFO record = Record(pOther, kButton, 1, 0, 0);
    record.Client = 0; // as the library's export never sends it: "me, the main process"
    std::memcpy(block.abParam, &record, sizeof(record));
    block.header.InSize = sizeof(record);

    EventRunRequest(m_pMouse, QD_REGISTER_EVENT, kOtherClient, &block.header);
    ASSERT_EQ(block.header.Status, QD_SUCCESS);
    EXPECT_EQ(block.header.OutSize, sizeof(QD_REG_INFO));
    QD_REG_INFO answer = {};
    // The answer overwrites the request in the same bytes, with the handle, client and device that
    // were really used.
    std::memcpy(&answer, block.abParam, sizeof(answer));
    EXPECT_NE(answer.hEventHandle, QD_INVALID_HANDLE_VALUE);
    EXPECT_EQ(answer.Client, kOtherClient);
    EXPECT_EQ(answer.DUID, m_pMouse->DUID);
    ASSERT_EQ(HardwareEvents(m_pMouse).size(), 1u);
    EXPECT_EQ(Registrations(HardwareEvents(m_pMouse)[0])[0].Client, kOtherClient);
    EXPECT_TRUE(HardwareEvents(pOther).empty());

    // Any client may end it: the handle is the request's whole parameter.
    RequestBlock unregister = {};
    std::memcpy(unregister.abParam, &answer.hEventHandle, sizeof(QD_HANDLE));
    unregister.header.InSize = sizeof(QD_HANDLE);
    // Sent by a different client and through a different device than the registration's, and still
    // it succeeds: the handle alone decides what is ended.
    EventRunRequest(pOther, QD_UNREGISTER_EVENT, kOwnClient, &unregister.header);
    EXPECT_EQ(unregister.header.Status, QD_SUCCESS);
    EXPECT_EQ(unregister.header.OutSize, 0u);
}

// The block holds a complete, valid record each time, so the refusal comes from InSize or the
// function code, not from the content. A size of 4 is too short for a handle of 8 bytes, and
// QD_GET_MOUSE_SPEED is no event request.
TEST_F(Registry, ARequestOfTheWrongSizeIsRefused)
{
    const struct
    {
        QD_FUNCTION Function;
        uint32_t ulInSize;
        QD_STATUS expected;
    } cases[] = {
        {QD_REGISTER_EVENT, sizeof(QD_REG_INFO) - 8, QD_INVALID_SIZE},
        {QD_REGISTER_EVENT, 0, QD_INVALID_SIZE},
        {QD_UNREGISTER_EVENT, 4, QD_INVALID_SIZE},
        {QD_GET_MOUSE_SPEED, 8, QD_INVALID_FUNCTION},
    };
    for (const auto& c : cases) {
        RequestBlock block = {};
        QD_REG_INFO record = Record(m_pMouse, kButton);
        std::memcpy(block.abParam, &record, sizeof(record));
        block.header.InSize = c.ulInSize;
        // A value that cannot be the result, so that the 0 expected below proves the field was
        // written on refusal too.
        block.header.OutSize = 77;
        EventRunRequest(m_pMouse, c.Function, kOwnClient, &block.header);
        EXPECT_EQ(block.header.Status, c.expected) << c.Function << " " << c.ulInSize;
        EXPECT_EQ(block.header.OutSize, 0u);
    }
    EXPECT_EQ(UsedSoftwareSlots(), 0u);
}

TEST_F(Registry, TheMainProcessRegistersAndUnregistersThroughTheExportsInProcess)
{
    // The exports look at shared state that the direct calls above do not need: an initialized
    // client, this process as the main process, and a global device, which has to exist under
    // GlobalDUID.
    m_ownShare.bClientInitialized = TRUE;
    m_pShare->dwMainProcessId = GetCurrentProcessId();
    m_pShare->GlobalDUID = Device(QD_DEVICETYPE_GLOBAL, {UMD_DEVICE_MGR}, {})->DUID;

    QD_REG_INFO record = Record(m_pMouse, kButton, 1);
    record.Client = kOtherClient; // the library's field: the export names the caller
    const QD_HANDLE hEvent = QD_RegisterEvent(&record);
    ASSERT_NE(hEvent, QD_INVALID_HANDLE_VALUE);
    EXPECT_EQ(record.Status, QD_SUCCESS);
    EXPECT_EQ(record.hEventHandle, hEvent);
    // The client set in the record is ignored; the stored registration carries the caller's own
    // position, ThisPos.
    EXPECT_EQ(Registrations(HardwareEvents(m_pMouse)[0])[0].Client, kOwnClient);

    EXPECT_EQ(QD_UnregisterEvent(hEvent), QD_SUCCESS);
    EXPECT_EQ(QD_UnregisterEvent(hEvent), QD_INVALID_HANDLE);
    EXPECT_EQ(UsedSoftwareSlots(), 0u);
}

// ---- Concurrency ---------------------------------------------------------------------------

TEST_F(Registry, RegistrationsAtOnceShareOneHardwareEventAndGetDistinctHandles)
{
    constexpr int kThreads = 4;
    constexpr int kEach = 40;
    // Full size from the start, so no thread makes the vector grow, and each writes its own range:
    // thread t the elements t * 40 to t * 40 + 39. The invalid value marks whatever is never
    // filled in.
    std::vector<QD_HANDLE> handles(kThreads * kEach, QD_INVALID_HANDLE_VALUE);
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                QD_REG_INFO record = Record(m_pMouse, kButton, static_cast<uint32_t>(t * kEach + i));
                uint32_t ulSize = 0;
                // Not through Register(), whose m_last all the threads would write.
                DeviceRegisterEvent(m_pMouse, &record, &ulSize, 0);
                handles[t * kEach + i] = record.hEventHandle;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    const std::set<QD_HANDLE> distinct(handles.begin(), handles.end());
    EXPECT_EQ(distinct.size(), handles.size());
    EXPECT_EQ(distinct.count(QD_INVALID_HANDLE_VALUE), 0u);
    // No hardware event exists beforehand, so the threads also compete to create it. Finding one
    // and creating one must be a single step for the others, or two threads could each add their
    // own.
    ASSERT_EQ(HardwareEvents(m_pMouse).size(), 1u);
    // All 160 registrations are linked in, so none was lost while the threads were adding to the
    // same list.
    EXPECT_EQ(Registrations(HardwareEvents(m_pMouse)[0]).size(), handles.size());
}

} // namespace

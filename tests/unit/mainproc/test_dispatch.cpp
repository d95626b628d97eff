// The walk over a hardware event's registrations: which matching
// registrations are delivered, how, and what the plug-in is told about
// passing the input on.
#include "test_dispatch_fixture.h"

#include <map>

#include "DispatchInternal.h"

using namespace dispatchtest;

namespace {

constexpr uint32_t kPost = QD_EVENT_FLAG_POST_MESSAGE;
constexpr uint32_t kExclusive = QD_EVENT_FLAG_EXCLUSIVE;
constexpr uint32_t kForward = QD_EVENT_FLAG_FORWARD;
constexpr uint32_t kDefault = QD_EVENT_FLAG_DEFAULT;
constexpr auto kNoMatch = COMPARE_NO_MATCH;
constexpr auto kSilent = COMPARE_MATCH_SILENT;
constexpr auto kNotify = COMPARE_MATCH_NOTIFY;
// An answer that no handler may give.
constexpr auto kBadAnswer = static_cast<COMPARE_RESULT>(3);

// One registration of a case, in registration order; its id is its place
// (1, 2, ...).
struct Reg
{
    COMPARE_RESULT answer;
    uint32_t dwFlags;
    bool bMuted = false;   // its enabled bit cleared
    bool bLeaving = false; // its client is leaving
};

struct WalkCase
{
    const char* pszName;
    std::vector<Reg> regs;
    std::vector<LPARAM> delivered;
    BOOL bForward;
};

class DispatchWalk : public DispatchFixture
{
  protected:
    // Registers the case's registrations, each answering the handler as the
    // case says, dispatches once and gives the ids of the posts.
    std::vector<LPARAM> Run(const WalkCase& c, BOOL* pbForward)
    {
        tDevice* pMouse = Mouse();
        TestClient& client = AddClient();
        TestClient& leaving = AddClient();
        leaving.Record()->bUnloading = TRUE;
        std::map<LPARAM, COMPARE_RESULT> answers;
        for (size_t i = 0; i < c.regs.size(); ++i) {
            const Reg& reg = c.regs[i];
            const LPARAM id = static_cast<LPARAM>(i + 1);
            answers[id] = reg.answer;
            RegisterFor(pMouse, reg.bLeaving ? leaving : client, reg.dwFlags, id, static_cast<uint32_t>(id));
        }
        for (tSWEventNode* pNode = ButtonEvent(pMouse)->pSWEventList->pHead; pNode; pNode = pNode->pNext) {
            if (c.regs[static_cast<size_t>(pNode->Event.lParam - 1)].bMuted)
                pNode->Event.dwFlags &= ~static_cast<uint32_t>(QD_EVENT_FLAG_ENABLED);
        }
        eventtest::g_compare = [answers](const SWEvent& registration, uint64_t) {
            return answers.at(registration.lParam);
        };
        *pbForward = Dispatch(pMouse, 0x77);
        EXPECT_EQ(client.Available(), 0u) << "posted registrations write nothing to the pipe";
        return Ids(TakePosted());
    }
};

TEST_F(DispatchWalk, MatchesAreDeliveredByTheRulesOfTheirFlags)
{
    const WalkCase cases[] = {
        {"nothing matches", {{kNoMatch, kPost}, {kNoMatch, kPost}}, {}, TRUE},
        {"every match is delivered", {{kNotify, kPost}, {kNotify, kPost}}, {1, 2}, FALSE},
        {"forward holds when every match forwards",
         {{kNotify, kPost | kForward}, {kSilent, kForward}},
         {1},
         TRUE},
        {"a silent match clears forward", {{kNotify, kPost | kForward}, {kSilent, 0}}, {1}, FALSE},
        {"a delivered exclusive ends the walk",
         {{kNotify, kPost | kExclusive}, {kNotify, kPost}},
         {1},
         FALSE},
        {"a silent exclusive ends the walk", {{kSilent, kPost | kExclusive}, {kNotify, kPost}}, {}, FALSE},
        {"a disabled exclusive does not",
         {{kNotify, kPost | kExclusive, true}, {kNotify, kPost}},
         {2},
         FALSE},
        {"an exclusive of a leaving client does not",
         {{kNotify, kPost | kExclusive, false, true}, {kNotify, kPost}},
         {2},
         FALSE},
        {"an exclusive that asks for no delivery ends it",
         {{kNotify, kExclusive}, {kNotify, kPost}},
         {},
         FALSE},
        {"a default alone is delivered", {{kNotify, kPost | kDefault}}, {1}, FALSE},
        {"a default yields to an ordinary one", {{kNotify, kPost | kDefault}, {kNotify, kPost}}, {2}, FALSE},
        {"of defaults only the last is delivered",
         {{kNotify, kPost | kDefault}, {kNotify, kPost | kDefault}, {kNotify, kPost | kDefault}},
         {3},
         FALSE},
        {"a default yields to one that does not match",
         {{kNotify, kPost | kDefault}, {kNoMatch, kPost}},
         {},
         FALSE},
        {"an answer out of range delivers nothing",
         {{kBadAnswer, kPost}, {kNotify, kPost | kForward}},
         {2},
         FALSE},
    };
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        TearDown();
        SetUp();
        BOOL bForward = -1;
        EXPECT_EQ(Run(c, &bForward), c.delivered);
        EXPECT_EQ(bForward, c.bForward);
    }
}

TEST_F(DispatchWalk, AnEventClassWithoutAHandlerRowIsSkipped)
{
    tDevice* pMouse = Mouse();
    TestClient& client = AddClient();
    RegisterFor(pMouse, client, kPost, 1);
    HWEvent* pHWEvent = ButtonEvent(pMouse);
    SWEvent stray = pHWEvent->pSWEventList->pHead->Event;
    stray.EventType = 0xFF000001; // no device type has this row
    stray.lParam = 2;
    {
        CriticalRegionGuard registry(m_pMain->hHWListMutex);
        CriticalRegionGuard list(pHWEvent->hEventListMutex);
        ASSERT_NE(SWEventListAdd(pHWEvent->pSWEventList, &stray, TRUE), nullptr);
    }
    EXPECT_FALSE(Dispatch(pMouse));
    EXPECT_EQ(Ids(TakePosted()), (std::vector<LPARAM>{1}));
    CriticalRegionGuard registry(m_pMain->hHWListMutex);
    CriticalRegionGuard list(pHWEvent->hEventListMutex);
    EXPECT_TRUE(SWEventListRemove(pHWEvent->pSWEventList, pHWEvent->pSWEventList->pHead));
}

TEST_F(DispatchWalk, BadArgumentsDeliverNothing)
{
    tDevice* pMouse = Mouse();
    RegisterFor(pMouse, AddClient(), kPost, 1);
    EXPECT_FALSE(DeviceDispatchEvent(nullptr, ButtonEvent(pMouse), 0, nullptr, 0));
    EXPECT_FALSE(DeviceDispatchEvent(pMouse, nullptr, 0, nullptr, 0));
    m_gbl.DeviceTypeApi[QD_DEVICETYPE_MOUSE].CompareEvent = nullptr;
    EXPECT_FALSE(Dispatch(pMouse));
    EXPECT_TRUE(TakePosted().empty());
}

// ---- how a match is delivered ------------------------------------------------------------------

class DispatchDelivery : public DispatchFixture
{
};

TEST_F(DispatchDelivery, TheRecordCarriesTheEventTheRegistrationAndTheExtraBytes)
{
    tDevice* pMouse = Mouse();
    TestClient& client = AddClient();
    const QD_HANDLE hEvent = RegisterFor(pMouse, client, QD_EVENT_FLAG_CALLBACK, 7, 0x00010005);
    const SWEvent stored = ButtonEvent(pMouse)->pSWEventList->pHead->Event;
    std::vector<uint8_t> extra(600);
    for (size_t i = 0; i < extra.size(); ++i)
        extra[i] = static_cast<uint8_t>(i * 7);

    struct Case
    {
        void* pExtra;
        uint32_t cbExtra;
        uint32_t cbExpected; // extra bytes on the pipe
    };
    const Case cases[] = {
        {extra.data(), 600, 600}, {extra.data(), 0, 0}, {nullptr, 10, 0}, {extra.data(), 3, 3}};
    uint32_t ulSequence = 0;
    LONG lWritten = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cbExtra);
        EXPECT_FALSE(Dispatch(pMouse, 0x1122334455ull, c.pExtra, c.cbExtra));
        const std::vector<Received> records = client.ReadRecords();
        ASSERT_EQ(records.size(), 1u);
        const tNotifyMessage& header = records[0].header;
        EXPECT_EQ(header.ulSize, sizeof(tNotifyMessage) + c.cbExpected);
        EXPECT_EQ(header.ulSequence, ulSequence++);
        EXPECT_EQ(header.EventData.cbSize, sizeof(QD_EVENT_DATA));
        EXPECT_EQ(header.EventData.EventType, static_cast<QD_EVENT_TYPE>(QD_EVENT_MOUSE_BUTTON));
        EXPECT_EQ(header.EventData.DUID, pMouse->DUID);
        EXPECT_EQ(header.EventData.dwParam, 0x1122334455ull);
        EXPECT_EQ(header.EventData.pExtra, nullptr);
        EXPECT_EQ(header.EventData.ulExtraSize, 0u);
        EXPECT_EQ(std::memcmp(&header.Registration, &stored, sizeof(SWEvent)), 0);
        EXPECT_EQ(header.Registration.hSWEvent, hEvent);
        EXPECT_EQ(header.ulExtraSize, c.cbExpected);
        EXPECT_TRUE(std::equal(records[0].extra.begin(), records[0].extra.end(), extra.begin()));
        lWritten += static_cast<LONG>(header.ulSize);
        EXPECT_EQ(client.Share().lInPipeBytes, lWritten);
    }
    EXPECT_TRUE(TakePosted().empty());
}

TEST_F(DispatchDelivery, TheMainProcessPostsItselfExceptInTheService)
{
    struct Case
    {
        ULONG ulProcessType;
        uint32_t dwFlags;
        size_t ulPosts;
        size_t ulRecords;
    };
    const Case cases[] = {
        {PROCESS_MAIN, kPost, 1, 0},
        {PROCESS_MAIN, kPost | QD_EVENT_FLAG_CALLBACK, 1, 1},
        {PROCESS_MAIN, QD_EVENT_FLAG_SEND_MESSAGE, 0, 1},
        {PROCESS_MAIN, 0, 0, 0},
        {PROCESS_SERVICE, kPost, 0, 1},
        {PROCESS_SERVICE, kPost | QD_EVENT_FLAG_SEND_MESSAGE, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ulProcessType << "/0x" << std::hex << c.dwFlags);
        TearDown();
        SetUp();
        m_gbl.ulProcessType = c.ulProcessType;
        tDevice* pMouse = Mouse();
        TestClient& client = AddClient();
        RegisterFor(pMouse, client, c.dwFlags, 3);
        Dispatch(pMouse, 0x42);
        const std::vector<Posted> posted = TakePosted();
        ASSERT_EQ(posted.size(), c.ulPosts);
        for (const Posted& post : posted) {
            EXPECT_EQ(post.uMsg, kEventMessage);
            EXPECT_EQ(post.wParam, 0x42u);
            EXPECT_EQ(post.lParam, 3);
        }
        EXPECT_EQ(client.ReadRecords().size(), c.ulRecords);
    }
}

TEST_F(DispatchDelivery, AClientThatEndedItsEventsOrIsLeavingGetsNothing)
{
    tDevice* pMouse = Mouse();
    TestClient& closed = AddClient();
    TestClient& leaving = AddClient();
    TestClient& served = AddClient();
    const uint32_t dwBoth = kPost | QD_EVENT_FLAG_CALLBACK;
    RegisterFor(pMouse, closed, dwBoth, 1);
    RegisterFor(pMouse, leaving, dwBoth, 2);
    RegisterFor(pMouse, served, dwBoth, 3);
    // Its last QD_Close ended its reader; the other has run its exit.
    CleanUpHandle(&closed.Share().hNotificationThread);
    leaving.Record()->bUnloading = TRUE;
    leaving.Record()->dwProcessId = 0;
    Dispatch(pMouse);
    EXPECT_EQ(Ids(TakePosted()), (std::vector<LPARAM>{3}));
    EXPECT_EQ(closed.Available(), 0u);
    EXPECT_EQ(leaving.Available(), 0u);
    EXPECT_EQ(Ids(served.ReadRecords()), (std::vector<LPARAM>{3}));
}

TEST_F(DispatchDelivery, ARegistrationNamingAPositionNoClientHoldsIsSkipped)
{
    tDevice* pMouse = Mouse();
    TestClient& gone = AddClient();
    TestClient& served = AddClient();
    RegisterFor(pMouse, gone, kPost | kExclusive, 1);
    RegisterFor(pMouse, served, kPost, 2);
    gone.Close(); // its record left the list without its registrations
    EXPECT_FALSE(Dispatch(pMouse));
    EXPECT_EQ(Ids(TakePosted()), (std::vector<LPARAM>{2}));
    // A slot taken again by another client has another position.
    TestClient& successor = AddClient();
    EXPECT_NE(successor.Pos(), gone.Pos());
    Dispatch(pMouse);
    EXPECT_EQ(Ids(TakePosted()), (std::vector<LPARAM>{2}));
    EXPECT_EQ(successor.Available(), 0u);
}

} // namespace

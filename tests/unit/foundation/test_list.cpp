// Positions and shared lists, in a page-file mapping laid out like the
// library's shared blocks: a header, two lists side by side (as the device
// and client lists of the main shared memory), and their storage areas.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ListMgr.h"
#include "test_list_block.h"
#include "test_trace_support.h"

namespace {

using testblock::SharedBlock;

struct DeviceData
{
    QD_POSITION Self;
    char szName[32];
};
struct ClientData
{
    DWORD dwProcessId;
    DWORD dwReserved;
    QD_POSITION Self;
};

constexpr ULONG kDeviceSlots = 4;
constexpr ULONG kClientSlots = 3;
constexpr ULONG kDeviceItemSize = LIST_ITEM_HEADER_SIZE + sizeof(DeviceData);
constexpr ULONG kClientItemSize = LIST_ITEM_HEADER_SIZE + sizeof(ClientData);

struct TestBlock
{
    shareHeader Header;
    // Zero, like the words that follow the header of a real block: an "item"
    // at offset 0 would find its This field (offset 16) equal to position 0.
    BYTE abReserved[16];
    tList Devices;
    tList Clients;
    QD_POSITION ChildItem; // written by the second process
    BYTE DeviceStorage[kDeviceSlots * kDeviceItemSize];
    BYTE ClientStorage[kClientSlots * kClientItemSize];
};

void LayOut(TestBlock* pBlock)
{
    ListInit(pBlock, &pBlock->Devices, pBlock->DeviceStorage, sizeof(pBlock->DeviceStorage),
             sizeof(DeviceData), FALSE);
    ListInit(pBlock, &pBlock->Clients, pBlock->ClientStorage, sizeof(pBlock->ClientStorage),
             sizeof(ClientData), FALSE);
}

tListItem* Header(TestBlock* pBlock, QD_POSITION position)
{
    return static_cast<tListItem*>(PosToPtr(pBlock, position));
}

// The item data at a slot index of the device list.
BYTE* DeviceSlotData(TestBlock* pBlock, ULONG ulIndex)
{
    return pBlock->DeviceStorage + ulIndex * kDeviceItemSize + LIST_ITEM_HEADER_SIZE;
}

// The list holds exactly these positions, in this order, linked both ways,
// and both walks visit them in this order.
void ExpectChain(TestBlock* pBlock, tList* pList, const std::vector<QD_POSITION>& expected)
{
    ASSERT_EQ(ListGetCount(pList), expected.size());
    EXPECT_EQ(pList->First, expected.empty() ? QD_INVALID_POS : expected.front());
    EXPECT_EQ(pList->Last, expected.empty() ? QD_INVALID_POS : expected.back());
    for (size_t i = 0; i < expected.size(); i++) {
        const tListItem* pItem = Header(pBlock, expected[i]);
        EXPECT_EQ(pItem->This, expected[i]) << "item " << i;
        EXPECT_EQ(pItem->Previous, i == 0 ? QD_INVALID_POS : expected[i - 1]) << "item " << i;
        EXPECT_EQ(pItem->Next, i + 1 == expected.size() ? QD_INVALID_POS : expected[i + 1]) << "item " << i;
    }

    std::vector<void*> byMoveNext;
    for (QD_POSITION pos = ListGetFirstPosition(pList); pos != QD_INVALID_POS;)
        byMoveNext.push_back(ListGetAtMoveNext(pBlock, pList, &pos));
    std::vector<void*> byGetNext;
    QD_POSITION pos = QD_INVALID_POS;
    for (void* pData = ListGetFirst(pBlock, pList, &pos); pData; pData = ListGetNext(pBlock, pList, &pos))
        byGetNext.push_back(pData);
    std::vector<void*> wanted;
    wanted.reserve(expected.size());
    for (QD_POSITION each : expected)
        wanted.push_back(reinterpret_cast<BYTE*>(Header(pBlock, each)) + LIST_ITEM_HEADER_SIZE);
    EXPECT_EQ(byMoveNext, wanted);
    EXPECT_EQ(byGetNext, wanted);
}

class ListTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_NE(m_block.Base(), nullptr);
        LayOut(b);
    }

    QD_POSITION NewDevice(const char* pszName)
    {
        const QD_POSITION pos = ListCreate(b, &b->Devices);
        if (auto* pData = static_cast<DeviceData*>(ListGetAt(b, &b->Devices, pos))) {
            pData->Self = pos;
            strncpy(pData->szName, pszName, sizeof(pData->szName) - 1);
        }
        return pos;
    }

    std::vector<QD_POSITION> NewDevices(size_t count)
    {
        std::vector<QD_POSITION> positions;
        for (size_t i = 0; i < count; i++)
            positions.push_back(NewDevice("device"));
        return positions;
    }

    SharedBlock m_block{4096};
    TestBlock* b = m_block.At<TestBlock>(0);
};

TEST_F(ListTest, NewListIsEmptyWithEverySlotFree)
{
    EXPECT_EQ(ListGetCount(&b->Devices), 0u);
    EXPECT_EQ(b->Devices.ulMaxItems, kDeviceSlots);
    EXPECT_EQ(b->Devices.ulItemSize, kDeviceItemSize);
    QD_POSITION pos = 0;
    EXPECT_EQ(ListGetFirst(b, &b->Devices, &pos), nullptr);
    EXPECT_EQ(pos, QD_INVALID_POS);
    EXPECT_EQ(ListGetAtMoveNext(b, &b->Devices, &pos), nullptr);
    EXPECT_EQ(pos, QD_INVALID_POS);
    for (ULONG i = 0; i < kDeviceSlots; i++) {
        const auto* pSlot = reinterpret_cast<const tListItem*>(b->DeviceStorage + i * kDeviceItemSize);
        EXPECT_EQ(pSlot->This, QD_INVALID_POS);
        EXPECT_EQ(pSlot->Next, QD_INVALID_POS);
        EXPECT_EQ(pSlot->Previous, QD_INVALID_POS);
    }
    ExpectChain(b, &b->Devices, {});
}

TEST_F(ListTest, CreatedItemsAreLinkedAtTheTailAndFoundByPositionAndData)
{
    const std::vector<QD_POSITION> positions = NewDevices(3);
    ExpectChain(b, &b->Devices, positions);
    for (size_t i = 0; i < positions.size(); i++) {
        void* pData = ListGetAt(b, &b->Devices, positions[i]);
        EXPECT_EQ(pData, DeviceSlotData(b, static_cast<ULONG>(i)));
        EXPECT_TRUE(ListAssertPosition(b, &b->Devices, positions[i]));
        EXPECT_EQ(ListGetPos(b, &b->Devices, pData), positions[i]);
    }
    // The middle of an item's data is not the data of an item.
    EXPECT_EQ(ListGetPos(b, &b->Devices, DeviceSlotData(b, 0) + 8), QD_INVALID_POS);
}

TEST_F(ListTest, FullListRefusesAnItemUntilOneIsRemoved)
{
    std::vector<QD_POSITION> positions = NewDevices(kDeviceSlots);
    EXPECT_EQ(ListCreate(b, &b->Devices), QD_INVALID_POS);
    ExpectChain(b, &b->Devices, positions);

    ASSERT_TRUE(ListRemoveAt(b, &b->Devices, positions[1]));
    const QD_POSITION again = ListCreate(b, &b->Devices);
    ASSERT_NE(again, QD_INVALID_POS);
    positions.erase(positions.begin() + 1);
    positions.push_back(again);
    ExpectChain(b, &b->Devices, positions);
}

TEST_F(ListTest, RemovingAnyItemKeepsTheChainWhole)
{
    struct Case
    {
        size_t count;
        size_t removed;
    };
    for (const Case c : {Case{1, 0}, Case{3, 0}, Case{3, 1}, Case{3, 2}}) {
        SCOPED_TRACE(testing::Message() << c.removed << " of " << c.count);
        LayOut(b);
        std::vector<QD_POSITION> positions = NewDevices(c.count);
        ASSERT_TRUE(ListRemoveAt(b, &b->Devices, positions[c.removed]));
        EXPECT_EQ(Header(b, positions[c.removed])->This, QD_INVALID_POS);
        positions.erase(positions.begin() + static_cast<long>(c.removed));
        ExpectChain(b, &b->Devices, positions);
    }
}

TEST_F(ListTest, FreedSlotsAreTakenAgainInCircularOrder)
{
    const std::vector<QD_POSITION> first = NewDevices(3); // slots 0, 1, 2
    ASSERT_TRUE(ListRemoveAt(b, &b->Devices, first[0]));
    ASSERT_TRUE(ListRemoveAt(b, &b->Devices, first[1]));
    // The search starts after the slot taken last: slot 3, then wraps to 0
    // and 1, so the slot freed last is not the first one taken again.
    const QD_POSITION d = NewDevice("d");
    const QD_POSITION e = NewDevice("e");
    const QD_POSITION f = NewDevice("f");
    EXPECT_EQ(ListGetAt(b, &b->Devices, d), DeviceSlotData(b, 3));
    EXPECT_EQ(ListGetAt(b, &b->Devices, e), DeviceSlotData(b, 0));
    EXPECT_EQ(ListGetAt(b, &b->Devices, f), DeviceSlotData(b, 1));
    ExpectChain(b, &b->Devices, {first[2], d, e, f});
}

TEST_F(ListTest, StalePositionIsRefusedAndChangesNothing)
{
    const std::vector<QD_POSITION> positions = NewDevices(3);
    const QD_POSITION stale = positions[1];
    ASSERT_TRUE(ListRemoveAt(b, &b->Devices, stale));
    const std::vector<QD_POSITION> left = {positions[0], positions[2]};

    auto expectRefused = [&]() {
        EXPECT_FALSE(ListAssertPosition(b, &b->Devices, stale));
        EXPECT_EQ(ListGetAt(b, &b->Devices, stale), nullptr);
        EXPECT_FALSE(ListRemoveAt(b, &b->Devices, stale));
        EXPECT_FALSE(ListSwap(b, &b->Devices, positions[0], stale));
        QD_POSITION walk = stale;
        EXPECT_EQ(ListGetAtMoveNext(b, &b->Devices, &walk), nullptr);
        EXPECT_EQ(walk, QD_INVALID_POS) << "a walk must end on a position that is not live";
    };
    // While the slot is free.
    expectRefused();
    ExpectChain(b, &b->Devices, left);

    // Once the slot is taken again, under a new position.
    const QD_POSITION d = NewDevice("d"); // slot 3
    const QD_POSITION e = NewDevice("e"); // the stale position's slot
    ASSERT_EQ(PosToPtr(b, e), PosToPtr(b, stale));
    EXPECT_NE(e, stale);
    expectRefused();
    EXPECT_EQ(ListGetAt(b, &b->Devices, e), DeviceSlotData(b, 1));
    ExpectChain(b, &b->Devices, {positions[0], positions[2], d, e});
}

TEST_F(ListTest, OnlyLivePositionsOfThisListAreAccepted)
{
    const QD_POSITION device = NewDevice("device");
    const QD_POSITION client = ListCreate(b, &b->Clients);
    ASSERT_NE(client, QD_INVALID_POS);
    const QD_POSITION sequence = device & ~static_cast<QD_POSITION>(POS_OFFSET_MASK);
    const auto offsetOf = [&](const void* p) {
        return static_cast<QD_POSITION>(static_cast<const BYTE*>(p) - m_block.Base());
    };

    struct Case
    {
        const char* what;
        QD_POSITION position;
    };
    const Case cases[] = {
        {"position 0, the block header", 0},
        {"a live position of the client list", client},
        {"the device position plus one byte", device + 1},
        {"the device's data instead of its header", device + LIST_ITEM_HEADER_SIZE},
        {"the list header itself", sequence | offsetOf(&b->Devices)},
        {"the first byte past the storage", sequence | offsetOf(b->DeviceStorage + sizeof(b->DeviceStorage))},
        {"an offset past the block size", sequence | 0x2000},
        {"the device position with high bits set", device | (1ull << 32)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(ListAssertPosition(b, &b->Devices, c.position));
        EXPECT_EQ(ListGetAt(b, &b->Devices, c.position), nullptr);
        EXPECT_FALSE(ListRemoveAt(b, &b->Devices, c.position));
        EXPECT_FALSE(ListSwap(b, &b->Devices, device, c.position));
        QD_POSITION walk = c.position;
        EXPECT_EQ(ListGetAtMoveNext(b, &b->Devices, &walk), nullptr);
        ExpectChain(b, &b->Devices, {device});
    }
    EXPECT_TRUE(ListAssertPosition(b, &b->Clients, client));
    EXPECT_FALSE(ListAssertPosition(b, &b->Clients, device));
}

TEST_F(ListTest, SwapExchangesPlacesAndKeepsTheChainWhole)
{
    struct Case
    {
        const char* what;
        size_t count;
        size_t a;
        size_t b;
        std::vector<size_t> order;
    };
    const Case cases[] = {
        {"adjacent", 4, 1, 2, {0, 2, 1, 3}},
        {"adjacent, given the other way", 4, 2, 1, {0, 2, 1, 3}},
        {"head and tail", 4, 0, 3, {3, 1, 2, 0}},
        {"apart in the middle", 4, 0, 2, {2, 1, 0, 3}},
        {"the only two, adjacent head and tail", 2, 0, 1, {1, 0}},
        {"an item with itself", 3, 1, 1, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LayOut(b);
        const std::vector<QD_POSITION> positions = NewDevices(c.count);
        ASSERT_TRUE(ListSwap(b, &b->Devices, positions[c.a], positions[c.b]));
        std::vector<QD_POSITION> expected;
        for (size_t index : c.order)
            expected.push_back(positions[index]);
        ExpectChain(b, &b->Devices, expected);
    }
}

TEST_F(ListTest, DamagedChainIsLeftAsItIs)
{
    const std::vector<QD_POSITION> positions = NewDevices(3);
    std::vector<BYTE> before(m_block.Base(), m_block.Base() + sizeof(TestBlock));
    const auto unchanged = [&]() { return memcmp(before.data(), m_block.Base(), sizeof(TestBlock)) == 0; };

    // A tail that claims a successor.
    tListItem* pTail = Header(b, positions[2]);
    pTail->Next = positions[0];
    before.assign(m_block.Base(), m_block.Base() + sizeof(TestBlock));
    EXPECT_EQ(ListCreate(b, &b->Devices), QD_INVALID_POS);
    EXPECT_TRUE(unchanged());
    pTail->Next = QD_INVALID_POS;

    // A neighbour that does not point back at the item.
    Header(b, positions[2])->Previous = positions[0];
    before.assign(m_block.Base(), m_block.Base() + sizeof(TestBlock));
    EXPECT_FALSE(ListRemoveAt(b, &b->Devices, positions[1]));
    EXPECT_FALSE(ListSwap(b, &b->Devices, positions[0], positions[1]));
    EXPECT_TRUE(unchanged());
}

TEST_F(ListTest, PositionsAreFreshAndBoundToTheBlock)
{
    void* p = b->DeviceStorage;
    const LONG lBefore = b->Header.lCounter;
    const QD_POSITION one = PtrToPos(b, p);
    const QD_POSITION two = PtrToPos(b, p);
    EXPECT_NE(one, two);
    EXPECT_EQ(PosToPtr(b, one), p);
    EXPECT_EQ(PosToPtr(b, two), p);
    EXPECT_EQ(b->Header.lCounter, lBefore + 2);
    EXPECT_EQ(one >> 32, 0u);

    EXPECT_EQ(PtrToPos(b, m_block.Base() - 1), QD_INVALID_POS);
    EXPECT_EQ(b->Header.lCounter, lBefore + 2) << "a pointer below the block consumes no counter value";
    EXPECT_EQ(PtrToPos(b, m_block.Base() + 4097), QD_INVALID_POS);
    EXPECT_EQ(PtrToPos(nullptr, p), QD_INVALID_POS);
    EXPECT_EQ(PosToPtr(b, QD_INVALID_POS), nullptr);
}

TEST_F(ListTest, PositionOfDataIsCheckedWithAFreshPosition)
{
    tracetest::DebugOutputCapture output;
    tracetest::ErrorLinesToDebugger errors;
    const QD_POSITION pos = NewDevice("a");

    const LONG lBefore = b->Header.lCounter;
    EXPECT_EQ(ListGetPos(b, &b->Devices, DeviceSlotData(b, 0)), pos);
    EXPECT_EQ(b->Header.lCounter, lBefore + 1) << "the check makes one position";
    EXPECT_TRUE(output.Lines().empty());

    // A free slot answers its QD_INVALID_POS, and the check says why.
    EXPECT_EQ(ListGetPos(b, &b->Devices, DeviceSlotData(b, 1)), QD_INVALID_POS);
    EXPECT_TRUE(tracetest::HasAssertionLine(
        output.Lines(), "ListGetPos", ".\\ListMgr",
        "( pos != QD_INVALID_POS ) && ((( pItem->This ^ pos ) & POS_OFFSET_MASK ) == 0 )"));

    output.Clear();
    EXPECT_EQ(ListGetPos(b, &b->Devices, m_block.Base() - 8), QD_INVALID_POS);
    EXPECT_TRUE(tracetest::HasAssertionLine(output.Lines(), "ListGetPos", ".\\ListMgr", "pData >= pBase"));
    EXPECT_EQ(PtrToPos(b, m_block.Base() + 4097), QD_INVALID_POS);
    EXPECT_TRUE(tracetest::HasAssertionLine(output.Lines(), "PtrToPos", ".\\ListMgr", "offset <= *plSize"));
    EXPECT_EQ(PtrToPos(nullptr, b), QD_INVALID_POS);
    EXPECT_TRUE(tracetest::HasAssertionLine(output.Lines(), "PtrToPos", ".\\ListMgr", "base"));
}

TEST(ListBlock, OffsetBeyondTwentyBitsIsRefusedNotCut)
{
    constexpr DWORD kTwoMiB = 2u << 20;
    SharedBlock block(kTwoMiB);
    ASSERT_NE(block.Base(), nullptr);
    const QD_POSITION last = PtrToPos(block.Base(), block.Base() + POS_OFFSET_MASK);
    EXPECT_EQ(PosToPtr(block.Base(), last), block.Base() + POS_OFFSET_MASK);
    // Cut to 20 bits this offset would name the block header.
    EXPECT_EQ(PtrToPos(block.Base(), block.Base() + POS_OFFSET_MASK + 1), QD_INVALID_POS);
}

TEST(ListBlock, StorageOutsideTheBlockGetsNoSlots)
{
    SharedBlock block(4096);
    ASSERT_NE(block.Base(), nullptr);
    tList* pList = block.At<tList>(64);
    std::vector<BYTE> outside(4 * kDeviceItemSize, 0xAB);
    ListInit(block.Base(), pList, outside.data(), static_cast<ULONG>(outside.size()), sizeof(DeviceData),
             FALSE);

    EXPECT_EQ(ListCreate(block.Base(), pList), QD_INVALID_POS);
    EXPECT_EQ(ListGetCount(pList), 0u);
    for (BYTE each : outside)
        ASSERT_EQ(each, 0xAB) << "nothing may be written outside the block";
}

TEST(ListBlock, ListsOnSharedStorageTakeDistinctSlots)
{
    SharedBlock block(4096);
    ASSERT_NE(block.Base(), nullptr);
    tList* pOne = block.At<tList>(64);
    tList* pTwo = block.At<tList>(128);
    BYTE* pStorage = block.Base() + 256;
    constexpr ULONG kSlots = 3;
    // Shared storage is laid out by its owner: here, every slot free.
    memset(pStorage, 0xFF, kSlots * kDeviceItemSize);
    ListInit(block.Base(), pOne, pStorage, kSlots * kDeviceItemSize, sizeof(DeviceData), TRUE);
    ListInit(block.Base(), pTwo, pStorage, kSlots * kDeviceItemSize, sizeof(DeviceData), TRUE);

    const QD_POSITION a = ListCreate(block.Base(), pOne);
    const QD_POSITION c = ListCreate(block.Base(), pTwo);
    const QD_POSITION d = ListCreate(block.Base(), pOne);
    ASSERT_NE(a, QD_INVALID_POS);
    ASSERT_NE(c, QD_INVALID_POS);
    ASSERT_NE(d, QD_INVALID_POS);
    EXPECT_NE(PosToPtr(block.Base(), a), PosToPtr(block.Base(), c));
    EXPECT_NE(PosToPtr(block.Base(), c), PosToPtr(block.Base(), d));
    EXPECT_EQ(ListCreate(block.Base(), pTwo), QD_INVALID_POS) << "every slot of the shared storage is taken";
    EXPECT_EQ(ListGetCount(pOne), 2u);
    EXPECT_EQ(ListGetCount(pTwo), 1u);
}

TEST(ListCrossProcess, PositionsResolveWhereverTheBlockIsMapped)
{
    const std::string name = testblock::UniqueName("list");
    SharedBlock block(4096, name.c_str());
    ASSERT_NE(block.Base(), nullptr);
    TestBlock* b = block.At<TestBlock>(0);
    LayOut(b);
    b->ChildItem = QD_INVALID_POS;
    const QD_POSITION mine = ListCreate(b, &b->Devices);
    strcpy(static_cast<DeviceData*>(ListGetAt(b, &b->Devices, mine))->szName, "parent");

    // A second view in this process lies at another address.
    MappedView again = block.MapAgain();
    auto* b2 = static_cast<TestBlock*>(again.Get());
    ASSERT_NE(static_cast<void*>(b2), static_cast<void*>(b));
    auto* pSeen = static_cast<DeviceData*>(ListGetAt(b2, &b2->Devices, mine));
    ASSERT_NE(pSeen, nullptr);
    EXPECT_STREQ(pSeen->szName, "parent");

    // Another process links an item after it, with positions from the same counter.
    testblock::ChildProcess child("ListCrossProcess.DISABLED_ChildLinksAnItem", name);
    ASSERT_TRUE(child.Started());
    ASSERT_EQ(child.Wait(), 0);
    const QD_POSITION theirs = b->ChildItem;
    auto* pTheirs = static_cast<DeviceData*>(ListGetAt(b, &b->Devices, theirs));
    ASSERT_NE(pTheirs, nullptr);
    EXPECT_STREQ(pTheirs->szName, "child");
    ExpectChain(b, &b->Devices, {mine, theirs});
}

TEST(ListCrossProcess, DISABLED_ChildLinksAnItem)
{
    if (!testblock::IsChild())
        GTEST_SKIP() << "runs only as the second process of another test";
    SharedBlock block = SharedBlock::Open(testblock::ChildBlockName().c_str());
    ASSERT_NE(block.Base(), nullptr);
    TestBlock* b = block.At<TestBlock>(0);
    QD_POSITION pos = QD_INVALID_POS;
    auto* pFirst = static_cast<DeviceData*>(ListGetFirst(b, &b->Devices, &pos));
    ASSERT_NE(pFirst, nullptr);
    ASSERT_STREQ(pFirst->szName, "parent");

    const QD_POSITION theirs = ListCreate(b, &b->Devices);
    auto* pData = static_cast<DeviceData*>(ListGetAt(b, &b->Devices, theirs));
    ASSERT_NE(pData, nullptr);
    strcpy(pData->szName, "child");
    b->ChildItem = theirs;
}

} // namespace

// The registry's lists: nodes added at either end, removed from anywhere,
// and two nodes swapped wherever they are.
#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

#include "Event.h"

namespace {

// A list of registrations tagged 0..n-1 in their lParam.
class Registrations
{
  public:
    // Each node goes in at the tail, so the list starts in tag order and m_nodes[i] is the node
    // tagged i. Node() depends on that match.
    explicit Registrations(int n)
    {
        for (int i = 0; i < n; ++i)
            m_nodes.push_back(Add(i, FALSE));
    }
    // The loop ends only because each removal moves pHead on, so the cleanup itself relies on
    // SWEventListRemove unlinking the head correctly.
    ~Registrations()
    {
        while (m_list.pHead != nullptr)
            SWEventListRemove(&m_list, m_list.pHead);
    }
    // A copy would hold the same node pointers, and both destructors would remove them.
    Registrations(const Registrations&) = delete;
    Registrations& operator=(const Registrations&) = delete;

    // A node added through here after construction is not entered in m_nodes; reach it through the
    // list, not through Node().
    tSWEventNode* Add(int tag, BOOL bHead)
    {
        SWEvent record = {};
        record.lParam = tag;
        return SWEventListAdd(&m_list, &record, bHead);
    }
    std::vector<int> Tags() const
    {
        std::vector<int> tags;
        for (const tSWEventNode* pNode = m_list.pHead; pNode != nullptr; pNode = pNode->pNext)
            tags.push_back(static_cast<int>(pNode->Event.lParam));
        // The walk from pHead is checked against ulCount, so each look at the order also catches a
        // counter that has drifted from the links.
        EXPECT_EQ(tags.size(), m_list.ulCount);
        return tags;
    }
    tSWEventNode* Node(int tag) const { return m_nodes[tag]; }
    tSWEventList* List() { return &m_list; }

  private:
    tSWEventList m_list = {};
    std::vector<tSWEventNode*> m_nodes;
};

struct SwapCase
{
    int a;
    int b;
    std::vector<int> expected;
};

class Swap : public ::testing::TestWithParam<SwapCase>
{
};

TEST_P(Swap, ExchangesTwoNodesWhereverTheyAre)
{
    const SwapCase& c = GetParam();
    Registrations list(4);
    // With a = 0 and b = 3 the list 0 1 2 3 becomes 3 1 2 0: the nodes themselves change places,
    // and the two between them stay put.
    EXPECT_TRUE(SWEventListSwap(list.List(), list.Node(c.a), list.Node(c.b)));
    EXPECT_EQ(list.Tags(), c.expected);
}

// Neighbours get cases of their own because each node is then the other's link, which a plain
// exchange of links would turn into a loop.
INSTANTIATE_TEST_SUITE_P(EventLists, Swap,
                         ::testing::Values(SwapCase{0, 1, {1, 0, 2, 3}},   // the head and its follower
                                           SwapCase{1, 0, {1, 0, 2, 3}},   // the same, named the other way
                                           SwapCase{1, 2, {0, 2, 1, 3}},   // neighbours inside
                                           SwapCase{0, 3, {3, 1, 2, 0}},   // head and tail
                                           SwapCase{3, 1, {0, 3, 2, 1}},   // apart, tail first
                                           SwapCase{2, 2, {0, 1, 2, 3}})); // itself

TEST(EventLists, NodesOfAnotherListAreNeitherSwappedNorRemoved)
{
    Registrations list(3);
    Registrations other(1);
    EXPECT_FALSE(SWEventListSwap(list.List(), list.Node(0), other.Node(0)));
    // The same node twice is a valid swap within its own list, as the case {2, 2} shows, but
    // membership still counts: a foreign node is refused even against itself.
    EXPECT_FALSE(SWEventListSwap(list.List(), other.Node(0), other.Node(0)));
    EXPECT_FALSE(SWEventListRemove(list.List(), other.Node(0)));
    EXPECT_FALSE(SWEventListRemove(list.List(), nullptr));
    EXPECT_EQ(list.Tags(), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(other.Tags(), (std::vector<int>{0}));
}

TEST(EventLists, AddGoesToTheTailOrTheHeadAndRemoveUnlinksFromAnywhere)
{
    Registrations list(0);
    list.Add(1, FALSE); // an empty list's first node is its head
    list.Add(2, FALSE);
    list.Add(0, TRUE);
    EXPECT_EQ(list.Tags(), (std::vector<int>{0, 1, 2}));
    // The list is 0 1 2 here, so this takes the middle node; the next removal takes the tail and
    // the last one the only node left.
    EXPECT_TRUE(SWEventListRemove(list.List(), list.List()->pHead->pNext));
    EXPECT_EQ(list.Tags(), (std::vector<int>{0, 2}));
    EXPECT_TRUE(SWEventListRemove(list.List(), list.List()->pHead->pNext));
    EXPECT_TRUE(SWEventListRemove(list.List(), list.List()->pHead));
    EXPECT_EQ(list.List()->pHead, nullptr);
    EXPECT_EQ(list.List()->ulCount, 0u);
}

} // namespace

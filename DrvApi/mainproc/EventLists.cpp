// The registry's singly linked lists: every hardware event, and each
// hardware event's registrations. A node is the record followed by the next
// pointer; nodes come from the process heap and keep their address while
// they are linked, so the tables can point at them.
#define QD_TRACE_SOURCE ".\\Event"

#include <utility>

#include "EventInternal.h"
#include "Trace.h"

namespace {

// The link that points at pNode (the head or a predecessor's next), or NULL
// when the node is not in the list.
template <class List, class Node>
Node** FindLink(List* pList, const Node* pNode)
{
    for (Node** ppLink = &pList->pHead; *ppLink != nullptr; ppLink = &(*ppLink)->pNext) {
        if (*ppLink == pNode)
            return ppLink;
    }
    return nullptr;
}

template <class List, class Node, class Record>
Node* AddNode(List* pList, const Record* pRecord, BOOL bHead)
{
    if (!QD_ASSERT(pList != NULL) || !QD_ASSERT(pRecord != NULL))
        return nullptr;
    HeapBlock block = HeapBlock::Allocate(sizeof(Node));
    if (!block)
        return nullptr;
    auto* pNode = block.As<Node>();
    pNode->Event = *pRecord;
    pNode->pNext = nullptr;
    if (bHead || pList->pHead == nullptr) {
        pNode->pNext = pList->pHead;
        pList->pHead = pNode;
    } else {
        Node* pTail = pList->pHead;
        while (pTail->pNext != nullptr)
            pTail = pTail->pNext;
        pTail->pNext = pNode;
    }
    ++pList->ulCount;
    return static_cast<Node*>(block.Release());
}

template <class List, class Node>
BOOL UnlinkNode(List* pList, Node* pNode)
{
    if (pList == nullptr || pNode == nullptr)
        return FALSE;
    Node** ppLink = FindLink(pList, pNode);
    if (ppLink == nullptr)
        return FALSE;
    *ppLink = pNode->pNext;
    pNode->pNext = nullptr;
    --pList->ulCount;
    return TRUE;
}

template <class List, class Node>
BOOL RemoveNode(List* pList, Node* pNode)
{
    if (!UnlinkNode(pList, pNode))
        return FALSE;
    HeapBlock node(pNode);
    return TRUE;
}

} // namespace

tHWEventNode* HWEventListAdd(tHWEventList* pList, const HWEvent* pEvent, BOOL bHead)
{
    return AddNode<tHWEventList, tHWEventNode>(pList, pEvent, bHead);
}

tSWEventNode* SWEventListAdd(tSWEventList* pList, const SWEvent* pEvent, BOOL bHead)
{
    return AddNode<tSWEventList, tSWEventNode>(pList, pEvent, bHead);
}

BOOL HWEventListUnlink(tHWEventList* pList, tHWEventNode* pNode)
{
    return UnlinkNode(pList, pNode);
}

BOOL HWEventListRemove(tHWEventList* pList, tHWEventNode* pNode)
{
    return RemoveNode(pList, pNode);
}

BOOL SWEventListRemove(tSWEventList* pList, tSWEventNode* pNode)
{
    return RemoveNode(pList, pNode);
}

BOOL SWEventListSwap(tSWEventList* pList, tSWEventNode* pA, tSWEventNode* pB)
{
    if (pList == nullptr || pA == nullptr || pB == nullptr)
        return FALSE;
    tSWEventNode** ppLinkA = FindLink(pList, pA);
    tSWEventNode** ppLinkB = FindLink(pList, pB);
    if (ppLinkA == nullptr || ppLinkB == nullptr)
        return FALSE;
    if (pA == pB)
        return TRUE;
    // Exchanging the links that point at the two nodes and then their own
    // next pointers swaps them, also when one follows the other.
    std::swap(*ppLinkA, *ppLinkB);
    std::swap(pA->pNext, pB->pNext);
    return TRUE;
}

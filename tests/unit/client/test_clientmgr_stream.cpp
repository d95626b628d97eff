// The splitting of the notification stream into records.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ClientMgrStream.h"

namespace {

using Bytes = std::vector<uint8_t>;

void PutU32(Bytes& bytes, size_t offset, uint32_t value)
{
    std::memcpy(bytes.data() + offset, &value, sizeof(value));
}

// One record of cbExtra extra bytes, its sequence word numbered.
Bytes Record(uint32_t ulSequence, uint32_t cbExtra = 0, uint32_t ulEventType = 0x01000001)
{
    Bytes bytes(kNotifyHeaderBytes + cbExtra, 0xEE);
    PutU32(bytes, 0, kNotifyHeaderBytes + cbExtra);
    PutU32(bytes, 4, ulSequence);
    PutU32(bytes, kNotifyEventTypeOffset, ulEventType);
    PutU32(bytes, kNotifyExtraSizeOffset, cbExtra);
    return bytes;
}

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

struct Seen
{
    std::vector<uint32_t> sequences;
    std::vector<uint32_t> sizes;
};

void Remember(uint8_t* pRecord, uint32_t ulSize, void* pContext)
{
    auto* pSeen = static_cast<Seen*>(pContext);
    uint32_t ulSequence;
    std::memcpy(&ulSequence, pRecord + 4, sizeof(ulSequence));
    pSeen->sequences.push_back(ulSequence);
    pSeen->sizes.push_back(ulSize);
}

NotifySplitResult Split(Bytes bytes, size_t cbHeld, Seen* pSeen)
{
    return NotifySplitRecords(bytes.data(), cbHeld, Remember, pSeen);
}

TEST(NotifyStream, WholeRecordsAreHandedOverInOrderAndAPartialOneWaits)
{
    const Bytes stream = Concat({Record(1), Record(2, 40), Record(3)});
    Seen seen;
    NotifySplitResult result = Split(stream, stream.size(), &seen);
    EXPECT_EQ(result.ulRecords, 3u);
    EXPECT_EQ(result.cbConsumed, stream.size());
    EXPECT_EQ(seen.sequences, (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(seen.sizes, (std::vector<uint32_t>{152, 192, 152}));
    EXPECT_EQ(result.ulPendingSize, 0u);

    // Cut inside the second record's size word, then inside its body.
    for (size_t cbHeld : {kNotifyHeaderBytes + 2u, kNotifyHeaderBytes + 100u}) {
        Seen partial;
        result = Split(stream, cbHeld, &partial);
        EXPECT_EQ(result.ulRecords, 1u) << cbHeld;
        EXPECT_EQ(result.cbConsumed, kNotifyHeaderBytes) << cbHeld;
        EXPECT_EQ(result.ulPendingSize, cbHeld < kNotifyHeaderBytes + 4 ? 0u : 192u) << cbHeld;
        EXPECT_FALSE(result.bCorrupt);
    }
}

TEST(NotifyStream, ARecordLargerThanTheBufferAsksForItsExactSize)
{
    const Bytes stream = Record(9, 600 - kNotifyHeaderBytes);
    Seen seen;
    const NotifySplitResult result = Split(stream, kNotifyHeaderBytes, &seen);
    EXPECT_EQ(result.ulRecords, 0u);
    EXPECT_EQ(result.cbConsumed, 0u);
    EXPECT_EQ(result.ulPendingSize, 600u);
}

TEST(NotifyStream, TheLastEventEndsTheSplitAndIsNotHandedOver)
{
    const Bytes stream = Concat({Record(1), Record(2, 0, kNotifyLastEventType), Record(3)});
    Seen seen;
    const NotifySplitResult result = Split(stream, stream.size(), &seen);
    EXPECT_TRUE(result.bLastEvent);
    EXPECT_EQ(result.ulRecords, 1u);
    EXPECT_EQ(result.cbConsumed, 2u * kNotifyHeaderBytes);
    EXPECT_EQ(seen.sequences, (std::vector<uint32_t>{1}));
}

TEST(NotifyStream, ASizeWordNoRecordCanHaveMarksTheStreamDamaged)
{
    struct Case
    {
        uint32_t ulSize;
        uint32_t ulExtraSize;
    };
    const Case cases[] = {
        {0, 0},                         // would never advance
        {kNotifyHeaderBytes - 1, 0},    // shorter than its header
        {kNotifyMaxRecordBytes + 1, 0}, // a size the reader must not allocate
        {kNotifyHeaderBytes + 8, 9},    // extra bytes beyond the record
    };
    for (const Case& c : cases) {
        Bytes stream = Concat({Record(1), Record(2, 8)});
        PutU32(stream, kNotifyHeaderBytes, c.ulSize);
        PutU32(stream, kNotifyHeaderBytes + kNotifyExtraSizeOffset, c.ulExtraSize);
        Seen seen;
        const NotifySplitResult result = Split(stream, stream.size(), &seen);
        EXPECT_TRUE(result.bCorrupt) << c.ulSize << "/" << c.ulExtraSize;
        EXPECT_EQ(seen.sequences, (std::vector<uint32_t>{1})) << "records before it still count";
    }
}

} // namespace

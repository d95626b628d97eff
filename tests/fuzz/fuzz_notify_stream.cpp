// The notification stream: records split out of a buffer that is filled by
// reads of any size, moved up and grown as the reader does it, compared with
// the records of the same stream split in one piece.
#include <algorithm>
#include <string>
#include <vector>

#include "ClientMgrStream.h"
#include "FuzzSupport.h"

namespace {

struct Split
{
    std::vector<std::string> records;
    bool bLastEvent = false;
    bool bCorrupt = false;
};

void Collect(uint8_t* pRecord, uint32_t ulSize, void* pContext)
{
    FUZZ_CHECK(ulSize >= kNotifyHeaderBytes && ulSize <= kNotifyMaxRecordBytes);
    uint32_t ulExtra = 0;
    std::memcpy(&ulExtra, pRecord + kNotifyExtraSizeOffset, sizeof(ulExtra));
    FUZZ_CHECK(ulExtra <= ulSize - kNotifyHeaderBytes);
    static_cast<Split*>(pContext)->records.emplace_back(reinterpret_cast<const char*>(pRecord), ulSize);
}

// The reader's buffer: one header at first, grown only to the exact size of
// a record that does not fit.
class Reader
{
  public:
    Reader() : m_buffer(kNotifyHeaderBytes) {}

    // One read of what is left of the stream; false once the reader stops.
    bool Read(std::string_view* pStream, size_t cbWanted, Split* pSplit)
    {
        const size_t cbRead = std::min({cbWanted, m_buffer.size() - m_cbHeld, pStream->size()});
        FUZZ_CHECK(cbRead > 0 || pStream->empty());
        std::memcpy(m_buffer.data() + m_cbHeld, pStream->data(), cbRead);
        pStream->remove_prefix(cbRead);
        m_cbHeld += cbRead;
        const NotifySplitResult result = NotifySplitRecords(m_buffer.data(), m_cbHeld, Collect, pSplit);
        FUZZ_CHECK(result.cbConsumed <= m_cbHeld);
        if (result.bCorrupt || result.bLastEvent) {
            pSplit->bCorrupt = result.bCorrupt;
            pSplit->bLastEvent = result.bLastEvent;
            return false;
        }
        m_cbHeld -= result.cbConsumed;
        std::memmove(m_buffer.data(), m_buffer.data() + result.cbConsumed, m_cbHeld);
        if (result.ulPendingSize > m_buffer.size()) {
            m_buffer.resize(result.ulPendingSize);
            m_buffer.shrink_to_fit();
        }
        // Always room for the next byte of an incomplete record.
        FUZZ_CHECK(m_cbHeld < m_buffer.size());
        return true;
    }
    size_t Size() const { return m_buffer.size(); }

  private:
    std::vector<uint8_t> m_buffer;
    size_t m_cbHeld = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t cbData)
{
    FuzzBytes bytes(pData, cbData);
    const std::string readSizes(bytes.Take(bytes.Byte() % 16));
    const std::string_view stream = bytes.Rest();

    // The whole stream at once, in a buffer of its exact size.
    std::vector<uint8_t> whole(stream.begin(), stream.end());
    Split reference;
    const NotifySplitResult result = NotifySplitRecords(whole.data(), whole.size(), Collect, &reference);
    reference.bLastEvent = result.bLastEvent;
    reference.bCorrupt = result.bCorrupt;
    FUZZ_CHECK(result.ulRecords == reference.records.size());
    FUZZ_CHECK(!(result.bLastEvent && result.bCorrupt));

    // The same stream, read in pieces of the given sizes in turn.
    Split pieces;
    Reader reader;
    std::string_view left = stream;
    size_t cbLargest = kNotifyHeaderBytes;
    for (size_t i = 0; !left.empty(); ++i) {
        const size_t cbWanted =
            readSizes.empty() ? left.size() : 1 + static_cast<uint8_t>(readSizes[i % readSizes.size()]);
        if (!reader.Read(&left, cbWanted, &pieces))
            break;
        FUZZ_CHECK(reader.Size() >= cbLargest);
        cbLargest = reader.Size();
    }
    FUZZ_CHECK(pieces.records == reference.records);
    FUZZ_CHECK(pieces.bLastEvent == reference.bLastEvent && pieces.bCorrupt == reference.bCorrupt);
    FUZZ_CHECK(reader.Size() <= kNotifyMaxRecordBytes);
    return 0;
}

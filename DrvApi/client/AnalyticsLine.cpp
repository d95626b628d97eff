// The command bytes and the JSON event line of the analytics client.
#include "AnalyticsLine.h"

namespace {

struct tCommandText
{
    const char* pszText;
    uint32_t cbBytes; // with the NUL
};

// Indexed by the command code; 0 is no command.
constexpr tCommandText kCommands[] = {
    {nullptr, 0}, {".PAUSE\n", 8}, {".UNPAUSE\n", 10}, {".OFF 1\n", 8}, {".EOF\n", 6},
};
constexpr int32_t kCommandCount = sizeof kCommands / sizeof kCommands[0];

// Appends to a bounded buffer and counts every character, also those that
// no longer fit, so that the caller learns the size it needs.
class LineWriter
{
  public:
    LineWriter(char* pszLine, size_t cchLine) : m_pszLine(pszLine), m_cchLine(cchLine) {}

    void Put(char c)
    {
        if (m_pszLine != nullptr && m_cchLength + 1 < m_cchLine)
            m_pszLine[m_cchLength] = c;
        ++m_cchLength;
    }
    void PutRaw(const char* pszText)
    {
        for (; *pszText != '\0'; ++pszText)
            Put(*pszText);
    }
    // A JSON string: quotes around it, and every character that JSON does
    // not allow as it is written as an escape.
    void PutQuoted(const char* pszText)
    {
        static constexpr char kHex[] = "0123456789abcdef";
        Put('"');
        for (; *pszText != '\0'; ++pszText) {
            const auto c = static_cast<unsigned char>(*pszText);
            switch (c) {
            case '"':
                PutRaw("\\\"");
                break;
            case '\\':
                PutRaw("\\\\");
                break;
            case '\n':
                PutRaw("\\n");
                break;
            case '\r':
                PutRaw("\\r");
                break;
            case '\t':
                PutRaw("\\t");
                break;
            default:
                if (c < 0x20) {
                    PutRaw("\\u00");
                    Put(kHex[c >> 4]);
                    Put(kHex[c & 0xF]);
                } else {
                    Put(static_cast<char>(c));
                }
                break;
            }
        }
        Put('"');
    }
    // ,"key":"value" (or without the comma for the first member).
    void PutMember(const char* pszKey, const char* pszValue, bool bFirst, bool bQuoted)
    {
        if (!bFirst)
            Put(',');
        Put('"');
        PutRaw(pszKey);
        PutRaw("\":");
        if (bQuoted)
            PutQuoted(pszValue);
        else
            PutRaw(pszValue);
    }
    size_t Finish()
    {
        if (m_pszLine != nullptr && m_cchLine > 0)
            m_pszLine[m_cchLength < m_cchLine ? m_cchLength : m_cchLine - 1] = '\0';
        return m_cchLength;
    }

  private:
    char* m_pszLine;
    size_t m_cchLine;
    size_t m_cchLength = 0;
};

} // namespace

bool AnalyticsCommandBytes(int32_t lCommand, const char** ppBytes, uint32_t* pcbBytes)
{
    if (lCommand <= 0 || lCommand >= kCommandCount || ppBytes == nullptr || pcbBytes == nullptr)
        return false;
    *ppBytes = kCommands[lCommand].pszText;
    *pcbBytes = kCommands[lCommand].cbBytes;
    return true;
}

size_t AnalyticsFormatEventLine(const tAnalyticsEvent& event, char* pszLine, size_t cchLine)
{
    LineWriter line(pszLine, cchLine);
    line.Put('{');
    line.PutRaw(event.pszPrefix ? event.pszPrefix : "");
    line.PutMember("evcat", event.pszCategory ? event.pszCategory : "", true, true);
    line.PutMember("evname", event.pszName ? event.pszName : "", false, true);
    if (event.pszData)
        line.PutMember("evdata", event.pszData, false, true);
    if (event.pszStatus)
        line.PutMember("evstatus", event.pszStatus, false, true);
    if (event.pszGroup)
        line.PutMember("evgroup", event.pszGroup, false, true);
    if (event.pszExtra)
        line.PutMember("evextra", event.pszExtra, false, false);
    line.Put('}');
    line.Put('\n');
    return line.Finish();
}

// Minterm strings: which sets of driver plug-ins make a device complete.
#include "CapsParse.h"

#include "CapsParseText.h"

#include <iterator>

namespace {

// Table order matters: a text is read as the first name it begins with, and
// a mask is written with the first row whose bits it holds.
constexpr MintermNameRow kNameTable[] = {
    {"PNR", MINTERM_FLAVOR_PNR | 0x2},
    {"PNH", MINTERM_FLAVOR_PNH | 0x2},
    {"KYR", 0x4},
    {"HXP", 0x10},
    {"MOU", 0x200},
    {"HIDM", 0x40},
    {"HIDC", 0x80},
    {"HIDN", 0x100},
    {"USB", 0x20},
    {"HIDP", 0x400},
    {"HIDK", 0x800},
    {"HIDO", 0x1000},
};

// The trace form stops adding names once it holds this many characters.
constexpr size_t kTraceFormCutoff = 32;

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

const MintermNameRow* MatchName(std::string_view rest)
{
    for (const MintermNameRow& row : kNameTable) {
        if (rest.starts_with(row.pszName))
            return &row;
    }
    return nullptr;
}

// Walks a minterm string and stores what it finds.
class MintermReader
{
  public:
    MintermReader(std::string_view text, std::span<uint32_t, MINTERM_MAX> list, uint32_t* pulCount)
        : m_text(text), m_list(list), m_pulCount(pulCount)
    {
    }

    MintermParseResult Run()
    {
        uint32_t ulTerm = 0;
        while (true) {
            if (ulTerm == 0)
                SkipBlanks();
            if (AtEnd())
                return m_result;
            const MintermNameRow* pRow = MatchName(m_text.substr(m_ulPos));
            if (pRow == nullptr)
                return Fail();
            ulTerm |= pRow->ulBits;
            m_ulPos += std::string_view(pRow->pszName).size();
            if (AtEnd() || m_text[m_ulPos] != '*') {
                Store(ulTerm);
                ulTerm = 0;
            }
            if (AtEnd())
                return m_result;
            char c = m_text[m_ulPos];
            if (c != '*' && !IsBlank(c))
                return Fail();
            ++m_ulPos;
        }
    }

  private:
    bool AtEnd() const { return m_ulPos >= m_text.size(); }

    void SkipBlanks()
    {
        while (!AtEnd() && IsBlank(m_text[m_ulPos]))
            ++m_ulPos;
    }

    void Store(uint32_t ulTerm)
    {
        if (*m_pulCount >= MINTERM_MAX) {
            ++m_result.ulDropped;
            return;
        }
        m_list[*m_pulCount] = ulTerm;
        ++*m_pulCount;
    }

    MintermParseResult Fail()
    {
        m_result.bParsed = false;
        m_result.ulErrorOffset = m_ulPos;
        return m_result;
    }

    std::string_view m_text;
    std::span<uint32_t, MINTERM_MAX> m_list;
    uint32_t* m_pulCount;
    size_t m_ulPos = 0;
    MintermParseResult m_result;
};

// Appends a name, after a '*' unless it is the first, as one piece so that
// the text never ends in a dangling '*'.
bool AppendName(CapsTextWriter& text, std::string_view name, bool bFirst)
{
    char szPiece[8] = "*";
    size_t ulStart = bFirst ? 0 : 1;
    if (name.size() + ulStart >= sizeof(szPiece))
        return false;
    name.copy(szPiece + ulStart, name.size());
    return text.Append(std::string_view(szPiece, name.size() + ulStart));
}

} // namespace

std::span<const MintermNameRow> MintermNameTable()
{
    return kNameTable;
}

MintermParseResult MintermParse(std::string_view text, std::span<uint32_t, MINTERM_MAX> list,
                                uint32_t* pulCount)
{
    *pulCount = 0;
    return MintermReader(text, list, pulCount).Run();
}

bool MintermBuildString(uint32_t ulMask, char* pszText, size_t cchText)
{
    CapsTextWriter text(pszText, cchText);
    bool bFirst = true;
    while (true) {
        const MintermNameRow* pFit = nullptr;
        for (const MintermNameRow& row : kNameTable) {
            if ((row.ulBits & ulMask) == row.ulBits) {
                pFit = &row;
                break;
            }
        }
        if (pFit == nullptr)
            return true;
        if (!AppendName(text, pFit->pszName, bFirst))
            return false;
        bFirst = false;
        ulMask &= ~pFit->ulBits;
    }
}

void MintermFormat(uint32_t ulMask, char* pszText, size_t cchText)
{
    CapsTextWriter text(pszText, cchText);
    text.Clear();
    for (const MintermNameRow& row : kNameTable) {
        if (ulMask == 0)
            break;
        if ((row.ulBits & ulMask) == 0)
            continue;
        if (text.Length() >= kTraceFormCutoff) {
            text.Append("+");
            break;
        }
        if (text.Length() != 0)
            text.Append("*");
        text.Append(row.pszName);
        ulMask &= ~row.ulBits;
    }
    if (text.Length() == 0)
        text.Append("NONE");
}

// A bounded text that the capability and minterm writers append to.
#pragma once

#include <cstddef>
#include <string_view>

// Appends whole pieces to a caller's buffer and keeps it terminated. A piece
// that does not fit leaves the text as it was.
class CapsTextWriter
{
  public:
    // Takes over the text already in the buffer (at most cchText - 1
    // characters of it). A buffer of 0 characters takes nothing.
    CapsTextWriter(char* pszText, size_t cchText) : m_pszText(pszText), m_cchText(cchText)
    {
        if (m_pszText == nullptr || m_cchText == 0) {
            m_cchText = 0;
            return;
        }
        while (m_ulLength + 1 < m_cchText && m_pszText[m_ulLength] != '\0')
            ++m_ulLength;
        m_pszText[m_ulLength] = '\0';
    }

    bool Append(std::string_view piece)
    {
        if (m_cchText == 0 || piece.size() >= m_cchText - m_ulLength)
            return false;
        for (char c : piece)
            m_pszText[m_ulLength++] = c;
        m_pszText[m_ulLength] = '\0';
        return true;
    }

    void Clear()
    {
        if (m_cchText == 0)
            return;
        m_ulLength = 0;
        m_pszText[0] = '\0';
    }

    size_t Length() const { return m_ulLength; }

  private:
    char* m_pszText;
    size_t m_cchText;
    size_t m_ulLength = 0;
};

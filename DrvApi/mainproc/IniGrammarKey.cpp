// KEY values of a model section, turned into key sequences. No platform
// header: this file also builds natively.
#include "IniGrammar.h"

namespace {

constexpr size_t kMaxHex32Digits = 8;
constexpr char kStepSeparator = ',';
constexpr char kItemJoiner = '+';
constexpr char kQuote = '"';

enum class FlagKind : uint8_t
{
    Evt,
    Jmp,
    Set
};

struct FlagItem
{
    std::string_view prefix;
    FlagKind kind;
    bool bPass; // "PAS+SET#"
};

constexpr FlagItem kFlagItems[] = {
    {"EVT#", FlagKind::Evt, false},
    {"JMP#", FlagKind::Jmp, false},
    {"SET#", FlagKind::Set, false},
    {"PAS+SET#", FlagKind::Set, true},
};

constexpr unsigned FlagShift(FlagKind kind)
{
    switch (kind) {
    case FlagKind::Evt:
        return kKeyHeadEvtShift;
    case FlagKind::Jmp:
        return kKeyHeadJmpShift;
    case FlagKind::Set:
        break;
    }
    return kKeyHeadSetShift;
}

// Keyboard usages of the characters 0x20..0x7F on the US English layout;
// 0 where the character needs Shift.
struct UsLayout
{
    uint8_t usage[0x60] = {};

    constexpr UsLayout()
    {
        for (char c = 'a'; c <= 'z'; ++c)
            Set(c, static_cast<uint8_t>(0x04 + (c - 'a')));
        for (char c = '1'; c <= '9'; ++c)
            Set(c, static_cast<uint8_t>(0x1E + (c - '1')));
        Set('0', 0x27);
        Set(' ', 0x2C);
        Set('-', 0x2D);
        Set('=', 0x2E);
        Set('[', 0x2F);
        Set(']', 0x30);
        Set('\\', 0x31);
        Set(';', 0x33);
        Set('\'', 0x34);
        Set('`', 0x35);
        Set(',', 0x36);
        Set('.', 0x37);
        Set('/', 0x38);
        Set('\x7F', 0x2A); // DEL: the backspace key
    }
    constexpr void Set(char c, uint8_t value) { usage[static_cast<unsigned char>(c) - 0x20] = value; }
};
constexpr UsLayout kUsLayout;

// Builds the elements of one sequence in its element area.
class SequenceBuilder
{
  public:
    explicit SequenceBuilder(IniKeySequence* pSequence) : m_pSequence(pSequence) {}

    bool BeginElement()
    {
        m_ulHead = m_pSequence->ulWordCount;
        m_ulFlags = 0;
        m_ulUsages = 0;
        m_ulHeadBits = 0;
        return Push(0);
    }
    // False when a flag of the same kind is already in the element, or the area is full.
    bool AddFlag(FlagKind kind, uint32_t word, bool* pbRepeated)
    {
        const unsigned shift = FlagShift(kind);
        *pbRepeated = ((m_ulHeadBits >> shift) & 0x7) != 0;
        if (*pbRepeated || !Push(word))
            return false;
        ++m_ulFlags;
        m_ulHeadBits |= (m_ulFlags & 0x7) << shift;
        return true;
    }
    bool HasUsages() const { return m_ulUsages > 0; }
    bool AddUsage(uint32_t word)
    {
        if (!Push(word))
            return false;
        ++m_ulUsages;
        return true;
    }
    void EndElement()
    {
        const uint32_t prefix = 1 + m_ulFlags;
        const uint32_t words = prefix + m_ulUsages;
        m_pSequence->aWords[m_ulHead] =
            m_ulHeadBits | (prefix << kKeyHeadPrefixShift) | (words << kKeyHeadWordCountShift);
        if (m_ulFirstHead == kNone)
            m_ulFirstHead = m_ulHead;
        m_ulLastHead = m_ulHead;
    }
    bool AddEmptyElement()
    {
        if (!BeginElement())
            return false;
        EndElement();
        return true;
    }
    void MarkEnds()
    {
        if (m_ulFirstHead == kNone)
            return;
        m_pSequence->aWords[m_ulFirstHead] |= kKeyHeadFirst;
        m_pSequence->aWords[m_ulLastHead] |= kKeyHeadLast;
    }

  private:
    static constexpr uint32_t kNone = UINT32_MAX;

    bool Push(uint32_t word)
    {
        if (m_pSequence->ulWordCount >= kIniKeyAreaWords)
            return false;
        m_pSequence->aWords[m_pSequence->ulWordCount++] = word;
        return true;
    }

    IniKeySequence* m_pSequence;
    uint32_t m_ulHead = 0;
    uint32_t m_ulFlags = 0;
    uint32_t m_ulUsages = 0;
    uint32_t m_ulHeadBits = 0;
    uint32_t m_ulFirstHead = kNone;
    uint32_t m_ulLastHead = kNone;
};

enum class Step : uint8_t
{
    Parsed,
    NotAStep, // the text at the step is none of the known items
    Refused,  // the line is refused (noted)
};

uint32_t UsageWord(uint32_t number)
{
    return number < 0x10000 ? (kKeyDefaultUsagePage << 16) | number : number;
}

uint32_t SetWord(uint32_t number, bool bPass)
{
    return kKeySetMarker | (bPass ? kKeySetPass : 0) | (((number >> 8) & 0xF) << kKeySetHighShift)
           | ((number & 0xFF) << kKeySetLowShift);
}

bool RestIsBlank(std::string_view text, size_t pos)
{
    for (; pos < text.size(); ++pos)
        if (!IniIsBlank(text[pos]))
            return false;
    return true;
}

const FlagItem* MatchFlag(std::string_view text, size_t pos)
{
    for (const FlagItem& item : kFlagItems)
        if (text.substr(pos).starts_with(item.prefix))
            return &item;
    return nullptr;
}

Step Refuse(const IniParseSink& sink, IniNote note, std::string_view detail = {})
{
    sink.Note(note, detail);
    return Step::Refused;
}

// A quoted string: each character is an element with its usage, followed by
// an element with no key down; an empty string is one empty element.
Step ParseStringStep(std::string_view value, size_t* pPos, SequenceBuilder* pBuilder,
                     const IniParseSink& sink)
{
    const size_t close = value.find(kQuote, *pPos + 1);
    if (close == std::string_view::npos)
        return Refuse(sink, IniNote::UnterminatedQuote, value.substr(*pPos));
    const std::string_view text = value.substr(*pPos + 1, close - *pPos - 1);
    *pPos = close + 1;
    if (text.empty())
        return pBuilder->AddEmptyElement() ? Step::Parsed : Refuse(sink, IniNote::SequenceTooLong);
    for (const char c : text) {
        const auto code = static_cast<unsigned char>(c);
        if (code < 0x20 || code > 0x7F)
            continue;
        const uint32_t usage = IniUsKeyboardUsage(c);
        if (usage == 0) {
            sink.Note(IniNote::ShiftedCharacter, text);
            continue;
        }
        if (!pBuilder->BeginElement() || !pBuilder->AddUsage(UsageWord(usage)))
            return Refuse(sink, IniNote::SequenceTooLong);
        pBuilder->EndElement();
        if (!pBuilder->AddEmptyElement())
            return Refuse(sink, IniNote::SequenceTooLong);
    }
    return Step::Parsed;
}

// Items joined by '+', flags before usages, as one element.
Step ParseItemStep(std::string_view value, size_t* pPos, SequenceBuilder* pBuilder, const IniParseSink& sink)
{
    size_t pos = *pPos;
    if (!value.substr(pos).starts_with("0x") && !MatchFlag(value, pos))
        return Step::NotAStep;
    if (!pBuilder->BeginElement())
        return Refuse(sink, IniNote::SequenceTooLong);
    for (;;) {
        uint32_t number = 0;
        if (const FlagItem* pFlag = MatchFlag(value, pos)) {
            if (pBuilder->HasUsages())
                return Refuse(sink, IniNote::FlagsAfterUsage, value);
            pos += pFlag->prefix.size();
            if (!IniParseHex32(value, &pos, &number))
                return Refuse(sink, IniNote::BadEvtUsageCode, value);
            const uint32_t word = pFlag->kind == FlagKind::Set ? SetWord(number, pFlag->bPass) : number;
            bool bRepeated = false;
            if (!pBuilder->AddFlag(pFlag->kind, word, &bRepeated))
                return Refuse(sink, bRepeated ? IniNote::RepeatedFlag : IniNote::SequenceTooLong, value);
        } else if (value.substr(pos).starts_with("0x")) {
            if (!IniParseHex32(value, &pos, &number))
                return Refuse(sink, IniNote::BadKeyUsageCode, value);
            if (!pBuilder->AddUsage(UsageWord(number)))
                return Refuse(sink, IniNote::SequenceTooLong);
        } else {
            // A '+' with no item behind it: leave it for the format check.
            --pos;
            break;
        }
        if (pos >= value.size() || value[pos] != kItemJoiner)
            break;
        ++pos;
    }
    pBuilder->EndElement();
    *pPos = pos;
    return Step::Parsed;
}

} // namespace

uint32_t IniUsKeyboardUsage(char c)
{
    const auto code = static_cast<unsigned char>(c);
    return (code < 0x20 || code > 0x7F) ? 0 : kUsLayout.usage[code - 0x20];
}

bool IniParseHex32(std::string_view text, size_t* pPos, uint32_t* pValue)
{
    size_t pos = *pPos;
    if (!text.substr(pos).starts_with("0x"))
        return false;
    pos += 2;
    uint32_t value = 0;
    size_t digits = 0;
    for (; pos < text.size() && digits < kMaxHex32Digits && IniHexDigit(text[pos]) >= 0; ++pos, ++digits)
        value = (value << 4) | static_cast<uint32_t>(IniHexDigit(text[pos]));
    if (digits == 0)
        return false;
    *pPos = pos;
    *pValue = value;
    return true;
}

bool ParseKeySequence(std::string_view value, IniKeySequence* pSequence, const IniParseSink& sink)
{
    *pSequence = IniKeySequence{};
    size_t pos = 0;
    if (!IniParseHex32(value, &pos, &pSequence->ulKeyId)) {
        sink.Note(IniNote::BadKeyUsageCode, value);
        return false;
    }
    SequenceBuilder builder(pSequence);
    while (pos < value.size() && value[pos] == kStepSeparator) {
        ++pos;
        // An empty step: two commas in a row, or a comma at the end.
        if (pos >= value.size() || value[pos] == kStepSeparator || RestIsBlank(value, pos)) {
            if (!builder.AddEmptyElement()) {
                sink.Note(IniNote::SequenceTooLong, value);
                return false;
            }
            continue;
        }
        const Step step = value[pos] == kQuote ? ParseStringStep(value, &pos, &builder, sink)
                                               : ParseItemStep(value, &pos, &builder, sink);
        if (step == Step::Refused)
            return false;
        if (step == Step::NotAStep)
            break;
    }
    if (!RestIsBlank(value, pos)) {
        sink.Note(IniNote::BadKeyFormat, value.substr(pos));
        return false;
    }
    builder.MarkEnds();
    return true;
}

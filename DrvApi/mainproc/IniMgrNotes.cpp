// The trace lines of the notes that the INI parsers raise.
#define QD_TRACE_SOURCE ".\\IniMgr"

#include "IniMgrInternal.h"
#include "Trace.h"

namespace {

enum class NoteLevel : uint8_t
{
    Ini,          // category line
    IniAndAssert, // category line and an assertion line: a key's value is bad
    Error,
};

struct NoteLine
{
    IniNote note;
    NoteLevel level;
    const char* pszFunction;
    // Takes the note's detail as "%.*s" (length, text), or nothing.
    const char* pszFormat;
};

constexpr NoteLine kNoteLines[] = {
    {IniNote::WrongSectionHeader, NoteLevel::Ini, "IniLoadSection",
     "IniLoadSection - Exit - Wrong Section Header.\n"},
    {IniNote::MissingBracket, NoteLevel::Ini, "IniLoadSection",
     "IniLoadSection - Exit - Missing ']' in Section Header.\n"},
    {IniNote::NotHexaHeader, NoteLevel::Ini, "IniLoadSection",
     "IniLoadSection - Exit - '%.*s' Not Hexa value.\n"},
    {IniNote::BadSubModel, NoteLevel::Ini, "IniLoadSection",
     "IniLoadSection - Exit - '%.*s' Not Hexa value.\n"},
    {IniNote::InvalidPnid, NoteLevel::IniAndAssert, "IniLoadSection",
     "IniLoadSection -   INVALID PNID '%.*s'.\n"},
    {IniNote::InvalidNumeric, NoteLevel::IniAndAssert, "IniLoadSection",
     "IniLoadSection -   Invalid numeric value format '%.*s'.\n"},
    {IniNote::InvalidPid, NoteLevel::IniAndAssert, "IniLoadSection",
     "IniLoadSection -   INVALID PID '%.*s'.\n"},
    {IniNote::InvalidVid, NoteLevel::IniAndAssert, "IniLoadSection",
     "IniLoadSection -   INVALID VID '%.*s'.\n"},
    {IniNote::InvalidBcdDevice, NoteLevel::IniAndAssert, "IniLoadSection",
     "IniLoadSection -   INVALID BCDDEVICE '%.*s'.\n"},
    {IniNote::InvalidDevid, NoteLevel::IniAndAssert, "IniLoadSection",
     "IniLoadSection -   INVALID DEVID '%.*s'.\n"},
    {IniNote::InvalidSubid, NoteLevel::IniAndAssert, "IniLoadSection",
     "IniLoadSection -   INVALID SUBID '%.*s'.\n"},
    {IniNote::InvalidQid, NoteLevel::IniAndAssert, "IniLoadSection",
     "IniLoadSection -   INVALID QID '%.*s'.\n"},
    {IniNote::KeyStringTooLong, NoteLevel::Error, "IniLoadKeyList", "INI string too long"},
    {IniNote::BadKeyUsageCode, NoteLevel::Error, "ParseKeySequence", "bad key usage code"},
    {IniNote::BadEvtUsageCode, NoteLevel::Error, "ParseKeySequence", "bad EVT usage code"},
    {IniNote::FlagsAfterUsage, NoteLevel::Error, "ParseKeySequence",
     "key sequence has flags following the usage codes - they should precede them instead"},
    {IniNote::RepeatedFlag, NoteLevel::Error, "ParseKeySequence",
     "key sequence repeats a flag in one step: %.*s"},
    {IniNote::ShiftedCharacter, NoteLevel::Error, "ParseKeySequence",
     "Shifted ascii characters are not supported in string format key sequences"},
    {IniNote::UnterminatedQuote, NoteLevel::Error, "ParseKeySequence", "unterminated string"},
    {IniNote::BadKeyFormat, NoteLevel::Error, "ParseKeySequence", "bad KEY value format: %.*s"},
    {IniNote::SequenceTooLong, NoteLevel::Error, "ParseKeySequence", "sequence too long"},
    {IniNote::UnsupportedBadValue, NoteLevel::Error, "ParseUnsupportedListKey",
     "ParseUnsupportedListKey - Unreadable value, rest of the line ignored: '%.*s'.\n"},
    {IniNote::UnsupportedOutOfRange, NoteLevel::Ini, "ParseUnsupportedListKey",
     "ParseUnsupportedListKey - UnsupportedIndex is out of range.\n"},
};

const NoteLine* FindLine(IniNote note)
{
    for (const NoteLine& line : kNoteLines)
        if (line.note == note)
            return &line;
    return nullptr;
}

void TraceNote(void*, IniNote note, std::string_view detail)
{
    const NoteLine* pLine = FindLine(note);
    if (!QD_ASSERT(pLine != nullptr))
        return;
    // Long values are cut in the trace; the line itself holds at most 511 characters.
    const int cchDetail = static_cast<int>(detail.size() < 300 ? detail.size() : 300);
    if (!TraceSetFunction(pLine->pszFunction))
        return;
    switch (pLine->level) {
    case NoteLevel::Error:
        TraceError(pLine->pszFormat, cchDetail, detail.data());
        return;
    case NoteLevel::IniAndAssert:
        TracePrintLevel(TRACE_INI, pLine->pszFormat, cchDetail, detail.data());
        TraceError("%s - %s line %d: assert %s\n", pLine->pszFunction, QD_TRACE_SOURCE, __LINE__, "FALSE");
        return;
    case NoteLevel::Ini:
        TracePrintLevel(TRACE_INI, pLine->pszFormat, cchDetail, detail.data());
        return;
    }
}

} // namespace

IniParseSink IniTraceSink()
{
    IniParseSink sink;
    sink.pfnNote = TraceNote;
    return sink;
}

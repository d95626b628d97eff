// qd-analytics-sink.exe <file>: a stand-in for the analytics client program
// in system tests. It copies its standard input, byte for byte, to a new
// file until the input ends, and then ends itself (exit code 0).
//
// The file must not exist yet: a second copy started with the same file
// ends at once with exit code 2 and reads nothing, so that a test sees the
// lines that a second program would have taken go missing from the file.
#include <windows.h>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 1;
    HANDLE hFile = CreateFileA(argv[1], GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
        return 2;
    const HANDLE hInput = GetStdHandle(STD_INPUT_HANDLE);
    char buffer[4096];
    DWORD cbRead = 0;
    while (hInput != nullptr && hInput != INVALID_HANDLE_VALUE
           && ReadFile(hInput, buffer, sizeof buffer, &cbRead, nullptr) && cbRead != 0) {
        DWORD cbWritten = 0;
        // Each piece is on disk at once: the test reads the file while the
        // program runs.
        if (!WriteFile(hFile, buffer, cbRead, &cbWritten, nullptr) || cbWritten != cbRead)
            break;
        FlushFileBuffers(hFile);
    }
    CloseHandle(hFile);
    return 0;
}

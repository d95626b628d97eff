/*
 * demo-run: runs demo-client.exe from its own folder, then waits for the
 * main process to leave, which it does once its last client has ended.
 *
 * It does not load the library itself: a process that loads it is a client,
 * and the main process would wait for it too. Exit code: the client's, or 2
 * when the main process is still running after the deadline.
 */
#include <stdio.h>
#include <string.h>

#include <windows.h>
#include <tlhelp32.h>

#define HOST_EXE          "VAREZEZI.EXE"
#define CLIENT_EXE        "demo-client.exe"
#define LEAVE_DEADLINE_MS 30000u
#define MAX_HOSTS         8

/* The running main processes, opened for waiting. */
static DWORD OpenHosts(HANDLE* phHosts, DWORD* pdwIds, DWORD cMax)
{
    DWORD count = 0;
    PROCESSENTRY32 entry;
    HANDLE hSnapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    BOOL bMore;
    if (hSnapshot == INVALID_HANDLE_VALUE)
        return 0;
    entry.dwSize = sizeof entry;
    for (bMore = Process32First(hSnapshot, &entry); bMore && count < cMax;
         bMore = Process32Next(hSnapshot, &entry)) {
        HANDLE hProcess;
        if (lstrcmpiA(entry.szExeFile, HOST_EXE) != 0)
            continue;
        hProcess = OpenProcess(SYNCHRONIZE, FALSE, entry.th32ProcessID);
        if (hProcess == NULL)
            continue;
        pdwIds[count] = entry.th32ProcessID;
        phHosts[count++] = hProcess;
    }
    CloseHandle(hSnapshot);
    return count;
}

static DWORD RunClient(void)
{
    char szPath[MAX_PATH];
    char szCommand[MAX_PATH + 2];
    char* pSlash;
    STARTUPINFOA startup;
    PROCESS_INFORMATION info;
    DWORD dwExit = 1;
    DWORD cch = GetModuleFileNameA(NULL, szPath, sizeof szPath);
    if (cch == 0 || cch >= sizeof szPath || (pSlash = strrchr(szPath, '\\')) == NULL)
        return 1;
    if ((size_t)(pSlash + 1 - szPath) + sizeof CLIENT_EXE > sizeof szPath)
        return 1;
    strcpy(pSlash + 1, CLIENT_EXE);
    snprintf(szCommand, sizeof szCommand, "\"%s\"", szPath);

    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    if (!CreateProcessA(szPath, szCommand, NULL, NULL, TRUE, 0, NULL, NULL, &startup, &info)) {
        printf("Cannot start %s (error %lu).\n", szPath, (unsigned long)GetLastError());
        return 1;
    }
    WaitForSingleObject(info.hProcess, INFINITE);
    GetExitCodeProcess(info.hProcess, &dwExit);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return dwExit;
}

int main(void)
{
    HANDLE ahHosts[MAX_HOSTS];
    DWORD adwIds[MAX_HOSTS];
    DWORD dwClientExit = RunClient();
    DWORD dwStart = GetTickCount();
    DWORD count = OpenHosts(ahHosts, adwIds, MAX_HOSTS);
    DWORD dwWait;
    DWORD i;

    fflush(stdout);
    if (count == 0) {
        printf("The main process has already left.\n");
        return (int)dwClientExit;
    }
    printf("Waiting up to %u s for the main process (%lu) to leave...\n", LEAVE_DEADLINE_MS / 1000,
           (unsigned long)adwIds[0]);
    dwWait = WaitForMultipleObjects(count, ahHosts, TRUE, LEAVE_DEADLINE_MS);
    for (i = 0; i < count; ++i)
        CloseHandle(ahHosts[i]);
    if (dwWait == WAIT_TIMEOUT) {
        printf("The main process is still running after %u s.\n", LEAVE_DEADLINE_MS / 1000);
        return 2;
    }
    printf("The main process left %lu ms after its last client.\n",
           (unsigned long)(GetTickCount() - dwStart));
    return (int)dwClientExit;
}

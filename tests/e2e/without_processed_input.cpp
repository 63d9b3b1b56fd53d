// Runs a program in this console with the console's processed input off, as
// a program that reads keys raw may leave it: a line read then ends in CR
// alone, not CR LF. Exits with the program's status.
// Usage: without_processed_input.exe COMMAND
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t *argv[])
{
    if (argc != 2) {
        (void)std::fputs("usage: without_processed_input COMMAND\n", stderr);
        return 2;
    }
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (GetConsoleMode(input, &mode) == 0 ||
        SetConsoleMode(input, mode & ~DWORD(ENABLE_PROCESSED_INPUT)) == 0) {
        (void)std::fprintf(stderr, "without_processed_input: no console (error %lu)\n",
                           GetLastError());
        return 2;
    }
    // CreateProcessW may write into its command line.
    wchar_t command[1024];
    if (std::swprintf(command, sizeof command / sizeof command[0], L"%ls", argv[1]) < 0)
        return 2;
    STARTUPINFOW start = {};
    start.cb = sizeof start;
    PROCESS_INFORMATION started = {};
    if (CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &start,
                       &started) == 0) {
        (void)std::fprintf(stderr, "without_processed_input: cannot start (error %lu)\n",
                           GetLastError());
        return 2;
    }
    DWORD status = 2;
    if (WaitForSingleObject(started.hProcess, INFINITE) != WAIT_OBJECT_0 ||
        GetExitCodeProcess(started.hProcess, &status) == 0)
        status = 2;
    (void)CloseHandle(started.hThread);
    (void)CloseHandle(started.hProcess);
    return int(status);
}

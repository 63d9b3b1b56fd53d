// Holds a file for the end-to-end tests under wine. By default it keeps the
// file open without sharing it, as Excel holds the files it has open, for
// the given seconds at most (30 by default) or until it is ended. With
// "lock" it shares the file and holds a lock of all of it, as another run
// writing its report does, until its standard input ends. Either way it
// says "holding" on standard output once it holds the file.
// Usage: hold_file.exe PATH [SECONDS] [lock]
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t *argv[])
{
    if (argc < 2 || argc > 4) {
        (void)std::fputs("usage: hold_file PATH [SECONDS] [lock]\n", stderr);
        return 2;
    }
    const long longest = 600;
    long seconds = argc >= 3 ? std::wcstol(argv[2], nullptr, 10) : 30;
    if (seconds < 0 || seconds > longest)
        seconds = longest;
    bool locks = argc == 4 && std::wcscmp(argv[3], L"lock") == 0;
    // Share mode 0: no other process may open it while it is held.
    DWORD sharing = locks ? FILE_SHARE_READ | FILE_SHARE_WRITE : 0;
    HANDLE file = CreateFileW(argv[1], GENERIC_READ | GENERIC_WRITE, sharing, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        (void)std::fprintf(stderr, "hold_file: cannot open the file (error %lu)\n", GetLastError());
        return 1;
    }
    OVERLAPPED from_start = {};
    if (locks &&
        LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &from_start) == 0) {
        (void)std::fprintf(stderr, "hold_file: cannot lock the file (error %lu)\n", GetLastError());
        return 1;
    }
    bool told = std::puts("holding") >= 0 && std::fflush(stdout) == 0;
    if (told && locks) {
        // Until the test closes standard input.
        while (std::getchar() != EOF) {
        }
    } else if (told) {
        Sleep(DWORD(seconds) * 1000);
    }
    return CloseHandle(file) != 0 && told ? 0 : 1;
}

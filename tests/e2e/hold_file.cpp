// Holds a file open without sharing it, as Excel holds the files it has
// open, for the end-to-end tests under wine: says so on standard output
// once it holds it, then keeps it for the given seconds at most (30 by
// default) or until it is ended.
// Usage: hold_file.exe PATH [SECONDS]
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t *argv[])
{
    if (argc < 2 || argc > 3) {
        (void)std::fputs("usage: hold_file PATH [SECONDS]\n", stderr);
        return 2;
    }
    const long longest = 600;
    long seconds = argc == 3 ? std::wcstol(argv[2], nullptr, 10) : 30;
    if (seconds < 0 || seconds > longest)
        seconds = longest;
    // Share mode 0: no other process may open it while it is held.
    HANDLE file =
        CreateFileW(argv[1], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        (void)std::fprintf(stderr, "hold_file: cannot open the file (error %lu)\n", GetLastError());
        return 1;
    }
    bool told = std::puts("holding") >= 0 && std::fflush(stdout) == 0;
    if (told)
        Sleep(DWORD(seconds) * 1000);
    return CloseHandle(file) != 0 && told ? 0 : 1;
}

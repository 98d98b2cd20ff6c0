// tallyman.exe: the window on Windows. The first argument names a file to read after
// the first paint; the settings, log and error log live in the folder it starts in.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/win32/win32window.h"
#include "shell/app.h"
#include "shell/window.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR, int) {
    // Answered before any window. A window program has no console of its own: the answer
    // goes to a redirected output as it is, else to the console it was started from.
    if (__argc > 1) {
        const std::string answer = windowflag(__argv[1]);
        if (!answer.empty()) {
            const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
            if ((!out || out == INVALID_HANDLE_VALUE) && AttachConsole(ATTACH_PARENT_PROCESS))
                (void)freopen("CONOUT$", "w", stdout);
            fputs(answer.c_str(), stdout);
            fflush(stdout);
            return 0;
        }
    }
    Win32Window w;
    app a(w);
    // The help text installed with the program lies beside it.
    char exe[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, exe, sizeof exe);
    if (n > 0 && n < sizeof exe) {
        std::string here(exe, n);
        here.erase(here.find_last_of('\\') == std::string::npos ? 0 : here.find_last_of('\\'));
        a.st.datadirs = {here};
        a.st.programdir = here; // the settings live beside the program when it may write there
    }
    if (!w.create(instance, previous == nullptr, a, __argc, __argc > 1 ? __argv[1] : nullptr))
        return 0;
    MSG m{};
    while (GetMessageA(&m, nullptr, 0, 0) > 0) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
    return int(m.wParam);
}

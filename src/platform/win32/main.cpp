// tallyman.exe: the window on Windows. The first argument names a file to read after
// the first paint; the settings, log and error log live in the folder it starts in.
#include <cstdlib>
#include <string>

#include "platform/win32/win32window.h"
#include "shell/app.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR, int) {
    Win32Window w;
    app a(w);
    // The help text installed with the program lies beside it.
    char exe[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, exe, sizeof exe);
    if (n > 0 && n < sizeof exe) {
        std::string here(exe, n);
        here.erase(here.find_last_of('\\') == std::string::npos ? 0 : here.find_last_of('\\'));
        a.st.datadirs = {here};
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

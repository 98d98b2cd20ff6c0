// tallyman.exe: the window on Windows. The first argument names a file to read after
// the first paint; the settings, log and error log live in the folder it starts in.
#include <cstdlib>

#include "platform/win32/win32window.h"
#include "shell/app.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR, int) {
    Win32Window w;
    app a(w);
    if (!w.create(instance, previous == nullptr, a, __argc, __argc > 1 ? __argv[1] : nullptr)) return 0;
    MSG m{};
    while (GetMessageA(&m, nullptr, 0, 0) > 0) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
    return int(m.wParam);
}

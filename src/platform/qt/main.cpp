// tallyman: the window on Linux and macOS. The first argument names a file to read after
// the first paint; the settings, log and error log live in the folder it starts in.
#include <QApplication>
#include <cstdio>
#include <string>

#include "platform/qt/qtwindow.h"
#include "shell/app.h"
#include "shell/window.h"

int main(int argc, char** argv) {
    // Answered before Qt starts: no display is needed to ask the version.
    if (argc > 1) {
        const std::string answer = windowflag(argv[1]);
        if (!answer.empty()) return fputs(answer.c_str(), stdout) < 0 ? 1 : 0;
    }
    QApplication qa(argc, argv);
    QApplication::setWindowIcon(appicon());
    MainWindow w;
    app a(w);
    w.attach(&a);
    // The help text installed with the program: beside it, or in ../share/tallyman.
    const std::string here = QCoreApplication::applicationDirPath().toLocal8Bit().toStdString();
    a.st.datadirs = {here, here + "/../share/tallyman"};
    w.showcovering();
    if (!shellcreate(a, argc, argc > 1 ? argv[1] : nullptr)) return 0;
    w.repaint();
    const int code = a.ended ? 0 : qa.exec();
    shelldestroy(a);
    return code;
}

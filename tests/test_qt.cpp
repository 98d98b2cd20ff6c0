// The Qt window driven as a user drives it, under QT_QPA_PLATFORM=offscreen: reading the
// example scene from the command line, keys, Z-click, drops, the options menu, boxes.
// What the window paints is compared with what a headless run of the same steps drew.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QMessageBox>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QWheelEvent>
#include <QFileDialog>
#include <QPlainTextEdit>
#include <QTimer>
#include <QUrl>
#include <QtTest/QtTest>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "listing/listing.h"
#include "shell/screen.h"
#include "platform/headless/headless.h"
#include "platform/qt/qtwindow.h"
#include "shell/app.h"
#include "shell/window.h"
#include "text/text.h"

namespace fs = std::filesystem;

// The example Poser folder; for the README's pictures a copy of it in a neutral place
// (scripts/screenshots.sh), so no build machine's folder shows.
static const std::string poser =
    getenv("TALLYMAN_SCREENSHOT_POSER") ? getenv("TALLYMAN_SCREENSHOT_POSER") : TALLYMAN_EXAMPLES;
static std::string example(const std::string& rel) {
    return poser + "/Runtime/Libraries/" + rel;
}

// A started program: its start folder holds a settings file naming the example Poser
// folder, and the window reads `file` after its first paint.
struct started {
    fs::path dir;
    std::vector<std::string> edited; // the files the editor was asked to show
    bool editorstarts = true;
    MainWindow w;
    app a{w};
    explicit started(const std::string& file = "") {
        char tmpl[] = "/tmp/tallyman-qt-XXXXXX";
        dir = mkdtemp(tmpl);
        std::ofstream(dir / "tallyman.ini") << "[poserinfo]\nposeraddr=" << poser << "\n";
        fs::path old = fs::current_path();
        fs::current_path(dir);
        w.attach(&a);
        w.editorhook = [this](const char* path) {
            edited.push_back(path);
            return editorstarts;
        };
        w.resize(1000, 700);
        w.show();
        if (!QTest::qWaitForWindowExposed(&w)) qWarning("the window was not exposed");
        shellcreate(a, file.empty() ? 1 : 2, file.empty() ? nullptr : file.c_str());
        fs::current_path(old);
        w.repaint();
        QCoreApplication::processEvents();
    }
    ~started() {
        w.attach(nullptr);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    ListingView* view() { return w.view(); }
    std::vector<qtdrawn>& draws() { return w.view()->draws; }
    bool drew(const std::string& start) {
        for (const qtdrawn& d : draws())
            if (d.text.compare(0, start.size(), start) == 0) return true;
        return false;
    }
};

// The same steps through the headless window, painted at the same height.
static std::vector<drawn> headlessrun(const std::string& file, int height, const char* keys) {
    headless wn;
    app a(wn);
    wn.height = height;
    wn.paint = [&a](Surface& s, int h) { paint(a, s, h); };
    a.st.setroot("/tmp");
    a.st.errname[0] = 0;
    scopy(a.st.posername, poser.c_str(), PATHLEN);
    scopy(a.sc.filename, file.c_str(), PATHLEN);
    readstep(a);
    for (const char* k = keys; *k; ++k) {
        keymessage(a, *k, true);
        keymessage(a, *k, false);
    }
    return wn.lastpaint();
}

// Closes the next box that opens, keeping its caption and text (and its title bar's text,
// when title is given). A dialog before it (a file chooser) is waited out, for 2 s at most.
static void answernextbox(QString* caption, QString* text, QMessageBox::StandardButton b,
                          QString* title = nullptr, int tries = 100) {
    QTimer::singleShot(tries == 100 ? 0 : 20, [=] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            if (tries > 0 && QApplication::activeModalWidget())
                answernextbox(caption, text, b, title, tries - 1);
            return;
        }
        // A sentence caption leads the box, the detail below it; the title bar holds it
        // only when it is short.
        const bool lead = !box->informativeText().isEmpty();
        *caption = lead ? box->text() : box->windowTitle();
        *text = lead ? box->informativeText() : box->text();
        if (title) *title = box->windowTitle();
        if (box->windowTitle() != boxtitle(caption->toLocal8Bit().constData()))
            *caption = "(the title bar holds " + box->windowTitle() + ")";
        if (QAbstractButton* button = box->button(b))
            button->click();
        else
            box->close();
    });
}

static void screenshot(QWidget& w, const char* name) {
    if (const char* dir = getenv("TALLYMAN_SCREENSHOTS"))
        w.grab().save(QString("%1/%2.png").arg(dir, name));
}

class QtWindowTest : public QObject {
    Q_OBJECT
  private slots:
    // A box whose caption is a sentence leads with it, the detail below; an editor that
    // cannot start is said in such a box, naming the file.
    void aFailedEditorIsSaidInABoxLedByItsCaption() {
        started s(example("Props/Tallyman/Ball.pp2"));
        QVERIFY(s.edited.empty());
        s.editorstarts = false;
        QString caption, text, title;
        answernextbox(&caption, &text, QMessageBox::Ok, &title);
        s.w.action(CMD_OUTPUT)->trigger();
        QCOMPARE(caption, QString(EDITORFAILED));
        QCOMPARE(title, QString("tallyman")); // too long for a narrow box's title bar
        QVERIFY2(text.endsWith("\n\n" + QString::fromStdString(s.a.st.logname)), qPrintable(text));
        QCOMPARE(s.edited, std::vector<std::string>{s.a.st.logname});
        // A caption the title bar holds is not repeated as the box's first line.
        answernextbox(&caption, &text, QMessageBox::Ok, &title);
        s.w.action(CMD_SHOWMAT)->trigger();
        s.w.action(CMD_MATERIALS)->trigger();
        QCOMPARE(title, QString("check materials"));
        QCOMPARE(caption, QString("check materials"));
        QVERIFY2(!text.startsWith("check materials"), qPrintable(text));
    }

    // Closing the window with edits in memory asks first: Cancel keeps the window, No
    // closes it. The write command is greyed out until a file is read.
    void closingAsksAboutEdits() {
        {
            started blank;
            QVERIFY(!blank.w.action(CMD_WRITE)->isEnabled());
        }
        started s(example("Props/Tallyman/Ball.pp2"));
        QVERIFY(s.w.action(CMD_WRITE)->isEnabled());
        s.a.sc.edited = true; // as a tool leaves it
        QString caption, text;
        answernextbox(&caption, &text, QMessageBox::Cancel);
        QVERIFY(!s.w.close());
        QVERIFY(s.w.isVisible());
        QVERIFY(caption.startsWith("Write the changes to"));
        answernextbox(&caption, &text, QMessageBox::No);
        QVERIFY(s.w.close());
        QVERIFY(!s.w.isVisible());
    }

    // --version and --help are answered on standard output without a display.
    void versionAndHelpNeedNoDisplay() {
        for (const char* flag : {"--version", "--help"}) {
            const std::string out = std::string("/tmp/tallyman-flag-") + std::to_string(getpid());
            const std::string cmd =
                std::string("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '") +
                TALLYMAN_WINDOW + "' " + flag + " >" + out + " 2>&1";
            const int status = std::system(cmd.c_str());
            std::ifstream in(out);
            const std::string text((std::istreambuf_iterator<char>(in)), {});
            std::remove(out.c_str());
            QCOMPARE(status, 0);
            QCOMPARE(QString::fromStdString(text), QString::fromStdString(windowflag(flag)));
            QVERIFY(text.rfind("tallyman ", 0) == 0);
        }
    }

    void readsTheCommandLineFileAndPaintsAsHeadless() {
        const std::string scene = example("Scene/Tallyman/Workshop.pz3");
        started s(scene);
        QCOMPARE(s.w.windowTitle(), QString::fromStdString("tallyman: " + scene));
        QVERIFY(s.w.action(CMD_SHOWONIK)->isChecked());
        QVERIFY(!s.w.action(CMD_SHOWALLIK)->isChecked());
        // The rows the window drew are the rows the headless run drew.
        const std::vector<drawn> want = headlessrun(scene, s.view()->height(), "");
        QCOMPARE(s.draws().size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            QCOMPARE(s.draws()[i].text, want[i].text);
            QCOMPARE(s.draws()[i].y, want[i].y);
            QCOMPARE(s.draws()[i].color, want[i].color);
        }
        // And its pixels are those draws, in the listing font, red where a file is missing.
        QImage img(s.view()->size(), QImage::Format_RGB32);
        img.fill(Qt::white);
        QtSurface replay(img, nullptr);
        replay.setfont(fontkind::listing);
        replay.setalign(alignment::bottom);
        for (const drawn& d : want) {
            replay.setcolor(d.color);
            replay.text(d.x, d.y, d.text.c_str());
        }
        QCOMPARE(s.view()->grab().toImage().convertToFormat(QImage::Format_RGB32), img);
        bool red = false;
        for (int y = 0; y < img.height() && !red; ++y)
            for (int x = 0; x < img.width() && !red; ++x)
                red = img.pixel(x, y) == qRgb(255, 0, 0);
        QVERIFY(red);
        screenshot(s.w, "workshop");
    }

    void keysShowMaterialsAndScroll() {
        const std::string figure = example("Character/Tallyman/Mannequin.cr2");
        started s(figure);
        s.w.resize(1000, 250); // a short window, so the listing pages
        QCoreApplication::processEvents();
        QVERIFY(!s.drew(" materia"));
        QTest::keyClick(s.view(), Qt::Key_L);
        QTest::keyClick(s.view(), Qt::Key_J);
        QVERIFY(s.w.action(CMD_SHOWMAT)->isChecked());
        QVERIFY(s.w.action(CMD_SHOWALLJOINTS)->isChecked());
        const std::vector<drawn> want = headlessrun(figure, s.view()->height(), "LJ");
        QCOMPARE(s.draws().size(), want.size());
        QVERIFY(s.drew(" joint"));
        QTest::keyClick(s.view(), Qt::Key_PageDown);
        QCOMPARE(s.a.v.scroffset, -15);
        QVERIFY(s.drew("^"));
        // With Ctrl held the page is 30 rows: up from -15 goes past the top, which the
        // paint puts back to 0.
        QTest::keyPress(s.view(), Qt::Key_Control);
        QCOMPARE(int(s.a.KEYS[VK_CONTROL_]), 255);
        QTest::keyClick(s.view(), Qt::Key_PageUp, Qt::ControlModifier);
        QCOMPARE(s.a.v.scroffset, 0);
        QTest::keyRelease(s.view(), Qt::Key_Control);
        QCOMPARE(int(s.a.KEYS[VK_CONTROL_]), 0);
        QTest::keyClick(s.view(), Qt::Key_PageDown);
        QCOMPARE(s.a.v.scroffset, -15);
        QTest::keyClick(s.view(), Qt::Key_Home);
        QCOMPARE(s.a.v.scroffset, 0);
        // The picture: the materials, without every joint above them.
        QTest::keyClick(s.view(), Qt::Key_J);
        s.w.resize(1000, 700);
        QCoreApplication::processEvents();
        QVERIFY(s.drew(" materia"));
        screenshot(s.w, "mannequin-materials");
    }

    void wheelArrowsRecentIconAndSize() {
        const std::string figure = example("Character/Tallyman/Mannequin.cr2");
        started s(figure);
        s.w.resize(1000, 250);
        QCoreApplication::processEvents();
        // The wheel: a notch is three rows; finer turns add up to notches.
        auto turn = [&](int delta) {
            const QPointF at(100, 100);
            QWheelEvent e(at, s.view()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(s.view(), &e);
        };
        turn(-120);
        QCOMPARE(s.a.v.scroffset, -3);
        QVERIFY(s.drew("^"));
        turn(60);
        QCOMPARE(s.a.v.scroffset, -3);
        turn(60);
        QCOMPARE(s.a.v.scroffset, 0);
        QTest::keyClick(s.view(), Qt::Key_Down);
        QCOMPARE(s.a.v.scroffset, -1);
        QTest::keyClick(s.view(), Qt::Key_Up);
        QCOMPARE(s.a.v.scroffset, 0);
        // The recent files, right after the read command, most recent first.
        QMenu* recent = s.w.findChild<QMenu*>("popup3");
        QVERIFY(recent);
        QCOMPARE(recent->title(), QString("re&cent"));
        QCOMPARE(s.w.menuBar()->actions().at(1), recent->menuAction());
        QCOMPARE(recent->actions().size(), 1);
        QCOMPARE(recent->actions().at(0)->text(), QString::fromStdString(figure));
        const std::string ball = example("Props/Tallyman/Ball.pp2");
        shelldrop(s.a, {ball});
        QCOMPARE(recent->actions().size(), 2);
        QCOMPARE(recent->actions().at(0)->text(), QString::fromStdString(ball));
        recent->actions().at(1)->trigger();
        QCOMPARE(std::string(s.a.sc.orig), figure);
        // Its own icon, in every size.
        QVERIFY(!s.w.windowIcon().isNull());
        QVERIFY(appicon().availableSizes().contains(QSize(16, 16)));
        QVERIFY(appicon().availableSizes().contains(QSize(256, 256)));
        // Shown, it covers the screen's available area at least.
        MainWindow big;
        big.showcovering();
        QVERIFY(QTest::qWaitForWindowExposed(&big));
        const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY2(big.isMaximized() || big.geometry().size() == avail.size(),
                 qPrintable(QString("%1x%2").arg(big.width()).arg(big.height())));
        QVERIFY(big.width() >= avail.width() - 16);
    }

    void zClickSelects() {
        started s(example("Scene/Tallyman/Workshop.pz3"));
        item* crate = nullptr;
        for (int i = 0; i < s.a.sc.nn; ++i)
            if (std::string(s.a.sc.items[i].idf) == "crate_1") crate = &s.a.sc.items[i];
        QVERIFY(crate && crate->lp > 0);
        QTest::mouseClick(s.view(), Qt::LeftButton, {}, QPoint(200, crate->lp - 5));
        QVERIFY(s.a.sc.selitem == nullptr); // without Z
        QTest::keyPress(s.view(), Qt::Key_Z);
        QTest::mouseClick(s.view(), Qt::LeftButton, {}, QPoint(200, crate->lp - 5));
        QTest::keyRelease(s.view(), Qt::Key_Z);
        QCOMPARE(s.a.sc.selitem, crate);
        QCOMPARE(s.draws().back().text, std::string("#"));
        QCOMPARE(s.draws().back().y, int(crate->lp));
        QCoreApplication::processEvents();
        // The marker is on the screen: the first cell of the crate's row is not blank.
        const QImage img = s.view()->grab().toImage();
        bool ink = false;
        for (int x = 2; x < 12; ++x)
            for (int y = crate->lp - 12; y < crate->lp; ++y)
                ink |= img.pixel(x, y) != qRgb(255, 255, 255);
        QVERIFY(ink);
    }

    void dropsAndBoxes() {
        started s;
        QVERIFY(s.drew("I haven't read a file yet"));
        auto drop = [&](const std::vector<std::string>& files) {
            QMimeData mime;
            QList<QUrl> urls;
            for (const std::string& f : files)
                urls << QUrl::fromLocalFile(QString::fromStdString(f));
            mime.setUrls(urls);
            QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton,
                                  Qt::NoModifier);
            QApplication::sendEvent(s.view(), &enter);
            QVERIFY(enter.isAccepted());
            QDropEvent ev(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(s.view(), &ev);
        };
        const std::string ball = example("Props/Tallyman/Ball.pp2");
        drop({ball});
        QCOMPARE(s.w.windowTitle(), QString::fromStdString("tallyman: " + ball));
        QString caption, text;
        answernextbox(&caption, &text, QMessageBox::Ok);
        drop({ball, example("Props/Tallyman/Crate.pp2")});
        QCOMPARE(caption, QString("one file at a time please"));
        QVERIFY2(text.startsWith("You dropped 2 files"), qPrintable(text));
        QCOMPARE(s.w.windowTitle(), QString::fromStdString("tallyman: " + ball));
        // While a box is open, a menu command is ignored; painting goes on.
        QTimer::singleShot(0, [&] {
            s.w.action(CMD_SHOWMAG)->trigger();
            s.w.repaint();
            if (auto* box = QApplication::activeModalWidget()) box->close();
        });
        shellcommand(s.a, CMD_RELATIVE); // "I changed no texture map pointers"
        QVERIFY(s.w.action(CMD_SHOWMAG)->isChecked());
        QVERIFY(s.drew(" TYPE"));
    }

    void optionsMenuTicks() {
        started s(example("Scene/Tallyman/Workshop.pz3"));
        QVERIFY(s.drew(" camera"));
        s.w.action(CMD_SHOWCAM)->trigger(); // cameras and lights off
        QVERIFY(!s.w.action(CMD_SHOWCAM)->isChecked());
        QVERIFY(!s.drew(" camera"));
        s.w.action(CMD_TREEFULL)->trigger(); // trees in full
        QVERIFY(s.w.action(CMD_TREEFULL)->isChecked());
        QCOMPARE(int(s.a.v.opt.treefull), 1);
        s.w.action(CMD_SHOWCAM)->trigger();
        QVERIFY(s.w.action(CMD_SHOWCAM)->isChecked());
        QVERIFY(s.drew(" camera"));
        // Every entry of the menu is there, with its text.
        for (int i = 0; i < mainmenucount; ++i)
            if (mainmenu[i].id)
                QCOMPARE(s.w.action(mainmenu[i].id)->text(), QString::fromLatin1(mainmenu[i].text));
    }

    void listingFont() {
        // "Courier New" where it is installed, else its metric twin Liberation Mono; a
        // 15-pixel cell like the Windows font, so rows 15 pixels apart do not overlap.
        const QFont f = listingfont();
        const QString family = QFontInfo(f).family();
        QVERIFY2(family == "Courier New" || family == "Liberation Mono", qPrintable(family));
        QVERIFY(QFontInfo(f).fixedPitch());
        QVERIFY(QFontMetrics(f).height() <= 15 && QFontMetrics(f).height() >= 13);
    }

    // The folder check: the folder picked in Qt's folder chooser (opened at the Poser
    // folder), the report written and handed to the editor.
    void folderCheckPicksAFolder() {
        started s(example("Props/Tallyman/Ball.pp2"));
        const QString libraries = QString::fromStdString(poser + "/Runtime/Libraries");
        QString title, start;
        QTimer::singleShot(0, [&] {
            auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!d) return;
            title = d->windowTitle();
            start = d->directory().absolutePath();
            d->selectFile(libraries);
            QMetaObject::invokeMethod(d, "accept"); // (protected in QFileDialog, a slot)
        });
        QString said, saidcaption;
        QTimer::singleShot(0, [&] { answernextbox(&saidcaption, &said, QMessageBox::Ok); });
        s.w.action(CMD_FOLDERCHECK)->trigger();
        QCOMPARE(saidcaption, QString("check a whole folder"));
        QVERIFY2(said.startsWith("I checked "), qPrintable(said));
        QCOMPARE(title, QString("find the folder to check"));
        QCOMPARE(start, QDir(QString::fromStdString(poser)).absolutePath());
        QCOMPARE(s.edited.size(), size_t(1));
        std::ifstream in(s.edited[0]);
        const std::string report((std::istreambuf_iterator<char>(in)), {});
        QVERIFY2(report.find("files read") != std::string::npos, report.c_str());
        // The report as a text editor shows it, for the README.
        if (getenv("TALLYMAN_SCREENSHOTS")) {
            QPlainTextEdit editor;
            editor.setFont(listingfont());
            editor.setPlainText(QString::fromStdString(report));
            editor.setLineWrapMode(QPlainTextEdit::NoWrap);
            editor.setWindowTitle(QString::fromStdString(s.edited[0]));
            editor.resize(1240, 420);
            editor.show();
            QCoreApplication::processEvents();
            screenshot(editor, "folder-check");
        }
    }

    // The help stays through a resize, scrolls with the keys, and Escape leaves it.
    void helpStaysUntilEscape() {
        started s(example("Props/Tallyman/Ball.pp2"));
        fs::copy_file(fs::path(TALLYMAN_SOURCE) / "docs/tallyman_readme.txt",
                      s.dir / "tallyman_readme.txt");
        s.w.action(CMD_HELP)->trigger();
        QVERIFY(s.drew("TALLYMAN - what is in a Poser file"));
        screenshot(s.w, "help");
        s.w.resize(1000, 600);
        QCoreApplication::processEvents();
        QVERIFY(s.drew("TALLYMAN - what is in a Poser file"));
        QTest::keyClick(s.view(), Qt::Key_PageDown);
        QVERIFY(!s.drew("TALLYMAN - what is in a Poser file"));
        QTest::keyClick(s.view(), Qt::Key_Escape);
        QVERIFY(s.drew("listing of items in Poser file"));
    }
};

QTEST_MAIN(QtWindowTest)
#include "test_qt.moc"

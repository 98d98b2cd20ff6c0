// The window on Linux and macOS: a Qt 6 Widgets main window that implements Platform
// and turns Qt's events into the shell's calls (keys as Win32 virtual-key codes, clicks,
// drops, menu commands, paints). The listing is painted into a backing image so that
// the selection marker can be drawn outside a paint, as the Win32 window does.
#pragma once

#include <QImage>
#include <QMainWindow>
#include <QWidget>
#include <map>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

struct app;
class QAction;

// One text the window drew, kept for tests and screenshots.
struct qtdrawn {
    int x, y;
    std::string text;
    uint32_t color;
};

class ListingView;

class MainWindow : public QMainWindow, public Platform {
    Q_OBJECT
  public:
    MainWindow();
    ~MainWindow() override;
    void attach(app* a) { program = a; }
    app* state() const { return program; }
    ListingView* view() const { return listing; }
    QAction* action(int id) const;
    // Shown maximised; where the window system does not maximise (no window manager, some
    // tiling ones), it still covers the screen's available area.
    void showcovering();

    // Platform
    void settitle(const char* text) override;
    int messagebox(const char* text, const char* caption, unsigned style, bool owned) override;
    bool openineditor(const char* path) override;
    bool choosefile(const filechoice& c, char* path, size_t n) override;
    void repaint() override;
    void redrawmenu() override;
    void checkmenu(int id, bool on) override;
    void enablemenu(int id, bool on) override;
    std::unique_ptr<Surface> windowsurface() override;
    void quit() override;
    void setrecent(const std::vector<std::string>& files) override;

    bool quitted = false;
    // Tests: stands in for the editor's start (answering whether it started).
    std::function<bool(const char*)> editorhook;

  protected:
    void closeEvent(QCloseEvent* e) override;

  private:
    void buildmenu();
    QMenu* recentmenu = nullptr;
    app* program = nullptr;
    ListingView* listing = nullptr;
    std::map<int, QAction*> actions;
};

class ListingView : public QWidget {
    Q_OBJECT
  public:
    explicit ListingView(MainWindow* w);
    // Texts drawn by the last paint (and since, outside it), in order.
    std::vector<qtdrawn> draws;
    QImage image; // what the view shows
    // The next paint runs the program's paint (not just shows the image).
    bool dirty = true;
    // Runs the program's paint into the image; the widget shows it at its next paint.
    void render();
    bool painting = false; // inside paintEvent

  protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void keyReleaseEvent(QKeyEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void wheelEvent(QWheelEvent*) override;
    void dragEnterEvent(QDragEnterEvent*) override;
    void dropEvent(QDropEvent*) override;

  private:
    MainWindow* win;
    int wheelangle = 0; // eighths of a degree not yet a whole notch (fine-grained wheels)
    int sideangle = 0;  // the same, sideways
};

// The program's icon, in every size it is drawn in.
QIcon appicon();

// The font the listing is drawn in: "Courier New" (Liberation Mono where it is missing),
// 15 pixels a line.
QFont listingfont();

// Draws recorded texts onto an image as the window does: used to compare the window's
// pixels with a headless run of the same steps.
class QtSurface : public SurfaceState {
  public:
    QtSurface(QImage& img, std::vector<qtdrawn>* record);
    void text(int x, int y, const char* s) override;

  private:
    QImage& image;
    std::vector<qtdrawn>* record;
};

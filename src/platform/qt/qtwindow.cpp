// The Qt 6 window: menus, keys, mouse, drops and paints turned into the shell's calls.
#include "platform/qt/qtwindow.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QScreen>
#include <QWheelEvent>
#include <QUrl>
#include <cstring>

#include "shell/screen.h"
#include "shell/app.h"
#include "shell/window.h"

QFont listingfont() {
    QFont f("Courier New");
    f.setStyleHint(QFont::Monospace);
    f.setFixedPitch(true);
    // The Windows font is asked for a 15-pixel cell; take the largest size that fits one.
    for (int px = 15; px > 6; --px) {
        f.setPixelSize(px);
        if (QFontMetrics(f).height() <= 15) break;
    }
    return f;
}

static QFont standardfont() {
    QFont f = QApplication::font();
    f.setPixelSize(13);
    return f;
}

static QColor colour(uint32_t c) {
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

QtSurface::QtSurface(QImage& img, std::vector<qtdrawn>* rec) : image(img), record(rec) {}

void QtSurface::text(int x, int y, const char* s) {
    if (record) record->push_back({x, y, s ? s : "", color});
    if (image.isNull() || !s) return;
    QPainter p(&image);
    const QFont f = font == fontkind::listing ? listingfont() : standardfont();
    p.setFont(f);
    const QFontMetrics fm(f);
    const QString t = QString::fromLatin1(s);
    // Text is drawn opaque on white, its cell's top or bottom at y.
    const int top = align == alignment::bottom ? y - fm.height() : y;
    p.fillRect(QRect(x, top, fm.horizontalAdvance(t), fm.height()), Qt::white);
    p.setPen(colour(color));
    p.drawText(QPoint(x, top + fm.ascent()), t);
}

// ---- the view ----

ListingView::ListingView(MainWindow* w) : QWidget(w), win(w) {
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ListingView::render() {
    image = QImage(size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    draws.clear();
    dirty = false;
    if (app* a = win->state()) {
        QtSurface s(image, &draws);
        paint(*a, s, height());
    }
}

void ListingView::paintEvent(QPaintEvent*) {
    painting = true;
    if (dirty || image.size() != size()) render();
    painting = false;
    QPainter(this).drawImage(0, 0, image);
}

void ListingView::resizeEvent(QResizeEvent*) {
    dirty = true;
}

// Qt's keys as Win32 virtual-key codes; 0 for keys the program does not know.
static int virtualkey(int key) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return 'A' + (key - Qt::Key_A);
    switch (key) {
    case Qt::Key_Control:
        return VK_CONTROL_;
    case Qt::Key_Escape:
        return VK_ESCAPE_;
    case Qt::Key_PageUp:
        return VK_PRIOR_;
    case Qt::Key_PageDown:
        return VK_NEXT_;
    case Qt::Key_End:
        return VK_END_;
    case Qt::Key_Home:
        return VK_HOME_;
    case Qt::Key_Up:
        return VK_UP_;
    case Qt::Key_Left:
        return VK_LEFT_;
    case Qt::Key_Right:
        return VK_RIGHT_;
    case Qt::Key_Down:
        return VK_DOWN_;
    default:
        return 0;
    }
}

void ListingView::keyPressEvent(QKeyEvent* e) {
    const int vk = virtualkey(e->key());
    if (vk && win->state())
        keymessage(*win->state(), vk, true);
    else
        QWidget::keyPressEvent(e);
}

void ListingView::keyReleaseEvent(QKeyEvent* e) {
    // A held key repeats its presses only, as on Windows.
    const int vk = virtualkey(e->key());
    if (vk && !e->isAutoRepeat() && win->state())
        keymessage(*win->state(), vk, false);
    else
        QWidget::keyReleaseEvent(e);
}

void ListingView::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && win->state()) click(*win->state(), int(e->position().y()));
}

void ListingView::wheelEvent(QWheelEvent* e) {
    // A notch is 120 eighths of a degree; finer wheels add up to notches. A tilted wheel
    // (or a turn with Shift) scrolls sideways: positive is to the left.
    QPoint d = e->angleDelta();
    if ((e->modifiers() & Qt::ShiftModifier) && d.x() == 0) d = QPoint(d.y(), 0);
    wheelangle += d.y();
    sideangle += d.x();
    const int notches = wheelangle / 120, across = sideangle / 120;
    wheelangle -= notches * 120;
    sideangle -= across * 120;
    if (app* a = win->state()) {
        if (notches) wheel(*a, notches);
        if (across) sideways(*a, -across * SIDESTEP);
    }
    e->accept();
}

void ListingView::dragEnterEvent(QDragEnterEvent* e) {
    if (e->mimeData()->hasUrls()) e->acceptProposedAction();
}

void ListingView::dropEvent(QDropEvent* e) {
    std::vector<std::string> paths;
    for (const QUrl& u : e->mimeData()->urls())
        paths.push_back(u.toLocalFile().toStdString());
    e->acceptProposedAction();
    if (win->state()) shelldrop(*win->state(), paths);
}

// ---- the window ----

MainWindow::MainWindow() {
    setWindowTitle("tallyman");
    listing = new ListingView(this);
    setCentralWidget(listing);
    setWindowIcon(appicon());
    buildmenu();
    listing->setFocus();
}

MainWindow::~MainWindow() = default;

// The icon's sizes, carried in the program (cmake/embed.cmake).
struct embedded {
    const unsigned char* data;
    size_t size;
};
extern const embedded tallymanicons[];

void MainWindow::showcovering() {
    if (const QScreen* sc = QGuiApplication::primaryScreen()) setGeometry(sc->availableGeometry());
    showMaximized();
}

QIcon appicon() {
    QIcon icon;
    for (const embedded* e = tallymanicons; e->data; ++e) {
        QPixmap p;
        if (p.loadFromData(e->data, uint(e->size), "PNG")) icon.addPixmap(p);
    }
    return icon;
}

void MainWindow::setrecent(const std::vector<std::string>& files) {
    if (!recentmenu) return;
    recentmenu->clear();
    for (size_t i = 0; i < files.size() && i < size_t(RECENTMAX); ++i) {
        const int id = RECENTFIRST + int(i);
        QAction* act = recentmenu->addAction(QString::fromLocal8Bit(files[i].c_str()));
        act->setObjectName(QString("cmd%1").arg(id));
        connect(act, &QAction::triggered, this, [this, id] {
            if (program) shellcommand(*program, id);
        });
    }
    recentmenu->setEnabled(!files.empty());
}

void MainWindow::buildmenu() {
    QMenu* popups[4] = {nullptr, nullptr, nullptr, nullptr};
    for (int i = 0; i < mainmenucount; ++i) {
        const menuentry& m = mainmenu[i];
        if (m.id == 0) {
            popups[m.popup] = menuBar()->addMenu(QString::fromLatin1(m.text));
            popups[m.popup]->setObjectName(QString("popup%1").arg(m.popup));
            if (m.popup == 3) recentmenu = popups[m.popup];
            continue;
        }
        QAction* act = new QAction(QString::fromLatin1(m.text), this);
        act->setObjectName(QString("cmd%1").arg(m.id));
        if (optionbyid(m.id)) act->setCheckable(true);
        const int id = m.id;
        connect(act, &QAction::triggered, this, [this, act, id] {
            // The program keeps the tick: undo Qt's own flip, then let the command set it.
            if (act->isCheckable()) act->setChecked(!act->isChecked());
            if (program) shellcommand(*program, id);
        });
        if (m.popup)
            popups[m.popup]->addAction(act);
        else
            menuBar()->addAction(act);
        actions[id] = act;
    }
}

QAction* MainWindow::action(int id) const {
    auto it = actions.find(id);
    return it == actions.end() ? nullptr : it->second;
}

void MainWindow::settitle(const char* text) {
    setWindowTitle(QString::fromLocal8Bit(text));
}

int MainWindow::messagebox(const char* text, const char* caption, unsigned style, bool owned) {
    QMessageBox box(owned ? this : nullptr);
    box.setWindowModality(Qt::ApplicationModal);
    box.setWindowTitle(QString::fromLocal8Bit(boxtitle(caption)));
    // A Qt box is as wide as its title needs: a caption the title bar holds is not
    // repeated as the first line; a longer one leads the box.
    const std::string lead = boxtitle(caption) == caption ? std::string() : boxlead(caption);
    if (lead.empty()) {
        box.setText(QString::fromLocal8Bit(text));
    } else {
        box.setText(QString::fromLocal8Bit(lead.c_str()));
        box.setInformativeText(QString::fromLocal8Bit(text));
    }
    box.setIcon((style & BOX_WARNING) ? QMessageBox::Warning : QMessageBox::NoIcon);
    const unsigned kind = style & 0xF;
    if (kind == BOX_YESNOCANCEL) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        box.setEscapeButton(QMessageBox::Cancel);
    } else {
        box.setStandardButtons(kind == BOX_YESNO ? QMessageBox::Yes | QMessageBox::No
                                                 : QMessageBox::Ok);
    }
    const int r = box.exec();
    if (kind != BOX_YESNO && kind != BOX_YESNOCANCEL) return ANSWER_OK;
    return r == QMessageBox::Yes ? ANSWER_YES : r == QMessageBox::No ? ANSWER_NO : ANSWER_CANCEL;
}

bool MainWindow::openineditor(const char* path) {
    if (editorhook) return editorhook(path);
    // The desktop's default (xdg-open on Linux), started without a shell, not waited for.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromLocal8Bit(path)));
}

// "*.CR2;*.PP2" as a Qt filter, each pattern in both cases where names have case.
static QString qtfilter(const filechoice& c) {
    QStringList pats;
    for (const QString& p : QString::fromLatin1(c.patterns).split(';', Qt::SkipEmptyParts)) {
        pats << p;
        if (p != "*.*" && p.toLower() != p) pats << p.toLower();
    }
    return QString("%1 (%2)").arg(QString::fromLatin1(c.filterdesc), pats.join(' '));
}

bool MainWindow::choosefile(const filechoice& c, char* path, size_t n) {
    if (c.folder) {
        const QString chosen =
            QFileDialog::getExistingDirectory(this, QString::fromLocal8Bit(c.title),
                                              QString::fromLocal8Bit(c.initdir ? c.initdir : ""));
        const QByteArray b = chosen.toLocal8Bit();
        if (chosen.isEmpty() || (size_t)b.size() + 1 > n) return false;
        memcpy(path, b.constData(), b.size() + 1);
        return true;
    }
    QString start = QString::fromLocal8Bit(path);
    if (start.endsWith("*.*")) start.chop(3); // a folder with the all-files pattern
    if (start.isEmpty() || !start.contains('/')) {
        const QString dir = QString::fromLocal8Bit(c.initdir ? c.initdir : "");
        start = dir.isEmpty() ? start : dir + "/" + start;
    }
    const QString title = QString::fromLocal8Bit(c.title), filter = qtfilter(c);
    const QString chosen = c.save ? QFileDialog::getSaveFileName(this, title, start, filter)
                                  : QFileDialog::getOpenFileName(this, title, start, filter);
    if (chosen.isEmpty()) return false;
    const QByteArray b = chosen.toLocal8Bit();
    if ((size_t)b.size() + 1 > n) return false;
    memcpy(path, b.constData(), b.size() + 1);
    return true;
}

void MainWindow::repaint() {
    // The program's paint runs now, as on Windows; a paint asked for from inside a paint
    // (the command-line file read after the first one) is shown when that one ends.
    listing->render();
    if (!listing->painting) listing->repaint();
}

void MainWindow::redrawmenu() {
    menuBar()->update();
}

void MainWindow::checkmenu(int id, bool on) {
    if (QAction* a = action(id)) a->setChecked(on);
}

void MainWindow::enablemenu(int id, bool on) {
    if (QAction* a = action(id)) a->setEnabled(on);
}

void MainWindow::closeEvent(QCloseEvent* e) {
    // Edits in memory are asked about first; Cancel keeps the window.
    if (program && !program->ended && !shellclose(*program)) e->ignore();
}

namespace {
// Draws onto the view's image, then shows it without a new paint of the listing.
class directsurface : public QtSurface {
  public:
    explicit directsurface(ListingView* v) : QtSurface(v->image, &v->draws), view(v) {}
    ~directsurface() override { view->update(); }

  private:
    ListingView* view;
};
} // namespace

std::unique_ptr<Surface> MainWindow::windowsurface() {
    return std::make_unique<directsurface>(listing);
}

void MainWindow::quit() {
    quitted = true;
    QApplication::quit();
}

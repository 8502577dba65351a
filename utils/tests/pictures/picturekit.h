#pragma once

// What the widget kit's picture programs share: a stand-in of the suite's style sheet, waiting
// for animations, and saving what the X server shows.

#include "utilsdialogframe.h"
#include "utilssingleinstance.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>
#include <initializer_list>

namespace PictureKit {
// Past a dialog's fade-in (200 ms) and the logger's reveals.
constexpr int kSettleMs = 900;

// A stand-in for the suite's style sheet: it matches the kit's dynamic properties.
inline const char *const kStyle = R"(
QWidget { color: #e6e6e6; font-size: 13px; }
QWidget#window, QDialog#UtilsDialogWindow { background: #1e2128; }
QLabel[title="true"] { font-weight: bold; color: #ffffff; }
QFrame[background-color="semi-transparent"] { background: rgba(8, 10, 14, 150); border: none; }
UtilsLcdNumber { border: none; }
QFrame#frame_dialog { background: #262a33; border: 1px solid #454c5a; border-radius: 4px; }
QFrame#frame_content { border: none; background: transparent; }
QFrame[frame-type="line-horizontal"] { border: none; border-top: 1px solid #3d4452; }
QToolButton { background: #2d323d; border: 1px solid #3d4452; border-radius: 3px; padding: 4px 10px; }
QToolButton:checked { background: #f5c542; color: #1e2128; }
QToolButton#toolButton_accept { background: #f5c542; color: #1e2128; font-weight: bold; border: none; }
QToolButton#toolButton_cancel { background: transparent; border: 1px solid #5a6272; }
QToolButton[button-group-left="true"] { border-top-right-radius: 0; border-bottom-right-radius: 0; }
QToolButton[button-group-middle="true"] { border-radius: 0; }
QToolButton[button-group-right="true"] { border-top-left-radius: 0; border-bottom-left-radius: 0; }
QListWidget { background: #181b21; border: 1px solid #3d4452; }
UtilsLogger { background: #181b21; border: 1px solid #3d4452; }
UtilsLogger QListWidget { border: none; }
QScrollBar:vertical { background: #181b21; width: 10px; margin: 0; border: none; }
QScrollBar::handle:vertical { background: #4a5161; min-height: 20px; border-radius: 4px; margin: 1px; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; border: none; }
QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }
QFrame#hidingFrame { background: #181b21; border: none; }
UtilsLoggerLine QLabel { background: transparent; font-family: monospace; font-size: 12px; }
QFrame#frame_buttons { border: none; }
QLabel[log-type="default"] { color: #d8d8d8; }
QLabel[log-type="info"] { color: #6cb6ff; }
QLabel[log-type="warning"] { color: #f5c542; }
QLabel[log-type="success"] { color: #5ad17a; }
QLabel[log-type="error"] { color: #ff6b6b; }
QLineEdit, QComboBox, QDoubleSpinBox { background: #2d323d; border: 1px solid #3d4452; padding: 3px; }
UtilsIpEdit { background: #2d323d; border: 1px solid #3d4452; }
QLineEdit[utils-ip-edit-widget-type="true"] { border: none; padding: 3px 0; background: transparent; }
QLabel[utils-ip-edit-widget-type="true"] { background: transparent; }
QProgressBar { background: #2d323d; border: 1px solid #3d4452; text-align: center; }
QProgressBar::chunk { background: #f5c542; }
QLCDNumber { color: #5ad17a; background: #181b21; border: none; }
QRadioButton { spacing: 8px; }
QRadioButton::indicator { width: 12px; height: 12px; border-radius: 7px; border: 1px solid #8a93a5; background: #2d323d; }
QRadioButton::indicator:checked { background: #f5c542; }
UtilsToggleSwitch { qproperty-backgroundColorOff: #4a5161; qproperty-backgroundColorOn: #f5c542;
                    qproperty-thumbColor: #ffffff; qproperty-borderColor: #1e2128; }
QTabBar::tab { background: #2d323d; padding: 6px 14px; border: 1px solid #3d4452; }
QTabBar::tab:selected { background: #f5c542; color: #1e2128; }
QTabWidget::pane { border: 1px solid #3d4452; }
QDialog#UtilsDialogWindow QFrame#contentFrame { background: #262a33; }
)";

inline void settle(int milliseconds = kSettleMs)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// What the X server shows of a screen area, dialogs over the window included.
inline bool saveArea(const QRect &area, const QString &file)
{
    QPixmap picture = QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(),
                                                                   area.width(), area.height());
    return !picture.isNull() && picture.save(file, "PNG");
}

// What the screen shows of the window's contents.
inline QPixmap grabOnScreen(QWidget *window)
{
    const QPoint origin = window->mapToGlobal(QPoint(0, 0));
    return QGuiApplication::primaryScreen()->grabWindow(0, origin.x(), origin.y(), window->width(),
                                                        window->height());
}

inline bool saveWindow(QWidget *window, const QString &file)
{
    return saveArea(window->frameGeometry(), file);
}

// A dialog frame over its window, the frame's picture of the window under its layer.
// `under`, when given, is the window as the screen showed it before the frame came up: a second
// grab() of a window whose widgets carry graphics effects can draw them out of place.
inline bool saveCovered(QWidget *window, QWidget *frame, const QString &file,
                        const QPixmap &under = {})
{
    QPixmap picture = under.isNull() ? window->grab() : under;
    QPainter painter(&picture);
    // Only the frame's own layer and its dialog: grab() would also paint the frame's parent
    // background under it, shifted when that parent is not the window.
    frame->render(&painter, window->mapFromGlobal(frame->mapToGlobal(QPoint(0, 0))), QRegion(),
                  QWidget::DrawChildren);
    painter.end();
    return picture.save(file, "PNG");
}

// A plain top-level window with a title and the given contents, shown and active.
inline QWidget *makeWindow(const QString &title, const QRect &geometry)
{
    auto *window = new QWidget;
    window->setObjectName("window");
    window->setWindowTitle(title);
    window->setGeometry(geometry);
    window->show();
    window->activateWindow();
    // Dialogs cover this window even where no window manager activates it.
    UtilsSingleInstance::setAppMainWidget(window);
    return window;
}

using Scene = bool (*)(const QString &dir);

// The main of a picture program: every scene saves its PNGs into the folder given as the first
// argument, under the stand-in style sheet; fails when a scene fails.
inline int runScenes(int argc, char **argv, std::initializer_list<Scene> scenes)
{
    QApplication app(argc, argv);
    const QString outDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(outDir);
    app.setStyleSheet(QString::fromLatin1(kStyle));
    bool ok = true;
    for (Scene scene : scenes)
        ok = scene(outDir) && ok;
    UtilsSingleInstance::setAppMainWidget(nullptr);
    return ok ? 0 : 1;
}

} // namespace PictureKit

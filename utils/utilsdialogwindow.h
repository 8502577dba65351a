#pragma once

#include "brisktaputils_global.h"

#include <QDialog>
#include <QRect>

class QFrame;
class QVBoxLayout;
class UtilsDialogTitlebar;

// A modal top-level window with a content area, three quarters of the primary screen high and
// centred over its parent's window, within the free area of its screen, also once its content
// grows (UtilsScreenFit). With the system frame (the mode on Linux) the window system moves and
// resizes it; frameless, it draws its own title bar, answers the window system's hit test so
// that its edges resize it and its bare background moves it, and maximises to the primary screen.
class BRISKTAP_UTILS_EXPORT UtilsDialogWindow : public QDialog
{
    Q_OBJECT

public:
    // The window system's hit-test answers.
    enum HitTestArea {
        HitNone = 0,
        HitCaption = 2,
        HitLeft = 10,
        HitRight = 11,
        HitTop = 12,
        HitTopLeft = 13,
        HitTopRight = 14,
        HitBottom = 15,
        HitBottomLeft = 16,
        HitBottomRight = 17,
    };
    static constexpr int kResizeBorder = 4;

    explicit UtilsDialogWindow(QWidget *parent = nullptr);
    ~UtilsDialogWindow() override;

    void setContent(QWidget *content);
    // Frameless: the title bar's text; with the system frame: the window title.
    void setTitle(const QString &title);
    // True lets the user widen the window; false makes the window follow its content's size.
    void setResizableWidth(bool resizable);
    bool isFrameless() const { return frameless; }
    bool isScreenMaximized() const { return maximized; }
    UtilsDialogTitlebar *getTitlebar() const { return titlebar; }

    // The hit-test answer for a cursor at `cursor` over a window at `window` (both in screen
    // coordinates); HitNone leaves the message to the standard handling. Edges resize only in a
    // resizable direction, corners win over edges, the bare background drags the window.
    static HitTestArea hitTest(const QRect &window, const QPoint &cursor, bool widthResizable,
                               bool heightResizable, bool cursorOnBackground);

public slots:
    // Frameless only: maximise to the primary screen, or restore the earlier geometry.
    void slotMaximize(bool maximize);

protected:
    // For a frameless window whatever the system is.
    UtilsDialogWindow(QWidget *parent, bool frameless);
    bool nativeEvent(const QByteArray &eventType, void *message, qintptr *result) override;
    // The first showing centres the window over its parent's window, wholly on the screen.
    void showEvent(QShowEvent *event) override;

private:
    void placeOverParentWindow();

    void build(QWidget *parent);
    Qt::WindowFlags setWindowsFlags() const;

    bool frameless;
    bool maximized = false;
    bool placed = false;
    QRect normalGeometry;
    UtilsDialogTitlebar *titlebar = nullptr;
    QVBoxLayout *verticalLayout_main;
    QFrame *windowFrame;
    QVBoxLayout *verticalLayout_window;
    QFrame *contentFrame;
    QVBoxLayout *verticalLayout_contentFrame;
    QWidget *contentWidget;
    QVBoxLayout *verticalLayout_content;
};

/*
 * Builds a modal dialog as nested frames around a content area, with a title bar of its own on top
 * when it is frameless. Construction gives it a provisional size and position, and the first show
 * event places it again once the content has settled its size. In frameless mode slotMaximize and
 * nativeEvent share the maximized flag: while it is set, hit testing goes to the standard
 * handling, so the edges do not resize the window. setResizableWidth changes the limits of all
 * nested layouts together.
 */
#include "utilsdialogwindow.h"

#include "utilsdialogtitlebar.h"
#include "utilsmisc.h"
#include "utilsscreenfit.h"

#include <QFrame>
#include <QGuiApplication>
#include <QScreen>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

#ifdef Q_OS_WIN
#include <windows.h>
#include <windowsx.h>
#endif

UtilsDialogWindow::UtilsDialogWindow(QWidget *parent)
    : UtilsDialogWindow(parent, UtilsMisc().CheckIfFramelessUsed())
{ }

UtilsDialogWindow::UtilsDialogWindow(QWidget *parent, bool frameless_)
    : QDialog(parent, frameless_ ? Qt::Window | Qt::FramelessWindowHint : Qt::Window)
    , frameless(frameless_)
{
    // The frameless member must already be set, because build() reads it to choose the flags and
    // to decide on a title bar.
    build(parent);
}

UtilsDialogWindow::~UtilsDialogWindow()
{
    // Only posts a deletion. The bar is a child of windowFrame and is destroyed with it, and Qt
    // then drops the posted request.
    if (titlebar)
        titlebar->deleteLater();
}

Qt::WindowFlags UtilsDialogWindow::setWindowsFlags() const
{
    return frameless ? Qt::Window | Qt::FramelessWindowHint : Qt::Window;
}

namespace {
QFrame *makeFrame(QWidget *parent, const char *name)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(QLatin1String(name));
    frame->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    frame->setFrameShape(QFrame::NoFrame);
    frame->setFrameShadow(QFrame::Raised);
    frame->setLineWidth(0);
    return frame;
}

// The constraint decides which size limits the layout imposes on its owner. Margins start at zero
// so that nested frames touch; callers set any border afterwards.
QVBoxLayout *makeLayout(QWidget *owner, const char *name, QLayout::SizeConstraint constraint)
{
    auto *layout = new QVBoxLayout(owner);
    layout->setObjectName(QLatin1String(name));
    layout->setSpacing(0);
    layout->setSizeConstraint(constraint);
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}
} // namespace

// Nests the widgets from the outside in: the dialog holds windowFrame, that holds contentFrame,
// that holds contentWidget, and setContent fills the innermost layout.
void UtilsDialogWindow::build(QWidget *parent)
{
    setWindowFlags(setWindowsFlags());
    setObjectName(QStringLiteral("UtilsDialogWindow"));
    resize(223, 178);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    setProperty("wallpaper", false);
    setWindowTitle(tr("Dialog"));

    verticalLayout_main = makeLayout(this, "verticalLayout_main", QLayout::SetMinAndMaxSize);
    windowFrame = makeFrame(this, "windowFrame");
    windowFrame->setProperty("border-radius", false);
    windowFrame->setProperty("background-color", QStringLiteral("window-frame"));
    windowFrame->setProperty("frame-border-color", QStringLiteral("window-frame"));
    verticalLayout_main->addWidget(windowFrame);
    verticalLayout_window
            = makeLayout(windowFrame, "verticalLayout_window", QLayout::SetMaximumSize);
    // Leaves one pixel of windowFrame visible at the left, right and bottom as a border; the top
    // stays flush.
    verticalLayout_window->setContentsMargins(1, 0, 1, 1);
    contentFrame = makeFrame(windowFrame, "contentFrame");
    contentFrame->setProperty("frame-border-color", QStringLiteral("app-content"));
    contentFrame->setProperty("background-color", QStringLiteral("main"));
    verticalLayout_window->addWidget(contentFrame);
    verticalLayout_contentFrame
            = makeLayout(contentFrame, "verticalLayout_contentFrame", QLayout::SetMaximumSize);
    contentWidget = new QWidget(contentFrame);
    contentWidget->setObjectName(QStringLiteral("contentWidget"));
    contentWidget->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    verticalLayout_contentFrame->addWidget(contentWidget);
    verticalLayout_content
            = makeLayout(contentWidget, "verticalLayout_content", QLayout::SetMaximumSize);

    setWindowModality(Qt::ApplicationModal);
    // A primary screen 1080 pixels high gives a height of 810. The width is left alone, and
    // without a screen the earlier size stands.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        resize(width(), screen->geometry().height() * 3 / 4);
    if (parent) {
        // Mapped to screen coordinates because the parent may be a widget deep inside another
        // window, while a top-level window is moved in screen coordinates.
        const QPoint centre
                = parent->mapToGlobal(QPoint(parent->width() / 2, parent->height() / 2));
        move(centre - QPoint(width() / 2, height() / 2));
    }

    // A window whose content grows once it is shown (a table taking its columns' width) stays
    // on the screen.
    UtilsScreenFit::keepOnScreen(this);

    if (frameless) {
        titlebar = new UtilsDialogTitlebar(this);
        // Index 0 puts the bar above contentFrame, which is already in this layout.
        verticalLayout_window->insertWidget(0, titlebar);
        connect(titlebar->getMaximizeButton(), &QToolButton::clicked, this,
                &UtilsDialogWindow::slotMaximize);
    }
}

void UtilsDialogWindow::showEvent(QShowEvent *event)
{
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored. Those and later showings keep the position the user chose.
    if (!placed && !event->spontaneous()) {
        placed = true;
        placeOverParentWindow();
    }
    QDialog::showEvent(event);
}

void UtilsDialogWindow::placeOverParentWindow()
{
    // The size is final only now that the content is in; a window taller than the space above or
    // below its parent's centre would otherwise open partly off the screen.
    QWidget *parent = parentWidget() ? parentWidget()->window() : nullptr;
    // The window system's frame counts: it is what must stay on the screen.
    QRect frame(QPoint(0, 0), frameGeometry().size());
    // Centres on the parent's top-level window, not on the parent widget itself. Without a parent
    // the centre of the available screen area is used.
    frame.moveCenter(parent ? parent->frameGeometry().center()
                            : UtilsScreenFit::availableArea(this).center());
    UtilsScreenFit::fit(this, frame);
}

// Each call adds the widget below the earlier ones, and the layout makes it a child of
// contentWidget, which then owns it. Null is ignored.
void UtilsDialogWindow::setContent(QWidget *content)
{
    if (content)
        verticalLayout_content->addWidget(content);
}

void UtilsDialogWindow::setTitle(const QString &title)
{
    if (titlebar)
        titlebar->setTitle(title);
    else
        setWindowTitle(title);
}

void UtilsDialogWindow::setResizableWidth(bool resizable)
{
    const QSizePolicy policy = resizable
            ? QSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred)
            : QSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    // Minimum treats the size hint as a lower limit, while Preferred also lets a widget shrink
    // below it. The three nested widgets change together, since each one's limits feed into the
    // layout around it.
    for (QWidget *widget :
         {static_cast<QWidget *>(contentFrame), contentWidget, static_cast<QWidget *>(windowFrame)})
        widget->setSizePolicy(policy);
    const QLayout::SizeConstraint inner
            = resizable ? QLayout::SetDefaultConstraint : QLayout::SetMaximumSize;
    verticalLayout_content->setSizeConstraint(inner);
    verticalLayout_contentFrame->setSizeConstraint(inner);
    verticalLayout_window->setSizeConstraint(inner);
    // SetMinAndMaxSize ties the window's smallest and largest size to its content, which blocks
    // widening by the user; the default constraint sets no maximum.
    verticalLayout_main->setSizeConstraint(resizable ? QLayout::SetDefaultConstraint
                                                     : QLayout::SetMinAndMaxSize);
}

void UtilsDialogWindow::slotMaximize(bool maximize)
{
    if (!frameless)
        return;
    QScreen *screen = QGuiApplication::primaryScreen();
    if (maximize && screen) {
        // Has to be saved before setGeometry below, or restoring would return to the maximised
        // size.
        normalGeometry = geometry();
        const QRect area = screen->geometry();
        // Uses the full screen geometry, including areas such as a taskbar. A maximum width still
        // holds: with a limit of 600 on a screen 1920 wide, the window is 600 wide at the left
        // edge.
        setGeometry(area.left(), area.top(), qMin(maximumWidth(), area.width()), area.height());
        maximized = true;
        // A maximised window must not be dragged away from the screen's corner; restoring allows
        // dragging again.
        titlebar->setMovable(false);
    } else if (!maximize) {
        setGeometry(normalGeometry);
        maximized = false;
        titlebar->setMovable(true);
    }
}

UtilsDialogWindow::HitTestArea UtilsDialogWindow::hitTest(const QRect &window, const QPoint &cursor,
                                                          bool widthResizable, bool heightResizable,
                                                          bool cursorOnBackground)
{
    // The window system's rectangle: right and bottom lie just outside the window.
    const int left = window.x();
    const int top = window.y();
    // QRect::right() would be one less: x 100 and width 200 give 300 here and 299 there.
    const int right = window.x() + window.width();
    const int bottom = window.y() + window.height();
    const int x = cursor.x();
    const int y = cursor.y();
    // Each band is kResizeBorder pixels deep and lies inside the window. With left 100 and right
    // 300, the left band covers x 100 to 103 and the right band 296 to 299.
    const bool leftBand = x >= left && x < left + kResizeBorder;
    const bool rightBand = x < right && x >= right - kResizeBorder;
    const bool topBand = y >= top && y < top + kResizeBorder;
    const bool bottomBand = y < bottom && y >= bottom - kResizeBorder;

    // Corners come first because a corner point lies in two bands. They need both directions: if
    // only the height can change, a point at the bottom left falls through to HitBottom.
    if (widthResizable && heightResizable) {
        if (leftBand && bottomBand)
            return HitBottomLeft;
        if (rightBand && bottomBand)
            return HitBottomRight;
        if (leftBand && topBand)
            return HitTopLeft;
        if (rightBand && topBand)
            return HitTopRight;
    }
    if (heightResizable) {
        if (bottomBand)
            return HitBottom;
        if (topBand)
            return HitTop;
    }
    if (widthResizable) {
        if (leftBand)
            return HitLeft;
        if (rightBand)
            return HitRight;
    }
    return cursorOnBackground ? HitCaption : HitNone;
}

bool UtilsDialogWindow::nativeEvent(const QByteArray &eventType, void *message, qintptr *result)
{
#ifdef Q_OS_WIN
    auto *msg = static_cast<MSG *>(message);
    // A maximised or system-framed window skips this and gets the standard handling.
    if (frameless && !maximized && msg->message == WM_NCHITTEST) {
        RECT rect;
        GetWindowRect(HWND(winId()), &rect);
        // These macros keep the sign, which matters on a screen to the left of or above the
        // primary one: x -5 read as an unsigned word would become 65531.
        const QPoint cursor(GET_X_LPARAM(msg->lParam), GET_Y_LPARAM(msg->lParam));
        const QRect window(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
        const bool onBackground = childAt(mapFromGlobal(cursor)) == nullptr;
        // Equal minimum and maximum mean that the size is fixed in that direction, so its edges
        // offer no resizing.
        const HitTestArea answer = hitTest(window, cursor, minimumWidth() != maximumWidth(),
                                           minimumHeight() != maximumHeight(), onBackground);
        if (answer != HitNone) {
            *result = answer;
            // True tells Qt that the message is answered and that *result goes back to the system.
            return true;
        }
        return false;
    }
#endif
    return QDialog::nativeEvent(eventType, message, result);
}

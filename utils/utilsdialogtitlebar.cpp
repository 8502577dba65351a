/*
 * Draws a title bar of fixed height and turns mouse drags on it into moves of the window it was
 * given. The constructor lays out the title between stretching spacers and connects the close
 * button to the window; the maximise button is only created here, and whoever owns the bar
 * connects it. Dragging depends on state shared by the three mouse handlers: a press stores the
 * grab point, moves use it, and a release ends the drag.
 */
#include "utilsdialogtitlebar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QSpacerItem>
#include <QToolButton>

namespace {
// The button images are the application's to provide; without them the buttons show none.
const char *kStyle = "QToolButton#closeButton { border: none; image: url(:/close); }\n"
                     "QToolButton#closeButton:hover { image: url(:/close_yellow); }\n"
                     "QToolButton#maximizeButton { border: none; image: url(:/maximize); }\n"
                     "QToolButton#maximizeButton:hover { image: url(:/maximize_yellow); }\n"
                     "QToolButton#maximizeButton:checked { image: url(:/restore); }\n"
                     "QToolButton#maximizeButton:checked:hover { image: url(:/restore_yellow); }\n"
                     "QToolButton#minimizeButton { border: none; image: url(:/minimize); }\n"
                     "QToolButton#minimizeButton:hover { image: url(:/minimize_yellow); }\n";
// Used as both minimum and maximum height, so layouts can stretch the bar sideways only.
constexpr int kHeight = 36;
const QSize kButtonSize(27, 20);

// The name has to match a selector in kStyle, since the bar's style sheet finds the button's
// images by object name. The style passed here is the button's own sheet and adds the padding.
QToolButton *makeButton(QWidget *parent, const char *name, const char *style)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setFixedSize(kButtonSize);
    button->setStyleSheet(QLatin1String(style));
    button->setIconSize(QSize(20, 20));
    return button;
}
} // namespace

// The window pointer is kept without ownership and may be null; the close button is then left
// unconnected and dragging does nothing.
UtilsDialogTitlebar::UtilsDialogTitlebar(QWidget *window_)
    : QFrame(nullptr)
    , window(window_)
{
    setObjectName(QStringLiteral("UtilsDialogTitlebar"));
    resize(533, kHeight);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setMinimumSize(200, kHeight);
    setMaximumSize(QWIDGETSIZE_MAX, kHeight);
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Raised);
    setWindowTitle(QStringLiteral("Frame"));
    setProperty("background-color", QStringLiteral("window-frame"));
    setStyleSheet(QLatin1String(kStyle));

    auto *layout = new QHBoxLayout(this);
    layout->setSpacing(4);
    // Keeps the style's default top margin and replaces the other three.
    layout->setContentsMargins(0, layout->contentsMargins().top(), 0, 7);
    // Balances the buttons on the right so that the title is centred in the whole bar: two buttons
    // of 27 pixels and the spacing of 4 between them make 58.
    layout->addItem(new QSpacerItem(58, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    layout->addItem(new QSpacerItem(40, 20, QSizePolicy::Preferred, QSizePolicy::Minimum));
    titleLabel = new QLabel(QStringLiteral("TextLabel"), this);
    titleLabel->setObjectName(QStringLiteral("titleLabel"));
    titleLabel->setMinimumSize(100, 20);
    titleLabel->setMaximumSize(QWIDGETSIZE_MAX, 20);
    titleLabel->setStyleSheet(QLatin1String(kStyle));
    titleLabel->setAlignment(Qt::AlignCenter);
    titleLabel->setProperty("font-size", QStringLiteral("level4"));
    layout->addWidget(titleLabel);
    layout->addItem(new QSpacerItem(40, 20, QSizePolicy::Preferred, QSizePolicy::Minimum));

    auto *buttonsHolder = new QWidget(this);
    buttonsHolder->setObjectName(QStringLiteral("widget_buttonsHolder"));
    buttonsHolder->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto *buttons = new QHBoxLayout(buttonsHolder);
    buttons->setSpacing(4);
    buttons->setContentsMargins(0, 0, 0, 0);
    maximizeButton
            = makeButton(buttonsHolder, "maximizeButton", "QToolButton\n{\n\tpadding: 3px;\n}");
    // Being checkable, the button sends its new state with clicked(bool), so one slot can both
    // maximise and restore. The checked state also selects the restore image in kStyle.
    maximizeButton->setCheckable(true);
    closeButton = makeButton(buttonsHolder, "closeButton", "QToolButton\n{\n\tpadding: 0px;\n}");
    buttons->addWidget(maximizeButton);
    buttons->addWidget(closeButton);
    layout->addWidget(buttonsHolder);

    if (window)
        connect(closeButton, &QToolButton::clicked, window, &QWidget::close);
}

UtilsDialogTitlebar::~UtilsDialogTitlebar() = default;

void UtilsDialogTitlebar::setTitle(const QString &title)
{
    titleLabel->setText(title);
}

// Affects dragging only; the buttons keep working.
void UtilsDialogTitlebar::setMovable(bool movable_)
{
    movable = movable_;
}

void UtilsDialogTitlebar::mousePressEvent(QMouseEvent *event)
{
    if (rect().contains(event->position().toPoint())) {
        pressPosition = event->position().toPoint();
        pressed = true;
    }
    QFrame::mousePressEvent(event);
}

// Moves the window by the distance between the cursor and the grab point. With the window at (300,
// 200), a press at (50, 10) and the cursor now at (60, 12), the window goes to (310, 202), which
// puts the cursor back at (50, 10) in the bar. Adding up the steps or updating pressPosition here
// would count the movement twice.
void UtilsDialogTitlebar::mouseMoveEvent(QMouseEvent *event)
{
    // The press position stays valid in bar coordinates while the window follows the mouse.
    if (window && movable && pressed && (event->buttons() & Qt::LeftButton))
        window->move(window->pos() + event->position().toPoint() - pressPosition);
    QFrame::mouseMoveEvent(event);
}

void UtilsDialogTitlebar::mouseReleaseEvent(QMouseEvent *event)
{
    pressed = false;
    QFrame::mouseReleaseEvent(event);
}

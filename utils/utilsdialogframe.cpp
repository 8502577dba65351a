#include "utilsdialogframe.h"

#include "utilsfade.h"
#include "utilsscreenfit.h"
#include "utilssingleinstance.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QSpacerItem>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr int kFadeInMs = 200;
constexpr int kFadeOutMs = 150;
constexpr int kShadowBlur = 20;
constexpr int kShadowOffset = 2;
const QSize kButtonMinimum(115, 27);

QToolButton *makeButton(QWidget *parent, const char *name, const QString &text)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setText(text);
    button->setMinimumSize(kButtonMinimum);
    button->setMaximumSize(QWIDGETSIZE_MAX, kButtonMinimum.height());
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}
} // namespace

UtilsDialogFrame::UtilsDialogFrame(QWidget *parent)
    : QDialog(parent)
{
    buildForm();
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    // An opaque window: a translucent one shows black on a display without a compositing
    // manager. The window under the frame is painted as the frame's backdrop instead.
    setAttribute(Qt::WA_TranslucentBackground, false);
    setWindowModality(Qt::ApplicationModal);
    frame_dialog->hide();
    toolButton_cancel->setFocus(Qt::OtherFocusReason);

    fade = new UtilsFade(frame_dialog, this, kFadeInMs, kFadeOutMs);
    fade->setParent(this);

    connect(toolButton_accept, &QToolButton::clicked, this,
            [this] { on_toolButton_accept_clicked(); });
    connect(toolButton_cancel, &QToolButton::clicked, this,
            [this] { on_toolButton_cancel_clicked(); });
    connect(this, &QDialog::accepted, this, &UtilsDialogFrame::slotDialogIsClosing);
    connect(this, &QDialog::rejected, this, &UtilsDialogFrame::slotDialogIsClosing);

    // The frame covers the window it was opened from; without a parent, the active window.
    QWidget *window = parent ? parent->window() : QApplication::activeWindow();
    setCoveredWindow(window ? window : UtilsSingleInstance::getAppMainWidget());
}

UtilsDialogFrame::~UtilsDialogFrame() = default;

void UtilsDialogFrame::buildForm()
{
    setObjectName(QStringLiteral("UtilsDialogFrame"));
    resize(460, 246);
    setWindowTitle(tr("Dialog"));
    auto *verticalLayout_2 = new QVBoxLayout(this);
    verticalLayout_2->setSpacing(0);
    verticalLayout_2->setContentsMargins(0, 0, 0, 0);
    frame_main = new QFrame(this);
    frame_main->setObjectName(QStringLiteral("frame_main"));
    frame_main->setFrameShape(QFrame::StyledPanel);
    frame_main->setFrameShadow(QFrame::Raised);
    frame_main->setProperty("background-color", QStringLiteral("semi-transparent"));
    verticalLayout_2->addWidget(frame_main);

    auto *verticalLayout = new QVBoxLayout(frame_main);
    verticalLayout->setSpacing(0);
    verticalLayout->setContentsMargins(0, 0, 0, 0);
    // The free height is shared 1 : 2 above and below the box.
    verticalLayout->addItem(new QSpacerItem(20, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
    auto *horizontalLayout = new QHBoxLayout;
    horizontalLayout->setSpacing(10);
    horizontalLayout->setContentsMargins(0, 0, 0, 0);
    verticalLayout->addLayout(horizontalLayout);
    verticalLayout->addItem(new QSpacerItem(20, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
    verticalLayout->setStretch(0, 1);
    verticalLayout->setStretch(1, 0);
    verticalLayout->setStretch(2, 2);

    horizontalLayout->addItem(
            new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    frame_dialog = new QFrame(frame_main);
    frame_dialog->setObjectName(QStringLiteral("frame_dialog"));
    frame_dialog->setFrameShape(QFrame::StyledPanel);
    frame_dialog->setFrameShadow(QFrame::Raised);
    frame_dialog->setStyleSheet(QStringLiteral("QFrame#frame_dialog\n{\n\tborder-radius: 4px;\n}"));
    frame_dialog->setProperty("background-color", QStringLiteral("main"));
    frame_dialog->setProperty("frame-border-color", QStringLiteral("gray_level2"));
    horizontalLayout->addWidget(frame_dialog);
    horizontalLayout->addItem(
            new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));

    auto *verticalLayout_3 = new QVBoxLayout(frame_dialog);
    verticalLayout_3->setSpacing(12);
    verticalLayout_3->setContentsMargins(12, 12, 12, 12);
    frame_content = new QFrame(frame_dialog);
    frame_content->setObjectName(QStringLiteral("frame_content"));
    frame_content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    frame_content->setMinimumSize(250, 40);
    frame_content->setFrameShape(QFrame::StyledPanel);
    frame_content->setFrameShadow(QFrame::Raised);
    contentLayout = new QVBoxLayout(frame_content);
    contentLayout->setObjectName(QStringLiteral("verticalLayout_4"));
    contentLayout->setSpacing(0);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    verticalLayout_3->addWidget(frame_content);

    line_buttonSeparator = new QFrame(frame_dialog);
    line_buttonSeparator->setObjectName(QStringLiteral("line_buttonSeparator"));
    line_buttonSeparator->setFrameShape(QFrame::HLine);
    line_buttonSeparator->setFrameShadow(QFrame::Sunken);
    line_buttonSeparator->setMaximumSize(QWIDGETSIZE_MAX, 1);
    line_buttonSeparator->setProperty("frame-type", QStringLiteral("line-horizontal"));
    line_buttonSeparator->setProperty("frame-border-color", QStringLiteral("gray_level4"));
    verticalLayout_3->addWidget(line_buttonSeparator);

    auto *horizontalLayout_2 = new QHBoxLayout;
    horizontalLayout_2->setSpacing(10);
    horizontalLayout_2->addItem(
            new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    toolButton_accept = makeButton(frame_dialog, "toolButton_accept", tr("OK"));
    toolButton_cancel = makeButton(frame_dialog, "toolButton_cancel", tr("CANCEL"));
    toolButton_cancel->setAutoRaise(true);
    horizontalLayout_2->addWidget(toolButton_accept);
    horizontalLayout_2->addWidget(toolButton_cancel);
    horizontalLayout_2->addItem(
            new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    verticalLayout_3->addLayout(horizontalLayout_2);
    setTabOrder(toolButton_cancel, toolButton_accept);
}

void UtilsDialogFrame::setCoveredWindow(QWidget *window)
{
    if (covered)
        covered->removeEventFilter(this);
    covered = window;
    if (window) {
        connect(window, &QObject::destroyed, this, &UtilsDialogFrame::slotActiveWindowDestroyed);
        window->installEventFilter(this);
    }
}

void UtilsDialogFrame::setContent(QWidget *content)
{
    if (content)
        contentLayout->addWidget(content);
}

void UtilsDialogFrame::setButtonsVisible(bool visible)
{
    toolButton_accept->setVisible(visible);
    toolButton_cancel->setVisible(visible);
    line_buttonSeparator->setVisible(visible);
}

void UtilsDialogFrame::disableInputControls()
{
    setButtonsVisible(false);
    inputDisabled = true;
}

void UtilsDialogFrame::enableAcceptButton(bool enabled)
{
    toolButton_accept->setEnabled(enabled);
}

void UtilsDialogFrame::enableCancelButton(bool enabled)
{
    toolButton_cancel->setEnabled(enabled);
}

QToolButton *UtilsDialogFrame::getAcceptButton() const
{
    return toolButton_accept;
}

QToolButton *UtilsDialogFrame::getCancelButton() const
{
    return toolButton_cancel;
}

QToolButton *UtilsDialogFrame::defaultButton() const
{
    if (!toolButton_accept->isHidden())
        return toolButton_accept->isEnabled() ? toolButton_accept : nullptr;
    if (!toolButton_cancel->isHidden() && toolButton_cancel->isEnabled())
        return toolButton_cancel;
    return nullptr;
}

QToolButton *UtilsDialogFrame::buttonForEnter() const
{
    // The user who moved the focus onto a button means that button, as in any dialog.
    for (QToolButton *button : {toolButton_accept, toolButton_cancel}) {
        if (button->hasFocus() && button->isVisible() && button->isEnabled())
            return button;
    }
    return defaultButton();
}

void UtilsDialogFrame::setFocus(QWidget *widget)
{
    if (widget)
        widget->setFocus(Qt::OtherFocusReason);
}

void UtilsDialogFrame::setDialogMaxHeight(int height)
{
    frame_dialog->setMaximumHeight(height);
}

void UtilsDialogFrame::setDialogMaxWidth(int width)
{
    frame_dialog->setMaximumWidth(width);
}

void UtilsDialogFrame::slotEnableAcceptButton(int)
{
    enableAcceptButton(true);
}

void UtilsDialogFrame::slotEnableAcceptButton(double value)
{
    enableAcceptButton(value > 0.0);
}

void UtilsDialogFrame::on_toolButton_accept_clicked()
{
    accept();
}

void UtilsDialogFrame::on_toolButton_cancel_clicked()
{
    reject();
}

void UtilsDialogFrame::done(int result)
{
    // Escape runs the cancel action and then the dialog's own key handling, which rejects again.
    if (finishing)
        return;
    finishing = true;
    QDialog::done(result);
}

void UtilsDialogFrame::setVisible(bool visible)
{
    if (visible) {
        QDialog::setVisible(true);
        return;
    }
    toolButton_accept->setEnabled(false);
    toolButton_cancel->setEnabled(false);
    // Hidden now, not only once deleted: the application's quit closes every window and is
    // called off while one is still shown, so a frame closed on the way out would keep the
    // program running without a window.
    QDialog::setVisible(false);
    deleteLater();
}

void UtilsDialogFrame::keyPressEvent(QKeyEvent *event)
{
    if (inputDisabled) {
        event->ignore();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Escape:
        on_toolButton_cancel_clicked();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (QToolButton *button = buttonForEnter())
            button->click();
        break;
    default:
        break;
    }
    QDialog::keyPressEvent(event);
}

void UtilsDialogFrame::closeEvent(QCloseEvent *event)
{
    QDialog::closeEvent(event);
    slotDialogIsClosing();
}

void UtilsDialogFrame::showEvent(QShowEvent *event)
{
    // Shown first: a hidden box counts for nothing in the size the frame needs.
    frame_dialog->show();
    fitToCoveredWindow();
    // The focus starts where Enter acts: on the default button, unless a field asking for a
    // value has taken it.
    QWidget *focused = focusWidget();
    if (!focused || focused == toolButton_accept || focused == toolButton_cancel) {
        if (QToolButton *button = defaultButton())
            button->setFocus(Qt::OtherFocusReason);
    }
    fade->In(SLOT(slotFadeInFinished()));
    QDialog::showEvent(event);
}

void UtilsDialogFrame::fitToCoveredWindow()
{
    if (!covered)
        return;
    // The frame covers the window; content wider than the window narrows first (its text
    // wraps further), and a box that still needs more room than the window has grows the
    // frame past it, centred on it, as far as the screen allows.
    const QRect window(covered->mapToGlobal(QPoint(0, 0)), covered->size());
    QRect area(window);
    const QSize contentLeast = frame_content->minimumSize();
    const auto neededSize = [this, contentLeast] {
        // The content's own least size (a wrapped message, say) may exceed the box's.
        contentLayout->invalidate();
        frame_content->setMinimumSize(
                contentLeast.expandedTo(contentLayout->totalMinimumSize()));
        // The box was hidden until now: its layouts still hold the sizes of an empty box.
        for (QLayout *level : {frame_dialog->layout(), frame_main->layout(), layout()}) {
            level->invalidate();
            level->activate();
        }
        return minimumSizeHint();
    };
    QSize needed = neededSize();
    if (needed.width() > area.width() && narrowContentBy(needed.width() - area.width()))
        needed = neededSize();
    if (needed.width() > area.width() || needed.height() > area.height()) {
        area.setSize(area.size().expandedTo(needed));
        area.moveCenter(window.center());
        area = UtilsScreenFit::within(area, UtilsScreenFit::availableArea(covered));
    }
    setFixedSize(area.size());
    move(area.topLeft());
    backdrop = covered->grab();
    update();
}

bool UtilsDialogFrame::eventFilter(QObject *watched, QEvent *event)
{
    // A window moved or resized under the frame (while an operation runs, say) is followed, once
    // its own layout has taken the new size, so that the picture shows it as it now is.
    const bool moved = event->type() == QEvent::Move || event->type() == QEvent::Resize;
    if (watched == covered && moved && isVisible() && !finishing && !refitPending) {
        refitPending = true;
        QMetaObject::invokeMethod(
                this,
                [this] {
                    refitPending = false;
                    if (isVisible() && !finishing)
                        fitToCoveredWindow();
                },
                Qt::QueuedConnection);
    }
    return QDialog::eventFilter(watched, event);
}

bool UtilsDialogFrame::narrowContentBy(int)
{
    return false;
}

void UtilsDialogFrame::refreshBackdrop()
{
    if (!covered || backdrop.isNull())
        return;
    backdrop = covered->grab();
    update();
}

void UtilsDialogFrame::paintEvent(QPaintEvent *event)
{
    // The covered window as it was when the frame came up; the semi-transparent layer of
    // frame_main darkens it.
    if (!backdrop.isNull()) {
        // Where the window lies inside the frame: the frame may be larger than the window.
        const QPoint offset = covered ? covered->mapToGlobal(QPoint(0, 0)) - pos() : QPoint();
        QPainter painter(this);
        painter.drawPixmap(offset, backdrop);
    }
    QDialog::paintEvent(event);
}

void UtilsDialogFrame::slotFadeInFinished()
{
    // Replaces (and so deletes) the fade's opacity effect.
    auto *shadow = new QGraphicsDropShadowEffect(frame_dialog);
    shadow->setBlurRadius(kShadowBlur);
    shadow->setOffset(kShadowOffset);
    shadow->setColor(Qt::black);
    frame_dialog->setGraphicsEffect(shadow);
}

void UtilsDialogFrame::slotFadeOutFinished()
{
    deleteLater();
}

void UtilsDialogFrame::slotDialogIsClosing()
{
    if (closedSignalled)
        return;
    closedSignalled = true;
    if (covered)
        covered->activateWindow();
    emit signalDialogClosed();
}

void UtilsDialogFrame::slotActiveWindowDestroyed(QObject *window)
{
    // Only the QObject part of the window is left here; its parent link is still intact.
    QWidget *parent = window ? qobject_cast<QWidget *>(window->parent()) : nullptr;
    setCoveredWindow(parent);
}

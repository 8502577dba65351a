/*
 * Builds a frame holding a row of checkable tool buttons, of which one at a time can be checked. A
 * QButtonGroup keeps the ids and the exclusive choice, while a layout without gaps places the
 * buttons side by side. Clicks travel from the group to signalButtonClicked with the button's id.
 * Adding a button also updates the position properties of its neighbours, so buttons must be added
 * from left to right.
 */
#include "utilsbuttongroup.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QToolButton>

UtilsButtonGroup::UtilsButtonGroup(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("UtilsButtonGroup"));
    resize(400, 43);
    setLineWidth(-12);
    setWindowTitle(QStringLiteral("Form"));
    auto *layout = new QHBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    frame_buttons = new QFrame(this);
    frame_buttons->setObjectName(QStringLiteral("frame_buttons"));
    frame_buttons->setFrameShape(QFrame::StyledPanel);
    frame_buttons->setFrameShadow(QFrame::Raised);
    frame_buttons->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(frame_buttons);
    buttonsLayout = new QHBoxLayout(frame_buttons);
    buttonsLayout->setContentsMargins(0, 0, 0, 0);
    buttonsLayout->setSpacing(0);
    buttonsLayout->setSizeConstraint(QLayout::SetNoConstraint);
    group = new QButtonGroup(this);
    group->setExclusive(true);
    connect(group, &QButtonGroup::idClicked, this, &UtilsButtonGroup::signalButtonClicked);
}

int UtilsButtonGroup::addButton(const QString &text, int id)
{
    const QList<QAbstractButton *> buttons = group->buttons();
    // The caption is kept as the object name, and that name is what marks a duplicate. The id
    // asked for is ignored when the caption is already there.
    for (QAbstractButton *button : buttons) {
        if (button->objectName() == text)
            return group->id(button);
    }
    auto *button = new QToolButton(frame_buttons);
    button->setObjectName(text);
    button->setText(text);
    button->setCheckable(true);
    button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    // The list was taken before the new button joined, so a size of 1 means that this is the
    // second button. A lone button carries no position property.
    if (buttons.size() == 1)
        buttons.constFirst()->setProperty("button-group-left", true);
    // Adding A, B and C: with B, A becomes left and B right; with C, B gives up right for middle
    // and C becomes right.
    if (!buttons.isEmpty() && buttons.constLast()->property("button-group-right").toBool()) {
        buttons.constLast()->setProperty("button-group-right", false);
        buttons.constLast()->setProperty("button-group-middle", true);
    }
    if (!buttons.isEmpty())
        button->setProperty("button-group-right", true);
    group->addButton(button, id == -1 ? nextAutomaticId() : id);
    buttonsLayout->addWidget(button);
    return group->id(button);
}

int UtilsButtonGroup::nextAutomaticId() const
{
    // Chosen here, negative from -2 down as QButtonGroup documents it: Qt 6.4 hands out positive
    // ids that can collide with the ids callers give.
    int id = -2;
    // Goes one below the lowest id in use: with ids 5 and -2 the result is -3. It never gives -1,
    // which QButtonGroup uses for "no such button".
    for (QAbstractButton *button : group->buttons())
        id = qMin(id, group->id(button) - 1);
    return id;
}

void UtilsButtonGroup::addButtons(const QList<QString> &) { }

// An unknown id changes nothing. The exclusive group unchecks the other button, and no
// signalButtonClicked follows, since setChecked is not a click.
void UtilsButtonGroup::checkButton(int id)
{
    if (QAbstractButton *button = group->button(id))
        button->setChecked(true);
}

int UtilsButtonGroup::count() const
{
    return int(group->buttons().size());
}

// The buttons go only when control returns to the event loop; until then count() still includes
// them. Their destruction takes them out of the group and the layout.
void UtilsButtonGroup::removeButtons()
{
    for (QAbstractButton *button : group->buttons())
        button->deleteLater();
}

// This reaches only the buttons present now; one added later keeps its default limits, so call it
// after the last addButton.
void UtilsButtonGroup::setButtonsMaxSize(int width, int height)
{
    for (QAbstractButton *button : group->buttons())
        button->setMaximumSize(width, height);
}

void UtilsButtonGroup::setButtonsMinSize(int width, int height)
{
    for (QAbstractButton *button : group->buttons())
        button->setMinimumSize(width, height);
}

void UtilsButtonGroup::setButtonsProperty(const char *name, const QVariant &value)
{
    for (QAbstractButton *button : group->buttons())
        button->setProperty(name, value);
}

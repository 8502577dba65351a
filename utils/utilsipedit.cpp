/*
 * Edits an IPv4 address as a row of number fields with dots between them, the first field holding
 * the highest byte. Each key press passes through eventFilter before its field sees it: the arrow
 * keys step to the neighbouring field at the edge of the text, other keys emit signalTextChanged.
 * That signal comes back through the event queue to slotTextChanged, which moves on to the next
 * field once the present one is full.
 */
#include "utilsipedit.h"

#include "ipitemvalidator.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

namespace {
constexpr int kMaximumWidth = 120;
constexpr int kOctetMax = 255;
const char *kWidgetTypeProperty = "utils-ip-edit-widget-type";
} // namespace

UtilsIpEdit::UtilsIpEdit(QWidget *parent, quint32 address)
    : QFrame(parent)
{
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);
    setMaximumWidth(kMaximumWidth);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int i = 0; i < kOctets; ++i) {
        if (i > 0) {
            auto *dot = new QLabel(QStringLiteral("."), this);
            dot->setProperty(kWidgetTypeProperty, true);
            layout->addWidget(dot, 0);
        }
        auto *field = new QLineEdit(this);
        field->setFrame(false);
        field->setAlignment(Qt::AlignCenter);
        QFont font = field->font();
        font.setStyleHint(QFont::Monospace);
        font.setFixedPitch(true);
        field->setFont(font);
        field->setProperty(kWidgetTypeProperty, true);
        field->installEventFilter(this);
        field->setValidator(new IPItemValidator(0, kOctetMax, field));
        layout->addWidget(field, 1);
        fields << field;
    }
    // Has to follow the loop, as it writes to every field.
    setAddress(address);
    // Queued, so that the advance sees the text the key has changed.
    connect(this, &UtilsIpEdit::signalTextChanged, this, &UtilsIpEdit::slotTextChanged,
            Qt::QueuedConnection);
}

QString UtilsIpEdit::getIPItemStr(uchar item)
{
    return QString::number(item);
}

void UtilsIpEdit::setAddress(quint32 address)
{
    // The shift brings the wanted byte to the bottom and the cast drops the rest: 0x01020304 fills
    // the fields with 1, 2, 3 and 4.
    for (int i = 0; i < kOctets; ++i)
        fields[i]->setText(getIPItemStr(uchar(address >> (24 - 8 * i))));
}

quint32 UtilsIpEdit::getAddress() const
{
    quint32 address = 0;
    for (int i = 0; i < kOctets; ++i) {
        // An empty field reads as 0. The upper bound keeps a larger number from spilling into the
        // bits of the field before it.
        const quint32 octet = qBound(0u, fields[i]->text().toUInt(), quint32(kOctetMax));
        address |= octet << (24 - 8 * i);
    }
    return address;
}

QLineEdit *UtilsIpEdit::getLineEditWidgets(uchar index) const
{
    // Gives null for an index past the last field, so callers have to check.
    return index < kOctets ? fields[index] : nullptr;
}

void UtilsIpEdit::slotTextChanged(QLineEdit *field)
{
    // An unknown field gives -1; the last field has no next one to go to.
    const int i = int(fields.indexOf(field));
    if (i < 0 || i == kOctets - 1)
        return;
    // Full means as long as "255": "192" moves on, "19" waits for another key. The cursor must be
    // at the end, so that a change in the middle of the text does not take the focus away.
    if (field->text().size() == getIPItemStr(kOctetMax).size()
        && field->cursorPosition() == field->text().size()) {
        QLineEdit *next = fields[i + 1];
        next->setFocus(Qt::OtherFocusReason);
        // With the old number selected, the next digit typed replaces it.
        next->selectAll();
    }
}

bool UtilsIpEdit::eventFilter(QObject *watched, QEvent *event)
{
    // For an object that is not a line edit the cast gives null, which is not in the list, so it
    // leaves by the same test as an unknown field.
    auto *field = qobject_cast<QLineEdit *>(watched);
    const int i = int(fields.indexOf(field));
    if (i < 0 || event->type() != QEvent::KeyPress)
        return QFrame::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent *>(event)->key();
    if (key == Qt::Key_Left) {
        // The key still goes to the old field afterwards, where the cursor is already at the start
        // and has nowhere to go. Key_Right mirrors this at the end of the text.
        if (field->cursorPosition() == 0 && i > 0) {
            QLineEdit *previous = fields[i - 1];
            previous->setFocus(Qt::OtherFocusReason);
            previous->setCursorPosition(int(previous->text().size()));
        }
    } else if (key == Qt::Key_Right) {
        if ((field->text().isEmpty() || field->cursorPosition() == field->text().size())
            && i < kOctets - 1) {
            QLineEdit *next = fields[i + 1];
            next->setFocus(Qt::OtherFocusReason);
            next->setCursorPosition(0);
        }
    } else {
        // Sent before the field has handled the key: a receiver connected directly still reads the
        // old text.
        emit signalTextChanged(field);
    }
    // The field still handles every key itself.
    return QFrame::eventFilter(watched, event);
}

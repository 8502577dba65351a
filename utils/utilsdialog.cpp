#include "utilsdialog.h"

#include "utilsmisc.h"
#include "utilsscreenfit.h"

#include <QButtonGroup>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpacerItem>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr int kContentSpacing = 20;
constexpr int kSpinBoxDecimals = 4;
// A message line is at most this many average characters wide, and never wider than this share
// of the screen: longer lines wrap.
constexpr int kMessageMeasureChars = 120;
// Over a narrow window a message wraps down to this many average characters a line.
constexpr int kMessageLeastChars = 30;
constexpr int kMessageScreenShareNum = 4;
constexpr int kMessageScreenShareDen = 5;

// The message with every word wider than `limit` pixels (a long path, say) shortened in its
// middle, so that its start and its end both show.
QString shortenLongWords(const QString &message, const QFontMetrics &metrics, int limit)
{
    QStringList lines = message.split(QLatin1Char('\n'));
    for (QString &line : lines) {
        QStringList words = line.split(QLatin1Char(' '));
        for (QString &word : words) {
            if (metrics.horizontalAdvance(word) > limit)
                word = metrics.elidedText(word, Qt::ElideMiddle, limit);
        }
        line = words.join(QLatin1Char(' '));
    }
    return lines.join(QLatin1Char('\n'));
}

int widestLine(const QString &text, const QFontMetrics &metrics)
{
    int widest = 0;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString &line : lines)
        widest = qMax(widest, metrics.horizontalAdvance(line));
    return widest;
}
} // namespace

UtilsDialog::UtilsDialog(QWidget *parent)
    : UtilsDialogFrame(parent)
{
    content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setSpacing(kContentSpacing);
    layout->setContentsMargins(0, 0, 0, 0);
    messageLabel = new QLabel(tr("Dialog Message"), content);
    messageLabel->setAlignment(Qt::AlignCenter);
    // The message wraps and is shown whole: the box grows to it (see setMessage).
    messageLabel->setWordWrap(true);
    messageLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(messageLabel);
    setContent(content);
}

UtilsDialog::~UtilsDialog() = default;

void UtilsDialog::setMessage(const QString &text)
{
    // The label is as wide as the message's longest line, up to a readable measure inside the
    // screen, and as high as the wrapped text: the box, and with it the frame, grows to show the
    // whole message (narrower again when it is shown over a window too narrow for it).
    messageLabel->ensurePolished();
    message = text;
    nameByMessage();
    const QWidget *window = coveredWindow();
    const QRect area = UtilsScreenFit::availableArea(window);
    int limit = kMessageMeasureChars * QFontMetrics(messageLabel->font()).averageCharWidth();
    if (!area.isEmpty())
        limit = qMin(limit, area.width() * kMessageScreenShareNum / kMessageScreenShareDen);
    showMessage(limit);
}

void UtilsDialog::nameByMessage()
{
    // The message is read without the line breaks round it, and it asks for what the field
    // holds: a screen reader reads it as the name of the field.
    messageLabel->setAccessibleName(message.trimmed());
    for (QWidget *input : std::initializer_list<QWidget *>{lineEdit, textEdit, spinBox}) {
        if (input)
            UtilsMisc::SetAccessibleName(input, message);
    }
}

void UtilsDialog::showMessage(int limit)
{
    // A word wider than the limit (a long path) is shortened in its middle and the whole message
    // is the tooltip.
    const QFontMetrics metrics(messageLabel->font());
    const QString shown = shortenLongWords(message, metrics, limit);
    messageLabel->setText(shown);
    messageLabel->setToolTip(shown == message ? QString() : message);
    // One pixel more than the advance: a label exactly as wide as its text may still wrap it.
    const int width = qMin(widestLine(shown, metrics) + 1, limit);
    // The width first: the label measures its height at no less than its least width.
    messageLabel->setMinimumWidth(width);
    messageLabel->setMinimumHeight(messageLabel->heightForWidth(width));
    // The box's layouts ask again for the content's least size.
    content->layout()->invalidate();
    content->updateGeometry();
}

bool UtilsDialog::narrowContentBy(int pixels)
{
    // Below a readable measure the box rather grows past the window.
    const QFontMetrics metrics(messageLabel->font());
    const int least = kMessageLeastChars * metrics.averageCharWidth();
    const int width = qMax(least, messageLabel->minimumWidth() - pixels);
    if (message.isEmpty() || width >= messageLabel->minimumWidth())
        return false;
    showMessage(width);
    return true;
}

QLineEdit *UtilsDialog::addLineEdit(bool password)
{
    if (lineEdit)
        return lineEdit;
    lineEdit = new QLineEdit(content);
    lineEdit->setAlignment(Qt::AlignCenter);
    if (password)
        UtilsMisc::ShowAsPassword(lineEdit);
    content->layout()->addWidget(lineEdit);
    nameByMessage();
    takeFocus(lineEdit);
    return lineEdit;
}

void UtilsDialog::setLineEditPlaceholder(const QString &text)
{
    if (lineEdit)
        lineEdit->setPlaceholderText(text);
}

void UtilsDialog::setLineEditText(const QString &text)
{
    if (lineEdit)
        lineEdit->setText(text);
}

void UtilsDialog::setLineEditValidator(QValidator *validator)
{
    if (!lineEdit)
        return;
    enableAcceptButton(false);
    lineEdit->setValidator(validator);
    connect(lineEdit, &QLineEdit::textChanged, this, &UtilsDialog::slotDialogLineEditChanged,
            Qt::UniqueConnection);
}

void UtilsDialog::slotDialogLineEditChanged(const QString &)
{
    enableAcceptButton(lineEdit && lineEdit->hasAcceptableInput());
}

QTextEdit *UtilsDialog::addTextEdit()
{
    if (textEdit)
        return textEdit;
    textEdit = new QTextEdit(content);
    content->layout()->addWidget(textEdit);
    nameByMessage();
    takeFocus(textEdit);
    return textEdit;
}

void UtilsDialog::setTextEditPlaceholder(const QString &text)
{
    if (textEdit)
        textEdit->setPlaceholderText(text);
}

void UtilsDialog::setTextEditText(const QString &text)
{
    if (textEdit)
        textEdit->setPlainText(text);
}

void UtilsDialog::setTextEditMaxHeight(int height)
{
    if (textEdit)
        textEdit->setMaximumHeight(height);
}

void UtilsDialog::takeFocus(QWidget *input)
{
    // A dialog that asks for one value comes up with its field ready for typing.
    const int inputs = int(lineEdit != nullptr) + int(textEdit != nullptr)
            + int(spinBox != nullptr);
    if (inputs == 1)
        input->setFocus(Qt::OtherFocusReason);
}

QHBoxLayout *UtilsDialog::addHorizontalLayout(QWidget *widget)
{
    auto *row = new QHBoxLayout;
    row->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Expanding));
    row->addWidget(widget);
    row->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Expanding));
    return row;
}

QDoubleSpinBox *UtilsDialog::addSpinBox(double value, double minimum, double maximum)
{
    if (spinBox)
        return spinBox;
    spinBox = new QDoubleSpinBox(content);
    spinBox->setDecimals(kSpinBoxDecimals);
    spinBox->setRange(minimum, maximum);
    if (value > 0.0)
        spinBox->setValue(value);
    spinBox->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    static_cast<QVBoxLayout *>(content->layout())->addLayout(addHorizontalLayout(spinBox));
    connect(spinBox, &QDoubleSpinBox::valueChanged, this,
            qOverload<double>(&UtilsDialog::slotEnableAcceptButton));
    nameByMessage();
    takeFocus(spinBox);
    return spinBox;
}

QButtonGroup *UtilsDialog::addRadioButtonGroup(const QList<QString> &items, const QString &unit,
                                               const QString &selected)
{
    if (!radioGroup) {
        radioGroup = new QButtonGroup(this);
        auto *frame = new QFrame(content);
        auto *frameLayout = new QVBoxLayout(frame);
        for (const QString &item : items) {
            auto *button = new QRadioButton(item + QLatin1Char(' ') + unit, frame);
            frameLayout->addWidget(button);
            radioGroup->addButton(button, int(items.indexOf(item)));
        }
        if (!selected.isEmpty()) {
            QAbstractButton *chosen = radioGroup->button(int(items.indexOf(selected)));
            if (!chosen)
                chosen = radioGroup->button(0);
            if (chosen)
                chosen->setChecked(true);
        }
        static_cast<QVBoxLayout *>(content->layout())->addLayout(addHorizontalLayout(frame));
    }
    connect(radioGroup, &QButtonGroup::idClicked, this,
            qOverload<int>(&UtilsDialog::slotEnableAcceptButton), Qt::UniqueConnection);
    return radioGroup;
}

void UtilsDialog::on_toolButton_accept_clicked()
{
    if (isFinishing())
        return;
    if (lineEdit)
        emit accepted(lineEdit->text());
    if (textEdit)
        emit accepted(textEdit->toPlainText());
    if (spinBox)
        emit accepted(spinBox->value());
    if (radioGroup && radioGroup->checkedButton()) {
        // The caption's number, up to the unit; a caption that is no number gives 0.
        const QString number = radioGroup->checkedButton()->text().section(QLatin1Char(' '), 0, 0);
        emit accepted(number.toDouble());
    }
    UtilsDialogFrame::on_toolButton_accept_clicked();
}

void UtilsDialog::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && !isInputDisabled()) {
        if (QToolButton *button = buttonForEnter()) {
            button->click();
            return;
        }
    }
    UtilsDialogFrame::keyPressEvent(event);
}

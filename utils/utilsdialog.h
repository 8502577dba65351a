#pragma once

#include "brisktaputils_global.h"
#include "utilsdialogframe.h"

#include <QList>
#include <QString>

class QButtonGroup;
class QDoubleSpinBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QTextEdit;
class QValidator;

// The common message dialog: a centred message and at most one each of a line edit, a text edit,
// a spin box and a radio button group, whose values are emitted when the user accepts.
class BRISKTAP_UTILS_EXPORT UtilsDialog : public UtilsDialogFrame
{
    Q_OBJECT

public:
    explicit UtilsDialog(QWidget *parent = nullptr);
    ~UtilsDialog() override;

    void setMessage(const QString &message);

    // The existing line edit, or a new one (a password field when asked the first time).
    QLineEdit *addLineEdit(bool password = false);
    void setLineEditPlaceholder(const QString &text);
    void setLineEditText(const QString &text);
    // Accept stays disabled until the input is acceptable.
    void setLineEditValidator(QValidator *validator);

    QTextEdit *addTextEdit();
    void setTextEditPlaceholder(const QString &text);
    void setTextEditText(const QString &text);
    void setTextEditMaxHeight(int height);

    // `value` is set only when above 0; a value of 0 or less disables accept.
    QDoubleSpinBox *addSpinBox(double value, double minimum, double maximum);
    // One radio button per item captioned "item unit"; `selected` (when not empty) is checked,
    // or the first button when no item equals it.
    QButtonGroup *addRadioButtonGroup(const QList<QString> &items, const QString &unit,
                                      const QString &selected);

signals:
    void accepted(double value);
    void accepted(const QString &text);

public slots:
    void on_toolButton_accept_clicked() override;
    void slotDialogLineEditChanged(const QString &text);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool narrowContentBy(int pixels) override;

private:
    // Shows the message in lines at most `limit` pixels wide.
    void showMessage(int limit);
    QHBoxLayout *addHorizontalLayout(QWidget *widget);
    // Names the message label and the inputs by the message.
    void nameByMessage();
    void takeFocus(QWidget *input);

    QWidget *content;
    QLabel *messageLabel;
    QString message;
    QLineEdit *lineEdit = nullptr;
    QTextEdit *textEdit = nullptr;
    QDoubleSpinBox *spinBox = nullptr;
    QButtonGroup *radioGroup = nullptr;
};

/*
 * Caps each typed address group at 255 by rewriting the text after a user edit, so 300 becomes
 * 255.
 */
#include "ipaddresswidget.h"

#include <QStringList>

IpAddressWidget::IpAddressWidget(QWidget *parent)
    : QLineEdit(parent)
{
    setInputMask(QStringLiteral("000.000.000.000; "));
    connect(this, &QLineEdit::textEdited, this, &IpAddressWidget::on_lineEditIpAddress_textEdited);
}

void IpAddressWidget::on_lineEditIpAddress_textEdited(QString arg1)
{
    const int cursor = cursorPosition();
    QStringList groups = arg1.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    for (int i = 0; i < groups.size() && i < 4; ++i) {
        const QString digits = groups.at(i).trimmed();
        if (!digits.isEmpty() && digits.toInt() >= 256)
            groups[i] = QStringLiteral("255");
    }
    // setText does not emit textEdited, so the slot is not re-entered, but it moves the cursor,
    // which is then put back.
    setText(groups.join(QLatin1Char('.')));
    setCursorPosition(cursor);
}

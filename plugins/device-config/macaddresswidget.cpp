/*
 * Converts between six address bytes and colon-separated hexadecimal text, leaving the separators
 * to the input mask.
 */
#include "macaddresswidget.h"

#include <QStringList>

MacAddressWidget::MacAddressWidget(QWidget *parent)
    : QLineEdit(parent)
{
    setInputMask(QStringLiteral("HH:HH:HH:HH:HH:HH;"));
}

void MacAddressWidget::getMacAddress(quint8 *address) const
{
    const QStringList parts = text().split(QLatin1Char(':'), Qt::KeepEmptyParts);
    for (int i = 0; i < 6; ++i) {
        bool ok = false;
        const uint value = i < parts.size() ? parts.at(i).toUInt(&ok, 16) : 0;
        address[i] = ok ? quint8(value & 0xFF) : 0;
    }
}

void MacAddressWidget::setMacAddress(const quint8 *address)
{
    QString digits;
    // Two digits per byte keep the pairs aligned: 0x0A gives 0a, and the mask supplies the colons
    // in setText.
    for (int i = 0; i < 6; ++i)
        digits += QStringLiteral("%1").arg(address[i], 2, 16, QLatin1Char('0'));
    setText(digits);
}

#pragma once

#include <QLineEdit>

// The MAC filter field: six pairs of hexadecimal digits separated by colons, first byte leftmost.
class MacAddressWidget : public QLineEdit
{
    Q_OBJECT

public:
    explicit MacAddressWidget(QWidget *parent = nullptr);

    // The six bytes shown, first byte first; a part that is not a number gives 0.
    void getMacAddress(quint8 *address) const;
    void setMacAddress(const quint8 *address);
};

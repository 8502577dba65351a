#pragma once

#include <QLineEdit>

// A one-field dotted IPv4 editor: four groups of up to three digits, each kept within 0 to 255
// while the user types.
class IpAddressWidget : public QLineEdit
{
    Q_OBJECT

public:
    explicit IpAddressWidget(QWidget *parent = nullptr);

public slots:
    void on_lineEditIpAddress_textEdited(QString arg1);
};

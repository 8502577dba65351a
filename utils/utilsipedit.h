#pragma once

#include "brisktaputils_global.h"

#include <QFrame>
#include <QList>

class QLineEdit;

// An IPv4 address editor: four octet fields with dots between them. Left and Right move between
// the fields at their ends; three digits typed at the end of a field move on to the next one.
class BRISKTAP_UTILS_EXPORT UtilsIpEdit : public QFrame
{
    Q_OBJECT

public:
    static constexpr int kOctets = 4;

    explicit UtilsIpEdit(QWidget *parent = nullptr, quint32 address = 0);

    // The first field holds the most significant byte.
    void setAddress(quint32 address);
    // An empty field counts 0; a field above 255 counts 255, never spilling into its neighbour.
    quint32 getAddress() const;
    // Field 0 to 3; null for another index.
    QLineEdit *getLineEditWidgets(uchar index) const;

signals:
    void signalTextChanged(QLineEdit *field);

public slots:
    void slotTextChanged(QLineEdit *field);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static QString getIPItemStr(uchar item);

    QList<QLineEdit *> fields;
};

#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class HalvaneInterface;
class QLabel;

// The target options page: where the target MCU is chosen. It creates the MCU stored in the
// settings (group "TargetOptions") in the engine when it is built and stores the choice again
// when it is destroyed. An MCU the engine refuses is never stored: the stored choice stays, no
// MCU is shown, and the reason appears once the window is up.
class TargetOptionsWidget : public QWidget
{
    Q_OBJECT

public:
    TargetOptionsWidget(QWidget *parent, HalvaneInterface *engine);
    ~TargetOptionsWidget() override;

    QString getSelectedVendor() const { return vendor; }
    QString getSelectedTarget() const { return target; }
    // The text of the last refusal ("<MCU>: <status text>"); empty when the engine took the MCU.
    QString refusalText() const { return refusal; }

signals:
    // The engine refused an MCU: the text names it and says why.
    void SignalTargetRefused(QString text);

public slots:
    void SlotStartBrowseMcu(QWidget *widget);
    void slotMcuChanged(QString vendor, QString mcu);

private slots:
    void slotShowRefusal();

private:
    HalvaneInterface *engine;
    QString vendor;
    QString target;
    QString refusal;
    QLabel *vendorLabel;
    QLabel *targetLabel;
};

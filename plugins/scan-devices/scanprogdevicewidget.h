#pragma once

#include "link/records/tconfiguration.h"
#include "scandevicewidget.h"

// The page on which the user chooses the probe to work with and the link the engine reaches it
// by: one row per probe the last scan found, the engine's selected probe marked; a click selects a
// probe over a link (the engine keeps it and its configuration is read) or deselects it.
class ScanProgDeviceWidget : public ScanDeviceWidget
{
    Q_OBJECT

public:
    // The probe's USB product id in normal mode.
    static constexpr uint16_t kProductId = 0x5E8B;
    static const QString kNoDevicesText;

    ScanProgDeviceWidget(QWidget *parent, HalvaneInterface *engine);
    ~ScanProgDeviceWidget() override;

    // The text a failed configuration read is shown with.
    static QString readingFailedText(int status);
    // The first control the keyboard reaches on this page for the probe `serialNumber`: the first
    // link button of its row when the list shows it, else SCAN DEVICES.
    QWidget *firstControlFor(const QString &serialNumber) const;

public slots:
    void slotScanningFinished() override;
    void slotDrawListDevices() override;
    void slotSelectNewDeviceStarted(int index, COMMUNICATION_TYPE communication) override;
    void slotReadingConfigFinished(int status, QString log);
    void slotDeselectInterface();
    void slotDeselectDeviceFinished(int status, QString log);

private:
    void forgetConfiguration();
    // After the list is drawn again: the focus goes back to the row of the probe whose link
    // button had it when the selection (or the letting go) started.
    void refocusChosenRow();

    // Holds the probe's link and Wi-Fi passwords once read: cleared on deselection, never logged.
    TConfiguration *deviceConfiguration;
    // The probe, and its link, whose row had the focus as its selection (or the letting go)
    // started.
    QString focusedSerial;
    COMMUNICATION_TYPE focusedLink = COMMUNICATION_NONE;
};

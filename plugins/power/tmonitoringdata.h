#pragma once

#include <QMetaType>
#include <QtGlobal>

// One decoded reading of the Firboard power module. Voltages in V; board, target and socket
// currents in mA; the inputs' currents in A (the battery's positive while it discharges).
struct TMonitoringData
{
    static constexpr int kSockets = 5;

    quint16 ActivePowerSources = 0; // bit 0 external supply, bit 1 USB, bit 2 battery
    float Temperature = 0.0f;
    float BoardVoltage = 0.0f;
    float TargetCurrent = 0.0f;
    float BoardCurrent = 0.0f;
    float VtrefVoltage = 0.0f;
    float Dockbus3V3Voltage = 0.0f;
    float Dockbus3V3Current[kSockets] = {};
    float Dockbus5VVoltage = 0.0f;
    float Dockbus5VCurrent[kSockets] = {};
    bool BoardTargetPowerOn = false;
    bool TargetCurrentRangeHigh = false;
    bool Dockbus3V3On[kSockets] = {};
    bool Dockbus5VOn[kSockets] = {};
    float UsbVoltage = 0.0f;
    float BatteryVoltage = 0.0f;
    float ExternalVoltage = 0.0f;
    float UsbCurrent = 0.0f;
    float BatteryCurrent = 0.0f;
    float ExternalCurrent = 0.0f;
    quint16 ChargingCurrent = 0;
};

Q_DECLARE_METATYPE(TMonitoringData)

#pragma once

// The probe the server configuration names ("Probe/Address" for a network probe, as "address"
// (four decimal numbers) or "address:udpPort[:debugPort]" (ports from 1 to 65535);
// "Probe/Serial" for a USB one), chosen right after
// the engine is created so that a GDB client can work without a control client selecting a probe
// first. The engine is scanned as the control command "scan" scans, and the matching probe is
// selected as "selectDevice" selects it. Worker thread.

#include <QString>

class HalvaneInterface;
class ServerConfiguration;

class ConfiguredProbe
{
public:
    // True when no probe is configured or the configured one was found and selected; otherwise
    // false with the cause in `error` (an address that answered from more than one port names
    // no one probe, and is refused with each of them). A selected probe is named in `chosen` (when
    // given): its name, serial number and, for a network probe, its address.
    static bool select(HalvaneInterface *engine, const ServerConfiguration &configuration,
                       QString *error, QString *chosen = nullptr);

    ConfiguredProbe() = delete;
};

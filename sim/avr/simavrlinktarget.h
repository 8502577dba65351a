#pragma once

#include <QByteArray>
#include <QtGlobal>

// What the UPDI/PDI instruction decoder drives: the front's control and status registers, its
// address space, and its key and system-information logic.
class SimAvrLinkTarget
{
public:
    virtual ~SimAvrLinkTarget() = default;

    // False while the link is down: the decoder then ignores what the host sends and answers
    // every receive with 0x00.
    virtual bool linkUp() const = 0;
    virtual quint8 loadControl(quint8 reg) = 0;
    virtual void storeControl(quint8 reg, quint8 value) = 0;
    // False when the target does not accept the access (UPDI answers 0x00 for the acknowledge;
    // a refused load answers 0x00).
    virtual bool load(quint32 address, quint8 &value) = 0;
    virtual bool store(quint32 address, quint8 value) = 0;
    // The key bytes in the order they arrived.
    virtual void key(const QByteArray &bytes) = 0;
    virtual QByteArray systemInformation() const = 0;
};

#pragma once

#include "arm/target/targetprogrammingarm.h"

class RenesasCoresight;

// Renesas parts: RAM-algorithm programming; the part names itself in a 16-byte text area at the
// "MCU ID" address, compared without its spaces with the "MCU ID" value. Dual-core parts are
// prepared after every connect by their debug port (RenesasCoresight).
class BRISKTAP_CORE_EXPORT RENESAS : public TargetProgrammingArm
{
    Q_OBJECT
public:
    static constexpr int kNameLength = 16;

    RENESAS(const QString &mcuName, const QString &vendor);
    ~RENESAS() override;

    // Recognized when the text up to its first NUL byte, every space removed, is not empty and
    // equals the value (letter case counts). Result: the status of the read.
    int detectTarget(bool *recognized) override;

    RenesasCoresight &renesasCoresight() const;

    // The name a 16-byte identity area holds: up to the first NUL, without spaces.
    static QString nameFromArea(const QByteArray &area);

private:
    uint32_t m_nameAddress = 0;
    QString m_expectedName;
};

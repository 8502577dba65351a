#pragma once

#include "targetaccesspic8.h"

// The form of the PIC24 and dsPIC parts: the connection, entry and section roads of the
// PIC10/12/16/18 form, with the PIC24/dsPIC algorithm the MCU's "Programming Interface Type"
// names. The device ID is read through its table page and compared as on the other PICs. A debug
// connect that finds no executive has the algorithm load it (its debug-connect mode) and tries
// again.
class BRISKTAP_CORE_EXPORT TargetAccessPIC16 : public TargetAccessPIC8
{
    Q_OBJECT
public:
    explicit TargetAccessPIC16(const QString &mcuName, QObject *parent = nullptr);

protected:
    int connectAfterExecutiveDownload() override;
};

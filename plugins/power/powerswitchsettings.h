#pragma once

#include <QString>

// What one row of an outputs page is for: the output it commands and how its value dialog and
// value text read.
struct PowerSwitchSettings
{
    int channel = 13;
    QString message;
    int decimals = 0;
    QString unit;
    QString buttonText;
};

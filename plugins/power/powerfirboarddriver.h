#pragma once

#include "powerdriver.h"

// The Firboard power module (type 1). For now it has an outputs page only, without controls or
// monitoring: the Firboard's reading, inputs, options, notifications and firmware update come
// with its own pages.
class PowerFirboardDriver : public PowerDriver
{
    Q_OBJECT

public:
    PowerFirboardDriver();
};

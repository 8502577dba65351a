#pragma once

#include "targetaccesspic.h"

// The form of the PIC24 and dsPIC parts.
class BRISKTAP_CORE_EXPORT TargetAccessPIC16 : public TargetAccessPIC
{
    Q_OBJECT
public:
    using TargetAccessPIC::TargetAccessPIC;
};

#pragma once

#include "targetaccesspic.h"

// The form of the PIC32 parts.
class BRISKTAP_CORE_EXPORT TargetAccessPIC32 : public TargetAccessPIC
{
    Q_OBJECT
public:
    using TargetAccessPIC::TargetAccessPIC;
};

#pragma once

#include "targetaccesspic.h"

// The form of the PIC10/12/16/18 parts.
class BRISKTAP_CORE_EXPORT TargetAccessPIC8 : public TargetAccessPIC
{
    Q_OBJECT
public:
    using TargetAccessPIC::TargetAccessPIC;
};

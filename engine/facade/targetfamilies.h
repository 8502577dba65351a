#pragma once

#include "base/brisktapcore_global.h"
#include "base/halvanetypes.h"

class TargetAccessFactory;

// The one place that knows every target family: the factory of an architecture, owned by the
// caller; null for an architecture whose family this engine does not build. The families sit on
// one floor below the facade and never include each other, so the choice among them lives here.
BRISKTAP_CORE_EXPORT TargetAccessFactory *createFamilyFactory(TargetArchitecture architecture);

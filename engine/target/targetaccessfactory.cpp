/*
 * Holds the out-of-line destructor through which a factory is deleted by base pointer.
 */
#include "target/targetaccessfactory.h"

TargetAccessFactory::~TargetAccessFactory() = default;

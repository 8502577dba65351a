#include "target/targetaccess.h"

TargetAccess::TargetAccess(QObject *parent)
    : QObject(parent)
{ }

TargetAccess::~TargetAccess() = default;

void TargetAccess::setAlgorithmTimeLimits(const AlgorithmTimeLimits &) { }

bool TargetAccess::identifiedByDebugConnection() const
{
    return false;
}

QString TargetAccess::flashAlgorithmProblem() const
{
    return {};
}

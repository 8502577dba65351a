#pragma once

#include "base/brisktapcore_global.h"

#include <QString>

class QSettings;

// What keeps the file behind `store` from being read, in words a user reads ("/home/u/x.conf is
// a folder, not a file"); empty when it was read, or when it does not exist (a first start).
// A file that is there but cannot be read or parsed holds settings nobody can see, so a caller
// that depends on them for its safety refuses rather than use the defaults.
BRISKTAP_CORE_EXPORT QString settingsFileProblem(const QSettings &store);

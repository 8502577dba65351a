#pragma once

#include "base/brisktapcore_global.h"

#include <QString>

class QSettings;

// What keeps the file behind `store` from being read or trusted, in words a user reads
// ("/home/u/x.conf is a folder, not a file"); empty when it was read, or when it is not there (a
// first start). A file that is there but cannot be looked up, read or parsed, that holds bytes
// which are no settings (a NUL byte, a key line without "="), or that others could have changed
// (FileTrust judges it and its folder) holds settings nobody can rely on, so a caller that depends
// on them for its safety refuses rather than use the defaults.
BRISKTAP_CORE_EXPORT QString settingsFileProblem(const QSettings &store);

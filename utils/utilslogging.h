#pragma once

#include "brisktaputils_global.h"

#include <QLoggingCategory>

// "utils": every log line of the utilities library.
BRISKTAP_UTILS_EXPORT const QLoggingCategory &utilsCategory();

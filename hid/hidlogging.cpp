/*
 * Defines the logging category lcHid, named "hid" in filter rules.
 */
#include "hidlogging.h"

Q_LOGGING_CATEGORY(lcHid, "hid")

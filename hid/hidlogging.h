/*
 * Declares lcHid so several source files can log under one category.
 */
#ifndef HIDLOGGING_H
#define HIDLOGGING_H

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcHid)

#endif // HIDLOGGING_H

/*
 * Constructs the listener base without a parent, so no QObject owns it at first.
 */
#include "utilsnotificationslistener.h"

UtilsNotificationsListener::UtilsNotificationsListener()
    : QObject(nullptr)
{ }

UtilsNotificationsListener::~UtilsNotificationsListener() = default;

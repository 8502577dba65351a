/*
 * Defines the shared warning texts once, so that their users show the same wording; QStringLiteral
 * lays the characters out at build time, without a heap allocation at start-up.
 */
#include "utilsconstants.h"

const QString UtilsConstants::WARNING_EMPTY_CONFIG_REGISTRY
        = QStringLiteral("Please reload configuration.");
const QString UtilsConstants::WARNING_INVALID_FIRMWARE_VERSION = QStringLiteral(
        "Please update firmware of selected\nBRISKTAP module to the latest version.");
const QString UtilsConstants::WARNING_NO_SELECTED_DEVICE
        = QStringLiteral("There is no selected device.");
const QString UtilsConstants::WARNING_NO_WIFI_FUNCTIONALITY
        = QStringLiteral("There is no WiFi module on selected device.");

#pragma once

#include "brisktaputils_global.h"

#include <QList>
#include <QString>

// Fills the markers of the application style sheet with the values of a theme file and loads the
// theme's fonts.
class BRISKTAP_UTILS_EXPORT UtilsStyleSheet
{
public:
    explicit UtilsStyleSheet(const QString &styleSheetPath);

    // The finished style sheet. The fonts that earlier calls added are removed first.
    QString replaceXmlMarkers(const QString &themeFilePath);

    // Application font ids loaded for the theme last used.
    static QList<int> addedFontIds();

private:
    QString styleSheetPath;
    QString themeFilePath;
};

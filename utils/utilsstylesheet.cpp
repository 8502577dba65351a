/*
 * Builds the style sheet by plain text substitution. replaceXmlMarkers() reads the template and
 * the theme XML whole; for each marker element, the value of its first attribute is the text to
 * find and the element's own text is what replaces it. A fontName element also loads a font from
 * the resources. The loaded font ids sit in one list shared by all objects of the class, so a call
 * unloads the fonts of the call before it, whichever object made that.
 */
#include "utilsstylesheet.h"

#include <QFile>
#include <QFontDatabase>
#include <QList>
#include <QXmlStreamReader>

namespace {
// Fonts this class added to the application's font database, removed again on the next theme.
QList<int> &addedFonts()
{
    static QList<int> ids;
    return ids;
}

bool isMarkerElement(QStringView name)
{
    return name == u"color" || name == u"wallpaper" || name == u"image" || name == u"dimension"
            || name == u"fontName" || name == u"fontSize";
}
} // namespace

QList<int> UtilsStyleSheet::addedFontIds()
{
    return addedFonts();
}

UtilsStyleSheet::UtilsStyleSheet(const QString &styleSheetPath_)
    : styleSheetPath(styleSheetPath_)
{ }

QString UtilsStyleSheet::replaceXmlMarkers(const QString &themeFilePath_)
{
    themeFilePath = themeFilePath_;
    for (int id : std::as_const(addedFonts()))
        QFontDatabase::removeApplicationFont(id);
    addedFonts().clear();

    QFile styleFile(styleSheetPath);
    QFile themeFile(themeFilePath);
    QString result;
    if (styleFile.open(QIODevice::ReadOnly))
        result = QString::fromUtf8(styleFile.readAll());
    QByteArray theme;
    if (themeFile.open(QIODevice::ReadOnly))
        theme = themeFile.readAll();
    // A theme that could not be opened is empty here, and the template comes back with its markers
    // unfilled.
    QXmlStreamReader reader(theme);
    while (!reader.atEnd() && !reader.hasError()) {
        if (reader.readNext() != QXmlStreamReader::StartElement || !isMarkerElement(reader.name()))
            continue;
        const QXmlStreamAttributes attributes = reader.attributes();
        if (attributes.isEmpty())
            continue; // no marker to replace
        const QString marker = attributes.first().value().toString();
        const bool isFont = reader.name() == u"fontName";
        const QString value = reader.readElementText(QXmlStreamReader::SkipChildElements);
        // Malformed XML ends the loop, but the replacements made so far stay in the result.
        if (reader.hasError())
            break;
        // Replacement follows the order of the theme file, so a marker that begins another, as @a
        // begins @ab, has to come after the longer one.
        if (!marker.isEmpty())
            result.replace(marker, value, Qt::CaseSensitive);
        if (isFont) {
            const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/misc/fonts/") + value
                                                             + QStringLiteral(".ttf"));
            // A font that cannot be loaded gives -1, which must not be kept for removal.
            if (id >= 0)
                addedFonts().append(id);
        }
    }
    return result;
}

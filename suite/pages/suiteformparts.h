#pragma once

class QFrame;
class QLabel;
class QString;
class QWidget;

// Pieces the suite's forms share: section titles and the delimiter line under them, with the
// properties the style sheet draws them by.
namespace SuiteFormParts {

// A centred section title ("title" = true).
QLabel *sectionTitle(QWidget *parent, const char *objectName, const QString &text);
// A one-pixel horizontal line in the delimiter gradient.
QFrame *delimiterLine(QWidget *parent, const char *objectName);

} // namespace SuiteFormParts

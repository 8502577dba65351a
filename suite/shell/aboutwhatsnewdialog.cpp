/*
 * Puts the release notes into the frame and hides its second button.
 */
#include "aboutwhatsnewdialog.h"

#include "aboutwhatsnewwidget.h"

#include <QToolButton>

AboutWhatsNewDialog::AboutWhatsNewDialog(QWidget *parent)
    : UtilsDialogFrame(parent)
    , content(new AboutWhatsNewWidget(nullptr))
{
    setContent(content);
    getCancelButton()->hide();
}

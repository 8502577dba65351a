#pragma once

#include "utilsdialogframe.h"

class AboutWhatsNewWidget;

// The release notes in a dialog frame closed by its "OK" button.
class AboutWhatsNewDialog : public UtilsDialogFrame
{
    Q_OBJECT

public:
    explicit AboutWhatsNewDialog(QWidget *parent);

    AboutWhatsNewWidget *notes() const { return content; }

private:
    AboutWhatsNewWidget *content;
};

#pragma once

#include "utilsdialogframe.h"

class UtilsOptionList;

// The memory view's format settings: the "Cell Size" option's own editor in an overlay dialog.
// The option follows the editor as it changes; the tables follow the option when accepted.
class FlashDataSettingsDialog : public UtilsDialogFrame
{
    Q_OBJECT

public:
    FlashDataSettingsDialog(UtilsOptionList *options, QWidget *parent = nullptr);
};

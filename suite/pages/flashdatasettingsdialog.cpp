/*
 * Centres the editor made by the option list, which must not be null, between two equal stretches
 * of the dialog.
 */
#include "flashdatasettingsdialog.h"

#include "utilsoptionlist.h"

#include <QHBoxLayout>

FlashDataSettingsDialog::FlashDataSettingsDialog(UtilsOptionList *options, QWidget *parent)
    : UtilsDialogFrame(parent)
{
    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    row->addStretch(1);
    row->addWidget(options->createGraphicInterface(content));
    row->addStretch(1);
    setContent(content);
}

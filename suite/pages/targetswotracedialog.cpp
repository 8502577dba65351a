/*
 * Edits a caller's message type map and port flag through pointers: the constructor copies them
 * into check boxes, and accepting copies the boxes back. Both pointers must stay valid for as long
 * as the dialog can be accepted.
 */
#include "targetswotracedialog.h"

#include "halvanetypes.h"
#include "targetswotracefilterwidget.h"

TargetSwoTraceDialog::TargetSwoTraceDialog(QMap<int, bool> *filter_, bool *showPortDescriptor_,
                                           QWidget *parent)
    : UtilsDialogFrame(parent)
    , filter(filter_)
    , showPortDescriptor(showPortDescriptor_)
    , content(new TargetSwoTraceFilterWidget)
{
    setContent(content);
    // A type missing from the map is shown unticked.
    content->setDefault(filter->value(LOGGER_DEFAULT, false));
    content->setInfo(filter->value(LOGGER_INFO, false));
    content->setWarning(filter->value(LOGGER_WARNING, false));
    content->setError(filter->value(LOGGER_ERROR, false));
    content->setPort(*showPortDescriptor);
}

void TargetSwoTraceDialog::on_toolButton_accept_clicked()
{
    filter->insert(LOGGER_DEFAULT, content->getDefault());
    filter->insert(LOGGER_INFO, content->getInfo());
    filter->insert(LOGGER_WARNING, content->getWarning());
    filter->insert(LOGGER_ERROR, content->getError());
    *showPortDescriptor = content->getPort();
    // Called last, so that whatever reacts to the accept already reads the new choices.
    UtilsDialogFrame::on_toolButton_accept_clicked();
}

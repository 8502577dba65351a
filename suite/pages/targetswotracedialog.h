#pragma once

#include "utilsdialogframe.h"

#include <QMap>

class TargetSwoTraceFilterWidget;

// The SWO page's filter dialog: edits the page's message type filter and its port-header flag
// in place when accepted; cancelling changes nothing.
class TargetSwoTraceDialog : public UtilsDialogFrame
{
    Q_OBJECT

public:
    TargetSwoTraceDialog(QMap<int, bool> *filter, bool *showPortDescriptor, QWidget *parent);

    TargetSwoTraceFilterWidget *filterWidget() const { return content; }

public slots:
    void on_toolButton_accept_clicked() override;

private:
    QMap<int, bool> *filter;
    bool *showPortDescriptor;
    TargetSwoTraceFilterWidget *content;
};

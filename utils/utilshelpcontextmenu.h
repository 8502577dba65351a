#pragma once

#include "brisktaputils_global.h"

#include <QMenu>
#include <QPointer>
#include <QString>

class QAction;

// A right-click menu with the single entry "Help" that opens the help page of its widget.
class BRISKTAP_UTILS_EXPORT UtilsHelpContextMenu : public QMenu
{
    Q_OBJECT

public:
    UtilsHelpContextMenu(QWidget *widget, QString keyword);
    ~UtilsHelpContextMenu() override;

    QAction *helpAction() const { return action; }

public slots:
    void slotShowContextMenu(const QPoint &position);
    void slotCallHelpAssistant(bool checked);

private:
    QString keyword;
    QPointer<QWidget> widget;
    QPointer<QAction> action;
};

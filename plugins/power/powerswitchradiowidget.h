#pragma once

#include "powerswitchwidget.h"

#include <QStringList>

// A switch row whose value dialog offers a fixed list of values as radio buttons.
class PowerSwitchRadioWidget : public PowerSwitchWidget
{
    Q_OBJECT

public:
    PowerSwitchRadioWidget(QWidget *parent, const PowerSwitchSettings &settings,
                           const QStringList &choices);

    QStringList getChoices() const { return choices; }

protected slots:
    void on_toolButton_changeValue_clicked() override;

private:
    QStringList choices;
};

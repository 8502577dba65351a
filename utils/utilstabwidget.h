#pragma once

#include "brisktaputils_global.h"

#include <QTabWidget>

// A tab widget whose tab bar spans its whole width.
class BRISKTAP_UTILS_EXPORT UtilsTabWidget : public QTabWidget
{
    Q_OBJECT

public:
    explicit UtilsTabWidget(QWidget *parent = nullptr);

protected:
    void resizeEvent(QResizeEvent *event) override;
};

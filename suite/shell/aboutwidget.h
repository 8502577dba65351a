#pragma once

#include <QMap>
#include <QString>
#include <QWidget>

// The about page: the suite's version and the versions of its libraries and plug-ins.
class AboutWidget : public QWidget
{
    Q_OBJECT

public:
    AboutWidget(QWidget *parent, const QMap<QString, QString> *versions);

private:
    const QMap<QString, QString> *versions;
};

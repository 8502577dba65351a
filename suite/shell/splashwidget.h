#pragma once

#include <QWidget>

// The content of the start-up splash screen: the version and the rights notice over the picture.
class SplashWidget : public QWidget
{
    Q_OBJECT

public:
    explicit SplashWidget(QWidget *parent = nullptr);
};

#pragma once

#include <QWidget>

class HalvaneInterface;
class OptionsData;

// The application options page. It owns the suite's one OptionsData, applies its theme and hands
// its Wi-Fi time-outs to the engine when it is built, and saves the options when it is destroyed.
// The page's controls come with the options page of a later round; this page shows the values.
class OptionsWidget : public QWidget
{
    Q_OBJECT

public:
    OptionsWidget(QWidget *parent, HalvaneInterface *engine);
    ~OptionsWidget() override;

    OptionsData *getOptionsData() const { return options; }
    // Fills the application style sheet from the theme's file and sets it on every widget named
    // "centralWidget".
    void applyTheme();
    static QString themedStyleSheet(const QString &themeFile);
    void applyNetworkOptions();

private:
    HalvaneInterface *engine;
    OptionsData *options;
};

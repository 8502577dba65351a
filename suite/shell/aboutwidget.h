#pragma once

#include <QMap>
#include <QString>
#include <QWidget>

class QFrame;
class QLabel;
class QToolButton;

// The about page: the product's title image, the credits, the maker's links, the application
// version (whose link opens the release notes), a help button and the rights notice. The
// versions map is filled by the main window and the plug-in host after the page exists and is
// read when the versions dialog opens.
class AboutWidget : public QWidget
{
    Q_OBJECT

public:
    AboutWidget(QWidget *parent, const QMap<QString, QString> *versions);

public slots:
    void on_label_appVersion_linkActivated(const QString &link);
    void on_toolButton_appVersion_clicked();
    void on_toolButton_help_clicked();

private:
    QLabel *formRow(class QFormLayout *form, const char *titleName, const QString &title,
                    const char *valueName, const QString &value);

    const QMap<QString, QString> *versions;
    QFrame *frameMain = nullptr;
};

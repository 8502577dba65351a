#pragma once

#include "utilsdialogframe.h"

#include <QMap>
#include <QString>

class QFormLayout;
class QLabel;
class QVBoxLayout;

// The component versions: one row per library or plug-in file, newest-sorted names on top; the
// frame's second button reads "COPY" and puts the table on the clipboard as text.
class AboutVersionsDialog : public UtilsDialogFrame
{
    Q_OBJECT

public:
    AboutVersionsDialog(const QMap<QString, QString> *versions, QWidget *parent);

    void fillVersionTable();
    // The clipboard text: a header row, a separator row and one row per component in ascending
    // name order, the columns padded to the widest entry.
    QString copyText() const;

public slots:
    void on_toolButton_cancel_clicked() override;

private:
    QWidget *content;
    QVBoxLayout *contentLayout;
    QLabel *title;
    QFormLayout *form;
    const QMap<QString, QString> *versions;
    int nameWidth = 0;
    int versionWidth = 0;
};

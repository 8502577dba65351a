#pragma once

#include <QWidget>

class QTextEdit;

// The suite's release notes, newest release first.
class AboutWhatsNewWidget : public QWidget
{
    Q_OBJECT

public:
    explicit AboutWhatsNewWidget(QWidget *parent);

    // The notes as one rich-text document.
    static QString releaseNotesHtml();

private:
    QTextEdit *textEdit;
};

#pragma once

#include "brisktaputils_global.h"

#include <QObject>
#include <QString>

class ChildProcess;

// The process-wide driver of the help viewer: starts it when it is not running and tells it over
// its standard input which page to show.
class BRISKTAP_UTILS_EXPORT UtilsHelpAssistant : public QObject
{
    Q_OBJECT

public:
    // Longest wait for the viewer to start; it blocks the GUI thread.
    static constexpr int kStartWaitMs = 30000;

    static UtilsHelpAssistant *getInstance();
    ~UtilsHelpAssistant() override;

    // The viewer program: the settings key "HelpViewerProgram" when set, else "assistant" in the
    // application directory when it is there, else the one among Qt's programs.
    static QString defaultViewerProgram();
    static QString defaultCollectionFile();
    void setViewerProgram(const QString &program);
    QString viewerProgram() const { return program; }
    void setCollectionFile(const QString &file);
    // The command line sent to the viewer for `keyword`. Line breaks are dropped from the
    // keyword: each line is one command to the viewer.
    static QByteArray commandForKeyword(const QString &keyword);
    // The running viewer's process id, 0 when none runs.
    qint64 viewerProcessId() const;

signals:
    void signalOpenHelpKeyword(QString keyword);

public slots:
    void slotOpenHelpKeyword(QString keyword);

private:
    UtilsHelpAssistant();

    static UtilsHelpAssistant *globalInstance;
    ChildProcess *process;
    QString program;
    QString collectionFile;
};

/*
 * Opens help pages in a separate viewer process that is kept for later requests. A request comes
 * in through signalOpenHelpKeyword or straight through slotOpenHelpKeyword, which starts the
 * viewer if none runs and then writes one command line to it. The program and the collection file
 * are chosen at construction and read when a viewer starts, so a setter called while one runs
 * counts from the next start.
 */
#include "utilshelpassistant.h"

#include "utilslogging.h"
#include "utilssingleinstance.h"

#include "childprocess.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QSettings>

UtilsHelpAssistant *UtilsHelpAssistant::globalInstance = nullptr;

UtilsHelpAssistant::UtilsHelpAssistant()
    : QObject(nullptr)
    , process(new ChildProcess)
    , program(defaultViewerProgram())
    , collectionFile(defaultCollectionFile())
{
    connect(this, &UtilsHelpAssistant::signalOpenHelpKeyword, this,
            &UtilsHelpAssistant::slotOpenHelpKeyword);
}

UtilsHelpAssistant::~UtilsHelpAssistant()
{
    delete process;
    // Cleared so that a later getInstance() makes a new object instead of handing out the deleted
    // one.
    if (globalInstance == this)
        globalInstance = nullptr;
}

UtilsHelpAssistant *UtilsHelpAssistant::getInstance()
{
    if (!globalInstance)
        globalInstance = new UtilsHelpAssistant;
    return globalInstance;
}

QString UtilsHelpAssistant::defaultViewerProgram()
{
    const std::unique_ptr<QSettings> settings = UtilsSingleInstance::openSettings();
    const QString configured = settings->value(QStringLiteral("HelpViewerProgram")).toString();
    if (!configured.isEmpty())
        return configured;
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/assistant");
    if (QFileInfo(beside).isExecutable())
        return beside;
    // Not checked for existence: a missing program shows up when the viewer is started.
    return QLibraryInfo::path(QLibraryInfo::BinariesPath) + QStringLiteral("/assistant");
}

QString UtilsHelpAssistant::defaultCollectionFile()
{
    return QCoreApplication::applicationDirPath()
            + QStringLiteral("/resources/help/help_settings_1.4.0.qhc");
}

void UtilsHelpAssistant::setViewerProgram(const QString &program_)
{
    program = program_;
}

void UtilsHelpAssistant::setCollectionFile(const QString &file)
{
    collectionFile = file;
}

QByteArray UtilsHelpAssistant::commandForKeyword(const QString &keyword)
{
    // For example, "a\nb" is sent as the page "ab"; the one line break left is the one that ends
    // the command.
    QString page = keyword;
    page.remove(QLatin1Char('\r'));
    page.remove(QLatin1Char('\n'));
    return (QStringLiteral("setSource qthelp://com.qforge.brisktap.suite/doc/") + page
            + QLatin1Char('\n'))
            .toLocal8Bit();
}

qint64 UtilsHelpAssistant::viewerProcessId() const
{
    // A viewer that is still starting counts as none.
    return process->state() == ChildProcess::Running ? process->processId() : 0;
}

void UtilsHelpAssistant::slotOpenHelpKeyword(QString keyword)
{
    // A viewer closed by the user may not have been noticed yet: look for its end without waiting.
    if (process->state() == ChildProcess::Running)
        process->waitForFinished(0);
    if (process->state() == ChildProcess::NotRunning) {
        process->start(program,
                       {QStringLiteral("-collectionFile"), collectionFile,
                        QStringLiteral("-enableRemoteControl")},
                       QIODevice::ReadWrite);
        // When the start fails the keyword is dropped, not kept for a later try.
        if (!process->waitForStarted(kStartWaitMs)) {
            qCWarning(utilsCategory).noquote()
                    << "help viewer" << program << "did not start:" << process->errorString();
            return;
        }
    }
    // Asked again, since a viewer that did start may have ended by now.
    if (process->state() == ChildProcess::Running)
        process->write(commandForKeyword(keyword));
}

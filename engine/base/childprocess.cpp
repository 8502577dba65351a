/*
 * Starts programs with a filtered copy of the environment: the constructor and startDetached()
 * both install it, and openUrl() relies on them to pass an absolute link to the opener.
 */
#include "base/childprocess.h"

#include "base/packcipher.h"

ChildProcess::ChildProcess(QObject *parent)
    : QProcess(parent)
{
    setProcessEnvironment(childEnvironment());
}

QProcessEnvironment ChildProcess::childEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QLatin1String(PackCipher::kPassPhraseEnvironment));
    return environment;
}

bool ChildProcess::startDetached(qint64 *pid)
{
    // Built again at each start, so it replaces an environment set on this object since
    // construction.
    setProcessEnvironment(childEnvironment());
    return QProcess::startDetached(pid);
}

bool ChildProcess::openUrl(const QUrl &url)
{
    // A link without a scheme could read as one of the opener's options.
    if (!url.isValid() || url.isRelative())
        return false;
    ChildProcess opener;
    opener.setProgram(QLatin1String(kUrlOpener));
    opener.setArguments({url.toString(QUrl::FullyEncoded)});
    return opener.startDetached();
}

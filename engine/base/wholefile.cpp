#include "base/wholefile.h"

#include <QSaveFile>

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace WholeFile {

namespace {

bool fail(QString *reason, const QString &why)
{
    if (reason)
        *reason = why;
    return false;
}

} // namespace

bool write(const QString &path, const QByteArray &bytes, QString *reason,
           std::optional<QFileDevice::Permissions> permissions)
{
    QSaveFile file(path);
    // Unbuffered, so that every write reaches the file system here and a full disk fails it:
    // a buffered write would fail only in the flush inside commit(), which QSaveFile does not
    // count, and an empty file would take the old one's place.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        // An open error is the temporary file's (the file itself passed the checks before it):
        // said alone, its reason would read as the file's own.
        if (file.error() == QFileDevice::OpenError)
            return fail(reason, QStringLiteral("no temporary file could be made beside it to "
                                               "write it whole: %1")
                                        .arg(file.errorString()));
        return fail(reason, file.errorString());
    }
    for (qint64 done = 0; done < bytes.size();) {
        const qint64 written = file.write(bytes.constData() + done, bytes.size() - done);
        if (written <= 0) {
            const QString why = file.errorString();
            file.cancelWriting();
            return fail(reason, why);
        }
        done += written;
    }
    if (permissions && !file.setPermissions(*permissions)) {
        const QString why = file.errorString();
        file.cancelWriting();
        return fail(reason, why);
    }
    // Some file systems report a full disk only when the data is written out (delayed
    // allocation, network file systems); commit() ignores what fsync says.
    if (::fsync(file.handle()) != 0) {
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        file.cancelWriting();
        return fail(reason, why);
    }
    if (!file.commit())
        return fail(reason, file.errorString());
    return true;
}

} // namespace WholeFile

#pragma once

#include "base/brisktapcore_global.h"
#include "base/filetrust.h"
#include "base/halvanetypes.h"
#include "base/mcuinfodefault.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

class QFileInfo;

// The information of the one MCU the process works with: a JSON object of named values read from
// that MCU's enciphered information pack, or the built-in defaults when no pack is found.
//
// The information is process-wide: it lives in static members and every part of the engine reads
// it through the static accessors below without holding an McuInfo object. Every construction
// replaces the packs root; every loadMcuInfo replaces the information whole. The accessors and a
// load may run on different threads: a load reads the pack aside, then swaps the information and
// its directory in under a lock, so that a reader sees the old whole or the new. Tests set the
// public static members directly, on one thread.
class BRISKTAP_CORE_EXPORT McuInfo : public QObject
{
    Q_OBJECT
public:
    // An empty packs directory selects "<generic data
    // location>/Quillforge/BriskTap/resources/packs". The pack key comes from the configured pass
    // phrase (PackCipher::keyFromConfiguration) of `settingsFile`, an INI file, or of the engine's
    // native settings when that is empty.
    explicit McuInfo(const QString &packsDirectory = QString(), QObject *parent = nullptr,
                     const QString &settingsFile = QString());

    // Searches `dir` (the packs root when empty) depth-first for the MCU's pack; falls back to the
    // built-in defaults, in which case isMcuSupported() gives false.
    //
    // A pack is refused unread when other users could change what it makes the engine run: when
    // FileTrust does not trust the pack, a folder on its way from the root of the file system, or
    // a data file the pack names beside it (flash algorithm, descriptions, executives): one that
    // belongs to another user, that group or others may write, or a link into a place they may
    // change. The pack is read from the descriptor that was judged, and so is each data file it
    // names, whose bytes are kept for the run: what the folder holds afterwards is not read.
    void loadMcuInfo(const QString &mcuName, QString dir = QString());
    // The target family found the pack the last loadMcuInfo read unusable for `why` (a flash
    // algorithm its parts are programmed through that the pack lacks): the pack is refused as
    // one the load refused, the defaults in its place, and getLoadProblem() says "the MCU pack
    // <file> cannot be used: <why>".
    void refuseLoadedPack(const QString &why);
    bool isMcuSupported() const;
    // A file of the MCU's name was found by the last loadMcuInfo, whether or not it was read.
    bool isPackFound() const;
    // Why the last loadMcuInfo found no pack it could read, in words for the user ("no pack for X
    // in DIR", a missing pass phrase, a pack the pass phrase does not open, a file other users
    // may change); empty after a pack was read.
    static QString getLoadProblem();

    static TargetArchitecture getArchitecture();
    // The directory of the pack file found last, ending in "/".
    static QString getPackagePath();
    static QJsonValue getValue(QString key);
    static QStringList getValueList(QString key);
    static QString getValueString(QString key);
    // A flag of the information: the text of `key` read as an unsigned decimal number is not 0;
    // an absent key (which warns), an empty or a non-numeric text count as 0.
    static bool isFlagSet(const QString &key);

    // The path of the per-MCU data file that the value of `key` names ("Flash algorithm",
    // "Command Set File", ...), inside the pack directory. A value that would leave that directory
    // (a path separator, a ".." or "." part, an absolute or drive path) is refused with a warning
    // and gives an empty text, as does an absent or empty value.
    static QString dataFilePath(const QString &key);
    // The bytes of the data file `path` of the pack (one dataFilePath() gives), refused when
    // there are more than `maxBytes` (FileTrust::Fault::Size): those read and judged with the
    // pack at its load, whatever the file holds now. A path the loaded pack does not name is judged
    // and read as it stands, from the descriptor FileTrust judged. False, with a warning and
    // `problem` (when given) saying why, when it is not read.
    static bool readDataFile(const QString &path, QByteArray *bytes, QString *problem = nullptr,
                             qint64 maxBytes = kMaxDataFileBytes);
    // The same, with the judgement whole: none when `bytes` were read.
    static FileTrust::Problem readPackFile(const QString &path, QByteArray *bytes,
                                           qint64 maxBytes = kMaxDataFileBytes);
    // Says why readPackFile refused the data file `path`, as readDataFile does; always false.
    static bool refuseDataFile(const QString &path, const FileTrust::Problem &read,
                               QString *problem = nullptr);
    // True when `fileName` is a plain file name that stays inside the directory it is joined to.
    static bool isPlainFileName(const QString &fileName);

    static QString defaultPacksDirectory();

    // The keys whose values name per-MCU data files in the pack directory.
    static const QStringList &dataFileKeys();

    // No target RAM a flash algorithm runs from comes near this; a larger "Flash algorithm" file
    // is not an algorithm and is not read into memory.
    static constexpr qint64 kMaxFlashAlgorithmBytes = qint64(16) * 1024 * 1024;

    static const QMap<QString, TargetArchitecture> m_architectures;
    static QJsonObject m_information;
    static QString m_rootDir;
    static QString m_dir;

private:
    static QString m_loadProblem;

    // A data file the pack names, as it was read and judged at the load.
    struct DataFile
    {
        QByteArray bytes;
        FileTrust::Problem problem;
    };
    using DataFiles = QMap<QString, DataFile>; // by path
    static DataFiles m_dataFiles;

    struct Loaded
    {
        QJsonObject information;
        QString dir; // the directory of the pack file found, ending in "/"
        QString file; // the pack file found
        bool found = false;
        QString problem; // why no pack was read, when none was
        DataFiles files;
    };
    bool loadInformation(const QString &mcuName, QString dir, Loaded &loaded);
    // `folders`: the folders from the root down to the parent of `dir`; `dir` joins them while
    // it is searched.
    bool searchDirectory(const QString &mcuName, const QString &dir, QSet<QString> &visited,
                         QStringList &folders, Loaded &loaded);
    bool loadPack(const QFileInfo &pack, const QStringList &folders, Loaded &loaded);
    bool loadJsonFile(const QString &path, QJsonObject &information, QString &problem);
    // Reads the data files that `information` names in the pack directory `dir` into `files`;
    // why the pack at `packPath` cannot be used for one of them, or empty.
    static QString readDataFiles(const QJsonObject &information, const QString &dir,
                                 const QString &packPath, DataFiles &files);
    // No other file a pack names is larger (an executive image is far smaller).
    static constexpr qint64 kMaxDataFileBytes = qint64(256) * 1024 * 1024;
    QByteArray decrypt_aes(const QByteArray &fileBytes);

    McuInfoDefault m_defaults;
    QString m_mcuName; // of the last loadMcuInfo
    QString m_packFile; // the pack it read; empty when none
    bool m_supported = false;
    bool m_packFound = false;
    QString m_settingsFile;
};

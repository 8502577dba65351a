#pragma once

#include "base/brisktapcore_global.h"
#include "pic/common/piccommand.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QString>
#include <cstdint>

// A PIC's command-set file (JSON), read once when built: the numbered commands of "Commands" and
// the named register addresses, timings, bulk-erase options and executive items. Nothing here
// fails: a missing or unreadable file, a missing member or a value of another type reads as an
// empty record, 0 or an empty text. Also the plain reader of a breakpoint description file.
class BRISKTAP_CORE_EXPORT PicCommandSet
{
public:
    explicit PicCommandSet(const QString &filePath);

    // A copy of the command with that number, or an empty record.
    PicCommand getCommand(int number) const;
    bool hasCommand(int number) const { return m_commands.contains(number); }
    // "BulkEraseOptions" -> name -> "Content", hexadecimal.
    uint32_t getBulkEraseOption(const QString &name) const;
    // "ExecutiveInfo" -> name -> "Value", hexadecimal, the low 8 bits.
    uint8_t getExecutiveInfo(const QString &name) const;
    // "RegisterAddress" -> name -> "Address", hexadecimal, the low 8 bits.
    uint8_t getRegisterAddress(const QString &name) const;
    // "Timing" -> name -> "Time_ms" as a number; 0 when missing or not a number.
    int getTiming(const QString &name) const;
    // Reads the file again and returns its top-level member (null when absent or unreadable).
    QJsonValue getDocumentValue(const QString &key) const;
    QString getFilePath() const { return m_filePath; }

    // The file parsed whole; an empty document when it does not open or parse.
    static QJsonDocument loadDocument(const QString &path);

private:
    // root -> group -> name -> field, as text; "0" when any step is missing or not a text.
    QString hexField(const char *group, const QString &name, const char *field) const;

    QString m_filePath;
    QMap<int, PicCommand> m_commands;
    QJsonObject m_root;
};

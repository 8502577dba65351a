// The fixture tool of the simulated parts: every template writes its packs, and the pack, the
// command-set file, the firmware image and the part configuration agree with each other.

#include "packcipher.h"
#include "simfixturewriter.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QByteArray kPassPhrase = "Test-Phrase-0123";

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True when every record has a good checksum and the last one is the end record.
bool isWellFormedHex(const QByteArray &text)
{
    const QList<QByteArray> lines = text.trimmed().split('\n');
    for (const QByteArray &line : lines) {
        if (!line.startsWith(':'))
            return false;
        const QByteArray bytes = QByteArray::fromHex(line.mid(1));
        if (bytes.size() != 5 + quint8(bytes.at(0)))
            return false;
        quint8 sum = 0;
        for (const char b : bytes)
            sum = quint8(sum + quint8(b));
        if (sum != 0)
            return false;
    }
    return !lines.isEmpty() && lines.last() == ":00000001FF";
}

} // namespace

class TestSimFixtures : public QObject
{
    Q_OBJECT
private slots:
    void everyTemplateWritesAgreeingFiles()
    {
        QTemporaryDir output;
        const QDir templates(QStringLiteral(BRISKTAP_SIM_FIXTURE_TEMPLATES));
        QStringList names;
        for (const QString &file : templates.entryList({QStringLiteral("*.json")})) {
            QList<SimFixtureWriter::Written> written;
            QString error;
            QVERIFY2(SimFixtureWriter::writeTemplate(templates.filePath(file), output.path(),
                                                     kPassPhrase, &written, &error),
                     qPrintable(error));
            for (const SimFixtureWriter::Written &pack : std::as_const(written)) {
                names << pack.mcuName;
                const QJsonObject information
                        = QJsonDocument::fromJson(
                                  PackCipher::decrypt(readAll(pack.packPath),
                                                      PackCipher::keyFromPassPhrase(kPassPhrase)))
                                  .object();
                QCOMPARE(information.value(QStringLiteral("Name")).toString(), pack.mcuName);
                QCOMPARE(QFileInfo(pack.packPath).baseName(), pack.mcuName);
                const QJsonObject commandSet
                        = QJsonDocument::fromJson(
                                  readAll(output.filePath(
                                          information.value(QStringLiteral("Command Set File"))
                                                  .toString())))
                                  .object();
                const QJsonObject part
                        = QJsonDocument::fromJson(readAll(pack.simPartPath)).object();
                const QJsonObject commands
                        = commandSet.value(QStringLiteral("Commands")).toObject();
                // PIC32 parts have no command set: their executive image stands in its place.
                if (information.value(QStringLiteral("Architecture")).toString() == "PIC32")
                    QVERIFY(QFile::exists(output.filePath(
                            information.value(QStringLiteral("Programming Executive"))
                                    .toString())));
                else
                    QVERIFY(!commands.isEmpty());
                for (auto it = commands.begin(); it != commands.end(); ++it) {
                    QCOMPARE(part.value(QStringLiteral("commands")).toObject().value(it.key()),
                             it.value().toObject().value(QStringLiteral("Value")));
                }
                QVERIFY(QFile::exists(output.filePath(
                        information.value(QStringLiteral("ICD Executive")).toString())));
                QVERIFY(isWellFormedHex(readAll(pack.firmwarePath)));
            }
        }
        for (const char *name : {"PIC16SIM1", "PIC16SIM2", "PIC16SIM3", "PIC16SIM5", "PIC16SIM10",
                                 "PIC18SIM8", "PIC18SIM9"})
            QVERIFY2(names.contains(QLatin1String(name)), name);
    }

    void hexRecordsStopAtSixtyFourKibibyteBoundaries()
    {
        const QByteArray hex = SimFixtureWriter::intelHex({{0xFFF8, QByteArray(16, '\x11')}});
        QCOMPARE(hex,
                 QByteArray(":020000040000FA\n"
                            ":08FFF800111111111111111179\n"
                            ":020000040001F9\n"
                            ":08000000111111111111111170\n"
                            ":00000001FF\n"));
    }

    void deviceIdMustMatchThePack()
    {
        QTemporaryDir output;
        QFile file(QStringLiteral(BRISKTAP_SIM_FIXTURE_TEMPLATES "/s8-6a.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QJsonObject fixture = QJsonDocument::fromJson(file.readAll()).object();
        QJsonObject sim = fixture.value(QStringLiteral("sim")).toObject();
        sim.insert(QStringLiteral("deviceId"), QStringLiteral("1111"));
        fixture.insert(QStringLiteral("sim"), sim);
        QString error;
        QVERIFY(!SimFixtureWriter::writeTemplate(fixture, output.path(), kPassPhrase, nullptr,
                                                 &error));
        QVERIFY2(error.contains(QStringLiteral("MCU ID")), qPrintable(error));
    }
};

QTEST_GUILESS_MAIN(TestSimFixtures)
#include "tst_simfixtures.moc"

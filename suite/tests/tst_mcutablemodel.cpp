// The MCU list and choice: reading "Devices.csv" (empty fields, short rows, CR LF), vendors and
// names, the filters, numeric sorting, the two validators, and what the engine's answer to a
// choice does to the selection and the settings.

#include "fileowners.h"
#include "flashsizevalidator.h"
#include "mcufixtures.h"
#include "targetbrowsesortfiltermodel.h"
#include "targetnamevalidator.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>

#include <memory>

using Rows = QList<QStringList>;

namespace {
// Every list the tests write starts with this line, and the model makes its column titles from it:
// parse() expects "Ram Size" to come back as "Ram Size (KB)". getMaxValue() takes the names
// without the unit.
const QByteArray kHeader = "Vendor,Name,Ram Size,Flash Size\n";
const QByteArray kList = kHeader
        + "ST,STM32F407ZG,192,1024\n"
          "NXP,LPC1768,64,512\n"
          "ST,STM32F030,4,16\n"
          "Microchip,PIC16SIM1,0.5,32\n"
          "NXP,FRAC64,64.5,256\n"
          "NXP,LETTERS,abc,8\n";

// The cells the model shows, row by row.
Rows shown(const QAbstractItemModel &model)
{
    // An invalid QVariant turns into an empty string, so a cell without a value compares equal to
    // "".
    Rows rows;
    for (int r = 0; r < model.rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < model.columnCount(); ++c)
            row.append(model.data(model.index(r, c)).toString());
        rows.append(row);
    }
    return rows;
}

// Reads through the model interface, so a proxy gives its own sorted order here and the source
// model its filtered rows.
QStringList column(const QAbstractItemModel &model, int c)
{
    QStringList cells;
    for (int r = 0; r < model.rowCount(); ++r)
        cells.append(model.data(model.index(r, c)).toString());
    return cells;
}
} // namespace

// Drives the table model against a FakeEngine that records the calls made to it and can be told to
// fail some of them. A test stores a choice if it needs one, writes the list with makeModel(),
// changes filters or chooses an MCU, and then compares the visible cells, the recorded
// CreateTarget calls and the stored settings. The order matters: the list has to be on disk before
// the model is built, and stored choices have to be there before loadSelection(). Engine and
// settings are fresh for each test, and the model holds a plain pointer to the engine, so it has
// to be destroyed first.
class TestMcuTableModel : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeEngine> engine;

    // The file is written first because the model reads it while it is constructed. A failed write
    // gives a null pointer instead of a model on some earlier list.
    std::unique_ptr<TargetBrowseTableModel> makeModel(const QByteArray &csv = kList)
    {
        if (!McuFixtures::writeDevicesCsv(csv))
            return nullptr;
        return std::make_unique<TargetBrowseTableModel>(engine.get());
    }

    // Gives the names in call order, including refused ones and those created again to restore the
    // previous MCU, so a test can check the whole exchange and not just its end.
    QStringList createdTargets() const
    {
        QStringList names;
        for (const FakeEngine::Call &call : engine->calls()) {
            if (call.name == QLatin1String("CreateTarget"))
                names.append(call.arguments.value(0).toString());
        }
        return names;
    }

private slots:
    void init()
    {
        // The model leaves its choice in the settings, so without this the next test's
        // loadSelection() would find the choice of the one before.
        SuiteTestHarness::clearSettings();
        engine = std::make_unique<FakeEngine>();
        // This is the text the refusal tests expect after the MCU's name, as in "LPC1768: Selected
        // target is unsupported."
        engine->setStringResult("GetStatusMsg", "Selected target is unsupported.");
    }

    // Runs after the test function has returned, when its local model is already gone, so the
    // model never holds a dangling engine pointer.
    void cleanup() { engine.reset(); }

    // The list the suite carries offers every simulated part the project carries, under the
    // vendor of its pack, and a choice of it reaches the engine.
    void carriedListOffersEverySimulatedPart()
    {
        const QDir root(QStringLiteral(BRISKTAP_SOURCE_ROOT));
        // vendor -> names, read from the packs and templates of the simulated parts.
        QMultiMap<QString, QString> parts;
        // A pack without a name is skipped. That also covers files that cannot be read or parsed,
        // since readJson() gives an empty object for them.
        const auto addPack = [&parts](const QJsonObject &pack) {
            if (!pack.value("Name").toString().isEmpty())
                parts.insert(pack.value("Vendor").toString(), pack.value("Name").toString());
        };
        const auto readJson = [](const QString &path) {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object()
                                                  : QJsonObject();
        };
        // In these two folders the file itself is the pack; the AVR parts below keep theirs under
        // a "pack" key.
        for (const char *folder : {"sim/arm/packs", "sim/riscv/packs"}) {
            const QDir packs(root.filePath(folder));
            for (const QString &file : packs.entryList({"*.json"}, QDir::Files))
                addPack(readJson(packs.filePath(file)));
        }
        const QDir avr(root.filePath("sim/avr/parts"));
        for (const QString &file : avr.entryList({"*.json"}, QDir::Files))
            addPack(readJson(avr.filePath(file)).value("pack").toObject());
        const QDir templates(root.filePath("tools/simfixtures/templates"));
        // A template describes several parts: its own "pack" holds the shared values, and each
        // entry of "packs" adds to them.
        for (const QString &file : templates.entryList({"*.json"}, QDir::Files)) {
            const QJsonObject part = readJson(templates.filePath(file));
            const QJsonArray packs = part.value("packs").toArray();
            for (const QJsonValue &entry : packs) {
                QJsonObject pack = part.value("pack").toObject();
                const QJsonObject own = entry.toObject().value("pack").toObject();
                // insert() replaces a value under the same key, so the entry's own values win and
                // the shared ones fill in the rest, for instance a vendor given just once for the
                // template.
                for (auto it = own.begin(); it != own.end(); ++it)
                    pack.insert(it.key(), it.value());
                addPack(pack);
            }
        }
        // Every family is there to be listed.
        QVERIFY(parts.size() > 30);

        // With no list on disk the constructor puts the carried one in place, so the loop checks
        // that list and not one left by another test.
        QFile::remove(TargetBrowseTableModel::devicesCsvPath());
        TargetBrowseTableModel model(engine.get());
        for (auto it = parts.cbegin(); it != parts.cend(); ++it) {
            QVERIFY2(model.getMcuNames(it.key()).contains(it.value()),
                     qPrintable(it.key() + " " + it.value()));
            // setTarget() takes just names in the rows now shown, so the filter has to move to the
            // part's vendor before the choice.
            model.setVendorFilter(it.key());
            QVERIFY2(model.setTarget(it.value()), qPrintable(it.value()));
            // Calls pile up over the loop; the last one belongs to the choice just made.
            QCOMPARE(createdTargets().last(), it.value());
        }
    }

    void parse_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<Rows>("rows");
        QTest::newRow("whole row") << QByteArray("NXP,LPC1768,64,512\n")
                                   << Rows{{"NXP", "LPC1768", "64", "512"}};
        // The cells must stay "ST", "", "20", "64". A reader that skipped empty fields would move
        // 20 into the name column.
        QTest::newRow("empty field stays in its column")
                << QByteArray("ST,,20,64\nST,A,1,2\n")
                << Rows{{"ST", "", "20", "64"}, {"ST", "A", "1", "2"}};
        // The row is kept and filled up to four cells, not dropped.
        QTest::newRow("short row reads empty cells")
                << QByteArray("ST,X\n") << Rows{{"ST", "X", "", ""}};
        // A carriage return left on the line would end up in the last cell, as "2" with an
        // invisible character after it.
        QTest::newRow("CR LF") << QByteArray("ST,A,1,2\r\nNXP,B,3,4\r\n")
                               << Rows{{"ST", "A", "1", "2"}, {"NXP", "B", "3", "4"}};
        // An empty line counts as a row of four empty cells, and the last row is read even though
        // no line break closes it.
        QTest::newRow("empty line and no last line break")
                << QByteArray("\nST,A,1,2") << Rows{{"", "", "", ""}, {"ST", "A", "1", "2"}};
    }

    void parse()
    {
        QFETCH(QByteArray, body);
        QFETCH(Rows, rows);
        auto model = makeModel(kHeader + body);
        QVERIFY(model);
        // A new model shows the rows of "NXP" alone, so without this the ST rows of the test data
        // would be missing.
        model->setVendorFilter(TargetBrowseTableModel::kAllVendors);
        QCOMPARE(shown(*model), rows);
        // The size columns name their unit after the list's own column names.
        QCOMPARE(model->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Ram Size (KB)"));
        QCOMPARE(model->headerData(3, Qt::Horizontal).toString(),
                 QStringLiteral("Flash Size (KB)"));
        // Columns that are not sizes keep their name without a unit.
        QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Name"));
        // Row numbers are shown from 1, while the model's rows count from 0.
        QCOMPARE(model->headerData(0, Qt::Vertical).toInt(), 1);
        // 132 is Qt::AlignCenter, that is AlignHCenter (4) plus AlignVCenter (128).
        QCOMPARE(model->data(model->index(0, 0), Qt::TextAlignmentRole).toInt(), 132);
    }

    void vendorsAndNames()
    {
        auto model = makeModel();
        // "All" comes first, then each vendor once in the order of first appearance: ST has two
        // rows that are not next to each other and is still listed once.
        QCOMPARE(model->getVendors(), QStringList({"All", "ST", "NXP", "Microchip"}));
        QCOMPARE(model->getMcuNames("All"),
                 QStringList({"STM32F407ZG", "LPC1768", "STM32F030", "PIC16SIM1", "FRAC64",
                              "LETTERS"}));
        QCOMPARE(model->getMcuNames("ST"), QStringList({"STM32F407ZG", "STM32F030"}));
        // The vendor has to match exactly here, letter case included; an unknown one gives an
        // empty list. The name filter, in contrast, ignores case.
        QCOMPARE(model->getMcuNames("st"), QStringList());
        // The table starts with the rows of "NXP".
        QCOMPARE(column(*model, 1), QStringList({"LPC1768", "FRAC64", "LETTERS"}));
        // The spy is created after the constructor has run, so the count below is that of the
        // filter change alone.
        QSignalSpy updated(model.get(), &TargetBrowseTableModel::signalListUpdated);
        model->setVendorFilter("ST");
        QCOMPARE(updated.size(), 1);
        QCOMPARE(column(*model, 1), QStringList({"STM32F407ZG", "STM32F030"}));
    }

    void filters_data()
    {
        QTest::addColumn<QString>("vendor");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QList<uint>>("limits");
        QTest::addColumn<QStringList>("names");
        // The order is lowest RAM, highest RAM, lowest flash, highest flash. These limits let
        // every row through, the largest being 192 and 1024, so just the vendor and name decide.
        const QList<uint> wide{0, 1000, 0, 2000};
        // "f40" is found inside STM32F407ZG; STM32F030 has "F03" at that place and falls out.
        QTest::newRow("name part, any case") << "All" << "f40" << wide << QStringList{"STM32F407ZG"};
        QTest::newRow("vendor by containment") << "NX" << "" << wide
                                               << QStringList{"LPC1768", "FRAC64", "LETTERS"};
        // LPC1768 (64, 512) sits on both upper limits and STM32F030 (4, 16) on both lower ones, so
        // a strict comparison at any of the four would lose a row. FRAC64 with 64.5 is just
        // outside.
        QTest::newRow("ranges are inclusive") << "All" << "" << QList<uint>{4, 64, 16, 512}
                                              << QStringList{"LPC1768", "STM32F030"};
        // Cutting the fraction off would turn 64.5 into 64 and let FRAC64 in.
        QTest::newRow("64.5 is above 64") << "NXP" << "" << QList<uint>{64, 64, 0, 2000}
                                          << QStringList{"LPC1768"};
        QTest::newRow("64.5 is below 65") << "NXP" << "" << QList<uint>{64, 65, 0, 2000}
                                          << QStringList{"LPC1768", "FRAC64"};
        // "abc" reads as 0 and so lies in the range 0 to 0, while PIC16SIM1 with 0.5 does not.
        QTest::newRow("letters count as 0") << "All" << "" << QList<uint>{0, 0, 0, 2000}
                                            << QStringList{"LETTERS"};
    }

    void filters()
    {
        QFETCH(QString, vendor);
        QFETCH(QString, name);
        QFETCH(QList<uint>, limits);
        QFETCH(QStringList, names);
        auto model = makeModel();
        model->setVendorFilter(vendor);
        // The vendor filter set before stays in force: name and limits narrow its rows further and
        // do not replace it.
        model->filterMcuList(name, limits[0], limits[1], limits[2], limits[3]);
        QCOMPARE(column(*model, 1), names);
    }

    void maximaOfTheFilteredRows()
    {
        auto model = makeModel();
        model->setVendorFilter("NXP");
        // Among the NXP rows the RAM values are 64, 64.5 and "abc", which gives 64.5. The 192 of
        // the hidden ST row must not count.
        QCOMPARE(model->getMaxValue("Ram Size"), 64.5f);
        QCOMPARE(model->getMaxValue("Flash Size"), 512.0f);
        // No row is left after this filter, and the maximum then has to be 0 and not the value
        // from before.
        model->filterMcuList("nothing", 0, 1000, 0, 1000);
        QCOMPARE(model->getMaxValue("Flash Size"), 0.0f);
    }

    void numericSorting()
    {
        auto model = makeModel();
        model->setVendorFilter("All");
        TargetBrowseSortFilterModel proxy;
        proxy.setSourceModel(model.get());
        // Sorted as text, "1024" would stand before "16" and "8" would come last.
        proxy.sort(3, Qt::AscendingOrder);
        QCOMPARE(column(proxy, 3), QStringList({"8", "16", "32", "256", "512", "1024"}));
        proxy.sort(1, Qt::AscendingOrder);
        QCOMPARE(column(proxy, 1), QStringList({"FRAC64", "LETTERS", "LPC1768", "PIC16SIM1",
                                                "STM32F030", "STM32F407ZG"}));
        // The row header has to count 1, 2, 3 down the sorted view. Passing on the source model's
        // numbers would show them in shuffled order.
        proxy.sort(2, Qt::DescendingOrder);
        for (int row = 0; row < proxy.rowCount(); ++row)
            QCOMPARE(proxy.headerData(row, Qt::Vertical).toInt(), row + 1);
        QCOMPARE(proxy.headerData(0, Qt::Horizontal, Qt::TextAlignmentRole).toInt(), 132);
    }

    // One field's edits in order: each input with the state the name validator gives it.
    void nameValidator_data()
    {
        QTest::addColumn<QStringList>("inputs");
        QTest::addColumn<QList<int>>("states");
        // The data column holds plain ints, so the enumerators are converted once here and the
        // validator's answer is converted in the comparison.
        const int invalid = QValidator::Invalid;
        const int intermediate = QValidator::Intermediate;
        const int acceptable = QValidator::Acceptable;
        // The start of a shown cell is intermediate, a whole cell is acceptable, and "lpc1768x"
        // runs past every cell and is invalid. Letter case plays no part.
        QTest::newRow("typing a name") << QStringList{"", "l", "lpc", "lpc1768", "lpc1768x"}
                                       << QList<int>{intermediate, intermediate, intermediate,
                                                     acceptable, invalid};
        // The model starts with the NXP rows, so no shown cell begins with "stm".
        QTest::newRow("another vendor's name is refused") << QStringList{"stm"}
                                                          << QList<int>{invalid};
        // "nxp" matches the vendor column and "512" the flash column, so the name column is not
        // the sole source of matches.
        QTest::newRow("any cell of a shown row") << QStringList{"nxp", "512"}
                                                 << QList<int>{acceptable, acceptable};
    }

    void nameValidator()
    {
        QFETCH(QStringList, inputs);
        QFETCH(QList<int>, states);
        auto model = makeModel();
        TargetNameValidator validator(nullptr, model.get());
        // One validator takes all inputs in turn, as a field would, because its answer can depend
        // on the input before.
        for (int i = 0; i < inputs.size(); ++i) {
            QString input = inputs[i];
            int pos = 0;
            QCOMPARE(int(validator.validate(input, pos)), states[i]);
            // The cursor position goes in as 0 and must come back at the end of the text, for
            // refused input too.
            QCOMPARE(pos, int(input.size()));
        }
    }

    // Once the table has changed under the field, deleting from the end still works.
    void deletingFromTheEndIsAccepted()
    {
        auto model = makeModel();
        TargetNameValidator validator(nullptr, model.get());
        QString input = "LPC1768";
        int pos = 0;
        QCOMPARE(validator.validate(input, pos), QValidator::Acceptable);
        // From here no shown cell starts with "LPC", so the answers below can no longer come from
        // the table.
        model->setVendorFilter("ST");
        // This is the previous input with its last character removed, and that alone makes it
        // intermediate. "LPC176Q" below is no such shortening and matches no cell, so it is
        // invalid.
        input = "LPC176";
        QCOMPARE(validator.validate(input, pos), QValidator::Intermediate);
        input = "LPC176Q";
        QCOMPARE(validator.validate(input, pos), QValidator::Invalid);
    }

    void sizeValidator_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("state");
        // An empty field counts as a finished input; a plain QIntValidator would call it
        // intermediate.
        QTest::newRow("empty") << "" << int(QValidator::Acceptable);
        QTest::newRow("inside") << "64" << int(QValidator::Acceptable);
        QTest::newRow("above the top") << "650" << int(QValidator::Invalid);
        QTest::newRow("letters") << "1k" << int(QValidator::Invalid);
    }

    void sizeValidator()
    {
        QFETCH(QString, input);
        QFETCH(int, state);
        // The range is 0 to 65, so 64 fits and 650 does not.
        FlashSizeValidator validator(nullptr, 0, 65);
        int pos = 0;
        QCOMPARE(int(validator.validate(input, pos)), state);
    }

    void setTarget_data()
    {
        QTest::addColumn<QString>("vendorFilter");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("applied");
        // Choosing the MCU that is already selected returns false and makes no engine call.
        QTest::newRow("current MCU") << "ST" << "STM32F030" << false;
        // The name is found regardless of case, and the typed spelling is what reaches the engine
        // and becomes the selection.
        QTest::newRow("other letter case, passed as typed") << "ST" << "stm32f407zg" << true;
        QTest::newRow("another vendor's MCU") << "ST" << "LPC1768" << false;
        QTest::newRow("every MCU after All") << "All" << "LPC1768" << true;
        // "512" is the flash size of LPC1768. The text itself is passed on as the name, so the
        // engine is asked for "512" and not for LPC1768.
        QTest::newRow("any cell of a filtered row") << "NXP" << "512" << true;
    }

    void setTarget()
    {
        QFETCH(QString, vendorFilter);
        QFETCH(QString, name);
        QFETCH(bool, applied);
        McuFixtures::storeChoice("ST", "STM32F030");
        auto model = makeModel();
        QVERIFY(model->loadSelection());
        // This has to come after loadSelection(), which sets the filter itself to suit the stored
        // vendor.
        model->setVendorFilter(vendorFilter);
        // Drops the CreateTarget call that loadSelection() made, leaving just those of
        // setTarget().
        engine->clearCalls();
        QCOMPARE(model->setTarget(name), applied);
        QCOMPARE(createdTargets(), applied ? QStringList{name} : QStringList());
        QCOMPARE(model->getSelectedTarget(), applied ? name : QStringLiteral("STM32F030"));
    }

    // The stored choice is made, and the table shows its vendor's rows, so the MCUs the page
    // shows can be chosen at once.
    void loadSelection_data()
    {
        QTest::addColumn<QString>("storedVendor");
        QTest::addColumn<QString>("storedTarget");
        QTest::addColumn<QString>("filter");
        // With empty settings the model falls back to STM32F407ZG and the ST rows, not to the NXP
        // rows it starts with.
        QTest::newRow("nothing stored") << "" << "" << "ST";
        QTest::newRow("stored vendor") << "Microchip" << "PIC16SIM1" << "Microchip";
        // No row belongs to "Other", so all rows are shown; X1 is still asked of the engine
        // although the list does not have it.
        QTest::newRow("vendor not in the list") << "Other" << "X1" << "All";
    }

    void loadSelection()
    {
        QFETCH(QString, storedVendor);
        QFETCH(QString, storedTarget);
        QFETCH(QString, filter);
        if (!storedVendor.isEmpty())
            McuFixtures::storeChoice(storedVendor, storedTarget);
        auto model = makeModel();
        QVERIFY(model->loadSelection());
        const QString expected = storedTarget.isEmpty() ? "STM32F407ZG" : storedTarget;
        QCOMPARE(createdTargets(), QStringList{expected});
        QCOMPARE(model->getVendorFilter(), filter);
        QCOMPARE(model->getSelectedTarget(), expected);
        // The settings are checked once the model is gone, by which time the choice has to be
        // stored.
        model.reset();
        QCOMPARE(McuFixtures::storedTarget(), expected);
    }

    // A refused name brings the previous MCU back in the engine and is never stored.
    void refusedNameBringsThePreviousBack()
    {
        McuFixtures::storeChoice("ST", "STM32F030");
        auto model = makeModel();
        QVERIFY(model->loadSelection());
        model->setVendorFilter("All");
        // Set after loadSelection(), so STM32F030 is already in place as the MCU to return to when
        // LPC1768 is refused.
        engine->setStatus("CreateTarget", 63, 2);
        QSignalSpy refused(model.get(), &TargetBrowseTableModel::signalTargetRefused);
        QVERIFY(!model->setTarget("LPC1768"));
        // The three calls are the stored choice, the refused one and the return to the previous
        // MCU.
        QCOMPARE(createdTargets(), QStringList({"STM32F030", "LPC1768", "STM32F030"}));
        QCOMPARE(refused.size(), 1);
        QVERIFY(refused.first().first().toString().startsWith(
                QStringLiteral("LPC1768: Selected target is unsupported.")));
        QCOMPARE(model->getSelectedTarget(), QStringLiteral("STM32F030"));
        QCOMPARE(model->getSelectedVendor(), QStringLiteral("ST"));
        // Row 0 under "All" is STM32F407ZG. The vendor remembered with this choice is the filter,
        // "All", and not the row's own "ST", and the same value ends up in the settings.
        model->setTargetByRow(0);
        QCOMPARE(model->getSelectedVendor(), QStringLiteral("All"));
        model.reset();
        QCOMPARE(McuFixtures::storedTarget(), QStringLiteral("STM32F407ZG"));
        QCOMPARE(SuiteTestHarness::suiteSettings().value("TargetOptions/Vendor").toString(),
                 QStringLiteral("All"));
    }

    // At start-up there is nothing to go back to: no MCU, and the stored choice stays.
    void storedMcuRefusedAtStartUpStaysStored()
    {
        McuFixtures::storeChoice("ST", "STM32F030");
        // Set before loadSelection(), so the stored MCU itself is refused and nothing has been
        // selected yet.
        engine->setStatus("CreateTarget", 63);
        auto model = makeModel();
        QVERIFY(!model->loadSelection());
        QVERIFY(model->getRefusal().startsWith(
                QStringLiteral("STM32F030: Selected target is unsupported.")));
        QCOMPARE(model->getSelectedTarget(), QString());
        QCOMPARE(model->getSelectedTargetRow(), -1);
        // A second refusal makes one call and no more: with no MCU selected there is none to
        // create again.
        QVERIFY(!model->setTarget("STM32F407ZG"));
        QCOMPARE(createdTargets(), QStringList({"STM32F030", "STM32F407ZG"}));
        // Destroying a model without a selection must not overwrite the stored name with an empty
        // one.
        model.reset();
        QCOMPARE(McuFixtures::storedTarget(), QStringLiteral("STM32F030"));
    }

    void rowOutOfRangeChangesNothing()
    {
        auto model = makeModel();
        QVERIFY(model->loadSelection());
        engine->clearCalls();
        // Has to be announced before the call. QTest also fails the test if the message never
        // comes, so this checks the report as well.
        QTest::ignoreMessage(QtDebugMsg, "Index out of range");
        // rowCount() is the first index past the end, the closest one that must be turned down.
        model->setTargetByRow(model->rowCount());
        QCOMPARE(createdTargets(), QStringList());
        QCOMPARE(model->getSelectedVendor(), QStringLiteral("ST"));
    }

    void missingListIsReplacedByTheCarriedOne()
    {
        QFile::remove(TargetBrowseTableModel::devicesCsvPath());
        // Putting the carried list in place is a first start's work, not a fault to warn of.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
        // Building the model is enough to put the list in place; loadSelection() is not needed for
        // it.
        TargetBrowseTableModel model(engine.get());
        QVERIFY(QFile::exists(TargetBrowseTableModel::devicesCsvPath()));
        QVERIFY(model.getVendors().contains("Microchip"));
        QVERIFY(model.getMcuNames("ST").contains(McuFixtures::kArm));
        // The copy is the user's to edit.
        QVERIFY(QFileInfo(TargetBrowseTableModel::devicesCsvPath()).isWritable());
    }

    // The carried list is put in place through the folders reached from the root: another
    // user's link on the way to the list's place is not followed, and the folder it leads to
    // gets nothing.
    void carriedListIsNotPutThroughAnotherUsersLink()
    {
        if (!FileOwners::canGiveAway())
            QSKIP("a link of another user needs root");
        const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        const QString organization = data + QStringLiteral("/Quillforge");
        const QString kept = organization + QStringLiteral(".kept");
        const QString victim = data + QStringLiteral("/victim");
        // Anything left in the folder by an earlier run would look like something written through
        // the link.
        QVERIFY(QDir(victim).removeRecursively() && QDir().mkpath(victim));
        QVERIFY(!QFileInfo::exists(organization) || QDir().rename(organization, kept));
        // The user's own folder is back whatever the test meets.
        const auto restore = qScopeGuard([&] {
            // The link has to go first, because a rename onto an existing name fails. The check
            // makes sure that a real folder at this place is not touched.
            if (QFileInfo(organization).isSymLink())
                QFile::remove(organization);
            if (QFileInfo::exists(kept))
                QDir().rename(kept, organization);
        });
        QVERIFY(QFile::link(victim, organization));
        QVERIFY(FileOwners::setOwner(organization, FileOwners::kOtherUser));

        // Both expected warnings are registered before the model is built, in the order they
        // arrive. The path is escaped because it becomes part of a regular expression.
        QTest::ignoreMessage(
                QtWarningMsg,
                QRegularExpression(
                        QStringLiteral("^Devices csv does not exist: .*Devices\\.csv \\(%1 is a "
                                       "link of another user \\(uid %2\\) in .*; it is not "
                                       "followed\\)$")
                                .arg(QRegularExpression::escape(organization))
                                .arg(FileOwners::kOtherUser)));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Failed to open")));
        const QStringList vendors = TargetBrowseTableModel(engine.get()).getVendors();
        // Hidden and system entries are listed too, so a dot file or a dangling link would also be
        // noticed.
        const QStringList left = QDir(victim).entryList(QDir::AllEntries | QDir::System
                                                        | QDir::Hidden | QDir::NoDotAndDotDot);
        QCOMPARE(left, QStringList());
        // The carried list has Microchip parts, so seeing that vendor would mean that the list was
        // read after all.
        QVERIFY2(!vendors.contains(QStringLiteral("Microchip")), qPrintable(vendors.join(' ')));
    }

    void sizeHints()
    {
        auto model = makeModel();
        const QModelIndex name = model->index(0, 1);
        // Without a font there is nothing to measure, so the role gives an invalid value and the
        // view uses its own size.
        QVERIFY(!model->data(name, Qt::SizeHintRole).isValid());
        QFont font;
        model->setFontMetrics(font);
        const QFontMetrics metrics(font);
        // The name column gets 15 pixels more than its text needs, the vendor column checked below
        // gets none.
        QCOMPARE(model->data(name, Qt::SizeHintRole).toSize(),
                 QSize(metrics.horizontalAdvance("LPC1768") + 15, metrics.height()));
        QCOMPARE(model->data(model->index(0, 0), Qt::SizeHintRole).toSize().width(),
                 metrics.horizontalAdvance("NXP"));
    }
};

// The class is declared in a .cpp file, so the moc output for its Q_OBJECT has to be included
// after it.
SUITE_TEST_MAIN(TestMcuTableModel)
#include "tst_mcutablemodel.moc"

// The memory view: the address and find fields, selections, saving, the tabs of a memory model
// whose target image was never filled, and the view following (or letting go of) the images.

#include "contrast.h"
#include "filedialogcolumns.h"
#include "flashdata.h"
#include "flashdatawidget.h"
#include "memorybuffer.h"
#include "memorymanager.h"
#include "memoryviewdialog.h"
#include "suitetestharness.h"
#include "targetmemorymodel.h"
#include "testwaits.h"
#include "utilsbuttongroup.h"
#include "utilsdialog.h"
#include "utilsoption.h"
#include "utilssourcefile.h"
#include "utilstabwidget.h"

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QToolButton>
#include <QTreeView>

#include <algorithm>
#include <memory>

namespace {
const QString kPart = QStringLiteral("VIEWPART64");
using Cell = QPair<int, int>;

QList<Cell> selectedCells(QTableView *view)
{
    QList<Cell> cells;
    for (const QModelIndex &index : view->selectionModel()->selectedIndexes())
        cells << Cell(index.row(), index.column());
    std::sort(cells.begin(), cells.end());
    return cells;
}
} // namespace

class TestMemoryView : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    std::unique_ptr<MemoryManager> image;
    std::unique_ptr<FlashDataWidget> widget;

    QLineEdit *edit(const char *name) const { return widget->findChild<QLineEdit *>(name); }
    QToolButton *button(const char *name) const { return widget->findChild<QToolButton *>(name); }
    QString holderTip(const char *name) const { return widget->findChild<QWidget *>(name)->toolTip(); }
    UtilsTabWidget *tabs() const { return widget->findChild<UtilsTabWidget *>("tabWidget_codeView"); }

    // The view on an image of `bytes` at 0x100 in tab 0.
    void showBytes(const QByteArray &bytes)
    {
        image = std::make_unique<MemoryManager>(kPart);
        image->setBuffer(CODE, new MemoryBuffer(bytes, 0x100));
        widget = std::make_unique<FlashDataWidget>();
        widget->setMemoryImage(image.get(), 0);
        widget->show();
        QVERIFY(widget->currentModel());
    }

    void setCellSize(int size)
    {
        widget->cellSizeOption()->selectItemByValue(quint16(size));
        widget->slotTableFormatUpdate();
    }

    void type(QLineEdit *field, const QString &text)
    {
        field->setFocus();
        QTest::keyClicks(field, text);
    }

    // A memory model of the part whose source image holds 0x40 bytes of a pattern (file `name`).
    std::unique_ptr<TargetMemoryModel> modelWithSource(const QString &name)
    {
        auto model = std::make_unique<TargetMemoryModel>();
        model->rebuildForMcu(kPart);
        model->loadFile(TargetMemoryModel::SOURCE_MEMORY,
                        SuiteTestHarness::writeFile(dir, name, SuiteTestHarness::pattern(0x40)));
        return model;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(SuiteTestHarness::loadArmPart(dir.filePath("packs"), kPart, 0x10000));
    }

    void cleanup()
    {
        widget.reset();
        image.reset();
    }

    void addressField()
    {
        showBytes(QByteArray(0x40, 'x'));
        QCOMPARE(holderTip("widget_goToAddressHolder"), QStringLiteral("Enter address"));
        type(edit("lineEdit_address"), "1");
        QCOMPARE(holderTip("widget_goToAddressHolder"), QStringLiteral("Invalid address"));
        QVERIFY(!button("toolButton_goToAddress")->isEnabled());
        type(edit("lineEdit_address"), "0");
        type(edit("lineEdit_address"), "0");
        QCOMPARE(holderTip("widget_goToAddressHolder"), QStringLiteral("Go to the address entered"));
        QVERIFY(button("toolButton_goToAddress")->isEnabled());
        type(edit("lineEdit_address"), "0");
        QCOMPARE(edit("lineEdit_address")->text(), QStringLiteral("100"));
    }

    // Disabled, the go-to and find buttons draw their picture in the disabled label's colour, not
    // an empty frame.
    void disabledButtonsHaveTheirPictures_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("go to") << "toolButton_goToAddress";
        QTest::newRow("find") << "toolButton_findData";
    }

    void disabledButtonsHaveTheirPictures()
    {
        showBytes(QByteArray(0x40, 'x'));
        QFETCH(QString, name);
        QToolButton *target = button(qPrintable(name));
        QVERIFY(!target->isEnabled());
        const QImage picture = target->icon().pixmap(QSize(48, 48), QIcon::Disabled).toImage();
        bool drawn = false;
        for (int y = 0; y < picture.height() && !drawn; ++y)
            for (int x = 0; x < picture.width() && !drawn; ++x)
                drawn = qAlpha(picture.pixel(x, y)) == 255;
        QVERIFY(drawn);
        QCOMPARE(Contrast::pictureColour(picture).name(),
                 target->palette().color(QPalette::Disabled, QPalette::ButtonText).name());
    }

    // Only hexadecimal digits (and a 0x prefix) get into the fields.
    void fieldsTakeNoBar_data()
    {
        QTest::addColumn<QString>("field");
        QTest::newRow("address") << "lineEdit_address";
        QTest::newRow("find") << "lineEdit_dataInput";
    }

    void fieldsTakeNoBar()
    {
        QFETCH(QString, field);
        showBytes(QByteArray(0x40, 'x'));
        QLineEdit *input = edit(field.toLatin1().constData());
        type(input, "0|1|2");
        QVERIFY2(!input->text().contains('|'), qPrintable(input->text()));
    }

    void goToSelectsTheCellAndMovesTheSearch()
    {
        showBytes(QByteArray(0x40, 'x'));
        type(edit("lineEdit_address"), "0x105");
        button("toolButton_goToAddress")->click();
        QCOMPARE(selectedCells(widget->currentView()), QList<Cell>({{0, 1}}));
        QCOMPARE(widget->currentModel()->searchPosition(), 8);
    }

    void findInput_data()
    {
        QTest::addColumn<int>("cellSize");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("tip");
        QTest::newRow("2 bytes, odd digits") << 2 << "ABC" << false << "Invalid size of entered data";
        QTest::newRow("2 bytes, one cell") << 2 << "ABCD" << true << "Find the data entered";
        QTest::newRow("4 bytes, half a cell") << 4 << "ABCD" << false
                                              << "Invalid size of entered data";
        QTest::newRow("empty") << 4 << "" << false << "Enter data to find";
    }

    // Return searches whatever the button's state.
    void findInput()
    {
        QFETCH(int, cellSize);
        QFETCH(QString, text);
        QByteArray bytes(0x40, '\0');
        bytes[0x11] = char(0xCD);
        bytes[0x12] = char(0xAB);
        showBytes(bytes);
        setCellSize(cellSize);
        type(edit("lineEdit_dataInput"), text.toLower());
        QCOMPARE(edit("lineEdit_dataInput")->text(), text);
        QTEST(button("toolButton_findData")->isEnabled(), "valid");
        QTEST(holderTip("widget_findHolder"), "tip");
        QTest::keyClick(edit("lineEdit_dataInput"), Qt::Key_Return);
        QCOMPARE(selectedCells(widget->currentView()).isEmpty(), text.size() < 4);
    }

    void findSelectsTheMatchedCells_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<QList<Cell>>("cells");
        QTest::newRow("inside a row") << 0x12 << QList<Cell>({{1, 2}, {1, 3}});
        QTest::newRow("over a row end") << 0x0F << QList<Cell>({{0, 15}, {1, 0}});
    }

    void findSelectsTheMatchedCells()
    {
        QFETCH(int, offset);
        QByteArray bytes(0x40, '\0');
        bytes[offset] = 0x34;
        bytes[offset + 1] = 0x12;
        showBytes(bytes);
        setCellSize(1);
        type(edit("lineEdit_dataInput"), "1234");
        button("toolButton_findData")->click();
        QTEST(selectedCells(widget->currentView()), "cells");
    }

    // A find that matches nothing says so in a message of the view, which a screen reader reads
    // as it reads the view's other messages; the cells selected before stay selected.
    void findWithoutAMatchSaysSo()
    {
        QByteArray bytes(0x40, '\0');
        bytes[0x12] = 0x34;
        bytes[0x13] = 0x12;
        showBytes(bytes);
        setCellSize(1);
        type(edit("lineEdit_dataInput"), "1234");
        button("toolButton_findData")->click();
        const QList<Cell> found = selectedCells(widget->currentView());
        QCOMPARE(found.size(), 2);
        QVERIFY(widget->findChildren<UtilsDialog *>().isEmpty());
        edit("lineEdit_dataInput")->clear();
        type(edit("lineEdit_dataInput"), "ABCD");
        QTest::keyClick(edit("lineEdit_dataInput"), Qt::Key_Return);
        QStringList said;
        for (UtilsDialog *dialog : widget->findChildren<UtilsDialog *>()) {
            QVERIFY(dialog->isVisible());
            for (QLabel *label : dialog->findChildren<QLabel *>()) {
                said << label->text();
                QAccessibleInterface *read = QAccessible::queryAccessibleInterface(label);
                QVERIFY(read);
                QCOMPARE(read->text(QAccessible::Name), label->text());
            }
            dialog->close();
        }
        QVERIFY2(said.contains("No match for ABCD in the image shown."),
                 qPrintable(said.join(" | ")));
        QCOMPARE(selectedCells(widget->currentView()), found);
    }

    void cellSizeChangeStartsTheSearchOver()
    {
        showBytes(QByteArray(0x40, 'x'));
        type(edit("lineEdit_address"), "120");
        button("toolButton_goToAddress")->click();
        QVERIFY(widget->currentModel()->searchPosition() > 0);
        setCellSize(1);
        QCOMPARE(widget->currentModel()->searchPosition(), 0);
        QCOMPARE(widget->currentModel()->columnCount(), 17);
    }

    // The target image of a model that was never filled holds no data.
    void neverFilledTargetImageAndTheSourceTab()
    {
        TargetMemoryModel model;
        model.rebuildForMcu(kPart);
        const QByteArray bytes = SuiteTestHarness::pattern(0x40);
        model.loadFile(TargetMemoryModel::SOURCE_MEMORY,
                       SuiteTestHarness::writeFile(dir, "source.bin", bytes));
        widget = std::make_unique<FlashDataWidget>();
        widget->setMemoryModel(&model);
        QVERIFY(!tabs()->isTabEnabled(0));
        QCOMPARE(tabs()->tabText(0), QStringLiteral("File is not loaded"));
        QVERIFY(tabs()->isTabEnabled(1));
        QCOMPARE(tabs()->tabText(1), QStringLiteral("Loaded Source"));
        auto *source = widget->findChild<QTableView *>("tableView_loadedFile");
        QVERIFY(source->model());
        QByteArray firstCell = bytes.left(4);
        std::reverse(firstCell.begin(), firstCell.end());
        QCOMPARE(source->model()->index(0, 0).data().toString(),
                 QString::fromLatin1(firstCell.toHex().toUpper()));
        QVERIFY(widget->findChild<UtilsButtonGroup *>("frame_memSelButtons")->isHidden());

        // The view follows the model's change signal and shows the new bytes.
        const QByteArray other(0x20, '\x5A');
        model.loadFile(TargetMemoryModel::SOURCE_MEMORY,
                       SuiteTestHarness::writeFile(dir, "source.bin", other));
        QCOMPARE(source->model()->index(0, 0).data().toString(), QStringLiteral("5A5A5A5A"));
        QCOMPARE(source->model()->rowCount(), 2);

        // While a procedure uses the images the tables show none of them.
        model.setInUse(true);
        QVERIFY(!source->model());
        QVERIFY(!tabs()->isTabEnabled(1));
        model.setInUse(false);
        QVERIFY(source->model());
        QVERIFY(tabs()->isTabEnabled(1));
    }

    // The target image holds what the MCU holds only once it has been read: before the first
    // read (when it holds the erased words it was filled with for the read) and after a failed
    // one its tab says so and shows none of it, and SAVE of it writes nothing and says why.
    void targetTabShowsOnlyARead_data()
    {
        QTest::addColumn<QString>("read");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("said");
        QTest::newRow("before any read") << "none" << "MCU not read yet"
                                         << "Nothing to save: the MCU has not been read yet.";
        QTest::newRow("after a failed read") << "failed" << FlashDataWidget::kReadFailedTab
                                             << "Nothing to save: the last read from the MCU "
                                                "failed.";
        QTest::newRow("after a read") << "done" << "Memory View" << QString();
    }

    void targetTabShowsOnlyARead()
    {
        QFETCH(QString, read);
        QFETCH(QString, title);
        QFETCH(QString, said);
        // As the programming page leaves the target image for another MCU.
        TargetMemoryModel model;
        model.rebuildForMcu(kPart);
        MemoryManager *target = model.getMemory(TargetMemoryModel::TARGET_MEMORY);
        target->fillBuffersWithEmptyWords(false);
        if (read == QLatin1String("done")) {
            target->setBuffer(CODE, new MemoryBuffer(SuiteTestHarness::pattern(0x40),
                                                     target->getSection(CODE)->getStartAddress()));
            model.setReadResult(true);
        } else if (read == QLatin1String("failed")) {
            model.setReadResult(false);
        }
        widget = std::make_unique<FlashDataWidget>();
        widget->setMemoryModel(&model);
        widget->show();
        auto *table = widget->findChild<QTableView *>("tableView_flashWindow");
        QCOMPARE(tabs()->tabText(0), title);
        QCOMPARE(tabs()->isTabEnabled(0), said.isEmpty());
        QCOMPARE(table->model() != nullptr, said.isEmpty());

        tabs()->setCurrentIndex(0);
        const QString path = dir.filePath("target-" + read + ".bin");
        QFile::remove(path);
        QSignalSpy logged(widget.get(), &FlashDataWidget::signalLogMessage);
        QCOMPARE(widget->slotWriteFile(path), said.isEmpty());
        QCOMPARE(QFile::exists(path), said.isEmpty());
        QCOMPARE(logged.size(), said.isEmpty() ? 1 : 0);
        QString told;
        for (UtilsDialog *dialog : widget->findChildren<UtilsDialog *>()) {
            for (QLabel *label : dialog->findChildren<QLabel *>()) {
                if (label->text().startsWith("Nothing to save"))
                    told = label->text();
            }
        }
        QCOMPARE(told, said);
        // The model refuses it as well, whoever asks.
        QString why;
        QCOMPARE(model.saveFile(TargetMemoryModel::TARGET_MEMORY, path + ".again", &why),
                 said.isEmpty());
        QCOMPARE(QFile::exists(path + ".again"), said.isEmpty());
        if (!said.isEmpty())
            QVERIFY2(said.contains(why), qPrintable(why));
    }

    // A save writes the image up to its last programmed word, and says in the page's log how
    // many bytes it wrote and that the erased rest, or the whole erased image, was left out.
    void saving_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("programmed");
        QTest::addColumn<int>("erased");
        QTest::addColumn<QString>("said");
        QTest::newRow("HEX") << "image.HEX" << 0x40 << 0 << "64 bytes of data written.";
        QTest::newRow("BIN") << "image.BIN" << 0x40 << 0 << "64 bytes written.";
        QTest::newRow("HEX, erased rest")
                << "rest.hex" << 0x40 << 0xC0
                << "64 bytes of data written; the erased rest (192 bytes) was left out.";
        QTest::newRow("BIN, erased rest")
                << "rest.bin" << 0x40 << 0xC0
                << "64 bytes written; the erased rest (192 bytes) was left out.";
        QTest::newRow("HEX, erased throughout")
                << "erased.hex" << 0 << 0x100
                << "0 bytes of data written; the image is erased throughout (256 bytes) and was "
                   "left out.";
    }

    void saving()
    {
        QFETCH(QString, name);
        QFETCH(int, programmed);
        QFETCH(int, erased);
        QFETCH(QString, said);
        // As a read of the part leaves its image: the whole flash, erased words included.
        TargetMemoryModel model;
        model.rebuildForMcu(kPart);
        MemoryManager *read = model.getMemory(TargetMemoryModel::TARGET_MEMORY);
        const QByteArray data = SuiteTestHarness::pattern(programmed);
        read->setBuffer(CODE, new MemoryBuffer(data + QByteArray(erased, '\xFF'),
                                               read->getSection(CODE)->getStartAddress()));
        model.setReadResult(true);
        widget = std::make_unique<FlashDataWidget>();
        widget->setMemoryModel(&model);
        tabs()->setCurrentIndex(0);
        QSignalSpy logged(widget.get(), &FlashDataWidget::signalLogMessage);
        const QString path = dir.filePath(name);
        QVERIFY(widget->slotWriteFile(path));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray written = file.readAll();
        if (name.endsWith(".bin", Qt::CaseInsensitive)) {
            QCOMPARE(written, data);
        } else {
            QVERIFY(written.startsWith(':'));
            // The programmed bytes in data records of 16, and nothing after them.
            QCOMPARE(written.count("\n:10"), programmed / 16);
            QVERIFY(written.trimmed().endsWith(":00000001FF"));
            QCOMPARE(written.count(':'), programmed == 0 ? 1 : programmed / 16 + 2);
        }
        QCOMPARE(logged.size(), 1);
        QCOMPARE(logged.first().at(0).toString(),
                 QStringLiteral("Saved %1: %2").arg(QDir::toNativeSeparators(path), said));
        QCOMPARE(logged.first().at(1).value<LOGGER_MESSAGE_TYPE>(),
                 programmed == 0 ? LOGGER_WARNING : LOGGER_INFO);
    }

    // A loaded HEX file with a gap between its records is saved with the gap as erased words in
    // data records: the log counts them as such, not as data of the image. Erased words the file
    // itself gives (in a record of their own, or among other data) are data, not fill.
    void savingAHexWithAGapNamesTheErasedWords_data()
    {
        QTest::addColumn<QByteArray>("second");
        QTest::addColumn<QByteArray>("fileErased");
        QTest::addColumn<int>("fill");
        const QByteArray data = SuiteTestHarness::pattern(32);
        QByteArray withErased = data.mid(16);
        withErased.replace(8, 4, QByteArray(4, '\xFF'));
        QTest::newRow("gap alone") << data.mid(16) << QByteArray() << 240;
        QTest::newRow("erased word among the data") << withErased << QByteArray() << 240;
        QTest::newRow("erased word given in the gap")
                << data.mid(16) << QByteArray(4, '\xFF') << 236;
    }
    void savingAHexWithAGapNamesTheErasedWords()
    {
        QFETCH(QByteArray, second);
        QFETCH(QByteArray, fileErased);
        QFETCH(int, fill);
        const auto record = SuiteTestHarness::intelHexRecord;
        const QByteArray data = SuiteTestHarness::pattern(32);
        QByteArray text
                = record(4, 0, QByteArray::fromHex("0800")) + record(0, 0x0000, data.left(16));
        if (!fileErased.isEmpty())
            text += record(0, 0x00D8, fileErased);
        text += record(0, 0x0100, second) + record(1, 0, {});
        const auto owned = std::make_unique<TargetMemoryModel>();
        TargetMemoryModel &model = *owned;
        model.rebuildForMcu(kPart);
        model.loadFile(TargetMemoryModel::SOURCE_MEMORY,
                       SuiteTestHarness::writeFile(dir, "gap.hex", text));
        widget = std::make_unique<FlashDataWidget>();
        widget->setMemoryModel(&model);
        tabs()->setCurrentIndex(1);
        QSignalSpy logged(widget.get(), &FlashDataWidget::signalLogMessage);
        const QString path = dir.filePath("gap-saved.hex");
        QVERIFY(widget->slotWriteFile(path));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // 16 bytes, the gap of 240 erased bytes, 16 bytes: 17 records of 16.
        QCOMPARE(file.readAll().count("\n:10"), 17);
        QCOMPARE(logged.size(), 1);
        QCOMPARE(logged.first().at(0).toString(),
                 QStringLiteral("Saved %1: 272 bytes written in data records, %2 of them erased "
                                "words between the data.")
                         .arg(QDir::toNativeSeparators(path))
                         .arg(fill));
    }

    // SAVE asks for the name in the suite's file dialog: it opens in the source file's folder,
    // offers both image kinds, and shows every column of the files there whole.
    void saveDialogShowsEveryColumnWhole()
    {
        // Outlives the style's reset below, which restyles the view on it.
        const auto owned = modelWithSource("view-source.bin");
        qApp->setStyleSheet("QWidget { font-size: 14px; }\n"
                            "QHeaderView { border: 1px solid gray; }");
        const auto plain = qScopeGuard([] { qApp->setStyleSheet(QString()); });
        QTemporaryDir folder;
        QVERIFY(QDir(folder.path()).mkdir("build"));
        const QString source = SuiteTestHarness::writeFile(folder, "firmware_v1.2.bin",
                                                           SuiteTestHarness::pattern(0x40));
        SuiteTestHarness::writeFile(folder, "bootloader.bin", QByteArray(49152, 'Z'));
        SuiteTestHarness::writeFile(folder, "bootloader.hex", ":00000001FF\n");
        QObject owner;
        UtilsSourceFile::createSourceFile(&owner)->setFileInfo(QFileInfo(source));
        widget = std::make_unique<FlashDataWidget>();
        widget->setMemoryModel(owned.get());
        widget->show();
        QString startFolder;
        QStringList filters;
        bool saving = false;
        bool listed = false;
        QStringList cut;
        QTimer::singleShot(0, this, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            QTreeView *view = FileDialogColumns::fileList(dialog);
            if (!view) {
                if (dialog)
                    dialog->reject();
                return;
            }
            startFolder = dialog->directory().absolutePath();
            filters = dialog->nameFilters();
            saving = dialog->acceptMode() == QFileDialog::AcceptSave;
            listed = QTest::qWaitFor(
                    [view] { return view->model()->rowCount(view->rootIndex()) == 3; },
                    TestWaits::kAnswerMs);
            // The columns take their widths at the view's next layouts: waited for, not assumed.
            const bool whole = listed && QTest::qWaitFor(
                    [view] { return FileDialogColumns::cutColumns(view).isEmpty(); },
                    TestWaits::kAnswerMs);
            Q_UNUSED(whole) // what stays cut fails below, with its widths
            cut = FileDialogColumns::cutColumns(view);
            dialog->reject();
        });
        button("toolButton_save")->click();
        QCOMPARE(startFolder, folder.path());
        QCOMPARE(filters, QStringList({"Bin files (*.bin)", "Hex files (*.hex)"}));
        QVERIFY(saving);
        QVERIFY(listed);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join("; ")));
    }

    // A name that cannot be written (an existing folder; a file of the system, in a folder
    // where no file can be made) is reported with the path and the reason, in a message with one
    // button, and changes nothing. The reason is the file's own, or names the file it is of.
    void aFailedSaveIsReported_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("reasonHas");
        QTest::newRow("existing folder") << QString() << QString();
        QTest::newRow("file of the system") << "/proc/self/comm" << "temporary file";
    }
    void aFailedSaveIsReported()
    {
        QFETCH(QString, path);
        QFETCH(QString, reasonHas);
        const auto owned = modelWithSource("fail-source.bin");
        TargetMemoryModel &model = *owned;
        if (path.isEmpty()) {
            path = dir.filePath("taken.bin");
            QVERIFY(QDir(dir.path()).mkpath("taken.bin"));
        }
        widget = std::make_unique<FlashDataWidget>();
        widget->setMemoryModel(&model);
        widget->show();
        tabs()->setCurrentIndex(1);
        QVERIFY(!widget->slotWriteFile(path));
        QString told;
        bool oneButton = false;
        for (UtilsDialog *dialog : widget->findChildren<UtilsDialog *>()) {
            for (QLabel *label : dialog->findChildren<QLabel *>()) {
                if (label->text().startsWith(FlashDataWidget::kSaveFailed)) {
                    told = label->text();
                    oneButton = dialog->getCancelButton()->isHidden()
                            && !dialog->getAcceptButton()->isHidden();
                }
            }
        }
        const QString reasonAfter = FlashDataWidget::kSaveFailed + "\n" + path + ": ";
        QVERIFY2(told.startsWith(reasonAfter) && told.size() > reasonAfter.size(),
                 qPrintable(told));
        QVERIFY2(told.mid(reasonAfter.size()).contains(reasonHas), qPrintable(told));
        QVERIFY(oneButton);
        if (reasonHas.isEmpty())
            QVERIFY(QFileInfo(path).isDir());
        QVERIFY(!widget->slotWriteFile(QString()));
    }

    // The memory view from the keyboard alone: Tab, and Shift+Tab the other way, go once round
    // every control in screen order, both image tabs and SAVE included, and leave the table,
    // whose cells the arrow keys move between; Ctrl+Tab in the table shows the other image.
    // Every stop shows that it has the focus.
    void keyboardWalk_data()
    {
        QTest::addColumn<bool>("backwards");
        QTest::newRow("Tab") << false;
        QTest::newRow("Shift+Tab") << true;
    }

    void keyboardWalk()
    {
        QFETCH(bool, backwards);
        const auto owned = modelWithSource("walk-source.bin");
        TargetMemoryModel &model = *owned;
        MemoryManager *target = model.getMemory(TargetMemoryModel::TARGET_MEMORY);
        target->setBuffer(CODE, new MemoryBuffer(SuiteTestHarness::pattern(0x100),
                                                 target->getSection(CODE)->getStartAddress()));
        model.setReadResult(true);
        MemoryViewDialog view;
        view.setAttribute(Qt::WA_DeleteOnClose, false);
        view.setMemoryModel(&model);
        view.show();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        FlashDataWidget *page = view.getFlashDataWidget();
        auto *start = page->findChild<QLineEdit *>("lineEdit_address");
        start->setFocus(Qt::TabFocusReason);
        QStringList order{"lineEdit_address",    "lineEdit_dataInput",    "toolButton_settings",
                          "qt_tabwidget_tabbar", "tableView_flashWindow", "toolButton_save"};
        if (backwards)
            std::reverse(order.begin() + 1, order.end());
        QStringList stops{start->objectName()};
        QStringList unseen;
        for (int presses = 0; presses < 2 * order.size(); ++presses) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab,
                            backwards ? Qt::ShiftModifier : Qt::NoModifier);
            QWidget *focus = QApplication::focusWidget();
            if (focus == start)
                break;
            stops << (focus ? focus->objectName() : QStringLiteral("nothing"));
            if (focus && !qobject_cast<QLineEdit *>(focus) && !SuiteTestHarness::focusShows(focus))
                unseen << focus->objectName();
        }
        QCOMPARE(stops, order);
        QCOMPARE(QApplication::focusWidget(), start);
        QVERIFY2(unseen.isEmpty(), qPrintable(unseen.join(", ")));

        // In the table the arrows move the current cell, and Ctrl+Tab shows the loaded source.
        auto *table = page->findChild<QTableView *>("tableView_flashWindow");
        table->setFocus(Qt::TabFocusReason);
        table->setCurrentIndex(table->model()->index(0, 0));
        QTest::keyClick(table, Qt::Key_Right);
        QTest::keyClick(table, Qt::Key_Down);
        QCOMPARE(table->currentIndex(), table->model()->index(1, 1));
        QCOMPARE(QApplication::focusWidget(), table);
        QTest::keyClick(table, Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(page->findChild<UtilsTabWidget *>("tabWidget_codeView")->currentIndex(), 1);
    }

    // Another MCU replaces the images: the window lets go of them and closes.
    void anotherMcuClosesTheWindow()
    {
        const auto owned = modelWithSource("mcu-source.bin");
        TargetMemoryModel &model = *owned;
        QPointer<MemoryViewDialog> view = new MemoryViewDialog;
        view->setMemoryModel(&model);
        view->show();
        QVERIFY(view->getFlashDataWidget()->findChild<QTableView *>("tableView_loadedFile")->model());
        model.rebuildForMcu(kPart);
        QVERIFY(!view || !view->getFlashDataWidget()->findChild<QTableView *>("tableView_loadedFile")
                                  ->model());
        QTRY_VERIFY_WITH_TIMEOUT(!view, TestWaits::kAnswerMs);
    }
};

SUITE_TEST_MAIN(TestMemoryView)
#include "tst_memoryview.moc"

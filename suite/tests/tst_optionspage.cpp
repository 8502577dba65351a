// The options page against the fake engine: what it shows without settings, the time-outs handed
// to the engine at once and saved only when the page goes, the theme applied at once and at the
// next start, the update check, and the operation rows following the engine's MCU reports.

#include "optionsdata.h"
#include "optionswidget.h"
#include "suitetestharness.h"
#include "targetdescriptor.h"
#include "targetoptions.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QMainWindow>

#include <memory>

// Runs the page against three places its effects can be seen: the calls recorded by the engine,
// the stored settings, and the style sheet of a window that lives through the whole run. Before
// each test the settings are cleared and a new engine is made, so a page built in the test starts
// from defaults unless the test stores something first. Building the page already sends time-outs
// and applies a theme; destroying it is what saves the time-outs. Tests therefore put pages in
// inner scopes when they need to look at the settings afterwards.
class TestOptionsPage : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Pages get this as a raw pointer, so each page must be gone before cleanup() resets it.
    std::unique_ptr<FakeEngine> engine;
    QMainWindow themed;
    // Owned by the window once set as its central widget. Most pages are built without a parent
    // and are still expected to style it, so it has to exist before the first page.
    QWidget *central = nullptr;

    // Gives one {scan, connection} pair in milliseconds for each recorded ConfigureCommunication
    // call, in call order. Comparing with a one-entry list thus also proves that the engine was
    // told exactly once.
    QList<QStringList> timeouts() const
    {
        QList<QStringList> values;
        for (const FakeEngine::Call &call : engine->calls()) {
            if (call.name == QLatin1String("ConfigureCommunication")) {
                // One call with other leading arguments empties the whole result, so the
                // comparison in the calling test fails. A missing argument reads as 0 and ends
                // here too.
                if (call.arguments.value(0).toInt() != 1 || call.arguments.value(1).toInt() != 1)
                    return {};
                values.append(call.arguments.value(2).toStringList());
            }
        }
        return values;
    }

    static QComboBox *box(const OptionsWidget &page, const char *name)
    {
        return page.findChild<QComboBox *>(name);
    }

private slots:
    void initTestCase()
    {
        central = new QWidget;
        central->setObjectName("centralWidget");
        themed.setCentralWidget(central);
        QVERIFY(SuiteTestHarness::loadArmPart(dir.filePath("packs"), "SIMPART64", 0x10000));
    }

    void init()
    {
        // Must come before any page is built, because the page reads the settings while it is
        // constructed.
        SuiteTestHarness::clearSettings();
        engine = std::make_unique<FakeEngine>();
        engine->prepareDescriptor("SIMPART64");
    }

    void cleanup() { engine.reset(); }

    void withoutSettings()
    {
        OptionsWidget page(nullptr, engine.get());
        QCOMPARE(page.objectName(), QStringLiteral("General"));
        QCOMPARE(box(page, "comboBox_scanTimeout")->currentText(), QStringLiteral("1"));
        QCOMPARE(box(page, "comboBox_connectionTimeout")->currentText(), QStringLiteral("3"));
        QCOMPARE(box(page, "comboBox_checkUpdates")->currentText(), QStringLiteral("Enabled"));
        QCOMPARE(box(page, "comboBox_theme")->currentText(), QStringLiteral("Dark"));
        // The boxes show seconds and the engine takes milliseconds: "1" and "3" become "1000" and
        // "3000".
        QCOMPARE(timeouts(), QList<QStringList>{QStringList({"1000", "3000"})});
        QCOMPARE(central->styleSheet(), OptionsWidget::themedStyleSheet("theme_dark"));
        // The operation rows wait for the first MCU.
        QCOMPARE(page.findChild<QLabel *>("label_optionsGroupName")->text(), QStringLiteral("TextLabel"));
    }

    // A time-out reaches the engine at once and the settings when the page goes.
    void timeoutChanges_data()
    {
        QTest::addColumn<QString>("boxName");
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<QString>("key");
        // Both times go out even when one changes: 60 seconds for the scan is sent as 60000, with
        // the connection still at its default 3000.
        QTest::newRow("scan") << "comboBox_scanTimeout" << QStringList{"60000", "3000"}
                              << "TOptionsData/ScanTimeout";
        QTest::newRow("connection") << "comboBox_connectionTimeout"
                                    << QStringList{"1000", "60000"}
                                    << "TOptionsData/ConnectionTimeout";
    }

    void timeoutChanges()
    {
        QFETCH(QString, boxName);
        QFETCH(QStringList, sent);
        QFETCH(QString, key);
        {
            OptionsWidget page(nullptr, engine.get());
            // Drops the call made by the constructor, leaving only the one caused by the new
            // choice.
            engine->clearCalls();
            box(page, qPrintable(boxName))->setCurrentText("60");
            QCOMPARE(timeouts(), QList<QStringList>{sent});
            QVERIFY(!SuiteTestHarness::suiteSettings().contains(key));
        }
        // The page has been destroyed by now. The settings keep the box's text in seconds, "60",
        // not the 60000 sent to the engine.
        QCOMPARE(SuiteTestHarness::suiteSettings().value(key).toString(), QStringLiteral("60"));
    }

    void lightThemeAtOnceAndAtTheNextStart()
    {
        {
            OptionsWidget page(nullptr, engine.get());
            box(page, "comboBox_theme")->setCurrentText("Light");
            QCOMPARE(central->styleSheet(), OptionsWidget::themedStyleSheet("theme_light"));
            box(page, "comboBox_checkUpdates")->setCurrentText("Disabled");
            QVERIFY(!page.getOptionsData()->getCheckUpdates());
        }
        // Without this the style left by the first page would satisfy the next check even if the
        // new page applied nothing.
        central->setStyleSheet(QString());
        OptionsWidget next(nullptr, engine.get());
        QCOMPARE(central->styleSheet(), OptionsWidget::themedStyleSheet("theme_light"));
        QCOMPARE(box(next, "comboBox_theme")->currentText(), QStringLiteral("Light"));
        QCOMPARE(box(next, "comboBox_checkUpdates")->currentText(), QStringLiteral("Disabled"));
        QVERIFY(!next.getOptionsData()->getCheckUpdates());
    }

    // A stored text the boxes do not offer shows the default, which is also what the engine gets.
    void unofferedStoredTimeout()
    {
        SuiteTestHarness::suiteSettings().setValue("TOptionsData/ScanTimeout", "abc");
        OptionsWidget page(nullptr, engine.get());
        QCOMPARE(box(page, "comboBox_scanTimeout")->currentText(), QStringLiteral("1"));
        QCOMPARE(timeouts(), QList<QStringList>{QStringList({"1000", "3000"})});
    }

    void mcuReportRebuildsTheOperationRows()
    {
        OptionsWidget page(nullptr, engine.get());
        emit engine->SignalMcuChanged("ST", "SIMPART64");
        QCOMPARE(page.findChild<QLabel *>("label_optionsGroupName")->text(),
                 QStringLiteral("Target Operation"));
        // The page must write to this same object, which is how the choice made at the end of the
        // test can be read back from it.
        TargetOptions *operation = engine->targetDescriptor()->getOperationOptions();
        auto *form = page.findChild<QWidget *>("widget_targetOperation");
        QStringList names;
        for (QComboBox *row : form->findChildren<QComboBox *>()) {
            // A row's object name is also the option's key, so it serves for looking up the
            // values.
            names.append(row->objectName());
            // The test part offers one erase type and one verify type only.
            QCOMPARE(row->isEnabled(), operation->getAllValuesForOption(row->objectName()).size() > 1);
        }
        QCOMPARE(names, QStringList({"Erase Type", "Verify Type", "Verify after Write"}));
        auto *label = qobject_cast<QFormLayout *>(form->findChild<QFormLayout *>("formLayout"))
                              ->itemAt(0, QFormLayout::LabelRole)->widget();
        QVERIFY(label->minimumWidth() >= 130);
        auto *verify = form->findChild<QComboBox *>("Verify after Write");
        // Picks an entry that differs from the current one, since setting the same text would
        // change nothing and prove nothing.
        const QString other = verify->itemText(verify->currentIndex() == 0 ? 1 : 0);
        verify->setCurrentText(other);
        QCOMPARE(operation->getStringValue("Verify after Write"), other);
    }

    // The fields of the operation section and of the suite section start in one column.
    void fieldsOfBothSectionsLineUp()
    {
        // The parent outlives the test, so the page is deleted by hand at the end, before
        // cleanup() destroys the engine it points to.
        auto *page = new OptionsWidget(central, engine.get());
        emit engine->SignalMcuChanged("ST", "SIMPART64");
        themed.resize(760, 700);
        themed.show();
        page->resize(central->size());
        page->show();
        // Positions are only valid once the pending show, resize and layout events are handled,
        // and handling them can post more.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        const QList<QComboBox *> boxes = page->findChildren<QComboBox *>();
        // Three operation rows plus the two time-outs, the update check and the theme.
        QCOMPARE(boxes.size(), 7);
        QList<int> lefts;
        for (QComboBox *field : boxes) {
            // The boxes sit in different parent widgets, so their own x values cannot be compared;
            // mapping to the page gives a common origin.
            lefts.append(field->mapTo(page, QPoint()).x());
            // No label is cut.
            const auto *form = qobject_cast<QFormLayout *>(field->parentWidget()->layout());
            const auto *label = qobject_cast<QLabel *>(form->labelForField(field));
            QVERIFY(label->width() >= label->sizeHint().width());
        }
        // The expected list repeats the first box's left edge once per box, so a single box out of
        // line fails the comparison.
        QCOMPARE(lefts, QList<int>(boxes.size(), lefts.constFirst()));
        delete page;
        themed.hide();
    }
};

SUITE_TEST_MAIN(TestOptionsPage)
#include "tst_optionspage.moc"

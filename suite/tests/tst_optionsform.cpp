// The option set form: a row per option in the set's order, single values shown but fixed, help
// anchors from the option names, changes written into the set once and only by the user, and a
// set the engine has destroyed never touched again.

#include "suitetestharness.h"
#include "targetoptions.h"
#include "targetoptionsform.h"
#include "utilshelpassistant.h"
#include "utilshelpcontextmenu.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QSignalSpy>

#include <memory>

namespace {
using OptionList = QList<QPair<QString, QStringList>>;

// An option set of the test's own: options in the given order, each with its values in the given
// order (the set lists a value added later first, so they are added back to front).
class TestOptions : public TargetOptions
{
public:
    // The fill calls are virtual, and a base class constructor can't reach these overrides, so
    // they run here, once title and options are initialised. The maps and values are in place
    // before loadValues is called.
    TestOptions(const QString &title_, const OptionList &options_)
        : title(title_)
        , options(options_)
    {
        createOptionMap();
        createInfoMap();
        fillAvailableOptions();
        loadValues(QStringLiteral("TestOptionsForm"));
    }

    void fillAvailableOptions() override
    {
        for (const auto &[name, values] : std::as_const(options)) {
            // For Speed, i runs 2, 1, 0: "4 MHz" goes in first and "1 MHz" last, so the set lists
            // "1 MHz" first. The signed index lets the loop end at -1, and an option without
            // values adds nothing.
            for (int i = int(values.size()) - 1; i >= 0; --i)
                addValue(name, values[i], i);
        }
    }
    void createOptionMap() override
    {
        // The key is the option's position in the list, so "Halt on Connect" gets 2. The row order
        // that formTable expects rests on these keys.
        for (int i = 0; i < options.size(); ++i)
            m_optionMap.insert(i, options[i].first);
    }
    void createInfoMap() override
    {
        // formTable rebuilds this same text from the box name to check the tooltips, so the two
        // must change together.
        for (const auto &option : std::as_const(options))
            m_infoMap.insert(option.first, "About " + option.first);
    }
    QString getOptionGroupName() override { return title; }

private:
    QString title;
    OptionList options;
};

// Reset Type has a single value to cover the fixed row, and Speed has three so that a choice can
// differ from the value shown at first.
const OptionList kConnection{{"Protocol", {"SWD", "JTAG"}},
                             {"Speed", {"1 MHz", "2 MHz", "4 MHz"}},
                             {"Halt on Connect", {"Disabled", "Enabled"}},
                             {"Reset Type", {"Hardware reset"}}};
} // namespace

// Qt Test runs each private slot as a test, except those ending in _data, which feed the slot of
// the same name. Tests declare their sets before the form, so the form is destroyed first.
class TestOptionsForm : public QObject
{
    Q_OBJECT

    // The rows shown: label text, box name, items, current text, enabled.
    static QStringList rows(const TargetOptionsForm &form)
    {
        QStringList out;
        auto *layout = form.findChild<QFormLayout *>("formLayout");
        // Rows are read through the layout, which gives their order and leaves out widgets no
        // longer laid out. Each row must hold a QLabel and a QComboBox, as the cast results are
        // used unchecked.
        for (int row = 0; row < layout->rowCount(); ++row) {
            auto *label = qobject_cast<QLabel *>(
                    layout->itemAt(row, QFormLayout::LabelRole)->widget());
            auto *box = qobject_cast<QComboBox *>(
                    layout->itemAt(row, QFormLayout::FieldRole)->widget());
            QStringList items;
            for (int i = 0; i < box->count(); ++i)
                items.append(box->itemText(i));
            out.append(QStringLiteral("%1 %2 [%3] %4 %5")
                               .arg(label->text(), box->objectName(), items.join('|'),
                                    box->currentText(), box->isEnabled() ? "on" : "off"));
        }
        return out;
    }

private slots:
    void formTable_data()
    {
        QTest::addColumn<OptionList>("options");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("connection")
                << kConnection
                << QStringList{"Protocol: Protocol [SWD|JTAG] SWD on",
                               "Speed: Speed [1 MHz|2 MHz|4 MHz] 1 MHz on",
                               "Halt on Connect: Halt on Connect [Disabled|Enabled] Disabled on",
                               "Reset Type: Reset Type [Hardware reset] Hardware reset off"};
        // With no options the group name must still be set, while the row list stays empty.
        QTest::newRow("no options") << OptionList{} << QStringList{};
    }

    void formTable()
    {
        QFETCH(OptionList, options);
        QFETCH(QStringList, shown);
        TestOptions set("Target Connection", options);
        TargetOptionsForm form;
        QCOMPARE(form.findChild<QLabel *>("label_optionsGroupName")->text(), QStringLiteral("TextLabel"));
        form.setOptions(&set);
        QCOMPARE(form.findChild<QLabel *>("label_optionsGroupName")->text(),
                 QStringLiteral("Target Connection"));
        QCOMPARE(rows(form), shown);
        for (QComboBox *box : form.findChildren<QComboBox *>())
            QCOMPARE(box->toolTip(), "About " + box->objectName());
        // This covers the group name label as well as the row labels. A missing property converts
        // to false, so a label that was never marked fails here.
        for (QLabel *label : form.findChildren<QLabel *>())
            QVERIFY(label->property("title").toBool());
    }

    void helpAnchors_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("anchor");
        QTest::newRow("three words") << "Halt on Connect" << "brisktap_suite.htm#halt_on_connect";
        QTest::newRow("upper case") << "Verify after Write" << "brisktap_suite.htm#verify_after_write";
        QTest::newRow("one word") << "Speed" << "brisktap_suite.htm#speed";
    }

    // The anchor the row's help menu opens.
    void helpAnchors()
    {
        QFETCH(QString, option);
        QFETCH(QString, anchor);
        TestOptions set("Set", {{option, {"A", "B"}}});
        TargetOptionsForm form;
        form.setOptions(&set);
        // The spy counts only what is emitted after its creation, so it has to exist before the
        // action is triggered.
        QSignalSpy opened(UtilsHelpAssistant::getInstance(),
                          &UtilsHelpAssistant::signalOpenHelpKeyword);
        auto *menu = form.findChild<QComboBox *>(option)->findChild<UtilsHelpContextMenu *>();
        QVERIFY(menu);
        menu->helpAction()->trigger();
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.first().first().toString(), anchor);
    }

    void onlyTheUsersChoiceIsWritten()
    {
        TestOptions set("Target Connection", kConnection);
        // Created after the set has loaded its values but before the form fills its boxes, the spy
        // would catch any write caused by the filling itself.
        QSignalSpy changed(&set, &TargetOptions::signalOptionChanged);
        TargetOptionsForm form;
        form.setOptions(&set);
        QCOMPARE(changed.size(), 0);
        // This stands in for the user's choice. The box shows "1 MHz" at this point, so the text
        // really changes and exactly one signal must follow.
        form.findChild<QComboBox *>("Speed")->setCurrentText("4 MHz");
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first(), QVariantList({"Speed", "4 MHz"}));
        QCOMPARE(set.getStringValue("Speed"), QStringLiteral("4 MHz"));
    }

    void aSecondSetReplacesTheRows()
    {
        TestOptions first("Target Connection", kConnection);
        TestOptions second("Target Operation", {{"Erase Type", {"Mass erase", "Sector erase"}}});
        TargetOptionsForm form;
        form.setOptions(&first);
        form.setOptions(&second);
        QCOMPARE(rows(form), QStringList{"Erase Type: Erase Type [Mass erase|Sector erase] Mass erase on"});
        // Replaced boxes may remain children of the form until the event loop deletes them, so
        // this check waits, whereas the layout must be right at once.
        QTRY_COMPARE(form.findChildren<QComboBox *>().size(), 1);
        form.setOptions(nullptr);
        QCOMPARE(form.findChild<QLabel *>("label_optionsGroupName")->text(), QString());
        QCOMPARE(rows(form), QStringList());
    }

    void labelWidthAppliesToRowsBuiltLater()
    {
        TestOptions set("Target Operation", {{"Erase Type", {"Mass erase", "Sector erase"}}});
        TargetOptionsForm form;
        form.setOptions(&set);
        // The label is looked up on every call because setOptions replaces the rows, and a kept
        // pointer could outlive its widget.
        const auto labelWidth = [&form] {
            auto *layout = form.findChild<QFormLayout *>("formLayout");
            return layout->itemAt(0, QFormLayout::LabelRole)->widget()->minimumWidth();
        };
        QCOMPARE(labelWidth(), 120);
        form.setLabelWidth(130);
        QCOMPARE(labelWidth(), 120);
        // Passing the same set again must still rebuild the rows, since only new rows take the
        // width of 130.
        form.setOptions(&set);
        QCOMPARE(labelWidth(), 130);
    }

    // The engine replaces its sets on every new MCU; a choice in the old rows must not reach
    // the destroyed set (the sanitizer build sees any use of it).
    void destroyedSetIsNotTouched()
    {
        auto set = std::make_unique<TestOptions>("Target Connection", kConnection);
        TargetOptionsForm form;
        form.setOptions(set.get());
        // The set goes while the form still shows its rows, so the choice below runs with no set
        // behind it.
        set.reset();
        auto *box = form.findChild<QComboBox *>("Protocol");
        box->setCurrentText("JTAG");
        QCOMPARE(box->currentText(), QStringLiteral("JTAG"));
        // The four rows stay on show after the set is gone; only another setOptions call replaces
        // them.
        QCOMPARE(rows(form).size(), kConnection.size());
    }
};

SUITE_TEST_MAIN(TestOptionsForm)
#include "tst_optionsform.moc"

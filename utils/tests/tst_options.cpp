/*
 * Checks selectable options, the form generated from a list of them, and a row of exclusive
 * buttons. An option maps numeric values to texts; the form shows a label and a combo box for each
 * option, and a choice in the box is written back to the option. The widgets belong to the parent
 * passed in while the options belong to the list, so either side can go first and the tests cover
 * the options going first.
 */
#include "utilsbuttongroup.h"
#include "utilsoption.h"
#include "utilsoptionlist.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {
// The three position properties of a button, "-" where one is not set.
QString positions(QAbstractButton *button)
{
    QStringList values;
    for (const char *name : {"button-group-left", "button-group-middle", "button-group-right"}) {
        // An unset property gives an invalid QVariant, which has to be told apart from one set to
        // false: a middle button reads "- true false".
        const QVariant value = button->property(name);
        values << (value.isValid() ? (value.toBool() ? "true" : "false") : "-");
    }
    return values.join(QLatin1Char(' '));
}
} // namespace

class TestOptions : public QObject
{
    Q_OBJECT

private slots:
    void selectionRules()
    {
        UtilsOption option(QStringLiteral("Speed"));
        option.addItem(20, QStringLiteral("fast"));
        option.addItem(10, QStringLiteral("slow"));
        option.addItem(30, QStringLiteral("fast"));
        // The items come back sorted by value, although they were added as 20, 10, 30.
        QCOMPARE(option.getItems().keys(), (QList<quint16>{10, 20, 30}));

        // Two items share this text; the selection lands on 20, not 30.
        option.selectItemByName(QStringLiteral("fast"));
        QCOMPARE(option.getSelectedItemValue(), quint16(20));
        // Matching is case-sensitive, and a text that is not found resets the selection to 0
        // instead of keeping 20.
        option.selectItemByName(QStringLiteral("FAST"));
        QCOMPARE(option.getSelectedItemValue(), quint16(0));

        // Selecting by value accepts a number that has no item; the name is then empty.
        option.selectItemByValue(99);
        QCOMPARE(option.getSelectedItemValue(), quint16(99));
        QCOMPARE(option.getSelectedItemName(), QString());
        // Adding a value that exists replaces its text.
        option.addItem(10, QStringLiteral("slowest"));
        option.selectItemByValue(10);
        QCOMPARE(option.getSelectedItemName(), QStringLiteral("slowest"));
    }

    void generatedFormWritesBack()
    {
        UtilsOptionList list;
        UtilsOption *speed = list.addOption(QStringLiteral("Speed"));
        speed->addItem(2, QStringLiteral("high"));
        speed->addItem(1, QStringLiteral("low"));
        speed->selectItemByValue(7); // no text: the box shows the first choice
        UtilsOption *mode = list.addOption(QStringLiteral("Mode"));
        mode->addItem(5, QStringLiteral("SWD"));
        mode->addItem(6, QStringLiteral("JTAG"));
        mode->selectItemByValue(6);
        QCOMPARE(list.getListOfOptions(), (QList<UtilsOption *>{speed, mode}));

        // Declared after the list, so the widgets are destroyed before the options they write to.
        QWidget parent;
        QWidget *form = list.createGraphicInterface(&parent);
        QCOMPARE(form->parentWidget(), &parent);
        QCOMPARE(form->minimumWidth(), 260);
        const QList<QLabel *> labels = form->findChildren<QLabel *>();
        QCOMPARE(labels.size(), 2);
        QCOMPARE(labels.at(0)->text(), QStringLiteral("Speed:"));
        QCOMPARE(labels.at(0)->property("title"), QVariant(true));
        const QList<QComboBox *> boxes = form->findChildren<QComboBox *>();
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(boxes.at(0)->currentText(), QStringLiteral("low"));
        // Building the form shows "low" but must not write it back: the option keeps 7 until the
        // user changes the box.
        QCOMPARE(speed->getSelectedItemValue(), quint16(7));
        QCOMPARE(boxes.at(1)->currentText(), QStringLiteral("JTAG"));

        // Choices are ordered by value, so index 1 is "high" with value 2, although "high" was
        // added first.
        boxes.at(0)->setCurrentIndex(1);
        QCOMPARE(speed->getSelectedItemValue(), quint16(2));
        boxes.at(1)->setCurrentText(QStringLiteral("SWD"));
        QCOMPARE(mode->getSelectedItemValue(), quint16(5));
    }

    void aDeletedOptionCutsItsComboBox()
    {
        // Held by pointer so that the options can be destroyed while the form is still alive.
        auto list = std::make_unique<UtilsOptionList>();
        list->addOption(QStringLiteral("Speed"))->addItem(1, QStringLiteral("low"));
        list->getListOfOptions().first()->addItem(2, QStringLiteral("high"));
        QWidget parent;
        QComboBox *box = list->createGraphicInterface(&parent)->findChild<QComboBox *>();
        list.reset();
        box->setCurrentIndex(1); // must reach no deleted option
        QCOMPARE(box->currentText(), QStringLiteral("high"));
    }

    void positionProperties_data()
    {
        QTest::addColumn<int>("buttons");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("one button") << 1 << QStringList{"- - -"};
        QTest::newRow("two buttons") << 2 << QStringList{"true - -", "- - true"};
        QTest::newRow("three buttons") << 3 << QStringList{"true - -", "- true false", "- - true"};
        QTest::newRow("four buttons")
                << 4 << QStringList{"true - -", "- true false", "- true false", "- - true"};
    }
    void positionProperties()
    {
        QFETCH(int, buttons);
        QFETCH(QStringList, expected);
        UtilsButtonGroup row;
        for (int i = 0; i < buttons; ++i)
            row.addButton(QStringLiteral("B%1").arg(i), i);
        QStringList seen;
        // The expected list follows the order in which the buttons were added; positions have to
        // be updated as the row grows, since the last button moves on.
        for (QAbstractButton *button : row.getButtonGroup()->buttons())
            seen << positions(button);
        QCOMPARE(seen, expected);
    }

    void buttonRowBehaviour()
    {
        UtilsButtonGroup row;
        QSignalSpy clicked(&row, &UtilsButtonGroup::signalButtonClicked);
        QCOMPARE(row.addButton(QStringLiteral("USB"), 4), 4);
        QCOMPARE(row.addButton(QStringLiteral("WiFi"), 9), 9);
        // A text already in the row adds no button and returns the existing id 4, ignoring the
        // requested 12.
        QCOMPARE(row.addButton(QStringLiteral("USB"), 12), 4);
        QCOMPARE(row.count(), 2);
        // With -1 the button group picks the id itself: negative, below -1, and lower for each
        // further button.
        const int automatic = row.addButton(QStringLiteral("Auto"), -1);
        QVERIFY(automatic < -1);
        QVERIFY(row.addButton(QStringLiteral("Manual"), -1) < automatic);
        QCOMPARE(row.count(), 4);
        // Adding a whole list to a row that already has buttons changes nothing.
        row.addButtons({QStringLiteral("X"), QStringLiteral("Y")});
        QCOMPARE(row.count(), 4);

        row.checkButton(9);
        QCOMPARE(row.getButtonGroup()->checkedId(), 9);
        // An unknown id leaves the checked button as it was.
        row.checkButton(77);
        QCOMPARE(row.getButtonGroup()->checkedId(), 9);
        row.getButtonGroup()->button(4)->click();
        // The spy has watched from the start, so one signal also shows that checkButton() emitted
        // none.
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(clicked.first().first().toInt(), 4);

        row.setButtonsMinSize(60, 24);
        row.setButtonsMaxSize(90, 30);
        row.setButtonsProperty("button-type", QStringLiteral("tab"));
        for (QAbstractButton *button : row.getButtonGroup()->buttons()) {
            QCOMPARE(button->minimumSize(), QSize(60, 24));
            QCOMPARE(button->maximumSize(), QSize(90, 30));
            QCOMPARE(button->property("button-type").toString(), QStringLiteral("tab"));
            QVERIFY(button->isCheckable());
        }
        row.removeButtons();
        // No event loop runs here, so deferred deletions have to be carried out by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(row.count(), 0);
    }
};

// The tests create widgets, so they need the full application object and not the GUI-less one.
QTEST_MAIN(TestOptions)
#include "tst_options.moc"

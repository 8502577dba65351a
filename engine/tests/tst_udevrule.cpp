// The udev rule installed for the probe: which device events its match keys select, and what it
// grants them. The rule text is read as udev reads it (key, operator, quoted value; matches
// against the event's device, ATTRS also against its parents) and applied to the events the
// probe's nodes raise.

#include "link/transport/hidcontroller.h"

#include <QtTest>

namespace {

// One device of an event's chain. SUBSYSTEM, KERNEL, ATTR and ENV keys read the event's own
// device; of the devices above it only the attributes are consulted, by ATTRS keys.
struct UdevDevice
{
    QString subsystem;
    QString kernel;
    QMap<QString, QString> attributes;
    QMap<QString, QString> environment;
};

// An event's device first, then its parents up to the root.
using DevicePath = QList<UdevDevice>;

// Tags add up over the matching rules, while mode and group keep the last value assigned. All
// three stay empty when no rule matches.
struct Grant
{
    QStringList tags;
    QString mode;
    QString group;
};

// One item of a rule line, its value without the quotes. The operator tells a condition (==, !=)
// from an assignment; both kinds share the rule's list in line order.
struct RuleKey
{
    QString name; // e.g. SUBSYSTEM, ATTRS{idVendor}
    QString op;
    QString value;
};

// The converted expression is anchored at both ends: "hidraw" does not match "hidraw3", "hidraw*"
// does.
bool globMatches(const QString &pattern, const QString &text)
{
    // udev values are shell globs over the whole text.
    return QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern))
            .match(text)
            .hasMatch();
}

// For ATTRS{idVendor} the brace is at 5 and the size is 15, so mid(6, 8) yields idVendor. This
// counts on the closing brace being the last character, which the pattern in load() ensures.
QString keyArgument(const QString &name)
{
    const int open = name.indexOf(QLatin1Char('{'));
    return open < 0 ? QString() : name.mid(open + 1, name.size() - open - 2);
}

class UdevRuleFile
{
public:
    // On failure *error is set, so it must not be null, and rules read before the bad line stay in
    // m_rules. A further call appends to the rules already held.
    bool load(const QString &path, QString *error)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            *error = file.errorString();
            return false;
        }
        // Matches one key at the start of the remaining text, up to and including its comma. From
        // ATTRS{idVendor}=="6c3f", MODE="0660" the first match leaves only the MODE item, whose
        // leading space the next match absorbs.
        static const QRegularExpression keyPattern(
                QStringLiteral("^\\s*([A-Z]+(?:\\{[^}]+\\})?)\\s*(==|!=|\\+=|:=|=)\\s*\"([^\"]*)\""
                               "\\s*(,|$)"));
        // Blank and comment lines are counted too, so the number in an error is the line's place
        // in the file.
        int lineNumber = 0;
        while (!file.atEnd()) {
            const QString line = QString::fromUtf8(file.readLine()).trimmed();
            ++lineNumber;
            if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
                continue;
            QList<RuleKey> rule;
            QString rest = line;
            // A match is never empty, so the text shrinks on each pass. A trailing comma leaves
            // nothing behind and simply ends the rule.
            while (!rest.trimmed().isEmpty()) {
                const QRegularExpressionMatch match = keyPattern.match(rest);
                if (!match.hasMatch()) {
                    *error = QStringLiteral("line %1: cannot read \"%2\"")
                                     .arg(lineNumber)
                                     .arg(rest);
                    return false;
                }
                rule.append({match.captured(1), match.captured(2), match.captured(3)});
                rest = rest.mid(match.capturedEnd());
            }
            m_rules.append(rule);
        }
        return true;
    }

    int ruleCount() const { return int(m_rules.size()); }

    // Applies every rule to the event; unknown keys fail the test rather than match by luck.
    Grant apply(const DevicePath &event) const
    {
        Grant grant;
        // Rules run in file order and none stops the later ones. Two rules matching the same event
        // would add the tag twice, which the exact comparison in matchKeys() would report.
        for (const QList<RuleKey> &rule : m_rules) {
            bool matches = true;
            for (const RuleKey &key : rule) {
                if (key.op == QLatin1String("==") || key.op == QLatin1String("!=")) {
                    // Evaluated even when an earlier key has already failed, so an unknown match
                    // key is reached whatever the event is.
                    const bool equal = keyMatches(key, event);
                    // An absent attribute counts as not equal, so a != key on it holds.
                    matches = matches && (key.op == QLatin1String("==") ? equal : !equal);
                }
            }
            if (!matches)
                continue;
            // Assignments wait for a second pass because a match key may stand after them on the
            // line.
            for (const RuleKey &key : rule) {
                // TAG is accepted only with +=; with = or := it falls through to qFatal. MODE and
                // GROUP are taken by name, whatever their operator.
                if (key.name == QLatin1String("TAG") && key.op == QLatin1String("+="))
                    grant.tags << key.value;
                else if (key.name == QLatin1String("MODE"))
                    grant.mode = key.value;
                else if (key.name == QLatin1String("GROUP"))
                    grant.group = key.value;
                else if (key.op != QLatin1String("==") && key.op != QLatin1String("!="))
                    qFatal("assignment key %s not understood by the test", qPrintable(key.name));
            }
        }
        return grant;
    }

private:
    // Answers equality only; apply() inverts it for !=. The event must hold at least one device.
    static bool keyMatches(const RuleKey &key, const DevicePath &event)
    {
        const UdevDevice &device = event.first();
        if (key.name == QLatin1String("SUBSYSTEM"))
            return globMatches(key.value, device.subsystem);
        if (key.name == QLatin1String("KERNEL"))
            return globMatches(key.value, device.kernel);
        // The brace is part of the prefix, which keeps ATTRS{...} keys out of this branch.
        if (key.name.startsWith(QLatin1String("ATTR{"))) {
            const QString attribute = keyArgument(key.name);
            // Without contains(), a missing attribute would be compared as an empty string and
            // could satisfy a pattern such as "*".
            return device.attributes.contains(attribute)
                    && globMatches(key.value, device.attributes.value(attribute));
        }
        // Unlike ATTR, an unset property is compared as an empty string.
        if (key.name.startsWith(QLatin1String("ENV{")))
            return globMatches(key.value, device.environment.value(keyArgument(key.name)));
        if (key.name.startsWith(QLatin1String("ATTRS{"))) {
            const QString attribute = keyArgument(key.name);
            // The search begins with the event's own device. For a chain from hidrawOf(), idVendor
            // is found on the fourth device.
            for (const UdevDevice &ancestor : event) {
                if (ancestor.attributes.contains(attribute)
                    && globMatches(key.value, ancestor.attributes.value(attribute)))
                    return true;
            }
            return false;
        }
        qFatal("match key %s not understood by the test", qPrintable(key.name));
        return false;
    }

    QList<QList<RuleKey>> m_rules;
};

DevicePath usbDeviceOf(const QString &vendor, const QString &product)
{
    return {UdevDevice{"usb",
                       "1-2",
                       {{"idVendor", vendor}, {"idProduct", product}, {"busnum", "1"}},
                       {{"DEVTYPE", "usb_device"}}}};
}

// The sysfs chain of a HID node: hidraw node, HID device, USB interface, USB device.
DevicePath hidrawOf(const QString &vendor, const QString &product)
{
    // The node has no attributes of its own, so the vendor and product ids can be reached only
    // through ATTRS.
    const UdevDevice node{"hidraw", "hidraw3", {}, {}};
    const UdevDevice hid{"hid", "0003:6C3F:5E8B.0007", {{"country", "00"}}, {}};
    const UdevDevice interface {
        "usb", "1-2:1.0", {{"bInterfaceClass", "03"}, {"bInterfaceNumber", "00"}},
        {
            {
                "DEVTYPE", "usb_interface"
            }
        }
    };
    // The order is relied on by matchKeys_data(), which cuts the chain with mid() to make a parent
    // the event's device.
    return {node, hid, interface, usbDeviceOf(vendor, product).first()};
}

} // namespace

// Lets QtTest carry the type in a data column; the macro must stand outside any namespace.
Q_DECLARE_METATYPE(DevicePath)

class TestUdevRule : public QObject
{
    Q_OBJECT
private slots:
    // QtTest runs this first and skips the other tests if it fails, so matchKeys() can count on
    // loaded rules.
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_rules.load(QStringLiteral(BRISKTAP_UDEV_RULE), &error), qPrintable(error));
        QCOMPARE(m_rules.ruleCount(), 2);
    }

    void fileIsTheOneTheTransportNames()
    {
        const QString name = QFileInfo(QStringLiteral(BRISKTAP_UDEV_RULE)).fileName();
        QCOMPARE(name, QLatin1String(HidController::kUdevRuleFileName));
        // logind turns the uaccess tag into the seat user's access in 73-seat-late.rules, so the
        // tag must be set by a rule file that sorts before it.
        QVERIFY(name < QStringLiteral("73-seat-late.rules"));
    }

    // A staged install into a scratch prefix writes the rule under that prefix and nothing
    // outside the stage's prefix.
    void installPutsTheRuleUnderThePrefix()
    {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString prefix = root.path() + QStringLiteral("/prefix");
        const QString stage = root.path() + QStringLiteral("/stage");
        QProcess install;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The install step puts DESTDIR in front of absolute destinations, so the file lands under
        // the stage path followed by the whole prefix path.
        environment.insert(QStringLiteral("DESTDIR"), stage);
        install.setProcessEnvironment(environment);
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start(QStringLiteral(BRISKTAP_CMAKE_COMMAND),
                      {QStringLiteral("--install"), QStringLiteral(BRISKTAP_BUILD_DIR),
                       QStringLiteral("--component"), QStringLiteral("udev"),
                       QStringLiteral("--prefix"), prefix});
        // Also false when the command could not be started.
        QVERIFY(install.waitForFinished(60000));
        QVERIFY2(install.exitCode() == 0, install.readAll().constData());

        // A configured rules directory is used as it is, without the prefix; otherwise the rule
        // goes below the prefix.
        const QString folder = QStringLiteral(BRISKTAP_UDEV_RULES_DIR).isEmpty()
                ? stage + prefix + QStringLiteral("/lib/udev/rules.d/")
                : stage + QStringLiteral(BRISKTAP_UDEV_RULES_DIR "/");
        QFile installed(folder + QLatin1String(HidController::kUdevRuleFileName));
        QVERIFY2(installed.open(QIODevice::ReadOnly), qPrintable(installed.fileName()));
        QFile source(QStringLiteral(BRISKTAP_UDEV_RULE));
        QVERIFY(source.open(QIODevice::ReadOnly));
        QCOMPARE(installed.readAll(), source.readAll());
        QDirIterator files(stage, QDir::Files, QDirIterator::Subdirectories);
        // The file opened above guarantees a first entry; together with the next check, the rule
        // must be the only file staged.
        QCOMPARE(files.next(), installed.fileName());
        QVERIFY(!files.hasNext());
    }

    void matchKeys_data()
    {
        QTest::addColumn<DevicePath>("event");
        QTest::addColumn<bool>("granted");

        QTest::newRow("probe's HID node") << hidrawOf("6c3f", "5e8b") << true;
        QTest::newRow("bootloader's HID node") << hidrawOf("6c3f", "3a1d") << true;
        QTest::newRow("probe's USB device") << usbDeviceOf("6c3f", "5e8b") << true;
        QTest::newRow("bootloader's USB device") << usbDeviceOf("6c3f", "3a1d") << true;
        QTest::newRow("HID node of another vendor") << hidrawOf("046d", "c52b") << false;
        QTest::newRow("USB device of another vendor") << usbDeviceOf("046d", "c52b") << false;

        // The USB device with the probe's ids is still a parent here, so ids alone must not be
        // enough for a grant.
        DevicePath interface = hidrawOf("6c3f", "5e8b").mid(2);
        QTest::newRow("probe's USB interface") << interface << false;
        DevicePath input = hidrawOf("6c3f", "5e8b");
        // Only the node is swapped; the HID and USB parents stay the probe's.
        input.first() = UdevDevice{"input", "event5", {}, {}};
        QTest::newRow("probe's input node") << input << false;
        DevicePath hid = hidrawOf("6c3f", "5e8b").mid(1);
        QTest::newRow("probe's HID bus device") << hid << false;
    }
    void matchKeys()
    {
        QFETCH(DevicePath, event);
        QFETCH(bool, granted);

        const Grant grant = m_rules.apply(event);
        if (!granted) {
            QVERIFY(grant.tags.isEmpty());
            QVERIFY(grant.mode.isEmpty());
            return;
        }
        QCOMPARE(grant.tags, QStringList{"uaccess"});
        QCOMPARE(grant.mode, QStringLiteral("0660"));
        QCOMPARE(grant.group, QStringLiteral("plugdev"));
    }

private:
    // Filled once by initTestCase() and only read afterwards.
    UdevRuleFile m_rules;
};

QTEST_GUILESS_MAIN(TestUdevRule)
#include "tst_udevrule.moc"

/*
 * Keeps an ordered set of link types without repeats, and carries it between runs when it is
 * persistent. The constructor fills the set, from the settings or with USB alone, and the
 * destructor writes a persistent one back before it releases the settings object.
 */
#include "scaninterfaceoptions.h"

#include "utilssingleinstance.h"

#include <QSettings>

ScanInterfaceOptions::ScanInterfaceOptions(QObject *parent, bool persistent_)
    : QObject(parent)
    , groupName(QStringLiteral("Scan interface selection"))
    , persistent(persistent_)
{
    UtilsSingleInstance::getInstance(nullptr);
    // release() hands the settings object over to this class, which deletes it in the destructor.
    settings = UtilsSingleInstance::openSettings().release();
    if (persistent)
        load();
    else
        linkTypes = {COMMUNICATION_USB_HID};
}

ScanInterfaceOptions::~ScanInterfaceOptions()
{
    if (persistent)
        save();
    delete settings;
}

void ScanInterfaceOptions::addInterface(COMMUNICATION_TYPE type)
{
    // A type already present keeps its place; to move it to the end, remove it first.
    if (!linkTypes.contains(type))
        linkTypes.append(type);
}

void ScanInterfaceOptions::removeInterface(COMMUNICATION_TYPE type)
{
    linkTypes.removeAll(type);
}

void ScanInterfaceOptions::load()
{
    settings->beginGroup(groupName);
    const QStringList keys = settings->childKeys();
    for (const QString &key : keys) {
        // A link type the engine cannot scan would fail every scan: such values, and repeats,
        // are dropped.
        const int value = settings->value(key).toInt();
        if (value == COMMUNICATION_USB_HID || value == COMMUNICATION_NETWORK)
            addInterface(COMMUNICATION_TYPE(value));
    }
    // With nothing usable stored, both types are scanned, network first.
    if (linkTypes.isEmpty())
        linkTypes = {COMMUNICATION_NETWORK, COMMUNICATION_USB_HID};
    settings->endGroup();
}

void ScanInterfaceOptions::save()
{
    // Old keys go first: when [network, USB] shrinks to [network], a leftover "Interface1" would
    // bring USB back at the next load.
    settings->remove(groupName);
    settings->beginGroup(groupName);
    for (int i = 0; i < linkTypes.size(); ++i)
        settings->setValue(QStringLiteral("Interface") + QString::number(i), int(linkTypes.at(i)));
    settings->endGroup();
    UtilsSingleInstance::saveSettings(*settings);
}

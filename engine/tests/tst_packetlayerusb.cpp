// The packet layer over the USB HID transport, in process against the simulated probe behind the
// HID library's fake backend: injected faults never let a reply answer another request, and the
// next exchange gets its own reply.

#include "link/transport/hidcontroller.h"
#include "linkexchanges.h"
#include "statustable.h"

#include "fakehidbackend.h"
#include "fakehidnode.h"
#include "hiddevicenotificationsource.h"
#include "simusbprobe.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <memory>

Q_DECLARE_METATYPE(SimFault::Kind)

namespace {
constexpr int kTestReadTimeoutMs = 100;
constexpr int kTestExchangeTimeoutMs = 300;
constexpr int kLongExchangeTimeoutMs = 5000;
} // namespace

class TestPacketLayerUsb : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        HidDeviceNotificationSource::setPreferredKind(HidDeviceNotificationSource::Kind::None);
        QVERIFY(m_nodes.isValid());
    }

    // The faults a USB link can show: HID reports are whole, so a reply is never cut short (a
    // shortened one arrives padded to the report length), and delays and closed links are the
    // network's.
    void faultsNeverShiftReplies_data()
    {
        QTest::addColumn<ExchangeKind>("kind");
        QTest::addColumn<SimFault::Kind>("faultKind");
        QTest::addColumn<int>("status");

        const int bad = Status::BadReply;
        const int failed = Status::ProbeCommandFailed;
        for (const NamedExchangeKind &k : kExchangeKinds) {
            const bool control = k.kind == ExchangeKind::Transact;
            const bool batch = k.kind == ExchangeKind::Batch;
            QTest::addRow("%s, drop", k.name)
                    << k.kind << SimFault::Kind::DropReply << int(Status::Timeout);
            QTest::addRow("%s, duplicate", k.name)
                    << k.kind << SimFault::Kind::DuplicateReply << (batch ? bad : 0);
            QTest::addRow("%s, wrong sequence", k.name)
                    << k.kind << SimFault::Kind::WrongSequence << (control ? bad : 0);
            QTest::addRow("%s, wrong echo", k.name)
                    << k.kind << SimFault::Kind::WrongEcho << (batch ? failed : bad);
        }
    }
    void faultsNeverShiftReplies()
    {
        QFETCH(ExchangeKind, kind);
        QFETCH(SimFault::Kind, faultKind);
        QFETCH(int, status);

        FakeHidBackend fake;
        SimProbeSettings settings;
        for (int argument = 1; argument < 16; ++argument)
            settings.group8Values.insert(quint8(argument), valueFor(quint8(argument)));
        SimUsbProbe probe(fake, node("hidraw0"), settings);
        probe.core().installAdapterHandler(ProbeSimCore::kAnyPort,
                                           std::make_shared<DataCommandHandler>());
        HidController link;
        link.setReadTimeoutMs(kTestReadTimeoutMs);
        TSelectedDevice device;
        device.linkType = COMMUNICATION_USB_HID;
        device.productId = kProbeProductId;
        std::memcpy(device.serialNumber, "SIM00001", 8);
        QVERIFY(link.open(device, OPERATION_DEBUG_LINK));
        if (kind != ExchangeKind::Transact) {
            QByteArray reply;
            QCOMPARE(link.transfer(hex("02 01"), reply), 0);
        }

        const SimRequestFilter filter = kind == ExchangeKind::Transact
                ? SimRequestFilter::control(8, 2)
                : SimRequestFilter::adapterCommand(0x05);
        probe.core().injectFault({faultKind, 0, filter, 1});
        link.setExchangeTimeoutMs(kTestExchangeTimeoutMs);
        bool rightData = false;
        QCOMPARE(runExchange(link, kind, 1, rightData), status);
        QVERIFY(status != 0 || rightData);

        link.setExchangeTimeoutMs(kLongExchangeTimeoutMs);
        QCOMPARE(runExchange(link, kind, 2, rightData), 0);
        QVERIFY(rightData);
        link.close();
    }

private:
    QString node(const char *name) { return fakeHidNode(m_nodes, name); }

    QTemporaryDir m_nodes;
};

QTEST_GUILESS_MAIN(TestPacketLayerUsb)
#include "tst_packetlayerusb.moc"

// The simulated mailbox debug executive, driven by hand-built probe commands on port 3 while the
// part runs: the exchange and its status byte, the messages, the executive RAM map, the polled
// functions, flash programming by groups, and the breakpoint slots in debug RAM.

#include "simpic24coremodel.h"
#include "simpicbench.h"
#include "simpicmailboxexecutive.h"
#include "simpicmemory.h"

#include <QJsonDocument>
#include <QtTest>

namespace {

// A 16-bit part: 0x400 address units of flash (two per instruction) in 32-instruction rows, the
// executive RAM with the saved registers at 0x1008, two halved-address slots and an enable word
// in debug RAM, a loop from 0x100 run one instruction a probe packet.
SimPicPartConfig config()
{
    const QByteArray json = R"({
        "name": "EXEC33E", "model": "pic24-core", "coreMap": "dspic30f", "commandBits": 4,
        "regions": [
            {"kind": "program", "start": 0, "cells": 512, "step": 2, "mask": "FFFFFF", "rowCells": 32}],
        "debugExecutive": {"model": "mailboxExec", "core16": true, "wordWidth": 2, "present": true,
            "version": [18, 3], "dataBytes": "2000", "debugRamBytes": "2000",
            "blockAddress": "1008", "savedRegisters": "3412",
            "loopStart": "100", "loopEnd": "140", "instructionsPerPacket": 1,
            "slots": [{"address": "1000", "layout": ["halvedLow", "halvedHigh", "typeUpper"]},
                      {"address": "1004", "layout": ["halvedLow", "halvedHigh", "typeUpper"]}],
            "globalEnable": {"address": "1010", "mask": "1"},
            "enableWord": {"address": "1012", "bits": [1, 2]}}
    })";
    SimPicPartConfig out;
    QString error;
    if (!SimPicPartConfig::fromJson(QJsonDocument::fromJson(json).object(), out, &error))
        qFatal("%s", qPrintable(error));
    return out;
}

// One exchange: the start (its value as two no-op units), the status read, the message bytes,
// then `reads` answer reads; as one extended transfer of width 1.
QByteArray exchange(const QByteArray &message, int reads)
{
    QByteArray units = hex("11ff 0000 0000 02ff");
    for (const char byte : message)
        units.append(char(0x08)).append(byte);
    for (int i = 0; i < reads; ++i)
        units.append(hex("02ff"));
    const int count = int(units.size() / 2);
    QByteArray command = hex("05");
    command.append(char(count & 0xFF)).append(char(count >> 8));
    command.append(hex("01 00 00000000"));
    return command + units;
}

// The reply of a transfer with these answer bytes.
QByteArray reply(const QByteArray &bytes)
{
    QByteArray out = hex("05");
    out.append(char(bytes.size() & 0xFF)).append(char(bytes.size() >> 8));
    return out + bytes;
}

} // namespace

class TestSimPicMailboxExecutive : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<SimPicBench> m_bench;

    SimPicMailboxExecutive &executive()
    {
        SimPicByteExecutive *out = nullptr;
        m_bench->port().withExecutive([&](SimPicByteExecutive &e, SimPicMemory &) { out = &e; });
        return *dynamic_cast<SimPicMailboxExecutive *>(out);
    }
    QByteArray flash(quint32 address, int count)
    {
        QByteArray out;
        m_bench->port().withExecutive([&](SimPicByteExecutive &e, SimPicMemory &memory) {
            out = e.flashBytes(address, count, memory);
        });
        return out;
    }
    QByteArray poll() { return m_bench->send(exchange(hex("0081 32100000 03 ff00"), 6)); }

private slots:
    void init()
    {
        m_bench = std::make_unique<SimPicBench>(config(), std::make_unique<SimPic24CoreModel>(config()));
    }
    void cleanup()
    {
        QCOMPARE(executive().log().filter(QStringLiteral("error")), QStringList());
        m_bench.reset();
    }

    // The status byte says halted (4B) or running (0B); a RAM read answers 00 81 then the bytes.
    void statusByteAndRamMap()
    {
        QCOMPARE(m_bench->send(exchange(hex("0085ff00"), 0)), reply(hex("4b")));
        QCOMPARE(m_bench->send(exchange(hex("0080 06 00080000 a1b2 ff00"), 0)), reply(hex("4b")));
        QCOMPARE(m_bench->send(exchange(hex("0081 00080000 01 ff00"), 5)),
                 reply(hex("4b 0081 a1b2 00")));
        QCOMPARE(m_bench->send(exchange(hex("0081 08100000 01 ff00"), 2)), reply(hex("4b 0081")));
        QCOMPARE(executive().dataMemory().mid(0x1008, 2), hex("3412"));
        // Function 0x02 puts the block address, 0x00 the version, at 0x1034.
        m_bench->send(exchange(hex("0083 02 00 ff00"), 0));
        QCOMPARE(m_bench->send(exchange(hex("0081 32100000 05 ff00"), 6)),
                 reply(hex("4b 0081 0000 0810")));
        m_bench->send(exchange(hex("0083 00 00 ff00"), 0));
        QCOMPARE(m_bench->send(exchange(hex("0081 32100000 05 ff00"), 6)),
                 reply(hex("4b 0081 0000 1203")));
        executive().setPc(0x12345678);
        m_bench->send(exchange(hex("0083 01 00 ff00"), 0));
        QCOMPARE(m_bench->send(exchange(hex("0081 32100000 05 ff00"), 8)),
                 reply(hex("4b 0081 0000 3412 7856")));
    }

    // The erase is done on the second poll; with the marker withheld it never is.
    void eraseIsDoneAfterPolls()
    {
        m_bench->port().withExecutive([](SimPicByteExecutive &, SimPicMemory &memory) {
            QVector<quint32> cells = memory.cells(SimPicPartConfig::RegionKind::Program);
            cells[0x90] = 0x123456;
            memory.setCells(SimPicPartConfig::RegionKind::Program, cells);
        });
        m_bench->send(exchange(hex("0080 08 38100000 34010000 ff00"), 0));
        m_bench->send(exchange(hex("0083 0e 00 ff00"), 0));
        QCOMPARE(poll(), reply(hex("4b 0081 0000 0000")));
        QCOMPARE(poll(), reply(hex("4b 0081 0000 aa55")));
        QCOMPARE(executive().eraseCount(), 1);
        QCOMPARE(flash(0x120, 4), hex("ffffff00"));
        executive().setDoneAfterPolls(-1);
        m_bench->send(exchange(hex("0083 0e 00 ff00"), 0));
        for (int i = 0; i < 6; ++i)
            QCOMPARE(poll(), reply(hex("4b 0081 0000 0000")));
    }

    // After the set-up each group written to the parameter area is programmed, by the clear
    // status that follows, at the next position; the flash read puts its marker at 0x1032 and
    // the data from 0x1036.
    void flashWriteByGroupsThenRead()
    {
        m_bench->port().withExecutive([](SimPicByteExecutive &, SimPicMemory &memory) {
            SimPicMemory::Region *region = memory.regionAt(0x100);
            SimPicMemory::erase(*region, 0, 512);
        });
        m_bench->send(exchange(hex("0080 0a 38100000 00010000 0a00 ff00"), 0));
        m_bench->send(exchange(hex("0083 0c 00 ff00"), 0));
        QCOMPARE(poll(), reply(hex("4b 0081 0000 0000")));
        QCOMPARE(poll(), reply(hex("4b 0081 0000 aa55")));
        m_bench->send(exchange(hex("0080 0a 38100000 112233 00 4455 ff00"), 0));
        m_bench->send(exchange(hex("0080 06 34100000 0000 ff00"), 0));
        executive().setDoneAfterPolls(0);
        m_bench->send(exchange(hex("0080 08 38100000 6600 7788 ff00"), 0));
        m_bench->send(exchange(hex("0080 06 34100000 0000 ff00"), 0));
        QCOMPARE(poll(), reply(hex("4b 0081 0000 aa55")));
        QCOMPARE(flash(0x100, 10), hex("112233 00 445566 00 7788"));
        QVERIFY(!executive().overwrittenWithoutErase());
        m_bench->send(exchange(hex("0080 0a 38100000 02010000 0400 ff00"), 0));
        m_bench->send(exchange(hex("0083 0b 00 ff00"), 0));
        QCOMPARE(m_bench->send(exchange(hex("0081 32100000 07 ff00"), 12)),
                 reply(hex("4b 0081 aa55 aa55 4455 6600 0000")));
    }

    // Function 0x06 copies its bytes into debug RAM, where they arm a slot; a run halts there,
    // and the status byte follows the core.
    void breakpointSlotsAndRun()
    {
        m_bench->send(exchange(hex("0080 0b 38100000 0010 03 00 900010 ff00"), 0));
        m_bench->send(exchange(hex("0083 06 00 ff00"), 0));
        m_bench->send(exchange(hex("0080 0c 38100000 1010 04 00 01000100 ff00"), 0));
        m_bench->send(exchange(hex("0083 06 00 ff00"), 0));
        const QList<SimPicByteExecutive::Decoded> decoded = executive().decodedSlots();
        QVERIFY(decoded.at(0).armed);
        QCOMPARE(decoded.at(0).address, 0x120u);
        QVERIFY(!decoded.at(1).armed);
        m_bench->send(exchange(hex("0080 06 38100000 4000 ff00"), 0));
        m_bench->send(exchange(hex("0083 08 00 ff00"), 0));
        QCOMPARE(m_bench->send(exchange(hex("0085ff00"), 0)), reply(hex("0b")));
        for (int i = 0; i < 40 && !executive().isHalted(); ++i)
            m_bench->send(exchange(hex("0085ff00"), 0));
        QVERIFY(executive().isHalted());
        QCOMPARE(executive().pc(), 0x120u);
        // The halt message stops a running core where it is.
        m_bench->send(exchange(hex("0080 06 38100000 4000 ff00"), 0));
        m_bench->send(exchange(hex("0083 08 00 ff00"), 0));
        m_bench->send(exchange(hex("0084ff00"), 0));
        QVERIFY(executive().isHalted());
        QCOMPARE(executive().haltReason(), QStringLiteral("halt request"));
    }
};

QTEST_GUILESS_MAIN(TestSimPicMailboxExecutive)
#include "tst_simpicmailboxexecutive.moc"

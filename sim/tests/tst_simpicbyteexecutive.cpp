// The simulated byte-command debug executive, driven by hand-built probe commands on port 3
// while the part runs: framing, the 18FK codes, flash semantics, the run model and the pins.

#include "simpic18coremodel.h"
#include "simpicbench.h"
#include "simpicmemory.h"

#include <QJsonDocument>
#include <QtTest>

namespace {

// An 18FK part: byte-wide flash of 0x400 bytes in 64-byte rows, an executive image area, the
// saved registers at 0x0E00 of debug RAM, one hardware slot at 0x0F00, a loop from 0x100 run one
// instruction a probe packet.
SimPicPartConfig config()
{
    const QByteArray json = R"({
        "name": "EXEC18", "model": "pic18-core", "commandBits": 4,
        "regions": [
            {"kind": "program", "start": 0, "cells": 1024, "mask": "FF", "rowCells": 64},
            {"kind": "debug-executive", "start": 16384, "cells": 64, "mask": "FF", "rowCells": 64}],
        "debugExecutive": {"codes": "18FK", "wordWidth": 1, "version": [2, 7],
            "blockAddress": "E00", "savedRegisters": "421B",
            "loopStart": "100", "loopEnd": "110", "timerAddress": "FD6", "instructionsPerPacket": 1,
            "slots": [{"address": "F00", "layout": ["upper", "high", "low", "control"]}]}
    })";
    SimPicPartConfig out;
    QString error;
    if (!SimPicPartConfig::fromJson(QJsonDocument::fromJson(json).object(), out, &error))
        qFatal("%s", qPrintable(error));
    return out;
}

// One extended transfer of width 1: the bytes of its units.
QByteArray transfer(const QByteArray &units, int count)
{
    QByteArray command = hex("05");
    command.append(char(count & 0xFF)).append(char(count >> 8));
    command.append(hex("01 00 00000000"));
    return command + units;
}

} // namespace

class TestSimPicByteExecutive : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<SimPicBench> m_bench;

    SimPicByteExecutive &executive()
    {
        SimPicByteExecutive *out = nullptr;
        m_bench->port().withExecutive([&](SimPicByteExecutive &e, SimPicMemory &) { out = &e; });
        return *out;
    }
    // Writes the executive image (magic, version 2.7) into the part's executive area.
    void installImage()
    {
        m_bench->port().withExecutive([](SimPicByteExecutive &, SimPicMemory &memory) {
            QVector<quint32> cells = memory.cells(SimPicPartConfig::RegionKind::DebugExecutive);
            const quint8 image[] = {0x5E, 0x1A, 0xC3, 0x05, 0x02, 0x00, 0x07, 0x00};
            for (int i = 0; i < 8; ++i)
                cells[i] = image[i];
            memory.setCells(SimPicPartConfig::RegionKind::DebugExecutive, cells);
        });
    }

private slots:
    void init()
    {
        m_bench = std::make_unique<SimPicBench>(config(), std::make_unique<SimPic18CoreModel>(config()));
    }
    void cleanup() { m_bench.reset(); }

    // Without a valid image every read answers FF; with it, the sync and the version.
    void answersOnlyWithAnImage()
    {
        const QByteArray version = transfer(hex("0aa5 0800 02ff 02ff"), 4);
        QCOMPARE(m_bench->send(version), hex("05 0300 ffffff"));
        installImage();
        QCOMPARE(m_bench->send(version), hex("05 0300 5a0207"));
    }

    void pcAndBlockAddress()
    {
        installImage();
        QCOMPARE(m_bench->send(transfer(hex("0aa5 080d 0801 0823 0845"), 5)), hex("05 0100 5a"));
        QCOMPARE(m_bench->send(transfer(hex("0aa5 0801 02ff 02ff 02ff 02ff"), 6)),
                 hex("05 0500 5a 012345 00"));
        QCOMPARE(m_bench->send(transfer(hex("0aa5 0802 02ff 02ff"), 4)), hex("05 0300 5a 000e"));
        // Past the answer, reads give zeros.
        QCOMPARE(m_bench->send(transfer(hex("0aa5 0800 02ff 02ff 02ff"), 5)),
                 hex("05 0400 5a 0207 00"));
    }

    // Flash takes the AND of what is written; a bit that would rise is flagged; an erase takes
    // the whole row.
    void flashSemantics()
    {
        installImage();
        // Write flash 0x000104, two bytes, then the block.
        QCOMPARE(m_bench->send(transfer(hex("0aa5 080c 0804 0801 0800 0802 0800"), 7)),
                 hex("05 0100 5a"));
        QCOMPARE(m_bench->send(hex("06 0200 01 01 00000000 04ff 3c 0f")), hex("06 0000"));
        QCOMPARE(executive().overwrittenWithoutErase(), false);
        QCOMPARE(m_bench->send(transfer(hex("0aa5 080c 0804 0801 0800 0801 0800"), 7)),
                 hex("05 0100 5a"));
        QCOMPARE(m_bench->send(hex("06 0100 01 01 00000000 04ff f0")), hex("06 0000"));
        QCOMPARE(executive().overwrittenWithoutErase(), true);
        QCOMPARE(m_bench->send(transfer(hex("0aa5 080b 0804 0801 0800 0802 0800"), 7)),
                 hex("05 0100 5a"));
        QCOMPARE(m_bench->send(hex("06 0200 01 01 00000000 02ff")), hex("06 0200 300f"));
        // Erase of 0x0107: the row from 0x0100.
        QCOMPARE(m_bench->send(transfer(hex("0aa5 080e 0807 0801 0800"), 5)), hex("05 0100 5a"));
        QCOMPARE(executive().eraseCount(), 1);
        QCOMPARE(executive().log().last(), QStringLiteral("erase row 100"));
    }

    // A run walks the loop; a breakpoint word halts past it; the pins halt a running core and
    // report its state.
    void runModelAndPins()
    {
        installImage();
        m_bench->port().withExecutive([](SimPicByteExecutive &, SimPicMemory &memory) {
            QVector<quint32> cells = memory.cells(SimPicPartConfig::RegionKind::Program);
            cells[0x108] = 0xE0;
            cells[0x109] = 0x00;
            memory.setCells(SimPicPartConfig::RegionKind::Program, cells);
        });
        QCOMPARE(m_bench->send(hex("10 00 00 00 00")).left(2), hex("10 01"));
        QCOMPARE(m_bench->send(transfer(hex("0aa5 0808 0840"), 3)), hex("05 0100 5a"));
        QCOMPARE(m_bench->send(hex("10 00 00 00 00")).left(2), hex("10 02"));
        // While it runs the executive does not listen.
        QCOMPARE(m_bench->send(transfer(hex("0aa5 0800 02ff 02ff"), 4)), hex("05 0300 ffffff"));
        // One instruction a packet: two more reach the breakpoint word.
        for (int i = 0; i < 3; ++i)
            m_bench->send(hex("10 00 00 00 00"));
        QVERIFY(executive().isHalted());
        QCOMPARE(executive().pc(), 0x10Au);
        QCOMPARE(executive().haltReason(), QStringLiteral("software breakpoint"));

        m_bench->port().withExecutive([](SimPicByteExecutive &e, SimPicMemory &memory) {
            QVector<quint32> cells = memory.cells(SimPicPartConfig::RegionKind::Program);
            cells[0x108] = 0xFF;
            memory.setCells(SimPicPartConfig::RegionKind::Program, cells);
            e.setPc(0x100);
        });
        m_bench->send(transfer(hex("0aa5 0808 0840"), 3));
        m_bench->send(hex("10 01 01 01 e8030000"));
        m_bench->send(hex("10 01 01 00 e8030000"));
        QVERIFY(executive().isHalted());
        QCOMPARE(executive().haltReason(), QStringLiteral("halt request"));
        QCOMPARE(m_bench->send(hex("10 00 00 00 00")), hex("10 01 5a"));
    }
};

QTEST_GUILESS_MAIN(TestSimPicByteExecutive)
#include "tst_simpicbyteexecutive.moc"

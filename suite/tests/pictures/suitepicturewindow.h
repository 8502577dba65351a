#pragma once

// The suite's main window as the pictures of its pages show it: at (40, 40) on its start page,
// with `part` chosen on the fake engine, `source` as the source file (none when empty) and, with
// `withProbe`, the simulated probe on the network in the status bar.

#include "fakeengine.h"
#include "suitewindow.h"
#include "utilssourcefile.h"

#include <QFileInfo>

inline void showSuiteWindow(SuiteWindow &window, FakeEngine &engine, const QString &part,
                            const QString &source, bool withProbe = true)
{
    emit engine.SignalMcuChanged(QStringLiteral("ST"), part);
    if (!source.isEmpty())
        UtilsSourceFile::createSourceFile(nullptr)->setFileInfo(QFileInfo(source));
    window.move(40, 40);
    window.show();
    window.showStartPage(QStringLiteral("brisktap-suite"));
    if (withProbe)
        emit engine.SignalPairedStatus(DEVICE_LINK_AVAILABLE,
                                       QStringLiteral("BRISKTAP-SIM-0042"), COMMUNICATION_NETWORK);
}

#pragma once

#include <QCoreApplication>
#include <QString>

#include <cstdio>

// One line of the server's own on standard error, after the program's name, flushed at once so
// that it stands in order with the lines of the other threads.
inline void printStderrLine(const QString &line)
{
    std::fprintf(stderr, "%s: %s\n", qUtf8Printable(QCoreApplication::applicationName()),
                 qUtf8Printable(line));
    std::fflush(stderr);
}

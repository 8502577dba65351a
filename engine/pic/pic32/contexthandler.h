#pragma once

#include "base/brisktapcore_global.h"

#include <QList>
#include <QObject>

#include <cstdint>

// The CPU context of a halted PIC32 core, as the debugger saved it on entry to debug mode: the
// general registers, HI/LO, the CP0 words it reads and, on parts with an FPU, the FPU registers.
class BRISKTAP_CORE_EXPORT ContextHandler : public QObject
{
    Q_OBJECT
public:
    // The shortest list a context can be.
    static constexpr int kMinimumWords = 54;

    // 1 (the stored words stay) for fewer than kMinimumWords words.
    int setContext(const QList<uint32_t> &words);
    void clear() { m_words.clear(); }
    QList<uint32_t> getContext() const { return m_words; }
    // 0 past the end.
    uint32_t wordAt(int index) const { return m_words.value(index); }
    // False past the end.
    bool setWordAt(int index, uint32_t value);
    bool hasContext() const { return !m_words.isEmpty(); }

private:
    QList<uint32_t> m_words;
};

#pragma once

// Scripted SWO reads of the fake engine: each SwoGetData call takes the next queued read (its
// bytes and, unless given, their number as the received count); with none queued it delivers
// nothing.

#include "fakeengine.h"

#include <QByteArray>
#include <QList>
#include <QMutex>

#include <cstring>
#include <memory>

class SwoReadScript
{
public:
    explicit SwoReadScript(FakeEngine *engine)
        : state(std::make_shared<State>())
    {
        auto shared = state;
        engine->setFiller(QStringLiteral("SwoGetData"), [shared](void *out) {
            QMutexLocker lock(&shared->mutex);
            const Read read = shared->reads.isEmpty() ? Read{} : shared->reads.takeFirst();
            std::memcpy(out, read.bytes.constData(), size_t(read.bytes.size()));
            shared->lastCount = read.count;
        });
        engine->setFiller(QStringLiteral("SwoGetData count"), [shared](void *out) {
            QMutexLocker lock(&shared->mutex);
            *static_cast<uint16_t *>(out) = shared->lastCount;
        });
    }

    void queue(const QByteArray &bytes, int count = -1)
    {
        QMutexLocker lock(&state->mutex);
        state->reads.append(Read{bytes, uint16_t(count < 0 ? bytes.size() : count)});
    }

private:
    struct Read
    {
        QByteArray bytes;
        uint16_t count = 0;
    };
    struct State
    {
        QMutex mutex;
        QList<Read> reads;
        uint16_t lastCount = 0;
    };
    std::shared_ptr<State> state;
};

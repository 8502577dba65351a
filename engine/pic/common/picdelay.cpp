/*
 * Sends each wait either to a replacement function shared by the whole process or to a real sleep
 * of the calling thread. One mutex guards every access to the stored function.
 */
#include "pic/common/picdelay.h"

#include <QMutex>
#include <QThread>

namespace {

QMutex &functionMutex()
{
    static QMutex mutex;
    return mutex;
}

PicDelay::Function &currentFunction()
{
    static PicDelay::Function function;
    return function;
}

} // namespace

void PicDelay::wait(int milliseconds)
{
    // The function is copied under the lock and called outside it, so a long wait holds up no
    // other thread and the function may itself call setFunction without deadlocking.
    Function function;
    {
        QMutexLocker lock(&functionMutex());
        function = currentFunction();
    }
    if (function)
        function(milliseconds);
    else if (milliseconds > 0)
        QThread::msleep(static_cast<unsigned long>(milliseconds));
}

void PicDelay::waitMicroseconds(int microseconds)
{
    bool replaced = false;
    {
        QMutexLocker lock(&functionMutex());
        replaced = bool(currentFunction());
    }
    if (!replaced && microseconds > 0)
        QThread::usleep(static_cast<unsigned long>(microseconds));
}

PicDelay::Function PicDelay::setFunction(Function function)
{
    QMutexLocker lock(&functionMutex());
    Function previous = currentFunction();
    currentFunction() = std::move(function);
    return previous;
}

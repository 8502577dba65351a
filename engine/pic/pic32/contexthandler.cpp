#include "pic/pic32/contexthandler.h"

#include "base/statustable.h"

int ContextHandler::setContext(const QList<uint32_t> &words)
{
    if (words.size() < kMinimumWords)
        return Status::Failed;
    m_words = words;
    return Status::Success;
}

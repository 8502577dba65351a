/*
 * Stores a saved register context, replacing it whole or changing single words in place.
 */
#include "pic/pic32/contexthandler.h"

#include "base/statustable.h"

int ContextHandler::setContext(const QList<uint32_t> &words)
{
    if (words.size() < kMinimumWords)
        return Status::Failed;
    m_words = words;
    return Status::Success;
}

bool ContextHandler::setWordAt(int index, uint32_t value)
{
    // Writing never grows the list; with 54 words, index 53 is the last accepted.
    if (index < 0 || index >= m_words.size())
        return false;
    m_words[index] = value;
    return true;
}

/*
 * Parses a complete command, runs its units in order through the caller's handler and gathers the
 * words that reading units answer. Each play starts from empty results; the two shortening calls
 * then work on what it gathered, and the reply is framed last from the count and the data. They
 * therefore belong between playing and fetching the reply.
 */
#include "simpictransferplayer.h"

namespace {

enum Command : quint8 {
    Transfer = 0x05,
    TransferBlock = 0x06,
};

constexpr quint8 kValueIs32Bit = 0x01;
constexpr quint8 kReturnsData = 0x02;
constexpr char kInvalidCommand = char(0xFF);

} // namespace

bool SimPicTransferPlayer::play(const QByteArray &command, const UnitHandler &run)
{
    // An empty command gets id 0, which matches neither command and so ends as invalid.
    m_id = command.isEmpty() ? 0 : quint8(command.at(0));
    m_count = 0;
    m_data.clear();
    m_wordEnds.clear();
    if (m_id == Transfer) {
        QList<Unit> units;
        m_valid = SimGenericPortCommands::parseTransfer(command, m_width, units);
        if (!m_valid)
            return false;
        for (const Unit &unit : std::as_const(units)) {
            const quint32 word = run(unit, m_width);
            if (unit.request & kReturnsData)
                answer(word, (unit.request & kValueIs32Bit) ? 4 : m_width);
        }
        return true;
    }
    QList<QList<Unit>> cycles;
    m_valid = m_id == TransferBlock
            && SimGenericPortCommands::parseTransferBlock(command, m_width, cycles);
    if (!m_valid)
        return false;
    for (const QList<Unit> &cycle : std::as_const(cycles)) {
        for (const Unit &unit : cycle) {
            const quint32 word = run(unit, 0);
            if ((unit.request & kReturnsData) && !unit.hasValue)
                answer(word, m_width);
        }
    }
    return true;
}

void SimPicTransferPlayer::answer(quint32 word, int width)
{
    SimGenericPortCommands::appendWord(m_data, word, width);
    // Words of one transfer can differ in width, so the ends are recorded: a 2-byte word followed
    // by a 4-byte one gives 2 and 6.
    m_wordEnds.append(int(m_data.size()));
    ++m_count;
}

void SimPicTransferPlayer::keepWords(int words)
{
    // Can only shorten; a negative or larger number changes nothing.
    if (words < 0 || words >= m_count)
        return;
    m_count = words;
    m_data.truncate(words == 0 ? 0 : m_wordEnds.at(words - 1));
    m_wordEnds.resize(words);
}

void SimPicTransferPlayer::cutData(int bytes)
{
    m_data.truncate(qMax(bytes, 0));
}

QByteArray SimPicTransferPlayer::reply() const
{
    // Also the answer before anything has been played.
    if (!m_valid)
        return QByteArray(1, kInvalidCommand);
    return SimGenericPortCommands::countedReply(m_id, m_count, m_data);
}

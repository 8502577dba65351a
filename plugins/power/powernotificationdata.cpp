/*
 * Keeps the notification log in memory as lists of three strings and serves it to a table view. An
 * entry becomes text once, when it is added, so data() merely looks cells up and a row keeps the
 * time at which it arrived. The width helpers measure sample texts in the font given at
 * construction, so a later font change does not reach them.
 */
#include "powernotificationdata.h"

#include <QLocale>

PowerNotificationData::PowerNotificationData(const QFont &font)
    : QAbstractTableModel(nullptr)
    , metrics(std::make_unique<QFontMetrics>(font))
    , header{QStringLiteral("Time Stamp"), QStringLiteral("Code"), QStringLiteral("Message")}
{ }

PowerNotificationData::~PowerNotificationData() = default;

int PowerNotificationData::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a cell, and cells have no children: answering 0 keeps the model a flat
    // table.
    return parent.isValid() ? 0 : int(rows.size());
}

int PowerNotificationData::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 3;
}

QVariant PowerNotificationData::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rows.size() || index.column() >= 3)
        return {};
    if (role == Qt::DisplayRole)
        return rows.at(index.row()).at(index.column());
    if (role == Qt::AccessibleTextRole && index.column() == 0) {
        // A screen reader that comes to a row's first cell reads the whole notification.
        QStringList cells;
        // The header supplies the names, giving for example "Time Stamp: Jan 05 10:00:00, Code:
        // 0x8000, Message: text".
        for (int column = 0; column < 3; ++column)
            cells << QStringLiteral("%1: %2").arg(header.value(column),
                                                 rows.at(index.row()).at(column));
        return cells.join(QStringLiteral(", "));
    }
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    return {};
}

QVariant PowerNotificationData::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return header.value(section);
    // Row numbers start at 1, as they do in the copied text.
    return section + 1;
}

void PowerNotificationData::addNotification(int code, const QString &message)
{
    rows.append({getTimeStamp(), codeText(code), message});
    // An attached view learns of the new row through this signal and then asks for the row count
    // again.
    emit layoutChanged();
}

void PowerNotificationData::clear()
{
    rows.clear();
    emit layoutChanged();
}

QString PowerNotificationData::getItem(int row, int column) const
{
    if (row < 0 || row >= rows.size())
        return {};
    // A column out of range gives an empty string, as a row out of range does above.
    return rows.at(row).value(column);
}

QString PowerNotificationData::getTimeStamp() const
{
    return timeStampOf(QDateTime::currentDateTime());
}

QString PowerNotificationData::timeStampOf(const QDateTime &time)
{
    return QLocale::c().toString(time, QStringLiteral("MMM dd HH:mm:ss"));
}

QString PowerNotificationData::codeText(int code)
{
    // The prefix is joined last, so its x stays lower case: 5 gives "0x0005". The cast shows a
    // negative code as its bit pattern, so -1 gives "0xFFFFFFFF".
    return QStringLiteral("0x") + QString::number(uint(code), 16).toUpper().rightJustified(4, '0');
}

int PowerNotificationData::getTimeStampColumnWidth() const
{
    return metrics->size(Qt::TextSingleLine, getTimeStamp()).width() + 20;
}

int PowerNotificationData::getCodeColumnWidth() const
{
    return metrics->size(Qt::TextSingleLine, QStringLiteral("0x8000")).width() + 20;
}

int PowerNotificationData::getIndexColumnWidth() const
{
    return metrics->size(Qt::TextSingleLine, QStringLiteral("999999.")).width() + 20;
}

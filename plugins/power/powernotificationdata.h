#pragma once

#include <QAbstractTableModel>
#include <QDateTime>
#include <QFont>
#include <QFontMetrics>
#include <QList>
#include <QStringList>

#include <memory>

// The rows of the power notification log: time stamp, code and message. Rows are only removed
// all at once.
class PowerNotificationData : public QAbstractTableModel
{
public:
    explicit PowerNotificationData(const QFont &font);
    ~PowerNotificationData() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    void addNotification(int code, const QString &message);
    void clear();
    QString getItem(int row, int column) const;
    QString getTimeStamp() const;
    int getTimeStampColumnWidth() const;
    int getCodeColumnWidth() const;
    int getIndexColumnWidth() const;

    // "Mon dd hh:mm:ss" in English whatever the locale, 15 characters.
    static QString timeStampOf(const QDateTime &time);
    // "0x" and at least four upper-case hexadecimal digits.
    static QString codeText(int code);

private:
    std::unique_ptr<QFontMetrics> metrics;
    QStringList header;
    QList<QStringList> rows;
};

#pragma once

#include <QAbstractTableModel>
#include <QFontMetrics>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

class HalvaneInterface;

// The suite's list of selectable MCUs ("Devices.csv" in the user's data folder) and the keeper of
// the MCU choice. The table shows the rows of the current vendor filter or of the last search;
// choosing an MCU makes the engine create that target, and every page learns of it through the
// engine's SignalMcuChanged before the choice returns.
//
// Only a choice the engine accepted is kept and stored: a refused MCU brings the previous one back
// in the engine, and a stored MCU the engine refuses at start-up stays in the settings untouched.
class TargetBrowseTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    static const QString kAllVendors;

    TargetBrowseTableModel(HalvaneInterface *engine, const QFont *font = nullptr);
    ~TargetBrowseTableModel() override;

    // Where the MCU list is read from; the list the suite carries is copied there when missing.
    static QString devicesCsvPath();

    // Creates the stored vendor and MCU in the engine; false when the engine refused it.
    bool loadSelection();
    // Applies an MCU name found in a cell of a filtered row (letter case ignored); false when the
    // name is the current MCU, is in no filtered row, or the engine refused it.
    bool setTarget(QString name);
    void setTargetByRow(int row);

    QString getSelectedVendor() const { return selectedVendor; }
    QString getSelectedTarget() const { return selectedTarget; }
    void setSelectedVendor(QString vendor) { selectedVendor = vendor; }
    QString getVendorFilter() const { return vendorFilter; }
    // "<MCU>: <status text>" of the last MCU the engine refused; empty when none was refused.
    QString getRefusal() const { return refusal; }
    // True when the installation holds no information pack for the MCU (the engine refuses it).
    bool isPackMissing(const QString &mcuName) const;
    // Looks through the packs folder again (packs may have been installed since).
    void refreshInstalledPacks();

    QStringList getVendors() const;
    QStringList getMcuNames(QString vendor) const;
    void setVendorFilter(QString vendor);
    void filterMcuList(QString name, uint ramMin, uint ramMax, uint flashMin, uint flashMax);
    float getMaxValue(QString column) const;
    int getSelectedTargetRow() const;
    bool containsMcuName(QString text) const;
    bool containsMcuNamePart(QString text) const;
    void setFontMetrics(QFont font);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // The cells of one line: every field kept, empty ones too, so no cell moves to another column.
    static QStringList splitLine(const QString &line);
    // A size cell as a number: blanks around it ignored, anything else 0.
    static float numberOf(const QString &cell);

signals:
    void signalListUpdated();
    // The engine refused an MCU: the text names it and says why.
    void signalTargetRefused(QString text);

private:
    void readDevicesCsv();
    void applyVendorFilter();
    bool applyTarget(const QString &name, const QString &vendor);
    // "<MCU>: <status text>", naming the pack when it is the missing piece.
    QString refusalText(const QString &name, int status) const;
    // The cell of `row` under the header name `column`; empty when the row is shorter.
    QString cell(const QStringList &row, const QString &column) const;
    // Row `row` of the shown rows as a screen reader reads it: "<header>: <cell>" for each column.
    QString rowText(int row) const;

    QList<QStringList> allRows;
    // The MCU names (upper case) that have a pack file somewhere under the packs folder.
    QSet<QString> installedPacks;
    QString packsFolder;
    QList<QStringList> filteredRows;
    std::unique_ptr<QFontMetrics> fontMetrics;
    QStringList header;
    HalvaneInterface *engine;
    QString selectedVendor;
    QString selectedTarget;
    QString vendorFilter;
    // The last choice the engine created; what a refusal goes back to and what is stored.
    QString acceptedVendor;
    QString acceptedTarget;
    QString refusal;
};

/*
 * Reads the MCU list from a comma-separated file, keeps all its rows, and shows a filtered copy of
 * them as a table. Vendor filter and search both rebuild that copy from the full list, and row
 * numbers taken by the methods count in it. Choosing an MCU goes through the engine: the selected
 * pair follows the attempt, while the accepted pair moves only on success and serves as the point
 * to return to. The names of the pack files found on disk decide which rows are greyed and what a
 * refusal text adds.
 */
#include "targetbrowsetablemodel.h"

#include "halvaneinterface.h"
#include "mcuinfo.h"
#include "utilssingleinstance.h"
#include "wholefile.h"

#include <QColor>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace {
const char *const kGroup = "TargetOptions";
// The vendor and MCU loadSelection falls back on when the settings hold none; kInitialVendor only
// filters the table until then.
const QString kDefaultVendor = QStringLiteral("ST");
const QString kDefaultTarget = QStringLiteral("STM32F407ZG");
const QString kInitialVendor = QStringLiteral("NXP");
const QString kCarriedList = QStringLiteral(":/database/Devices.csv");
const QString kVendor = QStringLiteral("Vendor");
const QString kName = QStringLiteral("Name");
} // namespace

const QString TargetBrowseTableModel::kAllVendors = QStringLiteral("All");

// The rows must be read before the filter is set, or the filtered copy would start empty. The
// engine is not asked for a target here; loadSelection does that.
TargetBrowseTableModel::TargetBrowseTableModel(HalvaneInterface *engine_, const QFont *font)
    : engine(engine_)
{
    readDevicesCsv();
    refreshInstalledPacks();
    selectedVendor = kInitialVendor;
    setVendorFilter(kInitialVendor);
    if (font)
        fontMetrics = std::make_unique<QFontMetrics>(*font);
}

TargetBrowseTableModel::~TargetBrowseTableModel()
{
    // Only what the engine really created is stored: a stored MCU refused at start-up stays for
    // the next start (its pack may be installed by then).
    if (acceptedTarget.isEmpty())
        return;
    const std::unique_ptr<QSettings> settings = UtilsSingleInstance::openSettings();
    settings->beginGroup(kGroup);
    settings->setValue("Vendor", acceptedVendor);
    settings->setValue("Target", acceptedTarget);
    UtilsSingleInstance::saveSettings(*settings);
}

QString TargetBrowseTableModel::devicesCsvPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
            + QStringLiteral("/Quillforge/BriskTap/resources/database/Devices.csv");
}

// "ST,,1024" gives three cells with an empty one in the middle, while an empty line gives no cells
// at all. Quotes have no special meaning.
QStringList TargetBrowseTableModel::splitLine(const QString &line)
{
    return line.isEmpty() ? QStringList() : line.split(QLatin1Char(','), Qt::KeepEmptyParts);
}

float TargetBrowseTableModel::numberOf(const QString &cell)
{
    bool ok = false;
    const float value = cell.trimmed().toFloat(&ok);
    return ok ? value : 0.0f;
}

// Rows are appended to what is there, so a second call would double the list; the constructor
// calls it once.
void TargetBrowseTableModel::readDevicesCsv()
{
    const QString path = devicesCsvPath();
    if (!QFileInfo::exists(path)) {
        // The list the suite carries names the parts whose packs come with it; a first start
        // puts it in place, through the folders reached from the root (never another user's
        // link), and only a copy that fails is worth a word.
        QFile carried(kCarriedList);
        QString reason;
        if (!carried.open(QIODevice::ReadOnly))
            reason = carried.errorString();
        // One made meanwhile (by another start) is as good.
        else if (WholeFile::createNew(path, carried.readAll(), &reason,
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner)
                 != WholeFile::Created::Failed)
            reason.clear();
        // The reason is empty here unless the copy failed. Reading is tried in either case, and a
        // file that cannot be opened leaves a table without rows or columns.
        if (!reason.isEmpty())
            qWarning("Devices csv does not exist: %s (%s)", qPrintable(path), qPrintable(reason));
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("Failed to open file: %s", qPrintable(path));
        return;
    }
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        QByteArray line = lines.at(i);
        // With CR LF line ends, the CR would otherwise stick to the last column's name and cell()
        // would not find that column.
        if (line.endsWith('\r'))
            line.chop(1);
        // The text's last line break ends the last row; it opens no row of its own.
        if (i == lines.size() - 1 && line.isEmpty())
            break;
        const QStringList cells = splitLine(QString::fromUtf8(line));
        if (i == 0)
            header = cells;
        else
            allRows.append(cells);
    }
}

QString TargetBrowseTableModel::cell(const QStringList &row, const QString &column) const
{
    // An unknown column gives index -1, and value() turns that, like an index past the row's end,
    // into an empty string. A missing column therefore reads as blank names or as size 0 instead
    // of failing.
    return row.value(header.indexOf(column));
}

bool TargetBrowseTableModel::loadSelection()
{
    const std::unique_ptr<QSettings> settings = UtilsSingleInstance::openSettings();
    settings->beginGroup(kGroup);
    selectedVendor = settings->value("Vendor", kDefaultVendor).toString();
    const QString stored = settings->value("Target", kDefaultTarget).toString();
    // The boxes show the stored vendor's MCUs, so the filter must hold them too.
    setVendorFilter(getVendors().contains(selectedVendor) ? selectedVendor : kAllVendors);
    // Unlike applyTarget, this does not look the name up in the list first: the engine alone
    // decides about a stored MCU.
    const int status = engine->CreateTarget(stored);
    if (status != 0) {
        // No signal is emitted for this refusal; the caller learns of it from the result and
        // getRefusal(). The accepted pair is left alone, so the destructor does not overwrite the
        // stored MCU with the refused one.
        refusal = refusalText(stored, status);
        selectedTarget.clear();
        return false;
    }
    selectedTarget = stored;
    acceptedVendor = selectedVendor;
    acceptedTarget = selectedTarget;
    return true;
}

bool TargetBrowseTableModel::setTarget(QString name)
{
    return applyTarget(name, selectedVendor);
}

void TargetBrowseTableModel::setTargetByRow(int row)
{
    if (row < 0 || row >= filteredRows.size()) {
        qDebug("Index out of range");
        return;
    }
    // The row counts in filteredRows, so a sorted view must map its row back first. The vendor
    // kept with the MCU is the filter in force, which is "All" when no vendor is filtered.
    applyTarget(cell(filteredRows.at(row), kName), vendorFilter);
}

bool TargetBrowseTableModel::applyTarget(const QString &name, const QString &vendor)
{
    // Choosing the current MCU again stops here, before the engine would build its target anew.
    if (name == selectedTarget)
        return false;
    bool found = false;
    for (const QStringList &row : std::as_const(filteredRows)) {
        for (const QString &text : row)
            found = found || text.compare(name, Qt::CaseInsensitive) == 0;
    }
    if (!found)
        return false;

    // Set before the engine is called: pages hear of the new MCU during that call and may read the
    // selection from here.
    selectedVendor = vendor;
    selectedTarget = name;
    const int status = engine->CreateTarget(name);
    if (status == 0) {
        acceptedVendor = selectedVendor;
        acceptedTarget = selectedTarget;
        refusal.clear();
        return true;
    }
    // The engine has dropped its previous target with the refusal: the previous MCU is created
    // again, so the engine and every page agree on the MCU that is really there.
    refusal = refusalText(name, status);
    // With A accepted and B refused, the selection returns to A and its vendor. With nothing
    // accepted yet, the target becomes empty and the requested vendor stays.
    selectedVendor = acceptedTarget.isEmpty() ? vendor : acceptedVendor;
    selectedTarget = acceptedTarget;
    if (!acceptedTarget.isEmpty() && engine->CreateTarget(acceptedTarget) != 0)
        qWarning("The previous MCU %s could not be created again", qPrintable(acceptedTarget));
    // Emitted last, so a receiver that reads the selection already finds the restored MCU.
    emit signalTargetRefused(refusal);
    return false;
}

void TargetBrowseTableModel::refreshInstalledPacks()
{
    // The engine finds a pack by its file's base name anywhere under the packs folder.
    packsFolder = McuInfo::m_rootDir.isEmpty() ? McuInfo::defaultPacksDirectory()
                                               : McuInfo::m_rootDir;
    installedPacks.clear();
    QDirIterator it(packsFolder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        // baseName() stops at the first dot, so "abc.x.y" is stored as "ABC". isPackMissing raises
        // its name to upper case too, which makes the match ignore letter case.
        installedPacks.insert(it.fileInfo().baseName().toUpper());
    }
}

bool TargetBrowseTableModel::isPackMissing(const QString &mcuName) const
{
    // An empty name never counts as missing, so a row without a name is not greyed.
    return !mcuName.isEmpty() && !installedPacks.contains(mcuName.toUpper());
}

QString TargetBrowseTableModel::refusalText(const QString &name, int status) const
{
    QString text = name + QStringLiteral(": ") + engine->GetStatusMsg(status);
    if (isPackMissing(name)) {
        // Both texts go in with one arg() call, so a "%1" inside the folder's path is not taken
        // for a marker.
        text += QStringLiteral(" Its pack \"%1\" is not installed in %2.")
                        .arg(name, QDir::toNativeSeparators(packsFolder));
    }
    return text;
}

QStringList TargetBrowseTableModel::getVendors() const
{
    // "All" comes first, then each vendor once in the order of its first row. The full list is
    // read, so the current filter does not matter.
    QStringList vendors{kAllVendors};
    for (const QStringList &row : allRows) {
        const QString vendor = cell(row, kVendor);
        if (!vendors.contains(vendor))
            vendors.append(vendor);
    }
    return vendors;
}

QStringList TargetBrowseTableModel::getMcuNames(QString vendor) const
{
    QStringList names;
    for (const QStringList &row : allRows) {
        if (vendor == kAllVendors || cell(row, kVendor) == vendor)
            names.append(cell(row, kName));
    }
    return names;
}

// Rebuilds the rows from the full list, which also ends any earlier search. The signal follows
// endResetModel so that receivers measure the finished table. The selected vendor is not touched.
void TargetBrowseTableModel::setVendorFilter(QString vendor)
{
    beginResetModel();
    vendorFilter = vendor;
    applyVendorFilter();
    endResetModel();
    emit signalListUpdated();
}

// Replaces the shown rows without telling the views; the caller must wrap it in beginResetModel
// and endResetModel.
void TargetBrowseTableModel::applyVendorFilter()
{
    if (vendorFilter == kAllVendors) {
        filteredRows = allRows;
        return;
    }
    filteredRows.clear();
    for (const QStringList &row : std::as_const(allRows)) {
        if (cell(row, kVendor) == vendorFilter)
            filteredRows.append(row);
    }
}

// Starts from all rows, so a wider search brings back what a narrower one dropped. An empty name
// matches every MCU, and both limits are inclusive: flash 512 to 1024 keeps 512 and 1024 but drops
// 256. A size that is no number counts as 0.
void TargetBrowseTableModel::filterMcuList(QString name, uint ramMin, uint ramMax, uint flashMin,
                                           uint flashMax)
{
    beginResetModel();
    filteredRows.clear();
    for (const QStringList &row : std::as_const(allRows)) {
        if (vendorFilter != kAllVendors && !cell(row, kVendor).contains(vendorFilter))
            continue;
        if (!cell(row, kName).contains(name, Qt::CaseInsensitive))
            continue;
        const float ram = numberOf(cell(row, QStringLiteral("Ram Size")));
        const float flash = numberOf(cell(row, QStringLiteral("Flash Size")));
        if (ram < float(ramMin) || ram > float(ramMax) || flash < float(flashMin)
            || flash > float(flashMax))
            continue;
        filteredRows.append(row);
    }
    endResetModel();
}

// Looks only at the shown rows, so the result depends on the last filter or search. Without rows,
// or for an unknown column, it is 0.
float TargetBrowseTableModel::getMaxValue(QString column) const
{
    float largest = 0.0f;
    for (const QStringList &row : filteredRows)
        largest = qMax(largest, numberOf(cell(row, column)));
    return largest;
}

// The row is in this model's own order, before any sorting by a proxy; -1 means the filter hides
// the selected MCU.
int TargetBrowseTableModel::getSelectedTargetRow() const
{
    for (int i = 0; i < filteredRows.size(); ++i) {
        if (cell(filteredRows.at(i), kName) == selectedTarget)
            return i;
    }
    return -1;
}

bool TargetBrowseTableModel::containsMcuName(QString text) const
{
    for (const QStringList &row : filteredRows) {
        for (const QString &value : row) {
            if (value.compare(text, Qt::CaseInsensitive) == 0)
                return true;
        }
    }
    return false;
}

// Looks in the name column only, while containsMcuName compares whole cells of every column. An
// empty text is part of any name, so it gives true as soon as one row is shown.
bool TargetBrowseTableModel::containsMcuNamePart(QString text) const
{
    for (const QStringList &row : filteredRows) {
        if (cell(row, kName).contains(text, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

void TargetBrowseTableModel::setFontMetrics(QFont font)
{
    fontMetrics = std::make_unique<QFontMetrics>(font);
}

int TargetBrowseTableModel::rowCount(const QModelIndex &parent) const
{
    // A table has no child rows, so a valid parent, which is one of its cells, must report 0.
    return parent.isValid() ? 0 : int(filteredRows.size());
}

int TargetBrowseTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(header.size());
}

QVariant TargetBrowseTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= filteredRows.size())
        return QVariant();
    const QString text = filteredRows.at(index.row()).value(index.column());
    const bool noPack = isPackMissing(cell(filteredRows.at(index.row()), kName));
    switch (role) {
    case Qt::DisplayRole:
        return text;
    case Qt::AccessibleTextRole:
        // A screen reader that comes to a row's first cell reads the whole MCU.
        return index.column() == 0 ? rowText(index.row()) : QVariant();
    case Qt::ToolTipRole:
        // The engine would refuse such an MCU: the row says so before it is chosen.
        return noPack ? QStringLiteral("Pack not installed: the MCU cannot be selected")
                      : QVariant();
    case Qt::ForegroundRole:
        return noPack ? QVariant(QColor(Qt::gray)) : QVariant();

    case Qt::TextAlignmentRole:
        return int(Qt::AlignCenter);
    case Qt::SizeHintRole:
        // Without font metrics no size is given, and the view's delegate measures the text itself.
        if (!fontMetrics)
            return QVariant();
        // The second column gets 15 pixels more than its text: 80 becomes 95 there and stays 80
        // elsewhere.
        return QSize(fontMetrics->horizontalAdvance(text) + (index.column() == 1 ? 15 : 0),
                     fontMetrics->height());
    default:
        return QVariant();
    }
}

// The row must exist, as data() has checked before it calls this. Titles come from headerData, so
// a size is read with its unit, as in "Flash Size (KB): 1024".
QString TargetBrowseTableModel::rowText(int row) const
{
    QStringList cells;
    for (int column = 0; column < columnCount(); ++column)
        cells << QStringLiteral("%1: %2").arg(
                headerData(column, Qt::Horizontal, Qt::DisplayRole).toString(),
                filteredRows.at(row).value(column));
    return cells.join(QStringLiteral(", "));
}

QVariant TargetBrowseTableModel::headerData(int section, Qt::Orientation orientation,
                                            int role) const
{
    if (role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (orientation == Qt::Vertical)
        return section + 1;
    // The size columns name their unit; the list's own column names stay the keys the rows are
    // read by.
    const QString name = header.value(section);
    // Only the displayed title gets the unit; adding it to the header list itself would break the
    // lookups in cell().
    if (name == QLatin1String("Flash Size") || name == QLatin1String("Ram Size"))
        return name + QStringLiteral(" (KB)");
    return name;
}

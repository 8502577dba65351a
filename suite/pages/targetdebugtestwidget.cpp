#include "targetdebugtestwidget.h"

#include "advancedbreakpointswidget.h"
#include "halvaneinterface.h"
#include "halvanetypes.h"
#include "suiteenginelink.h"
#include "targetdescriptor.h"
#include "targetoptionsconnection.h"
#include "utilslogger.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QToolButton>
#include <QVBoxLayout>

#include <iterator>
#include <vector>

namespace {

const QString kProgrammingType = QStringLiteral("Programming Type");
constexpr int kDebugMode = 2;
// Room around a register value for the field's frame and padding, on each side.
constexpr int kValueFieldPadding = 12;

const char *const kDebugControls[] = {
        "toolButton_run",      "toolButton_halt",      "toolButton_step",
        "toolButton_bp_set",   "toolButton_browse",    "toolButton_readId",
        "toolButton_bp_clear", "toolButton_read_mem",  "toolButton_read_core",
        "toolButton_write_mem", "toolButton_disconnect", "toolButton_bp_advanced",
};

// The record handed to the register read with register 0; the engine fills what it has.
struct CoreRegisterBlock
{
    uint32_t pc = 0;
    uint16_t wreg = 0;
    uint16_t status = 0;
    uint16_t fsr0 = 0;
    uint16_t icdcon0 = 0;
};

// The register fields of a family: label and field names and the shown register name.
struct RegisterField
{
    const char *label;
    const char *field;
    const char *text;
    bool readOnly;
};

// The block read with register 0 (see CoreRegisterBlock), in its field order.
const RegisterField kBlockRegisters[] = {
        {"label_pc_title", "lineEdit_pc", "PC", true},
        {"label_wreg_title", "lineEdit_wreg", "WREG", true},
        {"label_status_title", "lineEdit_status", "STATUS", true},
        {"label_fsr0_title", "lineEdit_fsr0", "FSR0", true},
        {"label_icdcon0_title", "lineEdit_icdcon0", "ICDCON0", false},
};

// An ARM core's registers in the order of their register numbers 0 to 16, as the whole-set
// read answers them.
const RegisterField kArmRegisters[] = {
        {"label_r0_title", "lineEdit_r0", "R0", true},
        {"label_r1_title", "lineEdit_r1", "R1", true},
        {"label_r2_title", "lineEdit_r2", "R2", true},
        {"label_r3_title", "lineEdit_r3", "R3", true},
        {"label_r4_title", "lineEdit_r4", "R4", true},
        {"label_r5_title", "lineEdit_r5", "R5", true},
        {"label_r6_title", "lineEdit_r6", "R6", true},
        {"label_r7_title", "lineEdit_r7", "R7", true},
        {"label_r8_title", "lineEdit_r8", "R8", true},
        {"label_r9_title", "lineEdit_r9", "R9", true},
        {"label_r10_title", "lineEdit_r10", "R10", true},
        {"label_r11_title", "lineEdit_r11", "R11", true},
        {"label_r12_title", "lineEdit_r12", "R12", true},
        {"label_sp_title", "lineEdit_sp", "SP", true},
        {"label_lr_title", "lineEdit_lr", "LR", true},
        {"label_pc_title", "lineEdit_pc", "PC", true},
        {"label_xpsr_title", "lineEdit_xpsr", "xPSR", true},
};

// Name and field pairs side by side in one row of the register frame.
constexpr int kRegisterPairsPerRow = 3;

QToolButton *button(const char *name, const QString &text, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setText(text);
    return b;
}

QLineEdit *field(const char *name, const QString &placeholder, QWidget *parent,
                 bool readOnly = false)
{
    auto *f = new QLineEdit(parent);
    f->setObjectName(QLatin1String(name));
    f->setPlaceholderText(placeholder);
    f->setReadOnly(readOnly);
    return f;
}

QFrame *gridFrame(const char *name, QWidget *parent, QGridLayout **grid)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(QLatin1String(name));
    *grid = new QGridLayout(frame);
    return frame;
}

QString hexText(const QLineEdit *field)
{
    return field->text().trimmed();
}

} // namespace

TargetDebugTestWidget::TargetDebugTestWidget(QWidget *parent)
    : QWidget(parent)
{
    buildForm();
    QMetaObject::connectSlotsByName(this);
    setObjectName(QStringLiteral("Debug"));
    engine = SuiteEngineLink::acquire();
    frame_load_exec->hide();
    const QStringList kinds{tr("RAM"), tr("EEPROM"), tr("FLASH"), tr("RAM DBG")};
    comboBox_readMemory->addItems(kinds);
    comboBox_writeMemory->addItems(kinds);
    disableDebugControls();
    breakpointDialog = new AdvancedBreakpointsWidget(this);
    breakpointDialog->hide();
    savedProgrammingType = programmingType();
    showRegisterFieldsOf(engine ? engine->GetArchitecture() : UNKNOWN_ARCHITECTURE);
    // The register fields follow the family of the selected MCU.
    if (auto *engineObject = dynamic_cast<QObject *>(engine))
        connect(engineObject, SIGNAL(SignalMcuChanged(QString, QString)), this,
                SLOT(slotMcuChanged(QString, QString)));
}

TargetDebugTestWidget::~TargetDebugTestWidget() = default;

void TargetDebugTestWidget::buildForm()
{
    setWindowTitle(tr("Form"));
    auto *outer = new QVBoxLayout(this);
    auto *main = new QFrame(this);
    main->setObjectName(QStringLiteral("frame_main"));
    main->setProperty("frame-border-color", QStringLiteral("gray_level41"));
    main->setProperty("background-color", QStringLiteral("gray_level11"));
    outer->addWidget(main);
    auto *body = new QVBoxLayout(main);

    // The executive loader is a placeholder: it has no function and stays hidden.
    frame_load_exec = new QFrame(main);
    frame_load_exec->setObjectName(QStringLiteral("frame_load_exec"));
    frame_load_exec->setToolTip(tr("Placeholder to load debug executive"));
    frame_load_exec->setEnabled(false);
    auto *exec = new QHBoxLayout(frame_load_exec);
    auto *sourceTitle = new QLabel(tr("Executive:"), frame_load_exec);
    sourceTitle->setObjectName(QStringLiteral("label_sourceTitle"));
    sourceTitle->setProperty("title", true);
    sourceTitle->setEnabled(false);
    QLineEdit *source = field("lineEdit_source", tr("Click on browse button to load file"),
                              frame_load_exec, true);
    source->setEnabled(false);
    source->setFixedHeight(25);
    source->setProperty("border-top-right-radius", false);
    source->setProperty("border-bottom-right-radius", false);
    source->setProperty("border-hover-disable", true);
    QToolButton *browse = button("toolButton_browse", QString(), frame_load_exec);
    browse->setToolTip(tr("Browse source (Ctrl+O)"));
    browse->setFixedHeight(25);
    browse->setStyleSheet(QStringLiteral(
            "QToolButton { image: url(:/images/source_file_light.svg); }"
            "QToolButton:hover { image: url(:/images/source_file_blue.svg); }"));
    browse->setProperty("border-top-left-radius", false);
    browse->setProperty("border-bottom-left-radius", false);
    exec->addWidget(sourceTitle);
    exec->addWidget(source);
    exec->addWidget(browse);
    body->addWidget(frame_load_exec);

    QGridLayout *grid = nullptr;
    body->addWidget(gridFrame("debug_flow_frame", main, &grid));
    QWidget *flow = grid->parentWidget();
    grid->addWidget(button("toolButton_connect", tr("CONNECT"), flow), 0, 0);
    grid->addWidget(button("toolButton_halt", tr("HALT"), flow), 0, 1);
    grid->addWidget(button("toolButton_disconnect", tr("DISCONNECT"), flow), 0, 2);
    grid->addWidget(button("toolButton_readId", tr("READ DEBUG ID"), flow), 1, 0);
    grid->addWidget(button("toolButton_run", tr("RUN"), flow), 1, 1);
    grid->addWidget(button("toolButton_step", tr("STEP"), flow), 1, 2);

    body->addWidget(gridFrame("memory_frame", main, &grid));
    QWidget *memory = grid->parentWidget();
    comboBox_readMemory = new QComboBox(memory);
    comboBox_readMemory->setObjectName(QStringLiteral("comboBox_readMemory"));
    comboBox_writeMemory = new QComboBox(memory);
    comboBox_writeMemory->setObjectName(QStringLiteral("comboBox_writeMemory"));
    grid->addWidget(button("toolButton_read_mem", tr("READ MEMORY"), memory), 0, 0);
    grid->addWidget(field("lineEdit_read_address", tr("Start Address"), memory), 0, 1);
    grid->addWidget(field("lineEdit_read_size", tr("Number of bytes"), memory), 0, 2);
    grid->addWidget(comboBox_readMemory, 0, 3);
    grid->addWidget(button("toolButton_write_mem", tr("WRITE MEMORY"), memory), 1, 0);
    grid->addWidget(field("lineEdit_write_address", tr("Start Address"), memory), 1, 1);
    grid->addWidget(field("lineEdit_write_value", tr("Value to write"), memory), 1, 2);
    grid->addWidget(comboBox_writeMemory, 1, 3);
    grid->addWidget(button("toolButton_read_core", tr("READ CORE REG"), memory), 2, 0);
    grid->addWidget(field("lineEdit_pc_temp", tr("PC"), memory, true), 2, 1);
    grid->addWidget(button("toolButton_bp_set", tr("SET BP"), memory), 3, 0);
    grid->addWidget(field("lineEdit_bp_address_set", tr("BP Address"), memory), 3, 1);
    grid->addWidget(button("toolButton_bp_clear", tr("CLEAR BP"), memory), 4, 0);
    grid->addWidget(field("lineEdit_bp_address_clear", tr("BP Address"), memory), 4, 1);
    grid->addWidget(button("toolButton_bp_advanced", tr("BP OPTIONS"), memory), 5, 0);

    body->addWidget(gridFrame("frame_core_reg", main, &grid));
    registerGrid = grid;

    logger = new UtilsLogger(main);
    logger->setObjectName(QStringLiteral("logger"));
    logger->setLineAnimationDuration(400);
    logger->setMaxNumberOfLines(1000);
    body->addWidget(logger, 1);
}

QList<QToolButton *> TargetDebugTestWidget::debugControls() const
{
    QList<QToolButton *> controls;
    for (const char *name : kDebugControls)
        controls << findChild<QToolButton *>(QLatin1String(name));
    return controls;
}

void TargetDebugTestWidget::disableDebugControls()
{
    for (QToolButton *control : debugControls())
        control->setEnabled(false);
}

QString TargetDebugTestWidget::programmingType() const
{
    const QSharedPointer<TargetDescriptor> descriptor
            = engine ? engine->GetTargetDescriptor() : QSharedPointer<TargetDescriptor>();
    TargetOptionsConnection *options = descriptor ? descriptor->getConnectionOptions() : nullptr;
    return options ? options->getStringValue(kProgrammingType) : QString();
}

void TargetDebugTestWidget::setProgrammingType(const QString &value)
{
    const QSharedPointer<TargetDescriptor> descriptor
            = engine ? engine->GetTargetDescriptor() : QSharedPointer<TargetDescriptor>();
    if (TargetOptionsConnection *options = descriptor ? descriptor->getConnectionOptions() : nullptr)
        options->setValue(kProgrammingType, value);
}

void TargetDebugTestWidget::log(const QString &text, bool error)
{
    logger->addMessage(text, error ? LOGGER_ERROR : LOGGER_DEFAULT);
}

void TargetDebugTestWidget::hideEvent(QHideEvent *event)
{
    // A page out of sight keeps nothing claimed: the target and the debug link are let go, the
    // link also when the target would not let go.
    if (connected) {
        disconnectAll();
        if (connected)
            engine->DisconnectDevice();
        disableDebugControls();
    }
    setProgrammingType(savedProgrammingType);
    connected = false;
    QWidget::hideEvent(event);
}

void TargetDebugTestWidget::on_toolButton_connect_clicked()
{
    if (connected) {
        log(tr("Already connected"));
        return;
    }
    if (!engine || engine->ConnectDevice(OPERATION_DEBUG_LINK) != 0) {
        log(tr("Connection failed!"), true);
        return;
    }
    savedProgrammingType = programmingType();
    setProgrammingType(QStringLiteral("Debug"));
    if (engine->ConnectToTarget(kDebugMode) != 0) {
        // The link opened for this connect is closed again: nothing stays claimed.
        engine->DisconnectDevice();
        setProgrammingType(savedProgrammingType);
        log(tr("Connection failed!"), true);
        return;
    }
    log(tr("Connected"));
    connected = true;
    for (QToolButton *control : debugControls())
        control->setEnabled(true);
}

void TargetDebugTestWidget::disconnectAll()
{
    int status = engine->DisconnectFromTarget();
    if (status == 0)
        status = engine->DisconnectDevice();
    if (status == 0) {
        log(tr("Disconnected"));
        connected = false;
        disableDebugControls();
    } else {
        log(tr("Disconnect failed!"), true);
    }
    setProgrammingType(savedProgrammingType);
}

void TargetDebugTestWidget::on_toolButton_disconnect_clicked()
{
    if (!connected) {
        log(tr("Not connected"));
        return;
    }
    disconnectAll();
}

void TargetDebugTestWidget::on_toolButton_readId_clicked()
{
    uint16_t id = 0;
    if (engine->GetDebugId(&id) != 0) {
        log(tr("Read debug ID failed!"), true);
        return;
    }
    log(tr("Major debug ID is ") + QString::number(id >> 8) + tr(", minor ID is ")
        + QString::number(id & 0xFF));
}

void TargetDebugTestWidget::on_toolButton_run_clicked()
{
    engine->RunTarget();
}

void TargetDebugTestWidget::on_toolButton_step_clicked()
{
    engine->StepTarget(1);
}

void TargetDebugTestWidget::on_toolButton_halt_clicked()
{
    engine->HaltTarget();
}

void TargetDebugTestWidget::on_toolButton_read_core_clicked()
{
    QList<uint32_t> values;
    int status = 0;
    if (armRegisters) {
        status = engine->ReadAllCoreRegisters(values);
    } else {
        CoreRegisterBlock block;
        status = engine->ReadCoreRegister(0, &block.pc);
        values = {block.pc, block.wreg, block.status, block.fsr0, block.icdcon0};
    }
    for (int i = 0; i < registerFields.size(); ++i) {
        registerFields[i]->setText(status == 0 && i < values.size()
                                           ? QStringLiteral("0x") + QString::number(values[i], 16)
                                           : QString());
    }
    if (status != 0)
        log(tr("Read core registers failed!"), true);
}

void TargetDebugTestWidget::showRegisterFieldsOf(int architecture)
{
    const bool arm = architecture == ARM;
    if (arm == armRegisters && !registerFields.isEmpty())
        return;
    armRegisters = arm;
    QWidget *core = registerGrid->parentWidget();
    while (QLayoutItem *item = registerGrid->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    registerFields.clear();
    // Few registers stand in one row, each name above its field; many stand in pairs of name
    // and field, a few pairs to a row, so the page keeps room for its log.
    const auto place = [&](const RegisterField *first, const RegisterField *last, bool paired) {
        int index = 0;
        for (const RegisterField *r = first; r != last; ++r, ++index) {
            auto *label = new QLabel(tr(r->text), core);
            label->setObjectName(QLatin1String(r->label));
            QLineEdit *value = field(r->field, tr(r->text), core, r->readOnly);
            // A whole 32-bit value ("0x" and eight digits) shows without being cut.
            value->setMinimumWidth(
                    value->fontMetrics().horizontalAdvance(QStringLiteral("0x00000000"))
                    + 2 * kValueFieldPadding);
            if (paired) {
                const int row = index / kRegisterPairsPerRow;
                const int column = 2 * (index % kRegisterPairsPerRow);
                registerGrid->addWidget(label, row, column);
                registerGrid->addWidget(value, row, column + 1);
            } else {
                registerGrid->addWidget(label, 0, index);
                registerGrid->addWidget(value, 1, index);
            }
            registerFields << value;
        }
    };
    if (arm)
        place(std::begin(kArmRegisters), std::end(kArmRegisters), true);
    else
        place(std::begin(kBlockRegisters), std::end(kBlockRegisters), false);
}

void TargetDebugTestWidget::slotMcuChanged(QString, QString)
{
    showRegisterFieldsOf(engine->GetArchitecture());
}

void TargetDebugTestWidget::on_toolButton_read_mem_clicked()
{
    const uint32_t address
            = findChild<QLineEdit *>(QStringLiteral("lineEdit_read_address"))->text().toUInt(nullptr, 16);
    const quint64 count
            = findChild<QLineEdit *>(QStringLiteral("lineEdit_read_size"))->text().toULongLong();
    if (count > kMaxReadBytes) {
        log(tr("Read Failed!") + QLatin1Char('\n')
                    + tr("At most %1 bytes are read at once.").arg(kMaxReadBytes),
            true);
        return;
    }
    std::vector<uint8_t> buffer(size_t(count), 0);
    if (engine->ReadMemory(address, buffer.data(), uint32_t(count), uint8_t(readMemoryKind)) != 0) {
        log(tr("Read Failed!"), true);
        return;
    }
    QString text = tr("Read ") + QString::number(count) + tr(" bytes at (")
            + QString::number(address, 16).toUpper() + QStringLiteral(") :\n");
    for (size_t i = 0; i < buffer.size(); ++i) {
        text += QStringLiteral("0x") + QString::number(buffer[i], 16).toUpper() + QLatin1Char(' ');
        if ((i + 1) % 10 == 0)
            text += QLatin1Char('\n');
    }
    log(text);
}

void TargetDebugTestWidget::on_toolButton_write_mem_clicked()
{
    const QString value = findChild<QLineEdit *>(QStringLiteral("lineEdit_write_value"))->text();
    if (value.isEmpty()) {
        log(QString());
        return;
    }
    // Only the bytes the user typed reach the target: a part that is no byte, or an address
    // that is no number, refuses the whole write. An empty part is a zero byte.
    const QString addressText = hexText(findChild<QLineEdit *>(QStringLiteral("lineEdit_write_address")));
    bool ok = false;
    const uint32_t address = addressText.toUInt(&ok, 16);
    if (!ok) {
        log(tr("Write Failed!") + QLatin1Char('\n')
                    + tr("The start address \"%1\" is not a hexadecimal number.").arg(addressText),
            true);
        return;
    }
    static const QRegularExpression byteText(QStringLiteral("^(0[xX])?[0-9A-Fa-f]{1,2}$"));
    QByteArray bytes;
    for (const QString &part : value.split(QLatin1Char(','))) {
        const QString digits = part.trimmed();
        const uint byte = digits.toUInt(&ok, 16);
        if (!digits.isEmpty() && !byteText.match(digits).hasMatch()) {
            log(tr("Write Failed!") + QLatin1Char('\n')
                        + tr("\"%1\" is not a byte: give at most two hexadecimal digits.").arg(part),
                true);
            return;
        }
        bytes.append(char(digits.isEmpty() ? 0 : byte));
    }
    const int status = engine->WriteMemory(address, reinterpret_cast<const uint8_t *>(bytes.constData()),
                                           uint32_t(bytes.size()), uint8_t(writeMemoryKind));
    if (status == 0)
        log(tr("Write OK!"));
    else
        log(tr("Write Failed!"), true);
}

void TargetDebugTestWidget::on_toolButton_bp_set_clicked()
{
    const uint32_t address = findChild<QLineEdit *>(QStringLiteral("lineEdit_bp_address_set"))
                                     ->text()
                                     .toUInt(nullptr, 16);
    const int status = engine->SetBreakpoint(address, breakpointDialog->getDataValue(),
                                             breakpointDialog->getPassCount(),
                                             uint8_t(breakpointDialog->getBreakpointType()));
    if (status == 0)
        log(tr("Setting BP OK!"));
    else
        log(tr("Setting BP Failed!"), true);
}

void TargetDebugTestWidget::on_toolButton_bp_clear_clicked()
{
    const QString text = findChild<QLineEdit *>(QStringLiteral("lineEdit_bp_address_clear"))->text();
    const int status = text.isEmpty()
            ? engine->ClearAllBreakpoints()
            : engine->ClearBreakpoint(text.toUInt(nullptr, 16),
                                      uint8_t(breakpointDialog->getBreakpointType()));
    if (status == 0)
        log(tr("Clearing BP OK!"));
    else
        log(tr("Clearing BP Failed!"), true);
}

void TargetDebugTestWidget::on_toolButton_bp_advanced_clicked()
{
    breakpointDialog->show();
}

void TargetDebugTestWidget::on_comboBox_readMemory_currentIndexChanged(int index)
{
    readMemoryKind = index;
}

void TargetDebugTestWidget::on_comboBox_writeMemory_currentIndexChanged(int index)
{
    writeMemoryKind = index;
}

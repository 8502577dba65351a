#include "targetdebugtestwidget.h"

#include "advancedbreakpointswidget.h"
#include "halvaneinterface.h"
#include "halvanetypes.h"
#include "suiteenginelink.h"
#include "targetdescriptor.h"
#include "targetoptionsconnection.h"
#include "themedicon.h"
#include "utilslogger.h"

#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFrame>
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

// One register field: the key its label and field are named after ("label_<key>_title",
// "lineEdit_<key>"), the register's name as shown, and the index of its value in the engine's
// answer.
struct RegisterField
{
    const char *key;
    const char *text;
    int index;
    bool readOnly = true;
};

// The block read with register 0 (see CoreRegisterBlock), in its field order.
const RegisterField kBlockRegisters[] = {
        {"pc", "PC", 0},
        {"wreg", "WREG", 1},
        {"status", "STATUS", 2},
        {"fsr0", "FSR0", 3},
        {"icdcon0", "ICDCON0", 4, false},
};

// An ARM core's registers in the order of their register numbers 0 to 16, as the whole-set
// read answers them.
const RegisterField kArmRegisters[] = {
        {"r0", "R0", 0},      {"r1", "R1", 1},  {"r2", "R2", 2},    {"r3", "R3", 3},
        {"r4", "R4", 4},      {"r5", "R5", 5},  {"r6", "R6", 6},    {"r7", "R7", 7},
        {"r8", "R8", 8},      {"r9", "R9", 9},  {"r10", "R10", 10}, {"r11", "R11", 11},
        {"r12", "R12", 12},   {"sp", "SP", 13}, {"lr", "LR", 14},   {"pc", "PC", 15},
        {"xpsr", "xPSR", 16},
};

// A dsPIC or PIC24 core's whole-set read answers its register description's numbering: PC 0,
// then the working registers the debug executive saves, SPLIM, TBLPAG and SR.
const RegisterField kDsPicRegisters[] = {
        {"pc", "PC", 0},       {"w0", "W0", 1},          {"w1", "W1", 2},   {"w2", "W2", 3},
        {"w3", "W3", 4},       {"w4", "W4", 5},          {"w5", "W5", 6},   {"w12", "W12", 7},
        {"w13", "W13", 8},     {"w15", "W15", 9},        {"splim", "SPLIM", 10},
        {"tblpag", "TBLPAG", 11}, {"sr", "SR", 12},
};

// A RISC-V hart's whole-set read answers x0 to x31 and then the pc; the registers carry their
// calling-convention names.
const RegisterField kRiscvRegisters[] = {
        {"zero", "zero", 0}, {"ra", "ra", 1},  {"sp", "sp", 2},    {"gp", "gp", 3},
        {"tp", "tp", 4},     {"t0", "t0", 5},  {"t1", "t1", 6},    {"t2", "t2", 7},
        {"s0", "s0", 8},     {"s1", "s1", 9},  {"a0", "a0", 10},   {"a1", "a1", 11},
        {"a2", "a2", 12},    {"a3", "a3", 13}, {"a4", "a4", 14},   {"a5", "a5", 15},
        {"a6", "a6", 16},    {"a7", "a7", 17}, {"s2", "s2", 18},   {"s3", "s3", 19},
        {"s4", "s4", 20},    {"s5", "s5", 21}, {"s6", "s6", 22},   {"s7", "s7", 23},
        {"s8", "s8", 24},    {"s9", "s9", 25}, {"s10", "s10", 26}, {"s11", "s11", 27},
        {"t3", "t3", 28},    {"t4", "t4", 29}, {"t5", "t5", 30},   {"t6", "t6", 31},
        {"pc", "pc", 32},
};

// An AVR core's whole-set read answers its register description's numbering: PC 0, SP 1,
// SREG 2, then R0 to R31 from 3 on.
const RegisterField kAvrRegisters[] = {
        {"r0", "R0", 3},     {"r1", "R1", 4},    {"r2", "R2", 5},    {"r3", "R3", 6},
        {"r4", "R4", 7},     {"r5", "R5", 8},    {"r6", "R6", 9},    {"r7", "R7", 10},
        {"r8", "R8", 11},    {"r9", "R9", 12},   {"r10", "R10", 13}, {"r11", "R11", 14},
        {"r12", "R12", 15},  {"r13", "R13", 16}, {"r14", "R14", 17}, {"r15", "R15", 18},
        {"r16", "R16", 19},  {"r17", "R17", 20}, {"r18", "R18", 21}, {"r19", "R19", 22},
        {"r20", "R20", 23},  {"r21", "R21", 24}, {"r22", "R22", 25}, {"r23", "R23", 26},
        {"r24", "R24", 27},  {"r25", "R25", 28}, {"r26", "R26", 29}, {"r27", "R27", 30},
        {"r28", "R28", 31},  {"r29", "R29", 32}, {"r30", "R30", 33}, {"r31", "R31", 34},
        {"sreg", "SREG", 2}, {"sp", "SP", 1},    {"pc", "PC", 0},
};

// A PIC32's whole-set read answers the context saved on entry to debug mode: r0 to r31 (shown
// with their MIPS names), Status 32, LO 33, HI 34, the CP0 words with Cause at 42, and DEPC,
// where the core resumes, at 52.
const RegisterField kPic32Registers[] = {
        {"zero", "zero", 0},      {"at", "at", 1},  {"v0", "v0", 2},  {"v1", "v1", 3},
        {"a0", "a0", 4},          {"a1", "a1", 5},  {"a2", "a2", 6},  {"a3", "a3", 7},
        {"t0", "t0", 8},          {"t1", "t1", 9},  {"t2", "t2", 10}, {"t3", "t3", 11},
        {"t4", "t4", 12},         {"t5", "t5", 13}, {"t6", "t6", 14}, {"t7", "t7", 15},
        {"s0", "s0", 16},         {"s1", "s1", 17}, {"s2", "s2", 18}, {"s3", "s3", 19},
        {"s4", "s4", 20},         {"s5", "s5", 21}, {"s6", "s6", 22}, {"s7", "s7", 23},
        {"t8", "t8", 24},         {"t9", "t9", 25}, {"k0", "k0", 26}, {"k1", "k1", 27},
        {"gp", "gp", 28},         {"sp", "sp", 29}, {"s8", "s8", 30}, {"ra", "ra", 31},
        {"status", "Status", 32}, {"lo", "LO", 33}, {"hi", "HI", 34}, {"cause", "Cause", 42},
        {"pc", "PC", 52},
};

// Name and field pairs side by side in one row of the register frame.
constexpr int kRegisterPairsPerRow = 3;
// Rows of pairs in sight at once; a longer set scrolls, so the page keeps room for its log.
constexpr int kVisibleRegisterRows = 6;

// A button never narrower than its text.
QToolButton *button(const char *name, const QString &text, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setText(text);
    b->setSizePolicy(QSizePolicy::Minimum, b->sizePolicy().verticalPolicy());
    return b;
}

// A field that a layout never makes narrower than its placeholder, in the font the theme gives it.
class PlaceholderField : public QLineEdit
{
public:
    using QLineEdit::QLineEdit;

    QSize minimumSizeHint() const override
    {
        const QSize least = QLineEdit::minimumSizeHint();
        if (placeholderText().isEmpty())
            return least;
        QStyleOptionFrame option;
        initStyleOption(&option);
        const QMargins margins = textMargins();
        // The line edit keeps a margin of 2 pixels on each side of its text.
        const QSize text(fontMetrics().horizontalAdvance(placeholderText()) + 2 * 2
                                 + margins.left() + margins.right(),
                         least.height());
        const QSize whole = style()->sizeFromContents(QStyle::CT_LineEdit, &option, text, this);
        return QSize(qMax(least.width(), whole.width()), least.height());
    }
};

QLineEdit *field(const char *name, const QString &placeholder, QWidget *parent,
                 bool readOnly = false)
{
    auto *f = new PlaceholderField(parent);
    f->setObjectName(QLatin1String(name));
    f->setPlaceholderText(placeholder);
    f->setReadOnly(readOnly);
    return f;
}

// The page's grids line up with its log at the page's own margin.
void withoutSideMargins(QGridLayout *grid)
{
    const QMargins around = grid->contentsMargins();
    grid->setContentsMargins(0, around.top(), 0, around.bottom());
}

QFrame *gridFrame(const char *name, QWidget *parent, QGridLayout **grid)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(QLatin1String(name));
    *grid = new QGridLayout(frame);
    withoutSideMargins(*grid);
    return frame;
}

QString hexText(const QLineEdit *field)
{
    return field->text().trimmed();
}

// A typed address with or without its "0x".
uint32_t hexAddress(const QLineEdit *field)
{
    QString text = hexText(field);
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        text.remove(0, 2);
    return text.toUInt(nullptr, 16);
}

// "0x" and the value's hexadecimal digits in upper case, zero-padded to `digits`.
QString hexPadded(uint value, int digits)
{
    return QStringLiteral("0x")
            + QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper();
}

} // namespace

struct TargetDebugTestWidget::RegisterSet
{
    const RegisterField *first;
    const RegisterField *last;
    // One whole-set read gives the values; else the block read with register 0.
    bool wholeSetRead;
};

const TargetDebugTestWidget::RegisterSet &TargetDebugTestWidget::registerSetOf(int architecture)
{
    static const RegisterSet block{std::begin(kBlockRegisters), std::end(kBlockRegisters), false};
    static const RegisterSet arm{std::begin(kArmRegisters), std::end(kArmRegisters), true};
    static const RegisterSet dspic{std::begin(kDsPicRegisters), std::end(kDsPicRegisters), true};
    static const RegisterSet riscv{std::begin(kRiscvRegisters), std::end(kRiscvRegisters), true};
    static const RegisterSet avr{std::begin(kAvrRegisters), std::end(kAvrRegisters), true};
    static const RegisterSet pic32{std::begin(kPic32Registers), std::end(kPic32Registers), true};
    switch (architecture) {
    case ARM:
        return arm;
    case dsPIC:
        return dspic;
    case RISCV:
        return riscv;
    case AVR:
        return avr;
    case PIC32:
        return pic32;
    default:
        return block;
    }
}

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
    ThemedIcon::apply(browse, QStringLiteral(":/images/source_file_light.svg"),
                      QStringLiteral(":/images/source_file_blue.svg"));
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
    // The widest row (a button, two fields and a combo box) needs the page's whole width, its
    // controls a little closer than elsewhere.
    grid->setHorizontalSpacing(4);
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

    // The register grid scrolls inside its frame when a family has more rows than fit.
    auto *core = new QFrame(main);
    core->setObjectName(QStringLiteral("frame_core_reg"));
    auto *coreLayout = new QVBoxLayout(core);
    coreLayout->setContentsMargins(0, 0, 0, 0);
    registerScroll = new QScrollArea(core);
    registerScroll->setObjectName(QStringLiteral("scrollArea_core_reg"));
    registerScroll->setFrameShape(QFrame::NoFrame);
    registerScroll->setWidgetResizable(true);
    registerScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *registers = new QWidget;
    registers->setObjectName(QStringLiteral("widget_core_reg"));
    registerGrid = new QGridLayout(registers);
    withoutSideMargins(registerGrid);
    registerScroll->setWidget(registers);
    registers->installEventFilter(this);
    coreLayout->addWidget(registerScroll);
    body->addWidget(core);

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
    if (shownRegisters->wholeSetRead) {
        status = engine->ReadAllCoreRegisters(values);
    } else {
        CoreRegisterBlock block;
        status = engine->ReadCoreRegister(0, &block.pc);
        values = {block.pc, block.wreg, block.status, block.fsr0, block.icdcon0};
    }
    for (int i = 0; i < registerFields.size(); ++i) {
        const int index = shownRegisters->first[i].index;
        const bool known = status == 0 && index < values.size();
        registerFields[i]->setText(known ? QStringLiteral("0x") + QString::number(values[index], 16)
                                         : QString());
    }
    if (status != 0)
        log(tr("Read core registers failed!"), true);
}

void TargetDebugTestWidget::showRegisterFieldsOf(int architecture)
{
    const RegisterSet &set = registerSetOf(architecture);
    if (&set == shownRegisters)
        return;
    shownRegisters = &set;
    QWidget *core = registerGrid->parentWidget();
    while (QLayoutItem *item = registerGrid->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    registerFields.clear();
    // The few registers of the block stand in one row, each name above its field; a whole set
    // stands in pairs of name and field, a few pairs to a row.
    const bool paired = set.wholeSetRead;
    int position = 0;
    for (const RegisterField *r = set.first; r != set.last; ++r, ++position) {
        auto *label = new QLabel(tr(r->text), core);
        label->setObjectName(QStringLiteral("label_%1_title").arg(QLatin1String(r->key)));
        const QByteArray name = "lineEdit_" + QByteArray(r->key);
        QLineEdit *value = field(name.constData(), tr(r->text), core, r->readOnly);
        // A whole 32-bit value ("0x" and eight digits) shows without being cut.
        value->setMinimumWidth(value->fontMetrics().horizontalAdvance(QStringLiteral("0x00000000"))
                               + 2 * kValueFieldPadding);
        if (paired) {
            const int row = position / kRegisterPairsPerRow;
            const int column = 2 * (position % kRegisterPairsPerRow);
            registerGrid->addWidget(label, row, column);
            registerGrid->addWidget(value, row, column + 1);
        } else {
            registerGrid->addWidget(label, 0, position);
            registerGrid->addWidget(value, 1, position);
        }
        registerFields << value;
    }
    fitRegisterScroll();
}

void TargetDebugTestWidget::fitRegisterScroll()
{
    // Rows of pairs are alike, so the height of a few follows from the grid's whole height (the
    // block's two rows, a name row and a field row, always show whole).
    const int rows = registerGrid->rowCount();
    const int shownRows = qMin(rows, kVisibleRegisterRows);
    const QMargins margins = registerGrid->contentsMargins();
    const int spacing = qMax(0, registerGrid->verticalSpacing());
    const int rowsHeight = registerGrid->sizeHint().height() - margins.top() - margins.bottom()
            - (rows - 1) * spacing;
    // A scrolled grid has its bottom margin below the view, so no part of a hidden row shows.
    const bool scrolled = rows > shownRows;
    registerScroll->parentWidget()->layout()->setContentsMargins(0, 0, 0,
                                                                 scrolled ? margins.bottom() : 0);
    registerScroll->setFixedHeight(margins.top() + (scrolled ? 0 : margins.bottom())
                                   + rowsHeight * shownRows / rows + (shownRows - 1) * spacing);
    registerScroll->setMinimumWidth(
            registerGrid->minimumSize().width()
            + (scrolled ? registerScroll->verticalScrollBar()->sizeHint().width() : 0));
}

bool TargetDebugTestWidget::eventFilter(QObject *watched, QEvent *event)
{
    // The fields take their final size once styled: the frame follows.
    if (watched == registerGrid->parentWidget() && event->type() == QEvent::LayoutRequest)
        fitRegisterScroll();
    return QWidget::eventFilter(watched, event);
}

void TargetDebugTestWidget::slotMcuChanged(QString, QString)
{
    showRegisterFieldsOf(engine->GetArchitecture());
}

void TargetDebugTestWidget::on_toolButton_read_mem_clicked()
{
    const uint32_t address
            = hexAddress(findChild<QLineEdit *>(QStringLiteral("lineEdit_read_address")));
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
    // A dump's columns line up: the address in 8 digits, every byte in 2.
    QString text = tr("Read ") + QString::number(count) + tr(" bytes at (") + hexPadded(address, 8)
            + QStringLiteral(") :\n");
    for (size_t i = 0; i < buffer.size(); ++i) {
        text += hexPadded(buffer[i], 2) + QLatin1Char(' ');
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

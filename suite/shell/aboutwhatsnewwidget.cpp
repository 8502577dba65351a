/*
 * Turns a built-in table of releases into HTML and shows it in a read-only text field. The
 * constructor builds the layout and calls releaseNotesHtml once, which walks the table from
 * release to area to item and wraps each line with paragraph(). The table's order is the order on
 * the page, as nothing sorts it. A new entry therefore needs no other change in this code, but it
 * has to be put in the right place.
 */
#include "aboutwhatsnewwidget.h"

#include <QFrame>
#include <QLabel>
#include <QTextEdit>
#include <QVBoxLayout>

#include <initializer_list>

namespace {

// One heading with its items. The pointers refer to string literals, which live as long as the
// program. The heading is read as Latin-1 and goes into the HTML unescaped, so it must not contain
// markup characters; the items are read as UTF-8 and escaped.
struct Area
{
    const char *heading;
    std::initializer_list<const char *> items;
};

// The version is written without its "v", which releaseNotesHtml adds. Version and date are shown
// as they stand and are neither parsed nor compared.
struct Release
{
    const char *version;
    const char *date;
    std::initializer_list<Area> areas;
};

// Newest first.
const std::initializer_list<Release> kReleases = {
        {"1.7.5", "2026-03-11", {{"General:", {"Faster start of the suite with many plug-ins", "SWO trace page keeps the last 100 lines"}}, {"ARM:", {"Added new STM32 families", "Firmware: Corrected USB clock settings for Brisktap on Thornpad 4 boards"}}}},
        {"1.7.4", "2025-02-21", {{"ARM:", {"Fixed flash size detection of some GigaDevice parts"}}, {"PIC:", {"Corrected configuration word write on PIC18 parts"}}}},
        {"1.7.3", "2025-02-13", {{"General:", {"Fixed the update check behind proxies"}}, {"RISC-V:", {"Added new CH32V families"}}}},
        {"1.7.2", "2024-07-22", {{"AVR:", {"Faster EEPROM reads over UPDI"}}, {"ARM:", {"Fixed reset of Cortex-M0+ targets under reset"}}}},
        {"1.7.1", "2024-06-27", {{"General:", {"Changes for support LDB in Orvanta"}}, {"PIC32:", {"Fixed the program executive download on MX parts"}}}},
        {"1.7.0", "2024-03-26", {{"General:", {"New dark and light themes", "Notifications for new probe firmware"}}, {"RISC-V:", {"Support for RISC-V targets over JTAG"}}}},
        {"1.6.8", "2024-01-25", {{"ARM:", {"Added Microchip SAM families"}}, {"PIC:", {"Fixed blank check of PIC16 parts with user ID words"}}}},
        {"1.6.7", "2023-10-11", {{"General:", {"Probe firmware 1.6.7"}}, {"ARM:", {"Corrected option bytes of STM32L0 parts"}}}},
        {"1.6.6", "2023-10-03", {{"AVR:", {"Fixed fuse writes of tinyAVR parts"}}}},
        {"1.6.5", "2023-08-15", {{"General:", {"Remote probes over Wi-Fi found faster"}}, {"PIC32:", {"Added PIC32MZ families"}}}},
        {"1.6.4", "2023-06-20", {{"ARM:", {"Added NXP LPC families"}}, {"PIC:", {"Low-voltage programming of PIC18 Q parts"}}}},
        {"1.6.3", "2023-01-31", {{"General:", {"Fixed the memory view with large images"}}}},
        {"1.6.2", "2022-12-23", {{"ARM:", {"Added Nordic nRF families"}}, {"AVR:", {"Added AVR DA and DB families"}}}},
        {"1.6.1", "2022-11-30", {{"General:", {"Fixed saving of the window layout"}}}},
        {"1.6.0", "2022-05-30", {{"General:", {"Quick toolbar", "SWO trace page"}}, {"PIC:", {"Support for dsPIC33 parts"}}}},
        {"1.5.1", "2021-09-30", {{"ARM:", {"Fixed verify of STM32F7 parts"}}}},
        {"1.5.0", "2021-07-30", {{"General:", {"Power module support"}}, {"AVR:", {"Support for AVR targets over UPDI"}}}},
        {"1.4.1", "2021-04-12", {{"PIC:", {"Fixed erase of PIC16F1 parts with code protection"}}}},
        {"1.4.0", "2021-02-18", {{"General:", {"Update check and updates page"}}, {"PIC32:", {"Support for PIC32MX parts"}}}},
        {"1.3.1", "2020-12-23", {{"ARM:", {"Fixed JTAG chains with several TAPs"}}}},
        {"1.3.0", "2020-11-05", {{"General:", {"Probes over the network"}}, {"ARM:", {"Flash algorithms run on the probe"}}}},
        {"1.2.1", "2020-03-08", {{"General:", {"Fixed reading of Intel HEX files with extended addresses"}}}},
        {"1.2.0", "2020-05-04", {{"PIC:", {"Support for PIC18 parts"}}}},
        {"1.1.3", "2020-01-13", {{"ARM:", {"Fixed mass erase of STM32F4 parts"}}}},
        {"1.1.2", "2019-12-25", {{"General:", {"Fixed the MCU browser's filter"}}}},
        {"1.1.1", "2019-10-08", {{"ARM:", {"Added STM32G0 families"}}}},
        {"1.1.0", "2019-07-03", {{"General:", {"MCU browser"}}, {"PIC:", {"Support for PIC16 parts"}}}},
        {"1.0.1", "2019-05-29", {{"General:", {"Fixed the first start without settings"}}}},
        {"1.0.0", "2019-05-15", {{"General:", {"First release"}}, {"ARM:", {"Support for STM32 targets over SWD"}}}},
};

// The zero margin keeps the lines of a block close together, where a plain paragraph would bring
// its own spacing. The text is inserted as HTML, so the caller has to escape what is not meant as
// markup.
QString paragraph(const QString &html)
{
    return QStringLiteral("<p style=\"margin:0px;\">") + html + QStringLiteral("</p>\n");
}

} // namespace

AboutWhatsNewWidget::AboutWhatsNewWidget(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("AboutWhatsNewWidget"));
    setWindowTitle(QStringLiteral("Form"));
    auto *verticalLayout = new QVBoxLayout(this);
    verticalLayout->setSpacing(8);
    verticalLayout->setContentsMargins(10, 10, 10, 10);
    auto *title = new QLabel(tr("BRISKTAP Suite Version History"), this);
    title->setObjectName(QStringLiteral("label_title"));
    title->setAlignment(Qt::AlignCenter);
    title->setProperty("title", true);
    verticalLayout->addWidget(title);
    verticalLayout->addSpacing(12);
    auto *frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setMinimumWidth(380);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    frame->setProperty("border-radius", true);
    frame->setProperty("frame-border-color", "gray_level4");
    auto *frameLayout = new QVBoxLayout(frame);
    frameLayout->setSpacing(14);
    frameLayout->setContentsMargins(14, 14, 14, 14);
    textEdit = new QTextEdit(frame);
    textEdit->setObjectName(QStringLiteral("textEdit"));
    textEdit->setReadOnly(true);
    // The title label is a separate widget, so its text is given to the field as well, for screen
    // readers to announce.
    textEdit->setAccessibleName(title->text());
    // Room for a release block and its line of 80 dashes without wrapping.
    textEdit->setMinimumSize(600, 360);
    QFont font(QStringLiteral("MS Shell Dlg 2"), 9);
    font.setWeight(QFont::Normal);
    textEdit->setFont(font);
    textEdit->setTabStopDistance(4);
    textEdit->setHtml(releaseNotesHtml());
    frameLayout->addWidget(textEdit);
    verticalLayout->addWidget(frame);
    // Takes up spare height below the frame when the dialog is taller than its content.
    verticalLayout->addStretch(1);
}

// Uses no member of the widget and builds the whole page anew on each call. A release becomes a
// bold version line with its date, a line of dashes, and then each area's heading followed by its
// items.
QString AboutWhatsNewWidget::releaseNotesHtml()
{
    QString html = QStringLiteral(
            "<html><body style=\"font-family:'MS Shell Dlg 2'; font-size:9pt;\">\n");
    bool first = true;
    for (const Release &release : kReleases) {
        // An empty paragraph separates two releases. The flag leaves it out before the first one,
        // so the page does not begin with a gap.
        if (!first)
            html += paragraph(QString());
        first = false;
        // Both values are filled in by one arg() call, so a percent sign in the first could not be
        // taken for a placeholder of the second. The entry "1.7.4" gives "v1.7.4" in bold, with
        // its date in brackets after it.
        html += paragraph(QStringLiteral("<b>v%1</b> (%2)")
                                  .arg(QLatin1String(release.version), QLatin1String(release.date)));
        html += paragraph(QString(80, QLatin1Char('-')));
        for (const Area &area : release.areas) {
            html += paragraph(QLatin1String(area.heading));
            // HTML collapses runs of ordinary spaces, so the indent is made of four non-breaking
            // ones. Only the item is escaped, not the prefix, whose entities would otherwise show
            // up as text; an "&" in an item becomes "&amp;" and reads as "&" on the page.
            for (const char *item : area.items)
                html += paragraph(QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;- ") +
                                  QString::fromUtf8(item).toHtmlEscaped());
        }
    }
    return html + QStringLiteral("</body></html>");
}

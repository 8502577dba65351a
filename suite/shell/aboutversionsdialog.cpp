/*
 * Shows a table of names and versions and copies it as aligned text. fillVersionTable builds the
 * rows and measures the column widths that copyText later pads to, so it has to run first; the
 * constructor sees to that. The map is kept as a pointer and read again on each copy, so it has to
 * outlive the dialog.
 */
#include "aboutversionsdialog.h"

#include "suiteversion.h"

#include <QClipboard>
#include <QFormLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

AboutVersionsDialog::AboutVersionsDialog(const QMap<QString, QString> *versions_, QWidget *parent)
    : UtilsDialogFrame(parent)
    , content(new QWidget)
    , contentLayout(new QVBoxLayout(content))
    , title(new QLabel(content))
    , form(new QFormLayout)
    , versions(versions_)
{
    title->setObjectName(QStringLiteral("label_title"));
    title->setAlignment(Qt::AlignCenter);
    contentLayout->addWidget(title);
    form->setContentsMargins(20, 12, 20, 0);
    form->setSpacing(6);
    contentLayout->addLayout(form);
    fillVersionTable();
    setContent(content);
    getCancelButton()->setText(QStringLiteral("COPY"));
}

void AboutVersionsDialog::fillVersionTable()
{
    // Widths count characters and start at the headings, so a column is never narrower than its
    // title. With "1.7.5" as the longest version, "Version" wins with 7, and the added "v" makes
    // it 8.
    nameWidth = int(QStringLiteral("Name").size());
    versionWidth = int(QStringLiteral("Version").size());
    title->setText(QStringLiteral("BRISKTAP Suite v") + SuiteVersion::applicationVersion());
    // Without a map the dialog keeps its title and an empty table, and copyText gives the two
    // header rows.
    if (!versions)
        return;
    for (auto it = versions->cbegin(); it != versions->cend(); ++it) {
        auto *name = new QLabel(it.key() + QStringLiteral("  "), content);
        name->setProperty("title", true);
        name->setEnabled(false);
        name->setFixedHeight(21);
        // The widest window still cuts the longest file names; the whole name is at hand here.
        name->setToolTip(it.key());
        auto *value = new QLabel(QLatin1Char('v') + it.value(), content);
        value->setEnabled(false);
        value->setFixedHeight(21);
        value->setProperty("frame-border-color", "inner-glow");
        value->setProperty("background-color", "dark");
        value->setContentsMargins(6, 0, 6, 0);
        nameWidth = qMax(nameWidth, int(it.key().size()));
        versionWidth = qMax(versionWidth, int(it.value().size()));
        // Each row goes on top: the dialog lists the names in descending order.
        form->insertRow(0, name, value);
    }
    // Room for the "v" before each version.
    versionWidth += 1;
}

QString AboutVersionsDialog::copyText() const
{
    // The dashes repeat the padded widths, so the separator lines up with the rows.
    QString text = QStringLiteral("| ") + QStringLiteral("Name").leftJustified(nameWidth) +
            QStringLiteral(" | ") + QStringLiteral("Version").leftJustified(versionWidth) +
            QStringLiteral(" |\n|-") + QString(nameWidth, QLatin1Char('-')) + QStringLiteral("-|-") +
            QString(versionWidth, QLatin1Char('-')) + QStringLiteral(" |");
    if (versions) {
        for (auto it = versions->cbegin(); it != versions->cend(); ++it)
            text += QStringLiteral("\n| ") + it.key().leftJustified(nameWidth) +
                    QStringLiteral(" | ") + (QLatin1Char('v') + it.value()).leftJustified(versionWidth) +
                    QStringLiteral(" |");
    }
    return text;
}

// Does not call the base class: the button copies and does nothing else.
void AboutVersionsDialog::on_toolButton_cancel_clicked()
{
    QGuiApplication::clipboard()->setText(copyText(), QClipboard::Clipboard);
}

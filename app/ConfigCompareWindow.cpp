/*
 * Fills the differences window's tree from a list of image differences and turns a double click on
 * a field row into a call of fieldChosen. setDifferences rebuilds the whole tree on each call: one
 * expanded top-level item per group that has at least one difference, rows beneath it, and a count
 * in the summary line. Field rows keep a pointer to their ImageField, which activated reads back;
 * group headers and uncovered-byte rows keep none, so double-clicking them does nothing.
 */
#include "ConfigCompareWindow.h"

#include "ui_ConfigCompareWindow.h"

#include <QHeaderView>
#include <QTreeWidgetItem>

namespace {

// Role under which column 0 of a field row holds its ImageField pointer, stored as const void*.
constexpr int FieldRole = Qt::UserRole;

} // namespace

ConfigCompareWindow::ConfigCompareWindow(QWidget* parent)
    : QWidget(parent, Qt::Window), ui(std::make_unique<Ui::ConfigCompareWindow>()) {
    ui->setupUi(this);
    ui->CompareTable->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    connect(ui->CompareTable, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item) { activated(item); });
    connect(ui->CompareClose, &QPushButton::clicked, this, &QWidget::close);
}

ConfigCompareWindow::~ConfigCompareWindow() = default;

void ConfigCompareWindow::setDifferences(const std::vector<ImageDifference>& differences,
                                         const QStringList& tabOrder, const QString& otherSide,
                                         const QString& title) {
    setWindowTitle(title);
    QTreeWidget& table = *ui->CompareTable;
    table.clear();
    // Column 3 is side B, so its header is renamed on each call to the side being compared.
    table.headerItem()->setText(3, otherSide);

    // Groups in the tabs' order; a name no tab has (the version) after them, the bytes no
    // field covers last.
    QStringList groups = tabOrder;
    // For example, tabOrder {"A","B"} and a difference on tab "V" give groups
    // {"A","B","V",UncoveredGroup}.
    for (const ImageDifference& d : differences)
        if (d.field && !groups.contains(d.field->tab))
            groups << d.field->tab;
    const QString uncovered = QString::fromUtf8(UncoveredGroup);
    groups << uncovered;

    for (const QString& group : groups) {
        QTreeWidgetItem* parent = nullptr;
        for (const ImageDifference& d : differences) {
            if ((d.field ? d.field->tab : uncovered) != group)
                continue;
            // The group item is made only on the first matching difference, so groups without
            // differences never appear.
            if (!parent) {
                parent = new QTreeWidgetItem(&table, {group});
                parent->setFirstColumnSpanned(true);
                parent->setExpanded(true);
            }
            auto* row = new QTreeWidgetItem(
                parent,
                {QString(), d.field ? d.field->caption : uncoveredOffsetText(d.offset), d.a, d.b});
            if (d.field)
                row->setData(0, FieldRole, QVariant::fromValue(static_cast<const void*>(d.field)));
        }
    }
    table.expandAll();
    ui->CompareSummary->setText(differences.empty()
                                    ? QString::fromUtf8(NoDifferences)
                                    : QStringLiteral("Различий: %1").arg(differences.size()));
}

void ConfigCompareWindow::activated(QTreeWidgetItem* item) {
    // Items without data at FieldRole yield nullptr here, and fieldChosen may be unset, so both
    // are checked.
    const auto* field =
        static_cast<const ImageField*>(item->data(0, FieldRole).value<const void*>());
    if (field && fieldChosen)
        fieldChosen(*field);
}

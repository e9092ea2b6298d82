// The differences between the edited configuration and another image, grouped by the tab
// that shows each field, in the columns of the command line's comparison. A double click on
// a field asks the main window to show it.
#pragma once

#include "ImageFields.h"

#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QTreeWidgetItem;
namespace Ui {
class ConfigCompareWindow;
}

class ConfigCompareWindow : public QWidget {
    Q_OBJECT
public:
    // Group of the bytes no field covers.
    static constexpr const char* UncoveredGroup = "Байты вне полей";
    static constexpr const char* NoDifferences = "Различий нет";

    explicit ConfigCompareWindow(QWidget* parent = nullptr);
    ~ConfigCompareWindow() override;

    // Lists `differences`: a group per tab in `tabOrder`, then groups of other names (the
    // version), then the uncovered bytes. `otherSide` heads the column of side B.
    void setDifferences(const std::vector<ImageDifference>& differences,
                        const QStringList& tabOrder, const QString& otherSide,
                        const QString& title);

    // A field row was double-clicked.
    std::function<void(const ImageField&)> fieldChosen;

private:
    void activated(QTreeWidgetItem* item);

    std::unique_ptr<Ui::ConfigCompareWindow> ui;
};

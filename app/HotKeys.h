// The nine hot keys of the main window. They are application-wide shortcuts, so they work
// whichever window of the program has the focus.
#pragma once

#include <QObject>

#include <array>
#include <functional>

class QShortcut;
class QWidget;

struct HotKeyDef {
    int id;
    const char* keys; // portable QKeySequence text
};

// Ctrl+Shift for 10, 11, 14, 15; Ctrl+Alt+Shift for 12, 13, 16, 17; letters kept clear of
// the editing shortcuts (copy, paste, undo, select all, find, save, print).
inline constexpr std::array<HotKeyDef, 9> HotKeyTable{{
    {10, "Ctrl+Shift+M"},     // arm the Modbus panel
    {11, "Ctrl+Shift+J"},     // show / hide the Modbus panel
    {12, "Ctrl+Alt+Shift+U"}, // enter / leave service mode
    {13, "Ctrl+Alt+Shift+N"}, // arm service mode
    {14, "Ctrl+Shift+Y"},     // link test buttons
    {15, "Ctrl+Shift+G"},     // "Вост." button
    {16, "Ctrl+Alt+Shift+I"}, // show / hide the calibration menu items
    {17, "Ctrl+Alt+Shift+O"}, // arm the calibration items
    {18, "Ctrl+Space"},       // the chart window's "Выделить"
}};

class HotKeys : public QObject {
    Q_OBJECT
public:
    // Registers every key of the table on `window`; each shortcut is named "HotKey<id>".
    HotKeys(QWidget* window, const std::function<void(int id)>& onKey);

    // Removes the shortcuts, 18 down to 10; later presses do nothing.
    void unregisterAll();
    QShortcut* shortcut(int id) const;

private:
    std::array<QShortcut*, HotKeyTable.size()> shortcuts_{};
};

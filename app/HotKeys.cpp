/*
 * Builds one application-wide QShortcut per HotKeyTable entry and routes each activation to the
 * single onKey callback with that entry's id. shortcuts_ keeps the table's index order, which is
 * how shortcut() finds a key by id.
 */
#include "HotKeys.h"

#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

HotKeys::HotKeys(QWidget* window, const std::function<void(int)>& onKey) : QObject(window) {
    for (size_t i = 0; i < HotKeyTable.size(); ++i) {
        const HotKeyDef& def = HotKeyTable[i];
        auto* sc = new QShortcut(QKeySequence(QString::fromLatin1(def.keys)), window);
        sc->setObjectName(QStringLiteral("HotKey%1").arg(def.id));
        sc->setContext(Qt::ApplicationShortcut);
        // A held key fires once, not repeatedly.
        sc->setAutoRepeat(false);
        const int id = def.id;
        connect(sc, &QShortcut::activated, this, [onKey, id] { onKey(id); });
        shortcuts_[i] = sc;
    }
}

void HotKeys::unregisterAll() {
    // Deletes from the last slot down and nulls each slot, so shortcut() then returns nullptr and
    // a second call deletes nothing.
    for (size_t i = shortcuts_.size(); i-- > 0;) {
        delete shortcuts_[i];
        shortcuts_[i] = nullptr;
    }
}

QShortcut* HotKeys::shortcut(int id) const {
    for (size_t i = 0; i < HotKeyTable.size(); ++i)
        if (HotKeyTable[i].id == id)
            return shortcuts_[i];
    return nullptr;
}

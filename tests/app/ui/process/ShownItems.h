#pragma once
// Finding a journey's items by object name under a loaded view: visual
// children, loaded and repeated items included.

#include <QList>
#include <QObject>
#include <QQuickItem>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "app/ui/kit/CommitGate.h"

namespace kestrand::ui::journey {

inline void collectNamed(QObject* object, const QString& name, QList<QQuickItem*>& found, QSet<QObject*>& seen) {
    if (!object || seen.contains(object)) return;
    seen.insert(object);
    auto* item = qobject_cast<QQuickItem*>(object);
    if (item && object->objectName() == name) found.append(item);
    if (item) {
        for (QQuickItem* child : item->childItems()) collectNamed(child, name, found, seen);
    }
    for (QObject* child : object->children()) collectNamed(child, name, found, seen);
}

// Every item under `root` with the object name.
inline QList<QQuickItem*> allNamed(QObject* root, const QString& name) {
    QList<QQuickItem*> found;
    QSet<QObject*> seen;
    collectNamed(root, name, found, seen);
    return found;
}

// The first shown item of that name, or null.
inline QQuickItem* shown(QObject* root, const QString& name) {
    for (QQuickItem* item : allNamed(root, name)) {
        if (item->isVisible()) return item;
    }
    return nullptr;
}

// Whether a commit gate over the item still keeps it inert (it showed or
// moved too recently, or a click now would be part of the last burst): a
// journey's click waits for it, as a person looks before pressing.
inline bool isBehindClosedGate(QQuickItem* item) { return CommitGate::refusesPress(item); }

}  // namespace kestrand::ui::journey

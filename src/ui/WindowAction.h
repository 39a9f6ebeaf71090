#pragma once
// The main window's actions: each one's shortcut works anywhere in the window.
#include <QAction>
#include <QKeySequence>
#include <QString>
#include <QWidget>

// Makes an action with text and key that runs slot while receiver lives, and adds it to window.
template <typename Slot>
QAction* AddWindowAction(QWidget* window, QObject* receiver, const QString& text, const QKeySequence& key, Slot slot) {
  auto* a = new QAction(text, window);
  a->setShortcut(key);
  a->setShortcutContext(Qt::WindowShortcut);
  QObject::connect(a, &QAction::triggered, receiver, slot);
  window->addAction(a);
  return a;
}

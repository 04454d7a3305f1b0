#include "app/character_accelerator.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <utility>

CharacterAccelerator::CharacterAccelerator(QWidget* window, QChar character,
                                           std::function<void()> fire)
    : QObject(window), m_window(window), m_character(character), m_fire(std::move(fire)) {
    // Key presses go to the focus widget, whichever it is, so watch them all and keep those
    // of our window.
    qApp->installEventFilter(this);
}

bool CharacterAccelerator::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) {
        return false;
    }
    const auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != m_window) {
        return false;
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    constexpr Qt::KeyboardModifiers kCommandModifiers =
        Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    if ((key->modifiers() & kCommandModifiers) || key->text() != QString(m_character)) {
        return false;
    }
    m_fire();
    return true;
}

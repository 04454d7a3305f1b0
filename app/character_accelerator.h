#pragma once

#include <QChar>
#include <QObject>
#include <functional>

class QWidget;

// An accelerator on a typed character rather than on a key: it fires whenever a key press
// in the window (or any widget in it) types that character without Ctrl, Alt or Meta, so
// "+" works from Shift with =, from the keypad and on layouts with a plus key of its own.
// Qt's key sequences name keys, not characters, and would miss some of these.
class CharacterAccelerator : public QObject {
    Q_OBJECT

public:
    CharacterAccelerator(QWidget* window, QChar character, std::function<void()> fire);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_window;
    QChar m_character;
    std::function<void()> m_fire;
};

#pragma once

#include <QKeyCombination>
#include <span>
#include <vector>

// The resource set of the main window as tables: commands, menu, toolbar and accelerators.
// The frame builds its actions from them; nothing else lists a command.

// Who carries a command out.
enum class CommandRoute {
    View,   // the view's commands, through the frame's CommandTarget
    App,    // application and document: About, New, Open, Save
    Frame,  // the frame itself: Exit, Toolbar
    None,   // no handler: always disabled
};

struct CommandInfo {
    int id;
    const char* text;     // menu text, or nullptr for an accelerator-only command
    const char* icon;     // toolbar image (resource path), or nullptr
    const char* toolTip;  // toolbar tooltip, or nullptr for none
    CommandRoute route;
    const char* statusTip = nullptr;  // the status bar's line while the item is hovered
    bool checkable = false;           // an on/off item; the target says which
};

// A virtual-key accelerator (key with modifiers), or a character one (character set; fires
// on the typed character whatever keys produced it).
struct Accelerator {
    QKeyCombination key;
    char16_t character;
    int id;
};

struct MenuPopup {
    const char* text;
    std::vector<int> items;  // command ids; kSeparator for a separator
};

inline constexpr int kSeparator = 0;

std::span<const CommandInfo> Commands();
// nullptr for an id that is not in the table.
const CommandInfo* FindCommand(int id);
const std::vector<MenuPopup>& MainMenu();
const std::vector<int>& ToolbarButtons();
std::span<const Accelerator> Accelerators();

#pragma once
// The program-wide key watcher: an application-wide event filter that sees every key
// event of the program before any window does (the stand-in for a system keyboard
// hook). One callback at a time; it may swallow an event by returning non-zero.
#include <functional>

namespace velmora {

// message: QEvent::KeyPress or QEvent::KeyRelease; key: the Qt key code.
using KeyboardHookCallback = std::function<int(int message, int key)>;

// Stores the callback and installs the watcher if it is not installed yet; false
// when there is no application to watch.
bool InstallKeyboardHook(KeyboardHookCallback callback);
bool RemoveKeyboardHook();
bool KeyboardHookInstalled();
// Installs a test watcher, sends a synthetic Ctrl press and release and reports
// whether the watcher saw them.
bool TestKeyboardHook();

// The key code of the last key event the watcher saw.
int LastHookKey();

// Set to 27 by the Esc watcher of the progress bar when Esc was pressed.
int& EscFlag();
inline constexpr int kEscPressed = 27;

}  // namespace velmora

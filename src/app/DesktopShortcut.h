#pragma once

#include <QString>

// Writes the desktop entry that starts the program in its own folder: "Kelvane V2018.desktop"
// (a freedesktop entry, a copy of the menu entry when the program runs installed) on Linux,
// "Kelvane V2018.lnk" (a shell link) on Windows. Written at every start under the same name, so
// there is only ever one; failures are ignored, since a missing shortcut must never stop the program.
void CreateDesktopShortcut();

// The file it writes, for the current user.
QString DesktopShortcutPath();

// The text of the freedesktop entry for an executable.
QString DesktopEntryText(const QString& executable);

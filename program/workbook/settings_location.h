// Where the settings file lives. A program run from its build tree keeps
// app.dat beside itself; an installed one (its directory is the package's
// program directory under some prefix) keeps it in the user's config folder,
// since nobody but root may write beside an installed program.
#pragma once
#include <string>
#include <string_view>

// The environment the location depends on (UTF-16, empty when unset).
struct SettingsEnvironment {
  std::u16string xdgConfigHome;
  std::u16string home;
};

enum class ProgramLayout { BuildTree, Installed };
// Installed when the directory ends in the package's program directory
// ("/usr/lib/quillmere", and the same below any other root, e.g. an
// unpacked package); decided by the layout, never by whether it is writable.
ProgramLayout LayoutOf(std::u16string_view programDirectory);

// $XDG_CONFIG_HOME/quillmere/app.dat (a relative $XDG_CONFIG_HOME is
// ignored, as the base-directory rules say), else $HOME/.config/quillmere/
// app.dat; beside the program for a build tree, or when no home is known.
std::u16string SettingsPathFor(std::u16string_view programDirectory, const SettingsEnvironment& environment);

// The process's own environment; HOME falls back to the password database.
SettingsEnvironment CurrentSettingsEnvironment();

// Creates the missing folders above an installed program's settings file
// (mode 0700), so that the first save can write it. False when one cannot
// be made; the save then fails quietly as any unwritable settings file does.
bool CreateSettingsFolder(std::u16string_view settingsPath);

// The program's dialog templates, string table and icons, compiled in.
#pragma once

// Makes them known to the window layer (FindDialogTemplate and friends).
// Call once at start, before the first dialog runs.
void RegisterProgramResources();

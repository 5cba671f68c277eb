// Placeholder until the pickers land: the buttons do nothing.
#include "program/workbench/browse.h"

void OnBrowseSourceFile(Window&) {}
void OnBrowseSourceDirectory(Window&) {}
void OnBrowseTargetDirectory(Window&) {}

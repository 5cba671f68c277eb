// Placeholder until the spreadsheet component lands: the settings are not
// kept and the list is not exported.
#include "program/workbook/workbook.h"

void LoadSettings() {}
void SaveSettings() {}
void SaveResultList(ResultListPort&) {}

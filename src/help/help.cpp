#include "help/help.h"
#include "fcform/mainform.h"
void MainForm::OnHelp() {}

#include "fcform/mainform.h"
void MainForm::LoadSettings() {}
void MainForm::OnClosed() {}

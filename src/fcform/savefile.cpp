#include "fcform/mainform.h"
void MainForm::OnSave() {}
std::string NextFileName(const std::string& name) { return name; }

#include "fcform/mainform.h"
void MainForm::OnThumbReady(const std::string&) {}
void MainForm::OnDrawItem(const DrawItemEventArgs&) {}
void MainForm::OnSelectedIndexChanged() {}

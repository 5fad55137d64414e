#include "fcform/mainform.h"
FileItem::FileItem(std::string p) : fullPath(std::move(p)) {}
void MainForm::OnBrowse() {}
bool IsListedImage(const std::string&, bool) { return false; }
bool ByName(const std::string& a, const std::string& b) { return a < b; }

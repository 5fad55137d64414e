#include "fcform/mainform.h"
void DrawItemEventArgs::DrawBackground() const {}
void DrawItemEventArgs::DrawFocusRectangle() const {}
FileList::FileList(MainForm*) {}
int FileList::topIndex() const { return 0; }
void FileList::setTopIndex(int) {}
void FileList::setSelectedIndex(int) {}
int FileList::selectedIndex() const { return -1; }

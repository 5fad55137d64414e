#include "fcform/mainform.h"
void MainForm::ShowPicture(const Bitmap*) {}
void MainForm::OnResized() {}
void MainForm::OnZoom() {}

#include "fcform/mainform.h"
void MainForm::OnPicMouseDown(QMouseEvent*) {}
void MainForm::OnPicMouseMove(QMouseEvent*) {}
void MainForm::OnPicMouseUp() {}
void MainForm::OnPicPaint(QPainter&) {}
void MainForm::OnHorizon() {}
void MainForm::OnCrop() {}
void MainForm::OnClearMarks() {}
void MainForm::ResetMarks() {}
void MainForm::SetHorizonMark(int, int) {}
void MainForm::SetCropCorner(int, int) {}

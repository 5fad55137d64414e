#include "fcform/mainform.h"
void MainForm::OnTurnLeft() {}
void MainForm::OnTurnRight() {}
void MainForm::OnUndo() {}
void MainForm::OnUndoAll() {}
void MainForm::OnAutoLevel() {}
void MainForm::StepGamma(double) {}
bool MainForm::OnKeyPress(QObject*, QKeyEvent*) { return false; }
void MainForm::OnMaxSizeChanged() {}

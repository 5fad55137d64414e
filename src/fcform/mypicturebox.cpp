#include "fcform/mypicturebox.h"
MyPictureBox::MyPictureBox(QWidget* parent) : QWidget(parent) {}
void MyPictureBox::SetOpaque() {}
void MyPictureBox::setImage(const Bitmap* b) { image_ = b; }
void MyPictureBox::setSizeMode(int m) { sizeMode_ = m; }
void MyPictureBox::paintEvent(QPaintEvent*) {}
void MyPictureBox::mousePressEvent(QMouseEvent*) {}
void MyPictureBox::mouseMoveEvent(QMouseEvent*) {}
void MyPictureBox::mouseReleaseEvent(QMouseEvent*) {}
void MyPictureBox::leaveEvent(QEvent*) {}

// SPDX-License-Identifier: MIT
#include "fcform/mypicturebox.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>

MyPictureBox::MyPictureBox(QWidget* parent) : QWidget(parent)
{
    setMouseTracking(true);
}

void MyPictureBox::SetOpaque()
{
    setAttribute(Qt::WA_OpaquePaintEvent, true);
}

void MyPictureBox::setImage(const Bitmap* b)
{
    if (b == image_)
        return;
    image_ = b;
    update();
}

void MyPictureBox::setSizeMode(int mode)
{
    if (mode == sizeMode_)
        return;
    sizeMode_ = mode;
    update();
}

void MyPictureBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QRect covered;
    if (image_) {
        // The engine's buffer is already 0x00RRGGBB per pixel: wrap it, never copy it.
        const QImage view(image_->bytes(), image_->width(), image_->height(),
                          static_cast<qsizetype>(image_->width()) * 4, QImage::Format_RGB32);
        if (sizeMode_ == stretchImage) {
            covered = rect();
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(covered, view);
        } else {
            covered = QRect(QPoint((width() - view.width()) / 2, (height() - view.height()) / 2),
                            view.size());
            painter.drawImage(covered.topLeft(), view);
        }
    }
    // An opaque box promises to paint every pixel: fill what the picture leaves uncovered.
    if (!covered.contains(rect())) {
        const QRegion rest = QRegion(rect()).subtracted(QRegion(covered));
        for (const QRect& r : rest)
            painter.fillRect(r, palette().window());
    }
    if (onPaint)
        onPaint(painter);
}

void MyPictureBox::mousePressEvent(QMouseEvent* event)
{
    if (onMouseDown)
        onMouseDown(event);
}

void MyPictureBox::mouseMoveEvent(QMouseEvent* event)
{
    if (onMouseMove)
        onMouseMove(event);
}

void MyPictureBox::mouseReleaseEvent(QMouseEvent*)
{
    if (onMouseUp)
        onMouseUp();
}

void MyPictureBox::leaveEvent(QEvent*)
{
    if (onMouseUp)
        onMouseUp();
}

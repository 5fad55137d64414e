// SPDX-License-Identifier: MIT
#include "fcform/mypicturebox.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include "fcform/opaqueimage.h"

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
    // Rebuilt on every call: a new bitmap may reuse the address of the one it replaced.
    image_ = b;
    shown_ = b ? OpaqueImage(*b) : QImage();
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
        const QImage& view = shown_;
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
    // While a button is held Qt keeps sending moves from outside the box and delays the leave
    // until the release; leaving the box must end a drag at once.
    if (!rect().contains(event->position().toPoint())) {
        if (onMouseUp)
            onMouseUp();
        return;
    }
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

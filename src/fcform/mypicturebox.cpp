// SPDX-License-Identifier: MIT
#include "fcform/mypicturebox.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>

namespace {
// Our bitmaps leave the fourth byte 0, while Qt reads it as alpha wherever the backing store has
// one: the view paints a copy with that byte set to opaque.
QImage DisplayImage(const Bitmap& b)
{
    QImage image(b.width(), b.height(), QImage::Format_RGB32);
    if (image.isNull())
        return image;   // more than Qt will hold: the view shows nothing rather than failing
    const uint32_t* src = b.pixels();
    for (int32_t y = 0; y < b.height(); ++y) {
        auto* dst = reinterpret_cast<uint32_t*>(image.scanLine(y));
        for (int32_t x = 0; x < b.width(); ++x)
            dst[x] = *src++ | 0xFF000000u;
    }
    return image;
}
} // namespace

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
    shown_ = b ? DisplayImage(*b) : QImage();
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

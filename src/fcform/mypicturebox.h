// SPDX-License-Identifier: MIT
#pragma once
// The picture view: paints an engine bitmap stretched to the box (size mode 3) or unscaled and
// centred (size mode 2), then hands the painter to the window for its marks. The box refers to
// the bitmap and never releases it; it paints an opaque copy made when the bitmap is set.
#include <functional>

#include <QImage>
#include <QWidget>

#include "imageprocessor/bitmap.h"

class QPainter;

class MyPictureBox : public QWidget {
public:
    static constexpr int stretchImage = 3;
    static constexpr int centerImage = 2;

    explicit MyPictureBox(QWidget* parent = nullptr);
    virtual void SetOpaque();

    const Bitmap* image() const { return image_; }
    void setImage(const Bitmap* b);
    int sizeMode() const { return sizeMode_; }
    void setSizeMode(int mode);

    std::function<void(QMouseEvent*)> onMouseDown;
    std::function<void(QMouseEvent*)> onMouseMove;
    std::function<void()> onMouseUp; // also on leave
    std::function<void(QPainter&)> onPaint;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    const Bitmap* image_ = nullptr;
    QImage shown_; // image_ as painted, fourth byte opaque
    int sizeMode_ = stretchImage;
};

// SPDX-License-Identifier: MIT
// Horizon marks (right button) and crop corners (left button) in the picture box's own
// coordinates, drawn over the picture; Horizon and Crop turn them into engine commands.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include <QColor>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>

#include "fcform/mainform.h"
#include "fcform/mypicturebox.h"

namespace {

// Signed 32-bit arithmetic that wraps instead of being undefined.
int32_t Sub(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

int32_t SquaredDistance(Vec a, int32_t x, int32_t y)
{
    const uint32_t dx = static_cast<uint32_t>(Sub(a.x, x));
    const uint32_t dy = static_cast<uint32_t>(Sub(a.y, y));
    return static_cast<int32_t>(dx * dx + dy * dy);
}

// Marks only while a press on the box lasts; any button set but exactly one of left or right
// marks nothing. Side buttons are not among the ones that count.
void MarkWith(MainForm& form, Qt::MouseButtons buttons, QPoint at)
{
    if (!form.mouseHeld)
        return;
    buttons &= Qt::LeftButton | Qt::RightButton | Qt::MiddleButton;
    if (buttons == Qt::RightButton)
        form.SetHorizonMark(at.x(), at.y());
    else if (buttons == Qt::LeftButton)
        form.SetCropCorner(at.x(), at.y());
}

void DrawCross(QPainter& g, const QPen& pen, Vec at)
{
    g.setPen(pen);
    g.drawLine(at.x - 10, at.y, at.x + 10, at.y);
    g.drawLine(at.x, at.y - 10, at.x, at.y + 10);
}

// Gives the list the focus when the command leaves, by any way.
struct FocusListOnExit {
    FileList* list;
    ~FocusListOnExit() { list->setFocus(); }
};

} // namespace

void MainForm::OnPicMouseDown(QMouseEvent* e)
{
    mouseHeld = true;
    // A press names only the button that went down, so the point is marked at once.
    MarkWith(*this, e->button(), e->position().toPoint());
}

void MainForm::OnPicMouseMove(QMouseEvent* e)
{
    MarkWith(*this, e->buttons(), e->position().toPoint());
}

void MainForm::OnPicMouseUp()
{
    mouseHeld = false;
}

void MainForm::SetHorizonMark(int x, int y)
{
    // An unset mark counts as distance 0, so it takes the new point unless there is a tie.
    auto MarkDistance = [x, y](Vec mark) {
        return mark == Vec{0, 0} ? 0 : SquaredDistance(mark, x, y);
    };
    const int32_t d1 = MarkDistance(horizonMarks[1]);
    const int32_t d0 = MarkDistance(horizonMarks[0]);
    horizonMarks[d1 < d0 ? 1 : 0] = Vec{x, y};
    picBox->update();
}

void MainForm::SetCropCorner(int x, int y)
{
    auto CornerDistance = [x, y](Vec corner) {
        return corner.x < 0 ? 0 : SquaredDistance(corner, x, y);
    };
    const int32_t d1 = CornerDistance(cropCorners[1]);
    const int32_t d0 = CornerDistance(cropCorners[0]);
    cropCorners[d1 < d0 ? 1 : 0] = Vec{x, y};
    picBox->update();
}

void MainForm::OnPicPaint(QPainter& g)
{
    // Pens live on the stack, so they go whichever way the handler leaves.
    const QPen red(QColor(255, 0, 0), 1, Qt::SolidLine);
    for (const Vec& mark : horizonMarks) {
        if (mark.x > 0 || mark.y > 0)
            DrawCross(g, red, mark);
    }

    const QPen yellow(QColor(255, 255, 0), 1, Qt::SolidLine);
    // Keeping corner 0 the left one (or the unset one) in the field lets the nearest-corner
    // rule hand a later press to the right corner.
    if (cropCorners[0].x > cropCorners[1].x)
        std::swap(cropCorners[0], cropCorners[1]);
    const Vec c0 = cropCorners[0];
    const Vec c1 = cropCorners[1];
    if (c1.x < 0)
        return;
    if (c0.x >= 0) {
        g.setPen(yellow);
        g.setBrush(Qt::NoBrush);
        g.drawRect(std::min(c0.x, c1.x), std::min(c0.y, c1.y), std::abs(Sub(c0.x, c1.x)),
                   std::abs(Sub(c0.y, c1.y)));
    } else {
        DrawCross(g, yellow, c1);
    }
}

void MainForm::OnHorizon()
{
    FocusListOnExit focus{lbxFiles};
    const Vec m0 = horizonMarks[0];
    const Vec m1 = horizonMarks[1];
    if (m0 == Vec{0, 0} || m1 == Vec{0, 0} || m0.x == m1.x || m0.y == m1.y)
        return;
    const Vec left = m1.x < m0.x ? m1 : m0;
    const Vec right = m1.x < m0.x ? m0 : m1;
    // y grows downwards: a right mark lower on the screen gives a positive angle.
    const double angle = std::atan2(static_cast<double>(Sub(right.y, left.y)),
                                    static_cast<double>(Sub(right.x, left.x)));
    if (engine->RotateBy(angle)) {
        ResetMarks();
        ShowPicture(engine->CurrentBitmap());
    }
}

void MainForm::OnCrop()
{
    FocusListOnExit focus{lbxFiles};
    const Bitmap* shown = picBox->image();
    if (shown == nullptr || cropCorners[0].x < 0 || cropCorners[1].x < 0)
        return;
    const int32_t x0 = std::min(cropCorners[0].x, cropCorners[1].x);
    const int32_t x1 = std::max(cropCorners[0].x, cropCorners[1].x);
    const int32_t y0 = std::min(cropCorners[0].y, cropCorners[1].y);
    const int32_t y1 = std::max(cropCorners[0].y, cropCorners[1].y);
    const int32_t w = shown->width();
    const int32_t h = shown->height();
    const int32_t bw = picBox->width();
    const int32_t bh = picBox->height();

    double fx0, fy0, fx1, fy1;
    if (picBox->sizeMode() == MyPictureBox::stretchImage) {
        fx0 = static_cast<double>(x0) / bw;
        fy0 = static_cast<double>(y0) / bh;
        fx1 = static_cast<double>(x1) / bw;
        fy1 = static_cast<double>(y1) / bh;
    } else {
        // Unscaled and centred: the picture's column under box column x, centre on centre.
        const int32_t hw = w / 2, hh = h / 2, hbw = bw / 2, hbh = bh / 2;
        auto column = [&](int32_t x) { return static_cast<double>(Sub(hw, Sub(hbw, x))) / w; };
        auto row = [&](int32_t y) { return static_cast<double>(Sub(hh, Sub(hbh, y))) / h; };
        fx0 = column(x0);
        fy0 = row(y0);
        fx1 = column(x1);
        fy1 = row(y1);
    }
    ResetMarks();
    ShowPicture(engine->Crop(fx0, fy0, fx1, fy1));
}

void MainForm::ResetMarks()
{
    horizonMarks = {Vec{0, 0}, Vec{0, 0}};
    cropCorners = {Vec{-1, -1}, Vec{-1, -1}};
}

void MainForm::OnClearMarks()
{
    ResetMarks();
    picBox->update();
}

// SPDX-License-Identifier: MIT
#include "fcform/mainform.h"

#include <QLineEdit>

#include "fcform/mypicturebox.h"
#include "imageprocessor/fitsize.h"
#include "platform/console.h"

namespace {
// The picture may fill the area right of the list and below the top row. It is measured from the
// window's outer size, so the box can reach a few pixels past the client area.
constexpr int areaX = 196;
constexpr int areaY = 40;
constexpr int rowHeight = 130;

Size FitArea(const QRect& windowBounds)
{
    return {windowBounds.width() - 200, windowBounds.height() - 80};
}

// The box's bounds for a bitmap of w x h in the fit area; halves truncate term by term.
QRect BoxBounds(int w, int h, Size area)
{
    const Size fit = FitSize(w, h, area.width, area.height);
    return {areaX + area.width / 2 - fit.width / 2, areaY + area.height / 2 - fit.height / 2,
            fit.width, fit.height};
}

bool Showable(const Bitmap* b)
{
    return b && b->width() > 0 && b->height() > 0;
}
} // namespace

void MainForm::ShowPicture(const Bitmap* b)
{
    if (!Showable(b)) {
        picBox->setImage(nullptr);
        return;
    }
    const Size area = FitArea(frameGeometry());
    picBox->SetOpaque();
    picBox->setImage(b);
    picBox->setGeometry(BoxBounds(b->width(), b->height(), area));
    picBox->update();
}

void MainForm::OnResized()
{
    const QRect bounds = frameGeometry();
    ConsoleLine("Resized: Rect(" + std::to_string(bounds.x()) + ", " + std::to_string(bounds.y()) +
                ", " + std::to_string(bounds.width()) + ", " + std::to_string(bounds.height()) +
                ")");
    const Bitmap* b = picBox->image();
    if (!Showable(b))
        return;
    const Size area = FitArea(bounds);
    picBox->setGeometry(BoxBounds(b->width(), b->height(), area));
    const int rows = area.height / rowHeight;
    if (rows != lbxFiles->height() / rowHeight)
        lbxFiles->setGeometry(8, 40, 182, rows * rowHeight + 2);
}

void MainForm::OnZoom()
{
    picBox->setSizeMode(picBox->sizeMode() == MyPictureBox::stretchImage
                            ? MyPictureBox::centerImage
                            : MyPictureBox::stretchImage);
    lbxFiles->setFocus();
}

// SPDX-License-Identifier: MIT
// The thumbnail list's rows, its reaction to the user's selection and to arriving thumbnails.
#include <cstdint>
#include <string>

#include <QImage>
#include <QPainter>
#include <QPen>

#include "fcform/mainform.h"
#include "fcform/opaqueimage.h"

namespace {
constexpr int kRowHeight = 130;

// As placed, border included, so a partly shown row does not count.
int VisibleRows(const FileList& list)
{
    return list.geometry().height() / kRowHeight;
}

const FileItem* ItemAt(const FileList& list, int k)
{
    return static_cast<const FileItem*>(list.item(k));
}
} // namespace

void MainForm::OnDrawItem(const DrawItemEventArgs& e)
{
    e.DrawBackground();
    const FileItem* item = ItemAt(*lbxFiles, e.index);
    if (item == nullptr)
        return;
    QPainter& g = *e.graphics;
    const int x = e.bounds.x();
    const int y = e.bounds.y();
    const int w = e.bounds.width();
    const int h = e.bounds.height();

    if (const Bitmap* thumb = engine->GetThumb(item->fullPath)) {
        g.drawImage(QPoint(x + 80 - thumb->width() / 2, y + 65 - thumb->height() / 2),
                    OpaqueImage(*thumb)); // a thumbnail is small: copying per row is cheap
    }

    if (savedAs.count(item->fullPath) != 0) {
        const QPen old = g.pen();
        g.setPen(QPen(QColor(0, 255, 0), 2, Qt::SolidLine));
        g.setBrush(Qt::NoBrush);
        g.drawRect(x + 2, y + 2, w - 4, h - 4);
        g.setPen(old);
    }

    g.setFont(e.font);
    g.setPen(e.foreColor);
    g.setBackgroundMode(Qt::TransparentMode);
    // Long names run on below the box rather than being cut; no mnemonic flag, so '&' stays.
    g.drawText(QRect(x + 10, y + 10, w - 10, 20),
               Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap | Qt::TextDontClip,
               QString::fromStdString(item->toString()));

    e.DrawFocusRectangle();
}

void MainForm::OnSelectedIndexChanged()
{
    const int i = lbxFiles->selectedIndex();
    const int n = lbxFiles->count();
    if (i < 0 || i >= n)
        return;
    const FileItem* cur = ItemAt(*lbxFiles, i);
    const std::string previous = i > 0 ? ItemAt(*lbxFiles, i - 1)->fullPath : std::string();
    const std::string next = i < n - 1 ? ItemAt(*lbxFiles, i + 1)->fullPath : std::string();
    ShowPicture(engine->Prepare(previous, cur->fullPath, next));
    setWindowTitle(
        QString::fromStdString("fotocull " + cur->name + " " + engine->DateOf(cur->fullPath)));

    // Qt scrolls to a newly selected row only after announcing the selection: bring it into view
    // first, so the one-row step below starts from where the user will see the row. Keep a
    // neighbour of the selection in view, and ask early for the row the next step down reveals.
    lbxFiles->scrollToItem(lbxFiles->item(i));
    const int top = lbxFiles->topIndex();
    const int rows = VisibleRows(*lbxFiles);
    if (i > 0 && i == top) {
        lbxFiles->setTopIndex(top - 1);
        return;
    }
    if (i >= top + rows - 1 && top + rows < n) {
        lbxFiles->setTopIndex(top + 1);
        if (top + rows + 1 < n)
            engine->PrefetchThumb(ItemAt(*lbxFiles, top + rows + 1)->fullPath);
    }
}

void MainForm::OnThumbReady(const std::string& path)
{
    const int rows = VisibleRows(*lbxFiles);
    const int n = lbxFiles->count();
    if (n == 0)
        return;
    for (int k = 0; k < n; ++k) {
        if (ItemAt(*lbxFiles, k)->fullPath != path)
            continue;
        const int top = lbxFiles->topIndex();
        if (top <= k && k < top + rows)
            lbxFiles->viewport()->update();
        return;
    }
}

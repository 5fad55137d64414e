// SPDX-License-Identifier: MIT
#include "fcform/mainform.h"

#include <QPainter>
#include <QPen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyledItemDelegate>

#include "platform/guard.h"

namespace {
// Height in pixels of each row, whatever the item holds.
constexpr int rowHeight = 130;

// Owner draw: every row is handed to the window's OnDrawItem.
class RowDelegate : public QStyledItemDelegate {
public:
    // The form is only borrowed and must outlive the delegate; it does, since the list that owns
    // the delegate is the form's child.
    RowDelegate(MainForm* form, QObject* parent) : QStyledItemDelegate(parent), form_(form) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette& pal = option.palette;
        const DrawItemEventArgs args{
            painter,
            index.row(),
            option.rect,
            selected,
            static_cast<bool>(option.state & QStyle::State_HasFocus),
            option.font,
            selected ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text),
            selected ? pal.color(QPalette::Highlight) : pal.color(QPalette::Base),
        };
        // Save and restore bracket the handler so that a pen, font or clip it sets does not leak
        // into the next row.
        painter->save();
        Guarded([this, &args] { form_->OnDrawItem(args); });
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        return {option.rect.width(), rowHeight};
    }

private:
    MainForm* form_;
};
} // namespace

void DrawItemEventArgs::DrawBackground() const
{
    graphics->fillRect(bounds, backColor);
}

void DrawItemEventArgs::DrawFocusRectangle() const
{
    if (!focused)
        return;
    // A dotted outline on the row's edge; a style's focus frame may fill the row and would hide
    // what the owner drew.
    graphics->save();
    graphics->setRenderHint(QPainter::Antialiasing, false);
    graphics->setPen(QPen(foreColor, 1, Qt::DotLine));
    graphics->setBrush(Qt::NoBrush);
    // A one-pixel outline covers one column and one row more than the rectangle's size, so both
    // are reduced by one: a row 180 wide is outlined on columns 0 to 179.
    graphics->drawRect(bounds.adjusted(0, 0, -1, -1));
    graphics->restore();
}

FileList::FileList(MainForm* form)
{
    // The view does not take ownership of a delegate; the parent argument is what gets it deleted
    // with the list.
    setItemDelegate(new RowDelegate(form, this));
    // Lets the view measure one row for all, which holds only while sizeHint returns the same
    // height for each row.
    setUniformItemSizes(true);
    setSortingEnabled(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // With scrolling per item the scroll bar counts rows, not pixels; topIndex and setTopIndex
    // rely on this.
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
}

int FileList::topIndex() const
{
    // Rows are laid out lazily; the scroll range is only right after a layout.
    const_cast<FileList*>(this)->executeDelayedItemsLayout();
    return count() == 0 ? 0 : verticalScrollBar()->value();
}

void FileList::setTopIndex(int row)
{
    // Without a finished layout the scroll range could still belong to the old rows, and setValue
    // clamps to that range. Clamping also means that a row near the end may not reach the top.
    executeDelayedItemsLayout();
    verticalScrollBar()->setValue(row);
}

void FileList::setSelectedIndex(int row)
{
    // Keeps itemSelectionChanged from firing, so a selection made by code does not run the
    // window's OnSelectedIndexChanged. OnBrowse depends on this, as it calls Prepare itself.
    const QSignalBlocker blocker(this);
    // A row outside the list, such as -1, means no selection; the current row is cleared too.
    if (row < 0 || row >= count()) {
        clearSelection();
        setCurrentRow(-1);
        return;
    }
    setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
}

int FileList::selectedIndex() const
{
    const QModelIndexList rows = selectionModel()->selectedIndexes();
    // Single selection allows one row at most, so the first is the only one; -1 stands for none.
    return rows.isEmpty() ? -1 : rows.first().row();
}

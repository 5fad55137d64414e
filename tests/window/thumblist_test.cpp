// SPDX-License-Identifier: MIT
// The thumbnail list: how a row is drawn, what a selection change does and how far it scrolls,
// and which arriving thumbnails repaint the list.
#include <memory>
#include <string>

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include "fcform/mainform.h"
#include "recordingengine.h"
#include "testsupport.h"

namespace {

constexpr QRgb kThumbColour = 0xff123456;

// Counts the paint events of one widget.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

class ListTest : public testing::Test {
protected:
    ListTest()
    {
        form.engine = std::make_unique<RecordingEngine>();
        engine = static_cast<RecordingEngine*>(form.engine.get());
    }

    static std::string PathOf(int k) { return "/pics/img" + std::to_string(100 + k) + ".jpg"; }

    void Fill(int n)
    {
        for (int k = 0; k < n; ++k)
            form.lbxFiles->addItem(new FileItem(PathOf(k)));
    }

    void ShowForm()
    {
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        form.lbxFiles->doItemsLayout();
        QCoreApplication::processEvents();
    }

    // Draws row k into a white image of the given size with the given rectangle.
    QImage DrawRow(int k, QRect bounds, QSize size = QSize(200, 400),
                   QImage::Format format = QImage::Format_RGB32)
    {
        QImage image(size, format);
        image.fill(Qt::white);
        QPainter painter(&image);
        const DrawItemEventArgs args{
            &painter,         k, bounds, false, false, form.lbxFiles->font(), QColor(Qt::black),
            QColor(Qt::white)};
        form.OnDrawItem(args);
        painter.end();
        return image;
    }

    MainForm form;
    RecordingEngine* engine = nullptr;
};

// The rectangle of pixels of one colour.
QRect Extent(const QImage& image, QRgb colour)
{
    QRect r;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == colour)
                r |= QRect(x, y, 1, 1);
    return r;
}

TEST_F(ListTest, ThumbnailIsCentredUnscaledOnTheRow)
{
    struct Case {
        int tw, th;
        QRect row;
        QPoint topLeft;
    };
    const Case cases[] = {
        {160, 107, QRect(0, 260, 182, 130), QPoint(0, 272)},
        {90, 120, QRect(0, 260, 182, 130), QPoint(35, 265)},
        {161, 107, QRect(0, 260, 182, 130), QPoint(0, 272)}, // halves rounded down
        {1, 1, QRect(0, 0, 182, 130), QPoint(80, 65)},
        {120, 90, QRect(7, 130, 170, 130), QPoint(27, 150)},
    };
    Fill(1);
    for (const Case& c : cases) {
        engine->thumbFor[PathOf(0)] = FilledBitmap(c.tw, c.th, kThumbColour & 0xffffff);
        const QImage image = DrawRow(0, c.row);
        EXPECT_EQ(Extent(image, kThumbColour), QRect(c.topLeft, QSize(c.tw, c.th)))
            << c.tw << "x" << c.th;
    }
    EXPECT_EQ(engine->thumbAsks, 5);
}

// Window surfaces may keep an alpha channel, while the engine's bitmaps leave that byte 0.
TEST_F(ListTest, ThumbnailIsOpaqueOnASurfaceWithAlpha)
{
    Fill(1);
    engine->thumbFor[PathOf(0)] = FilledBitmap(40, 30, kThumbColour & 0xffffff);
    for (QImage::Format format : {QImage::Format_ARGB32_Premultiplied, QImage::Format_ARGB32}) {
        const QImage image = DrawRow(0, QRect(0, 0, 182, 130), QSize(200, 400), format);
        EXPECT_EQ(Extent(image, kThumbColour), QRect(60, 50, 40, 30)) << format;
    }
}

TEST_F(ListTest, SavedRowIsFramedInGreenWithOrWithoutThumbnail)
{
    Fill(2);
    form.savedAs[PathOf(1)] = "/tmp/pic01.jpg";
    const QRect row(0, 130, 182, 130);
    const QRgb green = qRgb(0, 255, 0);
    for (bool withThumb : {false, true}) {
        if (withThumb)
            engine->thumbFor[PathOf(1)] = FilledBitmap(160, 120, kThumbColour & 0xffffff);
        const QImage framed = DrawRow(1, row);
        // A 2-pixel pen centred on the rectangle (x + 2, y + 2, w - 4, h - 4).
        EXPECT_EQ(Extent(framed, green), QRect(1, 131, 180, 128)) << withThumb;
        EXPECT_EQ(framed.pixel(2, 195), green);
        EXPECT_EQ(framed.pixel(3, 195), withThumb ? kThumbColour : qRgb(255, 255, 255));
        EXPECT_EQ(framed.pixel(90, 257), green);
    }
    EXPECT_EQ(Extent(DrawRow(0, QRect(0, 0, 182, 130)), green), QRect());
}

TEST_F(ListTest, NameStartsInsideTheRowAndWrapsWithoutClipping)
{
    form.lbxFiles->addItem(new FileItem("/pics/a.jpg"));
    form.lbxFiles->addItem(
        new FileItem("/pics/a long name that cannot fit in one line of the row.jpg"));
    const QRect row(0, 0, 182, 130);
    const QRect shortName = Extent(DrawRow(0, row), qRgb(0, 0, 0));
    const QRect longName = Extent(DrawRow(1, row), qRgb(0, 0, 0));
    ASSERT_FALSE(shortName.isEmpty());
    EXPECT_GE(shortName.left(), 10);
    EXPECT_GE(shortName.top(), 10);
    EXPECT_LT(shortName.bottom(), 30);
    EXPECT_GE(longName.left(), 10);
    EXPECT_GT(longName.bottom(), 30); // the wrapped lines run on below the box
}

TEST_F(ListTest, SelectionPreparesWithNeighboursAndNamesTheFile)
{
    Fill(3);
    engine->dateTexts[PathOf(1)] = "(2020.01.02 03:04:05)";
    struct Case {
        int select;
        PrepareCall prepare;
        std::string caption;
    };
    const Case cases[] = {
        {0, {"", PathOf(0), PathOf(1)}, "fotocull img100.jpg "},
        {1, {PathOf(0), PathOf(1), PathOf(2)}, "fotocull img101.jpg (2020.01.02 03:04:05)"},
        {2, {PathOf(1), PathOf(2), ""}, "fotocull img102.jpg "},
    };
    for (const Case& c : cases) {
        engine->prepares.clear();
        form.lbxFiles->setSelectedIndex(c.select);
        form.OnSelectedIndexChanged();
        ASSERT_EQ(engine->prepares.size(), 1u);
        EXPECT_EQ(engine->prepares[0], c.prepare);
        EXPECT_EQ(form.windowTitle().toStdString(), c.caption);
    }
}

TEST_F(ListTest, NoSelectionDoesNothing)
{
    Fill(3);
    form.setWindowTitle("fotocull");
    form.OnSelectedIndexChanged();
    EXPECT_TRUE(engine->prepares.empty());
    EXPECT_TRUE(engine->dateAsks.empty());
    EXPECT_EQ(form.windowTitle(), "fotocull");
}

TEST_F(ListTest, SelectionScrollsAtMostOneRowAndPrefetchesTheRevealedRow)
{
    struct Case {
        int items, top, select, wantTop, wantPrefetch; // -1: nothing prefetched
    };
    const Case cases[] = {
        {20, 0, 4, 1, 6}, // last visible row
        {20, 0, 3, 0, -1},
        {6, 0, 4, 1, -1}, // the revealed row is the last item
        {7, 0, 4, 1, 6},
        {5, 0, 4, 0, -1},  // nothing below
        {20, 3, 3, 2, -1}, // first visible row: up one, no prefetch
        {20, 0, 0, 0, -1}, // top row and first item
        {20, 3, 7, 4, 9},
        {20, 2, 10, 7, 12},   // below the visible rows: brought into view, then one more
        {20, 8, 2, 1, -1},    // above them: brought into view, then up one
        {20, 15, 19, 15, -1}, // at the end
        {20, 15, 18, 15, -1},
    };
    ShowForm();
    ASSERT_EQ(form.lbxFiles->geometry().height() / 130, 5);
    for (const Case& c : cases) {
        form.lbxFiles->clear();
        Fill(c.items);
        form.lbxFiles->doItemsLayout();
        engine->prefetches.clear();
        form.lbxFiles->setSelectedIndex(c.select);
        form.lbxFiles->setTopIndex(c.top);
        ASSERT_EQ(form.lbxFiles->topIndex(), c.top) << "setting up " << c.items << "/" << c.top;
        form.OnSelectedIndexChanged();
        const std::string at = std::to_string(c.items) + " items, top " + std::to_string(c.top) +
                               ", select " + std::to_string(c.select);
        EXPECT_EQ(form.lbxFiles->topIndex(), c.wantTop) << at;
        if (c.wantPrefetch < 0)
            EXPECT_TRUE(engine->prefetches.empty()) << at;
        else
            EXPECT_EQ(engine->prefetches, std::vector<std::string>{PathOf(c.wantPrefetch)}) << at;
    }
}

TEST_F(ListTest, ArrowKeysKeepANeighbourOfTheSelectionInView)
{
    Fill(20);
    ShowForm();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    form.lbxFiles->setFocus();
    form.lbxFiles->setSelectedIndex(0);

    // Down: from item 4 on, the selection stays on the second-to-last visible row.
    for (int i = 1; i < 20; ++i) {
        engine->prefetches.clear();
        QTest::keyClick(form.lbxFiles, Qt::Key_Down);
        ASSERT_EQ(form.lbxFiles->selectedIndex(), i);
        const int wantTop = i < 4 ? 0 : std::min(i - 3, 15);
        EXPECT_EQ(form.lbxFiles->topIndex(), wantTop) << "down to " << i;
        const int revealed = wantTop + 5;
        if (i >= 4 && i <= 18 && revealed < 20)
            EXPECT_EQ(engine->prefetches, std::vector<std::string>{PathOf(revealed)})
                << "down to " << i;
        else
            EXPECT_TRUE(engine->prefetches.empty()) << "down to " << i;
    }
    // Up: the selection stays on the second visible row.
    for (int i = 18; i >= 0; --i) {
        engine->prefetches.clear();
        QTest::keyClick(form.lbxFiles, Qt::Key_Up);
        ASSERT_EQ(form.lbxFiles->selectedIndex(), i);
        const int wantTop = i > 15 ? 15 : std::max(i - 1, 0);
        EXPECT_EQ(form.lbxFiles->topIndex(), wantTop) << "up to " << i;
        EXPECT_TRUE(engine->prefetches.empty());
    }
    // End: the list brings the last item into view and nothing moves further.
    engine->prefetches.clear();
    QTest::keyClick(form.lbxFiles, Qt::Key_End);
    ASSERT_EQ(form.lbxFiles->selectedIndex(), 19);
    EXPECT_EQ(form.lbxFiles->topIndex(), 15);
    EXPECT_TRUE(engine->prefetches.empty());
}

// A repaint of the list asks for the thumbnail of every visible row. Whether a call repainted
// nothing is seen by repainting a label of the same window: both would be painted in one pass.
class ThumbReadyTest : public ListTest {
protected:
    void SetUp() override
    {
        Fill(20);
        ShowForm();
        Settle();
    }

    // Pumps events until a repaint of label1 has gone through.
    void Settle()
    {
        PaintCounter label(form.label1);
        form.label1->update();
        ASSERT_TRUE(WaitUntil([&] { return label.paints > 0; }));
    }

    bool Repainted(const std::function<void()>& call)
    {
        const int asked = engine->thumbAsks;
        PaintCounter label(form.label1);
        call();
        form.label1->update();
        EXPECT_TRUE(WaitUntil([&] { return label.paints > 0; }));
        return engine->thumbAsks > asked;
    }
};

TEST_F(ThumbReadyTest, OnlyAVisibleListedRowRepaintsTheList)
{
    form.lbxFiles->setTopIndex(3);
    Settle();
    EXPECT_TRUE(Repainted([&] { form.OnThumbReady(PathOf(3)); }));
    EXPECT_TRUE(Repainted([&] { form.OnThumbReady(PathOf(3)); })); // and again
    EXPECT_TRUE(Repainted([&] { form.OnThumbReady(PathOf(7)); }));
    EXPECT_FALSE(Repainted([&] { form.OnThumbReady(PathOf(2)); })); // above
    EXPECT_FALSE(Repainted([&] { form.OnThumbReady(PathOf(8)); })); // below
    EXPECT_FALSE(Repainted([&] { form.OnThumbReady("/pics/IMG103.JPG"); }));
    EXPECT_FALSE(Repainted([&] { form.OnThumbReady("/elsewhere/img103.jpg"); }));
}

TEST_F(ThumbReadyTest, AnEmptyListIgnoresEveryCall)
{
    form.lbxFiles->clear();
    Settle();
    EXPECT_FALSE(Repainted([&] { form.OnThumbReady(PathOf(0)); }));
}

} // namespace

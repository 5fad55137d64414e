// SPDX-License-Identifier: MIT
#pragma once
// The main window: a thin layer over the engine. Every handler runs on the GUI thread inside the
// error guard; each command ends by giving the keyboard focus to the thumbnail list.
#include <array>
#include <map>
#include <memory>
#include <string>

#include <QListWidget>
#include <QListWidgetItem>
#include <QPointer>
#include <QWidget>

#include "imageprocessor/imageprocessor.h"
#include "imageprocessor/vec.h"

class QLabel;
class QLineEdit;
class QPainter;
class QPushButton;
class QKeyEvent;
class QMouseEvent;
class MyPictureBox;
class RegistryKey;
class MainForm;

// One row of the thumbnail list.
class FileItem : public QListWidgetItem {
public:
    explicit FileItem(std::string fullPath);
    std::string toString() const { return name; }

    std::string fullPath; // the folder, '/', the file name
    std::string name;     // after the last '/'; all of fullPath when it holds none
};

// What the list's owner-draw hands OnDrawItem for one row.
struct DrawItemEventArgs {
    QPainter* graphics;
    int index;
    QRect bounds;
    bool selected;
    bool focused;
    QFont font;
    QColor foreColor;
    QColor backColor;
    void DrawBackground() const;
    void DrawFocusRectangle() const;
};

// The thumbnail list: fixed rows of 130 pixels, scrolled a row at a time, so topIndex is the
// first visible row. Rows are drawn by the window's OnDrawItem.
class FileList : public QListWidget {
public:
    explicit FileList(MainForm* form);
    int topIndex() const;
    void setTopIndex(int row);
    // Selects a row without raising the selection-changed handler.
    void setSelectedIndex(int row);
    int selectedIndex() const;
};

// The window's one tooltip component.
struct ToolTip {
    void SetToolTip(QWidget* control, const QString& text) const;
};

class MainForm : public QWidget {
public:
    MainForm();
    ~MainForm() override;

    // Fields, in order.
    QPushButton* btnBrowse = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnZoom = nullptr;
    QLineEdit* txtOutFile = nullptr;
    QLabel* label1 = nullptr;
    QLabel* label2 = nullptr;
    QLineEdit* txtWidth = nullptr;
    QLabel* label3 = nullptr;
    QLineEdit* txtHeight = nullptr;
    FileList* lbxFiles = nullptr;
    QLabel* label4 = nullptr;
    QPushButton* btnTurnLeft = nullptr;
    QPushButton* btnTurnRight = nullptr;
    QPushButton* btnUndoAll = nullptr;
    QPushButton* btnHorizonLineup = nullptr;
    QPushButton* btnCrop = nullptr;
    QPushButton* btnAuto = nullptr;
    QPushButton* btnUndo = nullptr;
    QPushButton* btnHelp = nullptr;
    MyPictureBox* picBox = nullptr;
    std::unique_ptr<ImageProcessor> engine;
    std::map<std::string, std::string> savedAs;
    std::array<Vec, 2> horizonMarks{};
    ToolTip toolTip;
    std::unique_ptr<RegistryKey> settingsKey;
    std::array<Vec, 2> cropCorners{Vec{-1, -1}, Vec{-1, -1}};
    bool mouseHeld = false;

    // The thumbnail-ready callback handed to the engine.
    void OnThumbReady(const std::string& path);

    // Picture view.
    void ShowPicture(const Bitmap* b);
    void OnResized();
    void OnZoom();

    // Browsing and the list.
    void OnBrowse();
    void OnDrawItem(const DrawItemEventArgs& args);
    void OnSelectedIndexChanged();

    // Commands and keys.
    void OnTurnLeft();
    void OnTurnRight();
    void OnUndo();
    void OnUndoAll();
    void OnAutoLevel();
    void StepGamma(double d);
    // Answers whether the event is marked handled.
    bool OnKeyPress(QObject* sender, QKeyEvent* e);
    void OnMaxSizeChanged();

    // Marks, horizon and crop.
    void OnPicMouseDown(QMouseEvent* e);
    void OnPicMouseMove(QMouseEvent* e);
    void OnPicMouseUp();
    void OnPicPaint(QPainter& g);
    void OnHorizon();
    void OnCrop();
    void OnClearMarks();
    void ResetMarks();
    void SetHorizonMark(int x, int y);
    void SetCropCorner(int x, int y);

    // Saving.
    void OnSave();

    // Settings.
    void LoadSettings();
    void OnClosed();

    // Help.
    void OnHelp();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildControls();
    // Auto-repeat presses of one held key that queue up while this thread is busy (rendering
    // a step) count as one step, as a platform that folds them into one key message with a
    // repeat count would have it; otherwise the list would run on long after the key is let go.
    bool DeferRepeat(QObject* watched, QKeyEvent* key);
    void RunHeldKey();

    std::unique_ptr<QKeyEvent> heldKey; // the one step the pending repeats fold into
    QPointer<QObject> heldKeyTarget;    // the control it was typed on
    bool heldKeyPosted = false;         // a call to RunHeldKey waits in the event queue
    const QEvent* replaying = nullptr;  // the held key while RunHeldKey delivers it
};

// The output name that follows name (photo03.jpg -> photo04.jpg).
std::string NextFileName(const std::string& name);
// Whether a folder entry is listed: a non-folder whose path's last three bytes are jpg, bmp or
// gif in any ASCII case.
bool IsListedImage(const std::string& fullPath, bool isFolder);
// Byte order of full paths, each byte unsigned.
bool ByName(const std::string& a, const std::string& b);

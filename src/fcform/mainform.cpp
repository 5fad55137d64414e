// SPDX-License-Identifier: MIT
#include "fcform/mainform.h"

#include <utility>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>

#include "fcform/mypicturebox.h"
#include "platform/guard.h"
#include "platform/registry.h"

namespace {
// Returns the control with its own type, so the Make functions can create, place and hand back a
// widget in one expression.
template <class Control>
Control* Place(Control* control, const char* name, int x, int y, int width, int height)
{
    control->setObjectName(QString::fromLatin1(name));
    control->setGeometry(x, y, width, height);
    return control;
}

QPushButton* MakeButton(QWidget* form, const char* name, const char* text, int x, int y, int w,
                        int h)
{
    // The form becomes the parent and deletes the button; the raw pointers kept by the window own
    // nothing.
    return Place(new QPushButton(QString::fromUtf8(text), form), name, x, y, w, h);
}

QLabel* MakeLabel(QWidget* form, const char* name, const char* text, Qt::Alignment align, int x,
                  int y, int w, int h)
{
    auto* label = new QLabel(QString::fromUtf8(text), form);
    label->setAlignment(align);
    return Place(label, name, x, y, w, h);
}

QLineEdit* MakeTextBox(QWidget* form, const char* name, const char* text, int x, int y, int w,
                       int h)
{
    return Place(new QLineEdit(QString::fromUtf8(text), form), name, x, y, w, h);
}

// The call that runs a held key's pending step. Posted at low priority, it comes after the paints
// that the step before asked for, so every row the list passes is shown.
QEvent::Type HeldKeyStep()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

bool SameKey(const QKeyEvent& a, const QKeyEvent& b)
{
    return a.key() == b.key() && a.modifiers() == b.modifiers() && a.text() == b.text();
}

// Wires a button to a member function of the window. Passing the form as context ends the
// connection when the form is destroyed, and Guarded wraps the handler so that no exception is
// left to travel through Qt's event loop.
template <class Handler>
void OnClick(QPushButton* button, MainForm* form, Handler handler)
{
    QObject::connect(button, &QPushButton::clicked, form,
                     [form, handler] { Guarded([form, handler] { (form->*handler)(); }); });
}
} // namespace

MainForm::MainForm()
{
    // The callback captures this, so the window must stay at its address for as long as the engine
    // can report thumbnails. Creating the engine does not start it; OnBrowse calls Start.
    engine = std::make_unique<ImageProcessor>([this](const std::string& p) { OnThumbReady(p); });
    BuildControls();
}

// Members are destroyed first and QWidget deletes the child controls afterwards, so nothing that
// runs during a control's destruction may use the engine.
MainForm::~MainForm() = default;

// Runs once, from the constructor. Controls are created first, then connected and filtered, and
// settings are loaded at the end; a control must exist before its pointer is passed to OnClick or
// installEventFilter.
void MainForm::BuildControls()
{
    setWindowTitle(QStringLiteral("fotocull"));
    resize(1300, 720);

    const Qt::Alignment middleRight = Qt::AlignRight | Qt::AlignVCenter;
    btnBrowse = MakeButton(this, "btnBrowse", "Browse", 8, 8, 64, 24);
    btnSave = MakeButton(this, "btnSave", "Save", 408, 8, 64, 24);
    btnZoom = MakeButton(this, "btnZoom", "Zoom", 486, 8, 64, 24);
    txtOutFile = MakeTextBox(this, "txtOutFile", "/tmp/out01.jpg", 120, 8, 280, 24);
    label1 = MakeLabel(this, "label1", "Out:", middleRight, 80, 8, 36, 24);
    label2 = MakeLabel(this, "label2", "max size:", middleRight, 1076, 8, 60, 24);
    txtWidth = MakeTextBox(this, "txtWidth", "1200", 1148, 8, 40, 24);
    txtWidth->setAlignment(Qt::AlignCenter);
    label3 = MakeLabel(this, "label3", "x", Qt::AlignCenter, 1196, 8, 12, 24);
    txtHeight = MakeTextBox(this, "txtHeight", "900", 1212, 8, 40, 24);
    txtHeight->setAlignment(Qt::AlignCenter);
    lbxFiles = new FileList(this);
    // The FileList constructor hands the form only to its delegate, so the parent has to be set
    // here; without it the list would be a separate window that nobody deletes.
    lbxFiles->setParent(this);
    Place(lbxFiles, "lbxFiles", 8, 40, 182, 654);
    label4 = MakeLabel(this, "label4", "rotate:", middleRight, 560, 8, 44, 24);
    btnTurnLeft = MakeButton(this, "btnTurnLeft", "L", 608, 8, 27, 24);
    btnTurnRight = MakeButton(this, "btnTurnRight", "R", 640, 8, 27, 24);
    btnUndoAll = MakeButton(this, "btnUndoAll", "Undo All", 984, 8, 56, 24);
    btnHorizonLineup = MakeButton(this, "btnHorizonLineup", "Horizon", 688, 8, 48, 24);
    btnCrop = MakeButton(this, "btnCrop", "Crop", 744, 8, 48, 24);
    btnAuto = MakeButton(this, "btnAuto", "AutoLevel", 800, 8, 64, 24);
    btnUndo = MakeButton(this, "btnUndo", "Undo", 920, 8, 48, 24);
    btnHelp = MakeButton(this, "btnHelp", "?", 1264, 8, 24, 24);
    picBox = new MyPictureBox(this);
    picBox->setSizeMode(MyPictureBox::stretchImage);
    // The right edge is at 196 + 1100 = 1296 and the bottom at 40 + 670 = 710, just inside the
    // initial 1300 x 720.
    Place(picBox, "picBox", 196, 40, 1100, 670);

    OnClick(btnBrowse, this, &MainForm::OnBrowse);
    OnClick(btnSave, this, &MainForm::OnSave);
    OnClick(btnZoom, this, &MainForm::OnZoom);
    OnClick(btnTurnLeft, this, &MainForm::OnTurnLeft);
    OnClick(btnTurnRight, this, &MainForm::OnTurnRight);
    picBox->setSizeMode(MyPictureBox::stretchImage);
    // Owner draw, the 130-pixel rows and the unsorted order are FileList's own settings; its
    // draw-item and selection-changed events reach OnDrawItem and OnSelectedIndexChanged.
    connect(lbxFiles, &QListWidget::itemSelectionChanged, this,
            [this] { Guarded([this] { OnSelectedIndexChanged(); }); });
    // Lost focus of the size boxes and the key presses arrive through eventFilter.
    txtWidth->installEventFilter(this);
    txtHeight->installEventFilter(this);
    // The picture box reports through plain callbacks instead of signals, so each one needs its
    // own Guarded wrapper.
    picBox->onMouseDown = [this](QMouseEvent* e) { Guarded([this, e] { OnPicMouseDown(e); }); };
    picBox->onMouseMove = [this](QMouseEvent* e) { Guarded([this, e] { OnPicMouseMove(e); }); };
    picBox->onMouseUp = [this] { Guarded([this] { OnPicMouseUp(); }); };
    picBox->onPaint = [this](QPainter& g) { Guarded([this, &g] { OnPicPaint(g); }); };
    // Closed and resize: closeEvent and resizeEvent.
    OnClick(btnUndoAll, this, &MainForm::OnUndoAll);
    OnClick(btnUndo, this, &MainForm::OnUndo);
    OnClick(btnHorizonLineup, this, &MainForm::OnHorizon);
    OnClick(btnCrop, this, &MainForm::OnCrop);
    OnClick(btnAuto, this, &MainForm::OnAutoLevel);
    OnClick(btnHelp, this, &MainForm::OnHelp);

    // These widgets offer their key presses to eventFilter first. The list must match the
    // keyControl test there: a control missing from either place gets no one-letter commands. The
    // casts give the braced list a single element type.
    for (QWidget* control : {static_cast<QWidget*>(lbxFiles), static_cast<QWidget*>(this),
                             static_cast<QWidget*>(picBox), static_cast<QWidget*>(btnUndoAll),
                             static_cast<QWidget*>(btnHorizonLineup),
                             static_cast<QWidget*>(btnSave), static_cast<QWidget*>(btnZoom),
                             static_cast<QWidget*>(btnBrowse), static_cast<QWidget*>(btnCrop)}) {
        control->installEventFilter(this);
    }

    toolTip.SetToolTip(btnSave, QStringLiteral("Save current image (G)"));
    toolTip.SetToolTip(btnTurnLeft, QStringLiteral("Turn 90\u00B0 left (L)"));
    toolTip.SetToolTip(btnTurnRight, QStringLiteral("Turn 90\u00B0 right (R)"));
    toolTip.SetToolTip(btnUndoAll, QStringLiteral("Re-read the file"));
    toolTip.SetToolTip(btnUndo, QStringLiteral("Undo last operation"));
    toolTip.SetToolTip(btnHorizonLineup,
                       QStringLiteral("Rotate the image to make marks on one horizontal line (H)"));
    toolTip.SetToolTip(btnZoom, QStringLiteral("Switch between 100% fit and 1:1 scales (Z)"));
    toolTip.SetToolTip(btnCrop, QStringLiteral("Crop (C)"));
    toolTip.SetToolTip(btnAuto, QStringLiteral("AutoLevels (A)"));
    toolTip.SetToolTip(btnHelp, QStringLiteral("Help / About"));

    // Comes last, when all controls exist and are connected.
    LoadSettings();
    ResetMarks();
}

bool MainForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusOut && (watched == txtWidth || watched == txtHeight)) {
        // A context menu of the box does not take the focus away from it.
        if (static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason)
            Guarded([this] { OnMaxSizeChanged(); });
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    const bool keyControl = watched == lbxFiles || watched == picBox || watched == btnUndoAll ||
                            watched == btnHorizonLineup || watched == btnSave ||
                            watched == btnZoom || watched == btnBrowse || watched == btnCrop;
    // A key that a child left unhandled travels on to the window; the window's own key press
    // means only the keys typed while the window itself has the focus.
    const bool windowKey = watched == this && (focusWidget() == nullptr || focusWidget() == this);
    auto* key = static_cast<QKeyEvent*>(event);
    if (event != replaying) {
        // Only where a key arrives first: one that a child handed on was already seen there.
        if ((keyControl || windowKey) && DeferRepeat(watched, key))
            return true;
        // Keys keep their order: a fresh press never overtakes a pending repeat.
        RunHeldKey();
    }
    if (!keyControl && !windowKey)
        return false;
    if (key->text().isEmpty())
        return false; // no character typed
    bool handled = false;
    Guarded([&] { handled = OnKeyPress(watched, key); });
    return handled;
}

bool MainForm::DeferRepeat(QObject* watched, QKeyEvent* key)
{
    if (!key->isAutoRepeat())
        return false;
    if (heldKey && heldKeyTarget == watched && SameKey(*heldKey, *key))
        return true;
    RunHeldKey(); // a repeat of another key: the pending one goes first
    heldKey.reset(key->clone());
    heldKey->setAccepted(true);
    heldKeyTarget = watched;
    if (!heldKeyPosted) {
        QCoreApplication::postEvent(this, new QEvent(HeldKeyStep()), Qt::LowEventPriority);
        heldKeyPosted = true;
    }
    return true;
}

void MainForm::RunHeldKey()
{
    if (!heldKey)
        return;
    const std::unique_ptr<QKeyEvent> key = std::move(heldKey);
    QObject* const target = heldKeyTarget;
    heldKeyTarget = nullptr;
    if (target == nullptr)
        return; // the control is gone
    // Delivered as the press itself, so the control and the filter treat it as the key typed.
    const QEvent* const outer = std::exchange(replaying, key.get());
    QCoreApplication::sendEvent(target, key.get());
    replaying = outer;
}

bool MainForm::event(QEvent* event)
{
    if (event->type() != HeldKeyStep())
        return QWidget::event(event);
    heldKeyPosted = false;
    RunHeldKey();
    return true;
}

void MainForm::resizeEvent(QResizeEvent* event)
{
    // The base class goes first; the handler then runs only for a real change from one valid size
    // to another. The initial event has an old size of -1 x -1, which isValid rejects.
    QWidget::resizeEvent(event);
    // The first resize event of a window only delivers the size it was built with.
    if (event->oldSize().isValid() && event->oldSize() != event->size())
        Guarded([this] { OnResized(); });
}

void MainForm::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    if (!event->isAccepted())
        return;
    // A repeat still pending has nothing left to move once the engine stops.
    heldKey.reset();
    heldKeyTarget = nullptr;
    Guarded([this] { OnClosed(); });
    // The focus leaves the size boxes only after the window has closed, when the engine has
    // stopped: that is no edit of the size any more.
    txtWidth->removeEventFilter(this);
    txtHeight->removeEventFilter(this);
}

void ToolTip::SetToolTip(QWidget* control, const QString& text) const
{
    // Qt stores the text in the widget itself, so this class keeps no state and a second call for
    // the same control replaces the first text.
    control->setToolTip(text);
}

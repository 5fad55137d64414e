// SPDX-License-Identifier: MIT
// Buttons and one-letter keys turned into engine commands; the size boxes set the target size.
#include <cstdint>
#include <optional>
#include <string>

#include <QKeyEvent>
#include <QLineEdit>

#include "fcform/mainform.h"
#include "platform/console.h"

namespace {

constexpr double gammaStep = 0.0625;

// The whole text must be an optional sign and decimal digits within 32 bits: no blanks, no
// other digits than 0-9. Anything else is no number at all.
std::optional<int32_t> ParseSize(const QString& text)
{
    const qsizetype n = text.size();
    qsizetype i = 0;
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == n)
        return std::nullopt;
    // The magnitude may reach 2147483648 for the negative limit; stop well before int64 wraps.
    constexpr int64_t limit = int64_t{1} << 31;
    int64_t value = 0;
    for (; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c - u'0');
        if (value > limit)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value > INT32_MAX || value < INT32_MIN)
        return std::nullopt;
    return static_cast<int32_t>(value);
}

// A key press that the list would treat as typed text. Tab stays focus navigation, as it never
// reaches the list as a character.
bool IsCharacter(const QKeyEvent* e)
{
    return !e->text().isEmpty() && e->key() != Qt::Key_Tab && e->key() != Qt::Key_Backtab;
}

} // namespace

void MainForm::OnTurnLeft()
{
    if (engine->TurnLeft())
        ShowPicture(engine->CurrentBitmap());
    // The picture moved under the marks, whether or not the engine turned anything.
    ResetMarks();
    lbxFiles->setFocus();
}

void MainForm::OnTurnRight()
{
    if (engine->TurnRight())
        ShowPicture(engine->CurrentBitmap());
    ResetMarks();
    lbxFiles->setFocus();
}

void MainForm::OnUndo()
{
    if (engine->Undo())
        ShowPicture(engine->CurrentBitmap());
    lbxFiles->setFocus();
}

void MainForm::OnUndoAll()
{
    if (engine->UndoAll())
        ShowPicture(engine->CurrentBitmap());
    lbxFiles->setFocus();
}

void MainForm::OnAutoLevel()
{
    if (engine->AutoLevels())
        ShowPicture(engine->CurrentBitmap());
    lbxFiles->setFocus();
}

void MainForm::StepGamma(double d)
{
    if (engine->ChangeGamma(d))
        ShowPicture(engine->CurrentBitmap());
    lbxFiles->setFocus();
}

bool MainForm::OnKeyPress(QObject* sender, QKeyEvent* e)
{
    const QString text = e->text();
    // A letter typed with Ctrl is a control character, not the letter.
    const bool withCtrl = e->modifiers().testFlag(Qt::ControlModifier);
    if (text.size() == 1 && !withCtrl) {
        switch (text[0].unicode()) {
        case u'g':
            OnSave();
            break;
        case u'l':
            OnTurnLeft();
            break;
        case u'r':
            OnTurnRight();
            break;
        case u'z':
            OnZoom();
            break;
        case u'h':
            OnHorizon();
            break;
        case u'c':
            OnCrop();
            break;
        case u'a':
            OnAutoLevel();
            break;
        case u'+':
            StepGamma(+gammaStep);
            break;
        case u'-':
            StepGamma(-gammaStep);
            break;
        default:
            break;
        }
    }
    if (e->key() == Qt::Key_Escape)
        OnClearMarks();
    // Typed text must never move the list's selection to a matching row.
    return sender == lbxFiles && IsCharacter(e);
}

void MainForm::OnMaxSizeChanged()
{
    const std::optional<int32_t> width = ParseSize(txtWidth->text());
    if (!width)
        return;
    const std::optional<int32_t> height = ParseSize(txtHeight->text());
    if (!height)
        return;
    ConsoleLine("new target size: " + std::to_string(*width) + "x" + std::to_string(*height));
    if (*width > 0 && *height > 0 && engine->SetTargetSize(*width, *height))
        ShowPicture(engine->CurrentBitmap());
}

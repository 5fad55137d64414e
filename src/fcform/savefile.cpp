// SPDX-License-Identifier: MIT
// Saving the current picture under the output name, with its two questions, and counting the
// name up so that a series is saved without typing.
#include <filesystem>
#include <set>
#include <string>

#include <QLineEdit>
#include <QMessageBox>

#include "fcform/mainform.h"

namespace {
bool IsLetterOrDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Counts the trailing letters and digits up like an odometer (9 -> 0, z -> a, Z -> A); a carry
// out of the first byte grows the text, a carry into any other byte is lost.
std::string Successor(const std::string& s)
{
    if (s.empty() || !IsLetterOrDigit(s.back()))
        return s;
    std::string r = s;
    for (std::size_t i = s.size(); i-- > 0;) {
        const char c = s[i];
        char carry;
        if (c == '9') {
            r[i] = '0';
            carry = '1';
        } else if (c == 'z') {
            r[i] = 'a';
            carry = 'a';
        } else if (c == 'Z') {
            r[i] = 'A';
            carry = 'A';
        } else {
            if (IsLetterOrDigit(c))
                r[i] = static_cast<char>(c + 1);
            return r;
        }
        if (i == 0)
            return carry + r;
    }
    return r;
}

// A dangling link counts too: something of that name is there and would be replaced.
bool PathExists(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

bool AskYesNo(QWidget* owner, const std::string& text, const std::string& caption)
{
    QMessageBox box(QMessageBox::Warning, QString::fromStdString(caption),
                    QString::fromStdString(text), QMessageBox::Yes | QMessageBox::No, owner);
    box.setTextFormat(Qt::PlainText); // a file name is never markup
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}

void Tell(QWidget* owner, const std::string& text)
{
    QMessageBox box(QMessageBox::NoIcon, QString(), QString::fromStdString(text), QMessageBox::Ok,
                    owner);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

// Gives the list the focus however the command ends, an error included.
struct FocusOnExit {
    QWidget* target;
    ~FocusOnExit() { target->setFocus(); }
};
} // namespace

std::string NextFileName(const std::string& name)
{
    const auto dot = name.rfind('.');
    const std::string base = dot == std::string::npos ? name : name.substr(0, dot);
    return Successor(base) + ".jpg";
}

void MainForm::OnSave()
{
    const FocusOnExit focus{lbxFiles};
    const std::string out = txtOutFile->text().toStdString();
    if (engine->CurrentBitmap() == nullptr)
        return;

    const auto earlier = savedAs.find(engine->CurrentName());
    if (earlier != savedAs.end()) {
        const std::string question = "This picture was already saved as " + earlier->second +
                                     ". Save it as " + out + " too?";
        if (!AskYesNo(this, question, "Possible duplicate"))
            return;
    }

    if (PathExists(out) && !AskYesNo(this, "File " + out + " exists. Overwrite?", "Warning")) {
        // Some names never reach a free one (pic_.jpg comes back as itself, x_9.jpg cycles
        // through x_0 to x_9): then the box keeps what the user typed.
        std::set<std::string> tried{out};
        std::string candidate = out;
        for (int count = 0; count < 10000; ++count) {
            candidate = NextFileName(candidate);
            if (!tried.insert(candidate).second)
                return;
            if (!PathExists(candidate)) {
                txtOutFile->setText(QString::fromStdString(candidate));
                return;
            }
        }
        return;
    }

    std::string src;
    if (engine->Save(out, src)) {
        savedAs[src] = out;
        txtOutFile->setText(QString::fromStdString(NextFileName(out)));
        lbxFiles->viewport()->update();
    } else {
        Tell(this, "save failed, sorry");
    }
}

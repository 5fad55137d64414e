// SPDX-License-Identifier: MIT
#include "help/help.h"

#include <QApplication>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>

#include "fcform/mainform.h"
#include "platform/guard.h"

namespace {
// Builds and runs the Help box from fixed text. HelpText joins the three tables below into one
// string, and BuildControls, called from the constructor, puts it in the read-only text box beside
// two labels and a button. The button leads to OnSiteClick, and window activation leads through
// changeEvent to OnActivated; both calls go through Guarded. MainForm::OnHelp creates the box on
// the stack, runs it modally and then gives the focus back to the file list.
const char* const usage[] = {
    "                             Usage",
    "=================================================",
    "Select an image by pressing Browse button. ",
    "Images from that folder will be displayed as thumbnails on the left.",
    "You can use keyboard up/down arrows to iterate over images or just use",
    "your mouse.",
    "",
    "When some image is selected and displayed in the main window",
    "the following operations are available:",
    "",
    "* Turn 90 degrees left or right by clicking buttons L or R in the window",
    "or pressing L or R on keyboard.",
    "",
    "* Line up horizon: select two points on the image by clicking them with right",
    "mouse button. Then press H on keyboard or click \"Horizon\" button in the window.",
    "The image will be rotated so the two selected points will become on one",
    "horizontal line.",
    "",
    "* Crop: select image part using left mouse button, then press C keyboard",
    "button or \"Crop\" window button.",
    "",
    "You can clear current horizon marks and cropping rectangle by pressing ESC.",
    "",
    "* Auto Levels: press keyboard button A or \"AutoLevel\" window button to ",
    "normalize image brightness.",
    "",
    "* Gamma correction: press +/- to make image brighter/darker.",
    "",
    "* Zoom: by pressing Z keyboard button or \"Zoom\" window button you can switch",
    "between showing whole image (resized to fit) or showing just central part of",
    "it but with 1:1 scale (using target size).",
    "",
    "* Save: press G on keyboard (meaning \"go\" or \"good\") or \"Save\" window button",
    "to save current image to a file which name is set in \"Out:\" textbox.",
    "If your file name ends with digits, the program will automatically increase",
    "the number after saving, making a new file name. For example, after saving",
    "file named \"photo03.jpg\" the textbox will change to \"photo04.jpg\" which can",
    "be used for saving the next photo. This way you don't need to specify names",
    "for each file, just set a name once for a set of images.",
    "Your image will be automatically resized so that its width and height fit into",
    "the limits set in \"max size:\" boxes on the top right of the window.",
    "Aspect ratio will be preserved, you don't need to specify different resolutions",
    "for landscape and portrait photos, just set maximum width and height for both.",
    "Images are saved to JPG format.",
    "",
    "In the left window thumbnails of saved images are marked with green border.",
    "",
    "* You can undo your last operation (rotate, crop or autolevel) by pressing",
    "\"Undo\" window button. By pressing \"Undo all\" you cancel all transformations",
    "and get the original image. ",
    "",
    "",
    "",
};

// Declared ahead of the license table because that table takes this pointer as one of its lines.
const char* const copyright = "Copyright (c) 2026 The fotocull developers";

// The address is an element of its own, taken from siteAddress, so the text, the button caption
// and the page that opens all follow one constant.
const char* const source[] = {
    "                         Source code",
    "=================================================",
    "The source code of fotocull is published at",
    siteAddress,
    "",
    "fotocull is built with these libraries:",
    "",
    "* Qt 6 (https://www.qt.io/), used under the GNU Lesser General Public",
    "License version 3 (LGPL v3), https://www.gnu.org/licenses/lgpl-3.0.html.",
    "Qt is linked dynamically: you may use the program with your own build of",
    "Qt. Its source code is available at https://download.qt.io/.",
    "",
    "* libjpeg-turbo (https://libjpeg-turbo.org/), used under the IJG License",
    "and the Modified (3-clause) BSD License.",
    "This software is based in part on the work of the Independent JPEG Group.",
    "",
    "",
};

const char* const license[] = {
    "                           License",
    "=================================================",
    copyright,
    "",
    "Permission is hereby granted, free of charge, to any person obtaining a copy",
    "of this software and associated documentation files (the \"Software\"), to deal",
    "in the Software without restriction, including without limitation the rights",
    "to use, copy, modify, merge, publish, distribute, sublicense, and/or sell",
    "copies of the Software, and to permit persons to whom the Software is",
    "furnished to do so, subject to the following conditions:",
    "",
    "The above copyright notice and this permission notice shall be included in all",
    "copies or substantial portions of the Software.",
    "",
    "THE SOFTWARE IS PROVIDED \"AS IS\", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR",
    "IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY,",
    "FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE",
    "AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER",
    "LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM,",
    "OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE",
    "SOFTWARE.",
};

// The label becomes a child of box, which deletes it; the returned pointer does not own it. The
// bounds are in box's own coordinates, and name is read as Latin-1.
QLabel* MakeLabel(QWidget* box, const char* name, const QString& text, Qt::Alignment align,
                  QRect bounds)
{
    auto* label = new QLabel(text, box);
    label->setObjectName(QString::fromLatin1(name));
    label->setAlignment(align);
    label->setGeometry(bounds);
    return label;
}
} // namespace

// Walks the tables in the order usage, source, license. The ends come from the arrays themselves,
// so lines can be added or removed without keeping a count.
std::string HelpText()
{
    std::string text;
    // The arrays differ in length and so in type. Pairing their begin and end pointers gives three
    // values of one type, which the braced list needs to be deduced.
    for (const auto& [first, last] : {std::pair{std::begin(usage), std::end(usage)},
                                      std::pair{std::begin(source), std::end(source)},
                                      std::pair{std::begin(license), std::end(license)}}) {
        for (auto line = first; line != last; ++line) {
            text += *line;
            // The ending follows the last line too, so the text itself ends in CR LF, and an empty
            // table entry becomes a blank line.
            text += "\r\n";
        }
    }
    return text;
}

// The host test and the scheme test are separate rules. A local file URL without a host fails
// both, while an ftp URL with a host passes the first and fails the second.
bool IsWebAddress(const QUrl& url)
{
    return url.isValid() && !url.host().isEmpty() &&
           (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

// The owner may be null, which makes a box without a parent.
Help::Help(QWidget* owner) : QDialog(owner)
{
    BuildControls();
}

// Each control gets this dialog as its parent, so Qt deletes it with the dialog and the raw
// pointer fields need no cleanup.
void Help::BuildControls()
{
    setWindowTitle(QStringLiteral("Help"));
    // The width is the text box plus 8 on both sides: 8 + 600 + 8 = 616. No layout is installed,
    // so the controls keep these positions if the window is resized, and a change to one rectangle
    // must be matched by hand in the others.
    resize(616, 522);

    tbxHelp = new QPlainTextEdit(this);
    tbxHelp->setObjectName(QStringLiteral("tbxHelp"));
    tbxHelp->setGeometry(8, 32, 600, 440);
    // Read-only still lets the user select and copy the text.
    tbxHelp->setReadOnly(true);
    tbxHelp->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    btnSite = new QPushButton(QUrl(QString::fromLatin1(siteAddress)).host(), this);
    btnSite->setObjectName(QStringLiteral("btnSite"));
    btnSite->setGeometry(296, 488, 200, 24);

    // The bottom row starts at y 488, below the text box, which ends at 32 + 440 = 472. This label
    // ends at x 16 + 256 = 272, clear of the button at 296.
    label1 = MakeLabel(this, "label1", QStringLiteral("\u00A9 2026 The fotocull developers"),
                       Qt::AlignLeft | Qt::AlignVCenter, {16, 488, 256, 24});
    label2 = MakeLabel(this, "label2", QStringLiteral("About Fotocull"), Qt::AlignCenter,
                       {184, 0, 252, 23});

    tbxHelp->setPlainText(QString::fromStdString(HelpText()));

    // Passing this as the context ends the connection when the dialog is destroyed. OnSiteClick is
    // virtual and is looked up at the click, so an override in a derived class is the one that
    // runs.
    connect(btnSite, &QPushButton::clicked, this, [this] { Guarded([this] { OnSiteClick(); }); });
    // Activation reaches OnActivated through changeEvent.
}

// The address is checked on each click, so changing siteAddress to something other than a web page
// makes the button do nothing.
void Help::OnSiteClick()
{
    const QUrl url(QString::fromLatin1(siteAddress));
    // Opening can fail (no browser); there is nothing to tell the user beyond what they see.
    if (IsWebAddress(url))
        QDesktopServices::openUrl(url);
}

// Focus on the button means the keyboard can press it at once. This runs on each activation, so
// coming back from another window also moves the focus out of the text box.
void Help::OnActivated()
{
    btnSite->setFocus();
}

void Help::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    // Qt sends ActivationChange both when the window gains and when it loses activation;
    // isActiveWindow lets only the gain through.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        Guarded([this] { OnActivated(); });
}

void Help::keyPressEvent(QKeyEvent* event)
{
    // The box closes only with the window's close box, not with Escape.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Returning here skips QDialog's handler, which would reject the dialog on Escape. Other
        // keys go on to that handler below.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void MainForm::OnHelp()
{
    // There may be no active window, for example while another program is in front; the main form
    // is then the owner.
    QWidget* owner = QApplication::activeWindow();
    Help box(owner ? owner : this);
    // Blocks in a nested event loop until the box closes, so the stack object outlives its use.
    // The result code carries no choice and is ignored.
    box.exec();
    lbxFiles->setFocus();
}

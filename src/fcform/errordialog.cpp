// SPDX-License-Identifier: MIT
#include "fcform/errordialog.h"

#include <cstdlib>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include "platform/console.h"

// Asks in a modal box whether to go on after an error; it returns to the caller on Continue and
// ends the process on Quit.
void ShowErrorDialog(const std::string& text)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"),
                    QStringLiteral("An application exception has occured. Click Continue to allow "
                                   "the application to ignore this error and attempt to "
                                   "continue.\n\n") +
                        QString::fromStdString(text),
                    QMessageBox::NoButton, QApplication::activeWindow());
    QPushButton* continueButton =
        box.addButton(QStringLiteral("&Continue"), QMessageBox::AcceptRole);
    QPushButton* quitButton = box.addButton(QStringLiteral("&Quit"), QMessageBox::RejectRole);
    box.setDefaultButton(continueButton);
    // Escape and closing the box count as Continue, so only a press of Quit can end the program.
    box.setEscapeButton(continueButton);
    box.exec();
    if (box.clickedButton() == quitButton) {
        // This has to come before std::_Exit, which runs no exit handlers and does not return.
        ConsoleLine("Error: " + text);
        // Worker threads may still run: skip the static destructors they could still be using.
        std::_Exit(1);
    }
}

// SPDX-License-Identifier: MIT
#include <QApplication>

#include "fcform/errordialog.h"
#include "fcform/mainform.h"
#include "platform/guard.h"

// Installs the error dialog before building the main window, then runs Qt's event loop until it
// ends.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    SetErrorReporter(ShowErrorDialog);
    MainForm form;
    form.show();
    app.exec();
    return 0;
}

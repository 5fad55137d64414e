// SPDX-License-Identifier: MIT
#include <QApplication>

#include "fcform/mainform.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    MainForm form;
    form.show();
    app.exec();
    return 0;
}

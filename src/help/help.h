// SPDX-License-Identifier: MIT
#pragma once
// The Help box: the usage text, a button that opens the program's web page, a rights notice.
#include <QWidget>

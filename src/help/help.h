// SPDX-License-Identifier: MIT
#pragma once
// The Help box: the usage text, a button that opens the program's web page, a rights notice.
// Shown modally by the main window; GUI thread only.
#include <string>

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QUrl;

// The program's web page; the button shows its host name.
inline constexpr char siteAddress[] = "https://fotocull.example.org/";

// The usage, source and licence text: ASCII only, every line ending in CR LF.
std::string HelpText();
// Only web pages are handed to the desktop to open.
bool IsWebAddress(const QUrl& url);

class Help : public QDialog {
public:
    explicit Help(QWidget* owner = nullptr);

    // Fields, in order.
    QPlainTextEdit* tbxHelp = nullptr;
    QPushButton* btnSite = nullptr;
    QLabel* label1 = nullptr;
    QLabel* label2 = nullptr;

    virtual void OnSiteClick();
    void OnActivated();

protected:
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void BuildControls();
};
